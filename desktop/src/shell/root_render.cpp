// The root render: by session phase, the splash, the sign-in screen, the
// personal-key screen or the workspace, inside the root element that sets
// the text every screen inherits.

#include "main/norvex_view.h"
#include "settings/i18n.h"
#include "theme/theme.h"
#include "sign_in/sign_in.h"

namespace norvex {

namespace {

ui::Element render_splash(const NorvexView& view) {
    return ui::div()
        .size_full()
        .bg(theme::parse_hex_color("#F4F1EA", 1))
        .flex_col()
        .items_center()
        .justify_center()
        .gap(16)
        .child(theme::brand_header(view.display_font_family, false))
        .child(ui::div()
                   .text_size(15)
                   .text_color(theme::muted())
                   .child(ui::text(i18n::tr(view.preferences.locale, "please wait…"))));
}

}  // namespace

// The holding the investments page shows still exists in the loaded
// portfolio, and the price history shown is its instrument's.
bool NorvexView::has_selected_holding() const {
    if (!personal_key || session_phase != SessionPhase::Unlocked || page != Page::Portfolio) return false;
    if (!selected_holding || selected_holding->empty() || !dashboard || !dashboard->portfolio) return false;
    for (const portfolio::PortfolioHolding& holding : dashboard->portfolio->portfolio.holdings) {
        if (holding.id == *selected_holding && holding.instrument_id == price_history.instrument_id) return true;
    }
    return false;
}

ui::Element NorvexView::render(ui::Window& window, Cx& cx) {
    // The price history belongs to the holding detail shown on the
    // investments page; anywhere else it closes.
    if (!price_history.instrument_id.empty() && !has_selected_holding()) price_history = PriceHistoryPager{};

    ui::Element content = [&]() -> ui::Element {
        switch (session_phase) {
        case SessionPhase::Starting: return render_splash(*this);
        case SessionPhase::SignedOut: return sign_in::render_login(*this, window, cx);
        case SessionPhase::NeedsPersonalKey: return sign_in::render_personal_key(*this, window, cx);
        case SessionPhase::Unlocked: break;
        }
        return render_workspace(window, cx);
    }();
    return ui::div()
        .id("norvex-root")
        .size_full()
        .font_family(ui_font_family)
        .font_weight(400)
        .text_color(theme::ink())
        .bg(theme::parse_hex_color("#F4F1EA", 1))
        .child(std::move(content));
}

}  // namespace norvex
