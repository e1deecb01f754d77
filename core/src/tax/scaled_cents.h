#pragma once
// The rounding and the asset classes that the tax calculation and the annual
// totals share.

#include <optional>
#include <string_view>

#include "base/int128.h"
#include "money/decimal.h"

namespace norvex::tax {

using int128::i128;

// |magnitude × factor ÷ divisor|, rounded half up on the magnitude, with the
// sign of `value`: half away from zero. Absent when it does not fit.
inline std::optional<i128> scale_half_away(i128 value, int128::u128 factor, i128 divisor) {
    auto product = portfolio::wide_mul(portfolio::Wide320::from_u128(int128::unsigned_abs(value)), factor);
    if (!product) return std::nullopt;
    auto quotient = portfolio::wide_div_round(*product, divisor);
    if (!quotient) return std::nullopt;
    auto magnitude = portfolio::wide_to_i128(*quotient);
    if (!magnitude) return std::nullopt;
    return value < 0 ? -*magnitude : *magnitude;
}

// Shares, funds, ETFs and bonds: the asset types taxed as securities.
inline bool is_securities(std::string_view asset_type) {
    return asset_type == "ETF" || asset_type == "bond" || asset_type == "fund" || asset_type == "share";
}

}  // namespace norvex::tax
