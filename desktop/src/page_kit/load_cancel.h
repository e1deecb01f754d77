#pragma once
// The account's first load after unlocking leaves every page with only its
// loading card. Once that load has waited long, the card offers to leave it
// for the key screen (NorvexView::cancel_account_load), as each sign-in step
// offers its cancel while it waits; a peer that sends just enough to keep
// the load going then holds nothing but the card.

#include "main/norvex_view.h"
#include "ui.h"

namespace norvex::page_kit {

// `card` with the "cancel" link ("cancel-load-btn") beneath what it says,
// while the first load has waited long; `card` as it is otherwise.
ui::Div with_load_cancel(ui::Div card, const NorvexView& view, ui::WeakEntity<NorvexView> weak);

}  // namespace norvex::page_kit
