#pragma once
// The desktop app and updates card of the settings home, and the update
// check and install it starts. The check also runs at every start and on
// window activation once UPDATE_CHECK_INTERVAL has passed.

#include <chrono>

#include "main/norvex_view.h"
#include "ui.h"

namespace norvex {

inline constexpr std::chrono::seconds UPDATE_CHECK_INTERVAL{14'400};

ui::Div render_update_card(const NorvexView& view, ui::WeakEntity<NorvexView> weak);

namespace updates {

void check_for_updates(NorvexView& view, bool user_started, NorvexView::Cx& cx);
void check_by_user(NorvexView& view, NorvexView::Cx& cx);
void install_update(NorvexView& view, NorvexView::Cx& cx);
void open_download(NorvexView& view, NorvexView::Cx& cx);
// Finds the install target again (with a release found) and checks when the
// last check is UPDATE_CHECK_INTERVAL old, whether or not a release was
// found.
void on_window_activated(NorvexView& view, NorvexView::Cx& cx);

}  // namespace updates

}  // namespace norvex
