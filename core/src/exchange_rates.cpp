/*
 * Converts cent amounts between currencies with decimal rate texts, in integer arithmetic
 * throughout. rate_units turns a text into a whole number, convert_exact builds a fraction from
 * two of them and convert_cents rounds it. value_on_date first has rates_on pick the publication
 * for a day. A missing or unreadable rate that is needed, or an overflowing product, gives an
 * empty value.
 */
#include "exchange_rates.h"

namespace norvex::exchange_rates {

namespace {

constexpr std::size_t RATE_DECIMALS = 8;

// True for an empty text too: rate_units tests the whole part for that itself, while an empty
// fraction is accepted ("5." reads as 5).
bool all_digits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The rate units of a currency in a publication, absent when it has no
// readable rate there.
std::optional<i128> units_of(const DatedRates& rates, Currency currency) {
    const auto found = rates.rates.find(currency);
    if (found == rates.rates.end()) return std::nullopt;
    return rate_units(found->second);
}

}  // namespace

DatedRates ExchangeRates::as_dated() const { return DatedRates{date, rates}; }

std::optional<i128> rate_units(std::string_view text) {
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    if (whole.empty() || !all_digits(whole)) return std::nullopt;
    // all_digits also refuses a second ".".
    if (fraction.size() > RATE_DECIMALS || !all_digits(fraction)) return std::nullopt;

    std::string digits;
    digits.reserve(whole.size() + RATE_DECIMALS);
    digits.append(whole);
    digits.append(fraction);
    // Filling up to eight decimals puts every rate on one scale: "4.97" becomes 497000000.
    digits.append(RATE_DECIMALS - fraction.size(), '0');
    const auto units = int128::parse(digits);
    // Zero is refused because the units can end up as the denominator in convert_exact.
    if (!units || *units <= 0) return std::nullopt;
    return units;
}

std::optional<Fraction> convert_exact(i128 cents, Currency from, Currency to, const DatedRates* rates) {
    if (from == to || cents == 0) return Fraction{cents, 1};
    if (rates == nullptr || rates->rates.empty()) return std::nullopt;
    const auto from_units = units_of(*rates, from);
    const auto to_units = units_of(*rates, to);
    if (!from_units || !to_units) return std::nullopt;
    // The rates come from the server: a product beyond the 128-bit range is
    // no conversion rather than a wrapped amount.
    const auto numerator = int128::checked_mul(cents, *to_units);
    if (!numerator) return std::nullopt;
    // Both rates count units per one of the same base, and their scale cancels out: 1000 cents at
    // rates 1 and 4.97 give 1000 * 497000000 / 100000000, that is 4970.
    return Fraction{*numerator, *from_units};
}

std::optional<i128> convert_cents(i128 cents, Currency from, Currency to, const DatedRates* rates) {
    const auto exact = convert_exact(cents, from, to, rates);
    if (!exact) return std::nullopt;
    // Unsigned magnitudes: |numerator| + denominator / 2 stays below 2^128,
    // and the quotient of a denominator of at least 1 fits back in the sign.
    const int128::u128 magnitude = int128::unsigned_abs(exact->numerator);
    const int128::u128 denominator = static_cast<int128::u128>(exact->denominator);
    // Rounds halves away from zero: -5 over 2 gives (5 + 1) / 2 = 3, then -3.
    const int128::u128 quotient = (magnitude + denominator / 2) / denominator;
    if (exact->numerator < 0) return static_cast<i128>(int128::u128(0) - quotient);
    return static_cast<i128>(quotient);
}

const DatedRates* rates_on(std::string_view date, const RateHistory* history) {
    if (history == nullptr) return nullptr;
    const std::string year_prefix = std::to_string(history->year) + "-";
    if (!date.starts_with(year_prefix)) return nullptr;
    // Past the last covered day only the provisional day itself is accepted. Dates compare as
    // text, which needs the year-month-day form with leading zeros.
    if (date > std::string_view(history->through) && history->provisional_on != date) return nullptr;
    // Takes the first entry not after `date`, which is the latest such one only as long as the
    // days run from newest to oldest.
    for (const DatedRates& day : history->days) {
        if (std::string_view(day.date) <= date) return &day;
    }
    return nullptr;
}

DatedConversion value_on_date(i128 cents, Currency from, Currency to, std::string_view date,
                              const RateHistory* history) {
    if (from == to) return DatedConversion{cents, std::nullopt, false};
    const DatedRates* day = rates_on(date, history);
    DatedConversion result;
    result.value = convert_cents(cents, from, to, day);
    // A zero amount converts even without a publication, and then no rates date is given.
    if (day != nullptr && result.value) {
        result.rates_date = day->date;
        result.provisional = history->provisional_on == date;
    }
    return result;
}

}  // namespace norvex::exchange_rates
