#include "page_kit/toast.h"

#include "main/listeners.h"
#include "theme/theme.h"

namespace norvex::page_kit {

ui::Div notice_mark(bool warning) {
    ui::Div disc = ui::div()
                       .size(NOTICE_MARK_SIZE)
                       .flex_shrink_0()
                       .rounded(theme::radius::pill)
                       .flex()
                       .items_center()
                       .justify_center();
    if (!warning) {
        return std::move(disc)
            .bg(theme::success_fill())
            .child(theme::icon("norvex/check.svg", theme::success(), 10.5f, 10.5f));
    }
    return std::move(disc)
        .border(1)
        .border_color(theme::warning_border())
        .bg(theme::warning_fill())
        .text_size(theme::text_size::small)
        .line_height(18)
        .font_weight(600)
        .text_color(theme::problem_text())
        .child(ui::text("!"));
}

ui::Div notice_body(const std::string& text, bool warning) {
    return ui::div()
        .w_full()
        .flex_row()
        .items_center()
        .gap(10)
        .child(notice_mark(warning))
        .child(ui::div()
                   .min_w(0)
                   .text_size(theme::text_size::note)
                   .line_height(NOTICE_LINE_HEIGHT)
                   .font_weight(500)
                   .text_color(theme::ink())
                   .child(ui::text(text)));
}

ui::DrawnHandler notice_drawn(ui::WeakEntity<NorvexView> view) {
    return [view](ui::Window&, ui::App& app) {
        view.update(app, [](NorvexView& v, NorvexView::Cx& cx) { v.notice_drawn(cx); });
    };
}

ui::Div toast_card(std::string id, const std::string& text, bool warning, ui::WeakEntity<NorvexView> view) {
    return ui::div()
        .id(std::move(id))
        .max_w(380)
        .py(TOAST_PADDING_Y)
        .px(14)
        .rounded(theme::radius::xl)
        .border(TOAST_BORDER)
        .border_color(warning ? theme::warning_border() : theme::toast_border())
        .bg(theme::paper())
        .shadow(theme::toast_shadow())
        .cursor_pointer()
        .on_click(on_view(view, &NorvexView::dismiss_notice))
        .on_drawn(notice_drawn(view))
        .child(notice_body(text, warning));
}

// The toast floats in the pop-up layer; its transparent wrapper keeps it off
// the window's edges.
ui::Element render_toast(const std::string& text, bool warning, bool above_footer, ui::WeakEntity<NorvexView> view) {
    return ui::div()
        .id("workspace-toast-layer")
        .anchored(ui::Corner::BottomRight, {0, 0})
        .pr(28)
        .pb(above_footer ? 92 : 24)
        .child(toast_card("workspace-toast", text, warning, std::move(view)));
}

}  // namespace norvex::page_kit
