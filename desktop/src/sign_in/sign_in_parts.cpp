#include "sign_in/sign_in_parts.h"

#include <utility>

#include "api/jobs/account_data.h"
#include "main/listeners.h"
#include "main/version.h"
#include "page_kit/toast.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex::sign_in {

std::string tr(const NorvexView& view, std::string_view key) { return i18n::tr(view.preferences.locale, key); }

ui::Div text_line(std::string text, float size, ui::Hsla color) {
    return ui::div().text_size(size).text_color(color).child(ui::text(std::move(text)));
}

std::string copyright_line() {
    const int year = static_cast<int>(jobs::local_today().year());
    return "© " + std::to_string(year) + " " + PRODUCT_NAME;
}

ui::Div form_footer(const NorvexView& view, std::string_view prefix) {
    const std::string id(prefix);
    return ui::div()
        .flex_col()
        .gap(8)
        .child(ui::div()
                   .flex_row()
                   .flex_wrap()
                   .items_center()
                   .gap_x(16)
                   .gap_y(6)
                   .child(theme::credit_link(id + "-zbr-credit", tr(view, "A Zebrant product")))
                   .child(text_line(copyright_line(), theme::text_size::small, theme::muted()).id(id + "-copyright")))
        .child(theme::legal_footer(prefix, view.preferences.server_url, view.preferences.locale));
}

ui::Div promo_panel(float brand_size) {
    // A short window leaves the long languages' promise below its edge:
    // it scrolls there rather than being cut.
    return ui::div()
        .flex_grow(4)
        .flex_basis(0)
        .min_w(0)
        .h_full()
        .overflow_y_scroll()
        .bg(theme::ink())
        .p(52)
        .flex_col()
        .justify_between()
        .child(theme::brand_mark(brand_size));
}

ui::Div promo_stat(const std::string& id, std::string label, std::string value) {
    // Sized by content before the rest is shared: the money figure is the
    // widest, and in Hungarian it would run into its neighbour otherwise. A
    // figure never breaks ("3 din 5"): where the row is too narrow for all
    // three, the last goes under the others.
    return ui::div()
        .id(id)
        .flex_grow(1)
        .flex_shrink()
        .flex_col()
        .gap(6)
        .child(text_line(std::move(label), theme::text_size::small, theme::promo_muted()))
        .child(text_line(std::move(value), theme::text_size::figure, theme::paper())
                   .id(id + "-value")
                   .font_weight(500)
                   .whitespace_nowrap());
}

std::optional<ui::Div> sign_in_notice(const NorvexView& view, ui::WeakEntity<NorvexView> weak) {
    if (!view.notice) return std::nullopt;
    const bool warning = view.notice_origin.warning;
    std::optional<ui::Div> close = page_kit::notice_close(view, weak);
    ui::Div box = ui::div()
                      .id("sign-in-notice")
                      .reveal_when_shown(*view.notice)
                      .w_full()
                      .py(10)
                      .px(14)
                      .rounded(theme::radius::lg)
                      .border(1)
                      .border_color(warning ? theme::warning_border() : theme::toast_border())
                      .bg(warning ? theme::warning_fill() : theme::paper())
                      .on_drawn(page_kit::notice_drawn(weak));
    if (!close) box = std::move(box).cursor_pointer().on_click(on_view(weak, &NorvexView::dismiss_notice));
    return std::move(box).child(page_kit::notice_body(*view.notice, warning, std::move(close)));
}

}  // namespace norvex::sign_in
