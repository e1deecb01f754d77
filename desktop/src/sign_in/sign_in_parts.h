#pragma once
// The pieces both sign-in screens are made of: the light form panel's
// footer, the dark promotional panel and its figures, and short text lines.

#include <string>
#include <string_view>

#include "main/norvex_view.h"
#include "ui.h"

namespace norvex::sign_in {

// `key` translated for the view's language.
std::string tr(const NorvexView& view, std::string_view key);

ui::Div text_line(std::string text, float size, ui::Hsla color);

// The maker's credit above the legal links; ids start with `prefix`.
ui::Div form_footer(const NorvexView& view, std::string_view prefix);

// The dark panel beside the form of both screens, the brand mark at its top.
ui::Div promo_panel(float brand_size);

// One figure of the login screen's promotional panel: the label above the
// value.
ui::Div promo_stat(std::string label, std::string value);

}  // namespace norvex::sign_in
