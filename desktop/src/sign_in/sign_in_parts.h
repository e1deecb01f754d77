#pragma once
// The pieces both sign-in screens are made of: the light form panel's
// footer, the dark promotional panel and its figures, and short text lines.

#include <optional>
#include <string>
#include <string_view>

#include "main/norvex_view.h"
#include "ui.h"

namespace norvex::sign_in {

// `key` translated for the view's language.
std::string tr(const NorvexView& view, std::string_view key);

ui::Div text_line(std::string text, float size, ui::Hsla color);

// "© {this year} Norvex", never translated.
std::string copyright_line();

// The maker's credit and the © line ("{prefix}-copyright") above the legal
// links; ids start with `prefix`.
ui::Div form_footer(const NorvexView& view, std::string_view prefix);

// The dark panel beside the form of both screens, the brand mark at its top.
ui::Div promo_panel(float brand_size);

// One figure of the login screen's promotional panel: the label above the
// value ("{id}-value").
ui::Div promo_stat(const std::string& id, std::string label, std::string value);

// The notice shown while signing in (the system keyring's): a line of the
// form, where it covers nothing ("sign-in-notice"); a click dismisses it.
// Absent while there is no notice.
std::optional<ui::Div> sign_in_notice(const NorvexView& view, ui::WeakEntity<NorvexView> weak);

}  // namespace norvex::sign_in
