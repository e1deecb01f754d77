#pragma once
// The embedded fonts: registering them with the text system and choosing the
// two families the application draws with.

#include <string>
#include <string_view>
#include <vector>

#include "ui.h"

namespace norvex {

// Every frame draws its text in ui_font_family; the brand header's product
// name is drawn in display_font_family.
struct FontPair {
    std::string ui_font_family;
    std::string display_font_family;

    friend bool operator==(const FontPair&, const FontPair&) = default;
};

// What the text system falls back to when the embedded faces are missing.
inline constexpr std::string_view SYSTEM_UI_FONT = ".SystemUIFont";

// The choice among the families the text system lists, in its order: the
// family of exactly the wanted name, else the first that begins with it.
FontPair choose_font_families(const std::vector<std::string>& families);

// Adds the embedded Figtree (400, 500, 600, 700) and Rubik (500) files, in
// that order, and chooses the pair from every family then known. A file the
// text system refuses is skipped; the choice then falls back.
FontPair register_fonts(ui::App& app);

}  // namespace norvex
