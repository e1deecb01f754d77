#pragma once
// Fonts the application brings along: font files embedded with Qt's
// resource system (or any bytes) are registered with the text system before
// the first window opens.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norvex::ui {

// Registers one font file (TrueType, OpenType or WOFF2); returns the families
// it adds (empty when the data is not a font).
std::vector<std::string> register_font(std::span<const std::uint8_t> data);
// Registers every font file under a resource folder such as ":/fonts".
std::vector<std::string> register_resource_fonts(std::string_view folder);
// Every family the text system knows, registered ones included.
std::vector<std::string> font_families();

// The monospace family drawn in place of "Menlo", which this system lacks;
// "Menlo" itself is made to resolve to it.
inline constexpr std::string_view kMonospaceFamily = "DejaVu Sans Mono";
void install_monospace_substitute();

}  // namespace norvex::ui
