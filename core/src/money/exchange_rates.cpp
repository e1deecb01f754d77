/*
 * Reads the server's decimal rate texts as integers scaled by 10^8 and converts cent amounts with
 * them in 128-bit arithmetic. value_on_date picks a publication through rates_on, hands it to
 * convert_cents, which rounds the fraction built by convert_exact, and reports the publication's
 * date next to the amount. Unless the currencies are equal or the amount is zero, a missing
 * publication, rate or product travels up as an absent value. The JSON codecs keep rates as text,
 * so a malformed rate does not fail the read; it surfaces later as a conversion that cannot be
 * made.
 */
#include "money/exchange_rates.h"

#include <limits>

#include "json/body.h"
#include "json/currency.h"

namespace norvex::exchange_rates {

namespace {

// Both the longest fraction accepted and the width it is padded to, so every rate has the same
// scale and the scales cancel in convert_exact.
constexpr std::size_t RATE_DECIMALS = 8;

// True for an empty text as well: rate_units relies on that for a rate without decimals and tests
// the whole part for emptiness itself.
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

constexpr std::string_view I32_NAME = "i32";

// A whole number in the signed 32-bit range (the year of a history).
struct I32Codec {
    using value_type = std::int32_t;
    json::JsonResult<std::int32_t> read(json::Input& in) const {
        auto value = json::read_signed(in, I32_NAME);
        if (!value) return fail(std::move(value).error());
        // The range is tested on the wider value, before the cast below could change it.
        if (*value < std::numeric_limits<std::int32_t>::min() || *value > std::numeric_limits<std::int32_t>::max()) {
            return fail(in.locate(json::JsonError::invalid_value(json::found_signed(*value), I32_NAME)));
        }
        return static_cast<std::int32_t>(*value);
    }
    void write(json::Writer& out, std::int32_t value) const { out.number(value); }
    json::Value to_value(std::int32_t value) const { return json::Value(value); }
};

// Rates keyed by currency code: the key must name a currency exactly.
struct RateMapCodec {
    using value_type = RateMap;
    json::JsonResult<RateMap> read(json::Input& in) const {
        auto begun = json::begin_map(in);
        if (!begun) return fail(std::move(begun).error());
        RateMap rates;
        for (;;) {
            auto key = in.next_key();
            if (!key) return fail(std::move(key).error());
            // An absent key marks the end of the object, the only way out of the loop with a
            // result.
            if (!*key) return rates;
            const std::optional<Currency> currency = currency_of(**key);
            if (!currency) {
                return fail(in.locate(json::JsonError::unknown_variant(**key, json::CURRENCY_NAMES)));
            }
            auto rate = json::text.read(in);
            if (!rate) return fail(std::move(rate).error());
            // The text is stored unread; units_of parses it at each conversion.
            rates.insert_or_assign(*currency, std::move(*rate));
        }
    }
    void write(json::Writer& out, const RateMap& rates) const {
        out.begin_object();
        for (const auto& [currency, rate] : rates) {
            out.key(json::currency_code(currency));
            out.string(rate);
        }
        out.end_object();
    }
    json::Value to_value(const RateMap& rates) const {
        json::Object object;
        for (const auto& [currency, rate] : rates) object.insert(std::string(json::currency_code(currency)), rate);
        return json::Value(std::move(object));
    }

    // The position of a code in CURRENCY_NAMES becomes the enum value, so that list must keep the
    // order of Currency. The comparison is exact: "eur" names no currency.
    static std::optional<Currency> currency_of(std::string_view code) {
        for (std::size_t i = 0; i < json::CURRENCY_NAMES.size(); ++i) {
            if (json::CURRENCY_NAMES[i] == code) return static_cast<Currency>(i);
        }
        return std::nullopt;
    }
};

constexpr I32Codec year_codec{};
constexpr RateMapCodec rate_map_codec{};

}  // namespace

DatedRates ExchangeRates::as_dated() const { return DatedRates{date, rates}; }

std::optional<i128> rate_units(std::string_view text) {
    const auto point = text.find('.');
    // Without a point, find gives npos and substr takes the entire text as the whole part.
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    if (whole.empty() || !all_digits(whole)) return std::nullopt;
    // all_digits also refuses a second ".".
    if (fraction.size() > RATE_DECIMALS || !all_digits(fraction)) return std::nullopt;

    // Joining the digits and padding the fraction to eight places scales the rate without any
    // rounding: "4.9750" gives "4", then "9750", then "0000", which reads as 497500000.
    std::string digits;
    digits.reserve(whole.size() + RATE_DECIMALS);
    digits.append(whole);
    digits.append(fraction);
    digits.append(RATE_DECIMALS - fraction.size(), '0');
    const auto units = int128::parse(digits);
    // The whole part has no length limit here, so the parse itself may give nothing. Zero is
    // refused because convert_exact uses a rate as its denominator.
    if (!units || *units <= 0) return std::nullopt;
    return units;
}

std::optional<Fraction> convert_exact(i128 cents, Currency from, Currency to, const DatedRates* rates) {
    // Tested before the rates are looked at, so a null `rates` is fine for these two cases.
    if (from == to || cents == 0) return Fraction{cents, 1};
    if (rates == nullptr || rates->rates.empty()) return std::nullopt;
    const auto from_units = units_of(*rates, from);
    const auto to_units = units_of(*rates, to);
    if (!from_units || !to_units) return std::nullopt;
    // The rates come from the server: a product beyond the 128-bit range is
    // no conversion rather than a wrapped amount.
    const auto numerator = int128::checked_mul(cents, *to_units);
    if (!numerator) return std::nullopt;
    // Both rates carry the factor 10^8, so it cancels out. 1000 cents from a currency at "1" to
    // one at "4.9750" give 1000 * 497500000 over 100000000, which is 4975 cents.
    return Fraction{*numerator, *from_units};
}

std::optional<i128> convert_cents(i128 cents, Currency from, Currency to, const DatedRates* rates) {
    const auto exact = convert_exact(cents, from, to, rates);
    if (!exact) return std::nullopt;
    // Unsigned magnitudes: |numerator| + denominator / 2 stays below 2^128,
    // and the quotient of a denominator of at least 1 fits back in the sign.
    const int128::u128 magnitude = int128::unsigned_abs(exact->numerator);
    const int128::u128 denominator = static_cast<int128::u128>(exact->denominator);
    // Adding half the denominator rounds a half up in magnitude, and the sign returns afterwards,
    // so halves move away from zero: -5 over 2 becomes (5 + 1) / 2 = 3, then -3.
    const int128::u128 quotient = (magnitude + denominator / 2) / denominator;
    // Negated while still unsigned: a magnitude of 2^127 has no positive signed counterpart, but
    // its unsigned negation casts to the most negative value.
    if (exact->numerator < 0) return static_cast<i128>(int128::u128(0) - quotient);
    return static_cast<i128>(quotient);
}

const DatedRates* rates_on(std::string_view date, const RateHistory* history) {
    if (history == nullptr) return nullptr;
    const std::string year_prefix = std::to_string(history->year) + "-";
    // The dash belongs to the prefix, so the year must match in full and not just as leading
    // digits.
    if (!date.starts_with(year_prefix)) return nullptr;
    // Dates are compared as text, which follows the calendar because "YYYY-MM-DD" has a fixed
    // width with the year first. An absent provisional_on differs from every date, so nothing
    // after `through` is then answered.
    if (date > std::string_view(history->through) && history->provisional_on != date) return nullptr;
    // The first match is the latest one only because `days` runs from newest to oldest; another
    // order would pick an older publication. A date between two publications gets the earlier of
    // them, and a date before the oldest gets none.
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
    // `day` may be null here: convert_cents still answers a zero amount and is absent for any
    // other.
    result.value = convert_cents(cents, from, to, day);
    // The date is reported only with a value, so a publication that lacks one of the two rates is
    // not named as used.
    if (day != nullptr && result.value) {
        result.rates_date = day->date;
        result.provisional = history->provisional_on == date;
    }
    return result;
}

const json::Record<DatedRates>& dated_rates_record() {
    // Built once, on the first call, and kept for the rest of the program, so the returned
    // reference stays valid and can be held by other records.
    static const json::Record<DatedRates> record("DatedRates",
                                                 {
                                                     json::required("date", &DatedRates::date),
                                                     json::required("rates", &DatedRates::rates, rate_map_codec),
                                                 });
    return record;
}

const json::Record<RateHistory>& rate_history_record() {
    // Building this record calls dated_rates_record(), which builds that one first if needed.
    // Function-local statics make the order right without relying on the initialization order of
    // globals.
    static const json::Record<RateHistory> record(
        "RateHistory", {
                           json::required("year", &RateHistory::year, year_codec),
                           json::required("through", &RateHistory::through),
                           json::optional("provisional_on", &RateHistory::provisional_on),
                           json::required("days", &RateHistory::days, json::list_of(dated_rates_record())),
                           json::defaulted("using_fallback", &RateHistory::using_fallback),
                       });
    return record;
}

const json::Record<ExchangeRates>& exchange_rates_record() {
    static const json::Record<ExchangeRates> record(
        "ExchangeRates", {
                             json::required("source", &ExchangeRates::source),
                             json::required("base", &ExchangeRates::base),
                             json::required("date", &ExchangeRates::date),
                             json::required("rates", &ExchangeRates::rates, rate_map_codec),
                             json::defaulted("using_fallback", &ExchangeRates::using_fallback),
                         });
    return record;
}

json::JsonResult<ExchangeRates> ExchangeRates::read_body(std::string_view body) {
    return json::read_body(body, exchange_rates_record());
}

json::JsonResult<RateHistory> RateHistory::read_body(std::string_view body) {
    return json::read_body(body, rate_history_record());
}

}  // namespace norvex::exchange_rates
