#pragma once
// The currencies an amount can be held in: the one type that the JSON codecs,
// the settings and the money formatting all speak, kept apart from the
// formatting so that the lower rooms need not include it.

#include <cstdint>

namespace norvex::format {

// The six currencies an amount can be held in. The order is fixed: it is the
// index used wherever a currency is stored by number.
enum class Currency : std::uint8_t {
    EUR = 0,
    RON = 1,
    USD = 2,
    GBP = 3,
    CHF = 4,
    HUF = 5,
};

inline constexpr Currency ALL_CURRENCIES[] = {Currency::EUR, Currency::RON, Currency::USD,
                                              Currency::GBP, Currency::CHF, Currency::HUF};

}  // namespace norvex::format
