// The workspace shell of the unlocked session: the sidebar beside a main
// column that scrolls the current page, the page's footer bar, every open
// dialog in a fixed order, the toast and, above everything, the price
// history dialog. It draws from the view's state alone.
//
// A notice the open dialog raised about itself is drawn beneath its card
// (the dialog frame's), never over its controls; every other notice waits
// for the dialogs to close, so that one shows once and never under a
// dialog it does not belong to.

#include <optional>
#include <string>
#include <vector>

#include "dialogs/portfolio_dialogs.h"
#include "main/listeners.h"
#include "main/page_hooks.h"
#include "page_kit/navigation.h"
#include "page_kit/toast.h"
#include "settings/i18n.h"
#include "shell/page_dispatch.h"
#include "theme/theme.h"

namespace norvex {

namespace {

// A reload that failed (the user's refresh, or the one on coming back to
// the window) keeps the figures shown: this says that they are not fresh,
// why, and offers the retry.
std::optional<ui::Div> refresh_failure(const NorvexView& view, const ui::WeakEntity<NorvexView>& weak) {
    if (!view.dashboard || view.account_error.empty()) return std::nullopt;
    const Locale locale = view.preferences.locale;
    return ui::div()
        .id("refresh-failure")
        .flex_row()
        .flex_wrap()
        .items_center()
        .gap_x(10)
        .gap_y(4)
        .mx(40)
        .mt(16)
        .py(10)
        .px(16)
        .rounded(theme::radius::lg)
        .border(1)
        .border_color(theme::warning_border())
        .bg(theme::warning_fill())
        .text_size(theme::text_size::label)
        .text_color(theme::ink())
        .child(ui::text(i18n::tr(locale, "The data could not be refreshed.") + " " +
                        i18n::tr(locale, view.account_error)))
        .child(theme::link_button({.id = "refresh-retry-btn", .label = i18n::tr(locale, "try again")},
                                  on_view(weak, &NorvexView::refresh_data)));
}

}  // namespace

ui::Element NorvexView::render_workspace(ui::Window& window, Cx& cx) {
    ui::Element sidebar = render_sidebar(cx);
    shell::PageContent content = shell::render_page(*this, window, cx);

    ui::Div scroll = ui::div()
                         .id(page_kit::scroll_area_id(*this))
                         .flex_1()
                         .min_w(0)
                         .min_h(0)
                         .overflow_y_scroll()
                         .child(std::move(content.page));
    if (page == Page::Portfolio && !page_hooks::shown_holding(*this)) {
        scroll = std::move(scroll).track_scroll(workspace_scroll);
    }

    const bool has_footer = content.footer.has_value();
    std::vector<ui::Element> dialogs = shell::render_dialog_layer(*this, cx);
    const bool price_history_open = !portfolio_dialogs->price_history.instrument_id.empty();
    const bool dialog_open = !dialogs.empty() || price_history_open;
    ui::Div main_column = ui::div().flex_1().min_w(0).h_full().flex_col();
    if (std::optional<ui::Div> failure = refresh_failure(*this, cx.weak_entity())) {
        main_column = std::move(main_column).child(std::move(*failure));
    }
    main_column = std::move(main_column).child(std::move(scroll));
    if (content.footer) main_column = std::move(main_column).child(std::move(*content.footer));

    ui::Div shell = ui::div()
                        .id("workspace-shell")
                        .relative()
                        .size_full()
                        .bg(theme::panel())
                        .flex_row()
                        .child(std::move(sidebar))
                        .child(std::move(main_column))
                        .children(std::move(dialogs));
    if (notice && !dialog_open) {
        shell = std::move(shell).child(page_kit::render_toast(*this, has_footer, cx.weak_entity()));
    }
    if (price_history_open) shell = std::move(shell).child(render_price_history_dialog(*this, cx));
    return shell;
}

}  // namespace norvex
