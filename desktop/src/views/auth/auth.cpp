/*
 * Builds the two sign-in screens from one shared layout, a centred column with the brand header
 * above a title in the view's locale. The render functions differ only in root id and title key,
 * and neither uses its window or context.
 */
#include "views/auth/auth.h"

#include <string>

#include "i18n.h"
#include "theme/theme.h"

namespace norvex::views::auth {

namespace {

ui::Element screen(std::string id, std::string title, const NorvexView& view) {
    return ui::div()
        .id(std::move(id))
        .size_full()
        .flex_col()
        .items_center()
        .justify_center()
        .gap(16)
        .child(theme::brand_header(view.display_font_family, false))
        .child(ui::div().text_size(22).font_weight(600).child(ui::text(std::move(title))));
}

}  // namespace

ui::Element render_login(NorvexView& view, ui::Window&, NorvexView::Cx&) {
    return screen("login-screen", i18n::tr(view.preferences.locale, "sign in"), view);
}

ui::Element render_personal_key(NorvexView& view, ui::Window&, NorvexView::Cx&) {
    return screen("personal-key-screen", i18n::tr(view.preferences.locale, "personal key"), view);
}

}  // namespace norvex::views::auth
