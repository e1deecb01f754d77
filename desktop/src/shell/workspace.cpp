// The workspace shell of the unlocked session: the sidebar beside a main
// column that scrolls the current page, the page's footer bar, every open
// dialog in a fixed order, the toast and, above everything, the price
// history dialog. It draws from the view's state alone.
//
// A notice the open dialog raised about itself is drawn beneath its card
// (the dialog frame's), never over its controls; every other notice waits
// for the dialogs to close, so that one shows once and never under a
// dialog it does not belong to.

#include <string>
#include <vector>

#include "dialogs/portfolio_dialogs.h"
#include "main/page_hooks.h"
#include "page_kit/navigation.h"
#include "page_kit/toast.h"
#include "shell/page_dispatch.h"
#include "theme/theme.h"

namespace norvex {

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
    ui::Div main_column = ui::div().flex_1().min_w(0).h_full().flex_col().child(std::move(scroll));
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
        shell = std::move(shell).child(
            page_kit::render_toast(*notice, notice_origin.warning, has_footer, cx.weak_entity()));
    }
    if (price_history_open) shell = std::move(shell).child(render_price_history_dialog(*this, cx));
    return shell;
}

}  // namespace norvex
