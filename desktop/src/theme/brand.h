#pragma once
// The product's mark and header, the maker's credit and the legal links.

#include <string>
#include <string_view>

#include "base/locale.h"
#include "ui.h"

namespace norvex::theme {

// The product's logo: five stacked bars on a 250-unit grid scaled to `size`.
ui::Div brand_mark(float size);
// The mark at 28 px beside the product name.
ui::Div brand_header(std::string font_family, bool on_dark);

// The maker's web site, opened by the credit link.
std::string_view maker_site_url();
// The maker's credit: its two-layer mark and `label`; a click opens the
// maker's web site in the browser.
ui::Div credit_link(std::string id, std::string label);

// The links to the terms, privacy policy and key policy of the product's web
// site at `base_url`, titled and addressed in `locale`.
ui::Div legal_footer(std::string_view id_prefix, std::string_view base_url, Locale locale);
// The address each legal link opens: the base without trailing "/", the path,
// "?locale=" and the language code.
std::string legal_url(std::string_view base_url, std::string_view path, Locale locale);

}  // namespace norvex::theme
