#pragma once
// The interface language, passed explicitly to every translation and
// formatting routine. Its JSON text ("en", "hu", "ro") belongs to the
// preferences file.

#include <cstdint>

namespace norvex {

enum class Locale : std::uint8_t {
    En = 0,
    Hu = 1,
    Ro = 2,
};

inline constexpr Locale ALL_LOCALES[] = {Locale::En, Locale::Hu, Locale::Ro};

}  // namespace norvex
