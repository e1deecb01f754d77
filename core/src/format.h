#pragma once
// Money amounts, decimal texts, percentages, dates and country names turned
// into display text for the three interface languages.

#include <cstdint>

#include "locale.h"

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
