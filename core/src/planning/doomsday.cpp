/*
 * Turns a stress scenario into stored text and back, and works out how many months three tiers of
 * money last under it. Encoding validates, writes JSON, pads and encrypts; decoding undoes this
 * and validates again, because the JSON record leaves the amounts unchecked. The estimate is
 * separate integer arithmetic in cents: it derives the monthly gap, then uses a plain division or
 * the Depletion formula, depending on whether investments yield income. Sums that overflow or
 * inputs that contradict each other end the estimate early, and durations not reached by then stay
 * undetermined.
 */
#include "planning/doomsday.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include "json/body.h"

#include "base/field_text.h"
#include "json/currency.h"
#include "json/reader.h"
#include "settings/i18n.h"

namespace norvex::doomsday {

namespace {

using Message = std::string;

// Decoding compares the size of the parsed object with this number, so it has to change together
// with the fields in scenario_record.
constexpr std::size_t SCENARIO_KEYS = 6;

// One record serves both reading and writing, so the two directions agree on the keys. The key
// texts are part of the stored, encrypted JSON: renaming one would make scenarios saved earlier
// undecodable. The static is built on the first call and shared afterwards.
const json::Record<DoomsdayScenario>& scenario_record() {
    static const json::Record<DoomsdayScenario> record(
        "DoomsdayScenario", {
                                json::required("schema_version", &DoomsdayScenario::schema_version),
                                json::required("currency", &DoomsdayScenario::currency),
                                json::required("spending", &DoomsdayScenario::spending),
                                json::required("active", &DoomsdayScenario::active),
                                json::required("passive", &DoomsdayScenario::passive),
                                json::required("investmentPassive", &DoomsdayScenario::investment_passive),
                            });
    return record;
}

// The durations of the liquid and all tiers while investments yield income:
// the cash part is spent first at the gap that remains while the used
// investments still yield, then the used investments are sold down
// continuously while what is left of them keeps yielding, and the other
// money is spent at the full gap.
struct Depletion {
    i128 investments = 0;  // V
    i128 yield = 0;  // I
    i128 full_gap = 0;  // F

    // With the used investments U intact the monthly gap is F - I*U/V, which is excess/V, so the
    // cash part lasts cash_part*V/excess months. Selling U down while the rest yields takes
    // (V/I)*ln(1 + U*I/excess) months. Example: V 1200000, I 10000, F 50000, cash_part 400000 and
    // U = V give an excess of 4.8e10, hence 10 months of cash and 120*ln(1.25), about 26.8 months,
    // of investments.
    DoomsdayDuration operator()(i128 cash_part, i128 used, i128 other) const {
        // The products are subtracted as integers before the change to double, so a small
        // difference between two large products is not lost to rounding. Overflow gives
        // undetermined.
        const auto covered_by_full = int128::checked_mul(full_gap, investments);
        const auto used_yield = int128::checked_mul(used, yield);
        const auto excess =
            covered_by_full && used_yield ? int128::checked_sub(*covered_by_full, *used_yield) : std::nullopt;
        if (!excess) return DoomsdayDuration::undetermined();
        // This must come before the divisions: an excess above 0, with V above 0 and a yield that
        // is not negative, also means that full_gap is above 0.
        if (*excess <= 0) return DoomsdayDuration::covered();
        const double e = static_cast<double>(*excess);
        const double v = static_cast<double>(investments);
        const double i = static_cast<double>(yield);
        const double months = static_cast<double>(other) / static_cast<double>(full_gap) +
                              static_cast<double>(cash_part) * v / e +
                              (v / i) * std::log1p(static_cast<double>(*used_yield) / e);
        if (!std::isfinite(months) || months < 0) return DoomsdayDuration::undetermined();
        return DoomsdayDuration::months(months);
    }
};

// The tier's money spent at the gap alone.
DoomsdayDuration spent_at_gap(const std::optional<i128>& amount, i128 gap) {
    // A missing amount is undetermined even if income covers the spending. An amount below zero
    // counts as nothing and lasts 0 months.
    if (!amount) return DoomsdayDuration::undetermined();
    if (gap <= 0) return DoomsdayDuration::covered();
    const double months = static_cast<double>(std::max<i128>(*amount, 0)) / static_cast<double>(gap);
    if (!std::isfinite(months)) return DoomsdayDuration::undetermined();
    return DoomsdayDuration::months(months);
}

// The shortest decimal text of a number, never in exponent form and
// independent of the process locale.
std::string shortest_decimal(double value) {
    // The largest double has 309 digits in fixed form, so the buffer leaves room to spare.
    // std::to_chars writes no terminating zero, hence the string is built from the two pointers.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc()) return "0";
    return std::string(buffer, end);
}

}  // namespace

json::JsonResult<DoomsdayScenario> DoomsdayScenario::from_json_value(json::Value value) {
    return scenario_record().from_json_value(std::move(value));
}

std::string DoomsdayScenario::write_json() const { return scenario_record().write_json(*this); }

const json::Record<WireDoomsdayScenario>& wire_doomsday_scenario_record() {
    static const json::Record<WireDoomsdayScenario> record(
        "WireDoomsdayScenario", {
                                    json::optional("scenario_encrypted", &WireDoomsdayScenario::scenario_encrypted),
                                    json::required("revision", &WireDoomsdayScenario::revision),
                                });
    return record;
}

json::JsonResult<WireDoomsdayScenario> WireDoomsdayScenario::read_body(std::string_view body) {
    return json::read_body(body, wire_doomsday_scenario_record());
}

std::string DoomsdayDuration::label(Locale locale) const {
    if (is_covered()) return i18n::tr(locale, "expenses covered");
    const double* months = months_value();
    if (months == nullptr) return std::string(format::ABSENT);

    // Exactly 24 months is still shown in months. The value is cut, not rounded, to one decimal so
    // that it never promises more time than computed: 30.5 months is 2.54 years and shows as 2.5.
    const bool years = *months > 24;
    const double shown = std::floor((years ? *months / 12 : *months) * 10) / 10;
    std::string count;
    // A positive duration that was cut to zero, such as 0.04 months, must not look like no time at
    // all. Exactly 0 months goes on to the next branch and shows as 0.
    if (*months > 0 && shown == 0) {
        count = "<0.1";
    } else if (std::fabs(shown - std::round(shown)) <= std::ldexp(1.0, -52)) {
        count = shortest_decimal(std::round(shown));
    } else {
        count = shortest_decimal(shown);
    }
    return i18n::tr_count(locale, years ? "{count} years" : "{count} months", format::format_decimal(locale, count),
                          shown);
}

Result<void, std::string> validate_doomsday_scenario(const DoomsdayScenario& scenario) {
    const bool amounts_valid = format::valid_amount_str(scenario.spending, format::PLANNING_AMOUNT_DIGITS) &&
                               format::valid_amount_str(scenario.active, format::PLANNING_AMOUNT_DIGITS) &&
                               format::valid_amount_str(scenario.passive, format::PLANNING_AMOUNT_DIGITS) &&
                               format::valid_amount_str(scenario.investment_passive, format::PLANNING_AMOUNT_DIGITS);
    // The order matters: the short circuit keeps malformed amounts away from the unchecked
    // dereferences of format::cents. An investment part equal to the passive income is accepted.
    if (scenario.schema_version != 1 || !amounts_valid ||
        *format::cents(scenario.investment_passive) > *format::cents(scenario.passive)) {
        return fail(Message(INVALID_SCENARIO_MESSAGE));
    }
    return {};
}

Result<std::string, std::string> encode_doomsday_scenario(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                          const DoomsdayScenario& scenario) {
    auto valid = validate_doomsday_scenario(scenario);
    if (!valid) return fail(std::move(valid).error());
    // The spaces are appended after the JSON, where they are plain whitespace to a parser, so
    // decoding parses the text without stripping them.
    const std::string plaintext = field_text::padded(scenario.write_json(), SCENARIO_WIDTH);
    auto field = crypto::encrypt_field(key, account_id, SCENARIO_PATH, plaintext);
    if (!field) return fail(Message(crypto::error_message(field.error())));
    return std::move(*field);
}

Result<DoomsdayScenario, std::string> decode_doomsday_scenario(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                               std::string_view encrypted) {
    auto plaintext = crypto::decrypt_field(key, account_id, SCENARIO_PATH, encrypted);
    if (!plaintext) return fail(Message(INVALID_SCENARIO_MESSAGE));
    auto value = json::parse(plaintext->view());
    // Requiring an object rules out the array form, which from_json_value would accept, and the
    // exact size rules out extra keys.
    if (!value || !value->is_object() || value->as_object()->size() != SCENARIO_KEYS) {
        return fail(Message(INVALID_SCENARIO_MESSAGE));
    }
    auto scenario = DoomsdayScenario::from_json_value(std::move(*value));
    if (!scenario) return fail(Message(INVALID_SCENARIO_MESSAGE));
    auto valid = validate_doomsday_scenario(*scenario);
    if (!valid) return fail(std::move(valid).error());
    return std::move(*scenario);
}

// A new estimate holds undetermined durations and no gap, as Undetermined is the first alternative
// of the variant. Each early return therefore keeps what was computed so far and leaves the rest
// undetermined.
DoomsdayEstimate estimate_doomsday(const DoomsdayInputs& inputs, const DoomsdayAmounts& amounts) {
    DoomsdayEstimate estimate;
    if (!inputs.spending || !inputs.active || !inputs.passive) return estimate;
    if (*inputs.spending < 0 || *inputs.active < 0 || *inputs.passive < 0) return estimate;
    const auto income = int128::checked_add(*inputs.active, *inputs.passive);
    const auto gap = income ? int128::checked_sub(*inputs.spending, *income) : std::nullopt;
    if (!gap) return estimate;
    // Only the reported gap is cut at 0. The code below needs the signed value: a gap of -5000
    // with a yield of 10000 makes a full gap of 5000, not 10000.
    estimate.gap = std::max<i128>(*gap, 0);

    const auto& yield = inputs.investment_passive;
    if (!yield || *yield < 0 || *yield > *inputs.passive) return estimate;
    // Without a yield the amount of the investments does not matter, and Depletion could not be
    // used because it divides by the yield.
    if (*yield == 0) {
        estimate.cash = spent_at_gap(amounts.cash, *gap);
        estimate.liquid = spent_at_gap(amounts.liquid, *gap);
        estimate.all = spent_at_gap(amounts.all, *gap);
        return estimate;
    }

    if (!amounts.investments || *amounts.investments <= 0) return estimate;
    const i128 invested = *amounts.investments;
    estimate.cash = spent_at_gap(amounts.cash, *gap);

    // The liquid tier has to contain the investments, or the cash part, liquid - invested, would
    // be negative.
    if (!amounts.liquid || *amounts.liquid < invested) return estimate;
    const i128 liquid = *amounts.liquid;
    const auto full_gap = int128::checked_add(*gap, *yield);
    if (!full_gap) return estimate;
    const Depletion depletion{invested, *yield, *full_gap};
    estimate.liquid = depletion(liquid - invested, invested, 0);

    if (!amounts.all) return estimate;
    const i128 everything = std::max<i128>(*amounts.all, 0);
    // If the whole is less than the liquid tier, the shortfall reduces the investments first and
    // the cash part only after that. With invested 1000 and liquid 1500, a whole of 1200 splits
    // into 500 cash, 700 used and 0 other; a whole of 2000 splits into 500, 1000 and 500.
    const i128 cash_part = std::min(liquid - invested, everything);
    const i128 used = std::min(invested, everything - cash_part);
    const auto beyond_liquid = int128::checked_sub(everything, liquid);
    if (!beyond_liquid) return estimate;
    estimate.all = depletion(cash_part, used, std::max<i128>(*beyond_liquid, 0));
    return estimate;
}

}  // namespace norvex::doomsday
