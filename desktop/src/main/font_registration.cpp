/*
 * Hands the embedded font files to the text system and turns the family names it then lists into
 * the pair of names the application draws with. The choice is a plain function of the name list,
 * apart from the registration, so any list can be put to it.
 */
#include "main/font_registration.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace norvex::embedded {
extern const std::span<const std::uint8_t> font_figtree_400;
extern const std::span<const std::uint8_t> font_figtree_500;
extern const std::span<const std::uint8_t> font_figtree_600;
extern const std::span<const std::uint8_t> font_figtree_700;
extern const std::span<const std::uint8_t> font_rubik_500;
}  // namespace norvex::embedded

namespace norvex {

namespace {

// Figtree Regular, Medium, SemiBold and Bold, then Rubik Medium; each file
// holds the latin and latin-ext letters (Hungarian ő ű, Romanian ș ț).
const std::array<const std::span<const std::uint8_t>*, 5> FONT_FILES{{
    &embedded::font_figtree_400,
    &embedded::font_figtree_500,
    &embedded::font_figtree_600,
    &embedded::font_figtree_700,
    &embedded::font_rubik_500,
}};

// Returns a copy of the listed name, not of `wanted`, so a prefix match yields the full name the
// text system knows.
std::optional<std::string> find_family(const std::vector<std::string>& families, std::string_view wanted) {
    for (const std::string& family : families) {
        if (family == wanted) return family;
    }
    // Runs only after the whole list had no exact match: from "Figtree Medium", "Figtree" the
    // result is "Figtree", although the longer name comes first.
    for (const std::string& family : families) {
        if (family.starts_with(wanted)) return family;
    }
    return std::nullopt;
}

}  // namespace

FontPair choose_font_families(const std::vector<std::string>& families) {
    if (families.empty()) return {std::string(SYSTEM_UI_FONT), std::string(SYSTEM_UI_FONT)};
    std::string ui_family = find_family(families, "Figtree").value_or(std::string(SYSTEM_UI_FONT));
    // Falls back to the family just chosen for the UI: with Figtree but no Rubik both names are
    // Figtree. `value_or` copies `ui_family`, which is still whole for the move below.
    std::string display_family = find_family(families, "Rubik").value_or(ui_family);
    return {std::move(ui_family), std::move(display_family)};
}

FontPair register_fonts(ui::App&) {
    // Registration comes before the listing, since the choice can only find families that the text
    // system already reports.
    for (const std::span<const std::uint8_t>* file : FONT_FILES) ui::register_font(*file);
    return choose_font_families(ui::font_families());
}

}  // namespace norvex
