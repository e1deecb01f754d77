#include "main/font_registration.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace norvex::embedded {
extern const std::span<const std::uint8_t> font_figtree_latin_400_normal;
extern const std::span<const std::uint8_t> font_figtree_latin_ext_400_normal;
extern const std::span<const std::uint8_t> font_figtree_latin_500_normal;
extern const std::span<const std::uint8_t> font_figtree_latin_ext_500_normal;
extern const std::span<const std::uint8_t> font_figtree_latin_600_normal;
extern const std::span<const std::uint8_t> font_figtree_latin_ext_600_normal;
extern const std::span<const std::uint8_t> font_figtree_latin_700_normal;
extern const std::span<const std::uint8_t> font_figtree_latin_ext_700_normal;
extern const std::span<const std::uint8_t> font_rubik_latin_500_normal;
extern const std::span<const std::uint8_t> font_rubik_latin_ext_500_normal;
}  // namespace norvex::embedded

namespace norvex {

namespace {

// Each face comes as two subsets: latin, and latin-ext with the letters of
// Hungarian and Romanian (ő ű ș ț); both carry the same family name.
const std::array<const std::span<const std::uint8_t>*, 10> FONT_FILES{{
    &embedded::font_figtree_latin_400_normal,
    &embedded::font_figtree_latin_ext_400_normal,
    &embedded::font_figtree_latin_500_normal,
    &embedded::font_figtree_latin_ext_500_normal,
    &embedded::font_figtree_latin_600_normal,
    &embedded::font_figtree_latin_ext_600_normal,
    &embedded::font_figtree_latin_700_normal,
    &embedded::font_figtree_latin_ext_700_normal,
    &embedded::font_rubik_latin_500_normal,
    &embedded::font_rubik_latin_ext_500_normal,
}};

std::optional<std::string> find_family(const std::vector<std::string>& families, std::string_view wanted) {
    for (const std::string& family : families) {
        if (family == wanted) return family;
    }
    for (const std::string& family : families) {
        if (family.starts_with(wanted)) return family;
    }
    return std::nullopt;
}

}  // namespace

FontPair choose_font_families(const std::vector<std::string>& families) {
    if (families.empty()) return {std::string(SYSTEM_UI_FONT), std::string(SYSTEM_UI_FONT)};
    std::string ui_family = find_family(families, "Figtree").value_or(std::string(SYSTEM_UI_FONT));
    std::string display_family = find_family(families, "Rubik").value_or(ui_family);
    return {std::move(ui_family), std::move(display_family)};
}

FontPair register_fonts(ui::App&) {
    for (const std::span<const std::uint8_t>* file : FONT_FILES) ui::register_font(*file);
    return choose_font_families(ui::font_families());
}

}  // namespace norvex
