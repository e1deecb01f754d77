#include "sign_in/sign_in_parts.h"

#include <utility>

#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex::sign_in {

std::string tr(const NorvexView& view, std::string_view key) { return i18n::tr(view.preferences.locale, key); }

ui::Div text_line(std::string text, float size, ui::Hsla color) {
    return ui::div().text_size(size).text_color(color).child(ui::text(std::move(text)));
}

ui::Div form_footer(const NorvexView& view, std::string_view prefix) {
    return ui::div()
        .flex_col()
        .gap(8)
        .child(theme::credit_link(std::string(prefix) + "-zbr-credit", tr(view, "A Zebrant product")))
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

ui::Div promo_stat(std::string label, std::string value) {
    // Sized by content before the rest is shared: the money figure is the
    // widest, and in Hungarian it would run into its neighbour otherwise.
    return ui::div()
        .flex_grow(1)
        .flex_shrink()
        .flex_col()
        .gap(6)
        .child(text_line(std::move(label), theme::text_size::small, theme::promo_muted()))
        .child(text_line(std::move(value), theme::text_size::figure, theme::paper()).font_weight(500));
}

}  // namespace norvex::sign_in
