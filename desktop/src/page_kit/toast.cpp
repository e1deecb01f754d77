/*
 * Builds the notice's parts and the toast made of them. The view holds all the state: its notice
 * gives the text, and the notice's origin decides between a tick and a warning look and between
 * the two ways of closing, a "×" or a click on the card. The handlers reach the view through a
 * weak handle, both to dismiss the notice and to report that it was drawn.
 */
#include "page_kit/toast.h"

#include <utility>

#include "main/listeners.h"
#include "page_kit/modal_frame.h"
#include "settings/i18n.h"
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
    // The line height of 18 is the mark's 20 less its border of 1 above and below, which centres
    // the "!".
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

ui::Div notice_body(const std::string& text, bool warning, std::optional<ui::Div> close) {
    // The text column's minimum width of 0 lets it shrink below its longest word; without it a
    // long path would push the "×" out of the row instead of breaking.
    ui::Div row = ui::div()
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
                                 .break_long_words()
                                 .child(ui::text(text)));
    if (close) row = std::move(row).child(std::move(*close).self_start());
    return row;
}

// An empty result covers both no notice and one that clears itself; toast_card takes it as the
// sign to make the whole card clickable.
std::optional<ui::Div> notice_close(const NorvexView& view, ui::WeakEntity<NorvexView> weak) {
    if (!view.notice || !view.notice_origin.lasting) return std::nullopt;
    const std::string label = i18n::tr(view.preferences.locale, "close");
    return close_glyph({.id = "notice-close", .label = label}, on_view(std::move(weak), &NorvexView::dismiss_notice));
}

ui::DrawnHandler notice_drawn(ui::WeakEntity<NorvexView> view) {
    return [view](ui::Window&, ui::App& app) {
        view.update(app, [](NorvexView& v, NorvexView::Cx& cx) { v.notice_drawn(cx); });
    };
}

ui::Div toast_card(std::string id, const NorvexView& view, ui::WeakEntity<NorvexView> weak) {
    const bool warning = view.notice_origin.warning;
    // Made before the card because its presence decides the card's click handler, and moved into
    // the row only after that test. One line of text gives a card 42 high, 2 × (1 + 10) plus the
    // mark's 20; two lines give 58, matching TWO_LINE_TOAST_HEIGHT.
    std::optional<ui::Div> close = notice_close(view, weak);
    ui::Div card = ui::div()
                       .id(std::move(id))
                       .max_w(TOAST_MAX_WIDTH)
                       .py(TOAST_PADDING_Y)
                       .px(14)
                       .rounded(theme::radius::xl)
                       .border(TOAST_BORDER)
                       .border_color(warning ? theme::warning_border() : theme::toast_border())
                       .bg(theme::paper())
                       .shadow(theme::toast_shadow())
                       .on_drawn(notice_drawn(weak));
    // One that stays is closed by its "×" alone: a click meant to select its
    // text does not take it away.
    if (!close) card = std::move(card).cursor_pointer().on_click(on_view(weak, &NorvexView::dismiss_notice));
    return std::move(card).child(notice_body(view.notice.value_or(std::string()), warning, std::move(close)));
}

// The toast floats in the pop-up layer; its transparent wrapper keeps it off
// the window's edges.
ui::Element render_toast(const NorvexView& view, bool above_footer, ui::WeakEntity<NorvexView> weak) {
    return ui::div()
        .id("workspace-toast-layer")
        .anchored(ui::Corner::BottomRight, {0, 0})
        .pr(28)
        .pb(above_footer ? 92 : 24)
        .child(toast_card("workspace-toast", view, std::move(weak)));
}

}  // namespace norvex::page_kit
