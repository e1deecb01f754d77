#include "page_kit/load_cancel.h"

#include <utility>

#include "main/listeners.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex::page_kit {

namespace {

bool load_cancel_shown(const NorvexView& view) {
    return view.session_phase == SessionPhase::Unlocked && view.account_loading && !view.dashboard &&
           view.load_cancel_offered;
}

}  // namespace

ui::Div with_load_cancel(ui::Div card, const NorvexView& view, ui::WeakEntity<NorvexView> weak) {
    if (!load_cancel_shown(view)) return card;
    // In a row of its own, so that the link is as wide as its text.
    return std::move(card).child(ui::div().mt(12).flex_row().child(
        theme::link_button({.id = "cancel-load-btn", .label = i18n::tr(view.preferences.locale, "cancel")},
                           on_view(std::move(weak), &NorvexView::cancel_account_load))));
}

}  // namespace norvex::page_kit
