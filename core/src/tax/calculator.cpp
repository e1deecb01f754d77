/*
 * Works out the tax on one sale or dividend in two stages. The first resolves the settings for a
 * date into one set of inputs: the residence in force, then the best matching broker rule, then
 * fallbacks for whatever that rule leaves open. The second parses the event's cents texts,
 * computes the tax at a flat or holding-period rate, splits the withholding into domestic and
 * credited parts, and derives what is still due and what is left. Missing values add a note to the
 * review list, while malformed ones end the calculation with a message. Dates are compared as
 * text, so they must be zero-padded YYYY-MM-DD.
 */
#include "tax/calculator.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "base/text.h"
#include "money/decimal.h"
#include "tax/scaled_cents.h"

namespace norvex::tax {

namespace {

using Message = std::string;
using int128::u128;
using portfolio::SCALE;
using portfolio::scaled;
using portfolio::Wide320;

// 100 % as a scaled percentage.
constexpr i128 FULL_RATE = 100 * SCALE;

constexpr std::string_view RATE_RANGE_MESSAGE = "Tax percentages must be between 0 and 100.";
constexpr std::string_view BAND_DAYS_MESSAGE = "Enter the holding period in whole days.";

// Absent and empty count as the same thing: in a rule field both mean "applies to anything".
bool non_empty(const std::optional<std::string>& text) { return text && !text->empty(); }

// The view points into the optional's own string, so it must not outlive the argument.
std::string_view or_empty(const std::optional<std::string>& text) {
    return text ? std::string_view(*text) : std::string_view();
}

// Cents of a decimal amount text ("12.5" is 1250).
Result<i128, Message> amount_cents(std::string_view text) {
    auto value = scaled(text);
    if (!value) return fail(std::move(value).error());
    // Multiplying by 100 before dividing by SCALE keeps the cents, and a half cent rounds away
    // from zero. The result is dereferenced unchecked, which rests on the bound of scaled(); a
    // wider bound there needs a check here.
    return *scale_half_away(*value, 100, SCALE);  // at most 10^26: always fits
}

Result<i128, Message> read_rate(std::string_view text) {
    auto rate = scaled(text);
    if (!rate) return fail(std::move(rate).error());
    // Exactly 100 passes. A text that does not read keeps the message of scaled(), so callers can
    // get either one.
    if (*rate > FULL_RATE) return fail(Message(RATE_RANGE_MESSAGE));
    return *rate;
}

}  // namespace

std::optional<i128> parse_cents(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // The sign is already stripped here, so without this test "+-5" would go on to the parser
        // as "-5".
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    return int128::parse(text);
}

namespace {

// The year, month and day of a "YYYY-MM-DD" text naming a real day.
std::optional<std::chrono::year_month_day> read_date(std::string_view text) {
    // Straight-line digits and a month-length table: valuation checks the
    // date of every trade of every holding on each render.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    // Slots 4 and 7 belong to the dashes; they are never filled and never read.
    unsigned digits[10];
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        // The subtraction is unsigned, so a character below '0' wraps to a huge number and the
        // single test against 9 rejects both sides.
        digits[i] = static_cast<unsigned char>(text[i]) - unsigned('0');
        if (digits[i] > 9) return std::nullopt;
    }
    const unsigned year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
    const unsigned month = digits[5] * 10 + digits[6];
    const unsigned day = digits[8] * 10 + digits[9];
    // The month has to be checked before it indexes MONTH_DAYS below.
    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    static constexpr unsigned MONTH_DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    // "2023-02-29" fails as 29 > 28, while "2024-02-29" passes because February gains a day. By
    // the same rule 1900 has no 29 February and 2000 has one.
    if (day > MONTH_DAYS[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
    return std::chrono::year_month_day{std::chrono::year(static_cast<int>(year)), std::chrono::month(month),
                                       std::chrono::day(day)};
}

}  // namespace

bool is_valid_date(std::string_view text) { return read_date(text).has_value(); }

// Counts from 1970-01-01, so "1970-01-02" is 1 and earlier dates are negative. Subtracting two
// results gives whole calendar days, with no time of day or zone involved.
std::optional<std::int64_t> parse_date_days(std::string_view text) {
    const auto date = read_date(text);
    if (!date) return std::nullopt;
    return std::chrono::sys_days(*date).time_since_epoch().count();
}

// The periods may be in any order, since the whole list is scanned. The result is null when every
// period starts after the date, and the pointer is valid only as long as the vector is unchanged.
const Residence* residence_on(const std::vector<Residence>& periods, std::string_view date) {
    const Residence* in_force = nullptr;
    for (const Residence& period : periods) {
        // Text order equals calendar order for fixed-width dates. An empty start sorts before
        // every date and so is always in force.
        if (std::string_view(period.from) > date) continue;
        if (in_force == nullptr || period.from >= in_force->from) in_force = &period;
    }
    return in_force;
}

const BrokerRule* applicable_tax_rule(const TaxSettings& settings, std::string_view residence,
                                      std::string_view broker_id, std::string_view source, std::string_view date,
                                      TaxEventKind kind, std::string_view entity, const TaxScope& scope) {
    const auto matches = [&](const BrokerRule& rule) {
        // Broker, kind and residence must match exactly, while an empty entity, source, instrument
        // or asset type matches anything. A rule narrowed to an instrument never matches a scope
        // without one, because its non-empty id is compared with empty text.
        return std::string_view(rule.from) <= date && rule.broker_id == broker_id && rule.kind == kind &&
               rule.residence == residence && (!non_empty(rule.entity) || *rule.entity == entity) &&
               (rule.source.empty() || rule.source == source) &&
               (!non_empty(rule.instrument_id) || *rule.instrument_id == or_empty(scope.instrument_id)) &&
               (!non_empty(rule.asset_type) || *rule.asset_type == or_empty(scope.asset_type));
    };
    // The more specific rule wins, then the later start; the first listed on
    // a complete tie (the first of a stable sort).
    const auto rank = [](const BrokerRule& rule) {
        // Tuples compare from left to right, so the order of the fields is the order of
        // precedence. A rule for one instrument from 2020 beats a rule for an asset type, source
        // and entity from 2024; the start date only decides between rules that are equally narrow.
        return std::make_tuple(non_empty(rule.instrument_id), non_empty(rule.asset_type), !rule.source.empty(),
                               non_empty(rule.entity), std::string_view(rule.from));
    };
    const BrokerRule* best = nullptr;
    for (const BrokerRule& rule : settings.rules) {
        if (!matches(rule)) continue;
        if (best == nullptr || rank(rule) > rank(*best)) best = &rule;
    }
    return best;
}

// Rates and treatment come from the matching rule first. Without one, a sale looks at the broker's
// recorded answer, and a rate that is still empty may then come from the residence period.
TaxInputs tax_inputs(const TaxSettings& settings, std::string_view default_residence, std::string_view broker_id,
                     std::string_view source, std::string_view date, TaxEventKind kind, Currency currency,
                     const std::vector<BrokerSalePeriod>& sale_periods, std::string_view entity,
                     const TaxScope& scope) {
    const Residence* period = residence_on(settings.periods, date);
    std::string country;
    if (period != nullptr) {
        // The default residence is used only when no periods are recorded at all. If periods exist
        // but all start later, the country stays empty and calculate_tax asks for the tax
        // residence.
        country = period->country;
    } else if (settings.periods.empty()) {
        country = std::string(default_residence);
    }

    TaxInputs inputs;
    const BrokerRule* rule = applicable_tax_rule(settings, country, broker_id, source, date, kind, entity, scope);
    if (rule != nullptr) {
        inputs.policy = rule->policy;
    } else if (kind == TaxEventKind::Sale) {
        const BrokerSalePeriod* answer = nullptr;
        for (const BrokerSalePeriod& entry : sale_periods) {
            if (entry.residence != country || std::string_view(entry.from) > date) continue;
            // The strict comparison keeps the first listed entry when two start on the same date,
            // unlike residence_on, where the later listed wins.
            if (answer == nullptr || entry.from > answer->from) answer = &entry;
        }
        // "no" means nothing is withheld and "yes" moves the sale to the per-sale regime. Any
        // other answer, or none, leaves the default policy.
        if (answer != nullptr && answer->withholding == "no") inputs.policy.withholding = "none";
        if (answer != nullptr && answer->withholding == "yes") inputs.policy.regime = Regime::PerSale;
    }

    if (period != nullptr) {
        inputs.filing = period->currency;
    } else if (country == "RO") {
        inputs.filing = Currency::RON;
    } else {
        inputs.filing = currency;
    }

    // This must follow the regime choice above: the period's sale rate is for annual taxation
    // only, so a per-sale event without a rate keeps it empty and calculate_tax asks for one.
    // Rates set by a rule are not overwritten.
    if (inputs.policy.rate.empty() && period != nullptr) {
        if (kind == TaxEventKind::Sale) {
            if (inputs.policy.regime == Regime::Annual && !period->sale_rate.empty()) {
                inputs.policy.rate = period->sale_rate;
            }
        } else {
            inputs.policy.rate = period->dividend_rate;
        }
    }

    inputs.residence = std::move(country);
    inputs.source = std::string(source);
    // Left empty when the currencies differ, which calculate_tax reports as a missing exchange
    // rate.
    inputs.fx = inputs.filing == currency ? "1" : "";
    return inputs;
}

// The rate is read before the amount is looked at, so a bad rate fails even for a zero amount;
// check_rate in the settings relies on that. For example, 1250 cents at "19" is 237.5, which
// becomes 238.
Result<i128, std::string> tax_at_rate(i128 amount, std::string_view rate_text) {
    auto rate = read_rate(rate_text);
    if (!rate) return fail(std::move(rate).error());
    if (amount <= 0 || *rate == 0) return i128(0);
    // The tax never exceeds the amount, so the exact quotient always fits.
    return *scale_half_away(amount, static_cast<u128>(*rate), FULL_RATE);
}

// Each lot weighs its rate by its units. With a band of 365 days, a rate of 10 and a long rate of
// 2, 30 units held 100 days and 10 units held 400 days give (30 × 10 + 10 × 2) ÷ 40 = 8 %, so a
// gain of 10000 cents is taxed 800.
Result<std::optional<i128>, std::string> holding_period_tax(i128 amount, const TaxInputs& inputs,
                                                            const TaxEvent& event) {
    const TaxPolicy& policy = inputs.policy;
    if (policy.regime == Regime::Annual || policy.band_days.empty()) {
        auto tax = tax_at_rate(amount, policy.rate);
        if (!tax) return fail(std::move(tax).error());
        return std::optional<i128>(*tax);
    }
    // An absent result is not a failure: calculate_tax turns it into a review note.
    if (!event.matches || event.matches->empty() || policy.long_rate.empty()) return std::optional<i128>();

    const std::string& band_text = policy.band_days;
    // At most five digits with no leading zero, which also rules out 0 and keeps stoll below from
    // throwing. The settings store bands in this same form.
    if (band_text.size() > 5 || band_text.front() == '0' ||
        !std::all_of(band_text.begin(), band_text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return fail(Message(BAND_DAYS_MESSAGE));
    }
    const std::int64_t band = std::stoll(band_text);
    const auto sale_day = parse_date_days(event.date);
    if (!sale_day) return fail(Message("Invalid sale date."));

    i128 weighted = 0;
    i128 unit_sum = 0;
    for (const Acquisition& lot : *event.matches) {
        const auto acquired = parse_date_days(lot.date);
        if (!acquired) return fail(Message("Invalid acquisition date."));
        auto units = scaled(lot.units);
        if (!units) return fail(std::move(units).error());
        const std::int64_t held = *sale_day - *acquired;
        // The long rate starts on the band day itself: bought 2023-01-01 and sold 2024-01-01 is
        // 365 days held, which is not below a band of 365.
        auto rate = read_rate(held < band ? policy.rate : policy.long_rate);
        if (!rate) return fail(std::move(rate).error());
        auto part = int128::checked_mul(*units, *rate);
        auto next_weighted = part ? int128::checked_add(weighted, *part) : std::nullopt;
        auto next_units = int128::checked_add(unit_sum, *units);
        if (!next_weighted || !next_units) return fail(Message(portfolio::RANGE_MESSAGE));
        weighted = *next_weighted;
        unit_sum = *next_units;
    }
    // Lots that add up to no units have no average rate, and the divisor below would be zero.
    if (unit_sum == 0) return std::optional<i128>();
    // The weighted sum carries SCALE twice, once from the units and once from the rate. So does
    // this divisor, and the two cancel.
    auto divisor = int128::checked_mul(unit_sum, FULL_RATE);
    if (!divisor) return fail(Message(portfolio::RANGE_MESSAGE));
    // Rounding happens once, on the total rather than per lot. Unlike tax_at_rate, a negative
    // amount would give a negative tax here, so callers pass a positive gain.
    auto tax = scale_half_away(amount, static_cast<u128>(weighted), *divisor);
    if (!tax) return fail(Message(portfolio::RANGE_MESSAGE));
    return std::optional<i128>(*tax);
}

Result<std::optional<i128>, std::string> foreign_credit(const TaxEvent& event, const TaxInputs& inputs, i128 foreign,
                                                        std::optional<i128> calculated,
                                                        std::vector<std::string>& review) {
    using Credit = std::optional<i128>;
    // Comes before the treatment is read, so an event without foreign tax raises no question about
    // credits.
    if (foreign == 0) return Credit(0);
    const std::string& credit = inputs.policy.credit;
    if (credit == "unknown") {
        review.emplace_back("eligible foreign credit");
        return Credit();
    }
    if (credit == "none") return Credit(0);
    // Any other treatment, including an empty one, credits the foreign tax up to the calculated
    // tax. No note is added when that tax is unknown, because calculate_tax has already noted why.
    if (credit != "limited") return calculated ? Credit(std::min(foreign, *calculated)) : Credit();

    const std::string& rate = inputs.policy.credit_rate;
    if (inputs.credit_limit.empty() && rate.empty()) {
        review.emplace_back("eligible foreign credit");
        return Credit();
    }
    if (!calculated) return Credit();
    // The smallest bound wins. With foreign tax 1500, calculated tax 1000, a limit of "8.00" and a
    // credit rate of 5 on a gross of 10000, the amount goes 1000, 800, 500.
    i128 amount = std::min(foreign, *calculated);
    if (!inputs.credit_limit.empty()) {
        // The limit is a decimal amount, unlike the event's figures, which are already whole
        // cents.
        auto limit = amount_cents(inputs.credit_limit);
        if (!limit) return fail(std::move(limit).error());
        amount = std::min(amount, *limit);
    }
    if (!rate.empty()) {
        // The cap uses the event's own base even when the dividend was taxed on its credited cash,
        // so the base can be missing here although the tax is known.
        if (!event.base) {
            review.emplace_back("gross amount for credit limit");
            return Credit();
        }
        const auto gross = parse_cents(*event.base);
        if (!gross) return fail(Message("Invalid base."));
        auto cap = tax_at_rate(*gross, rate);
        if (!cap) return fail(std::move(cap).error());
        amount = std::min(amount, *cap);
    }
    return Credit(amount);
}

namespace {

// Keeps an unknown figure absent in the snapshot instead of showing it as 0.
std::optional<std::string> cents_text(const std::optional<i128>& value) {
    if (!value) return std::nullopt;
    return int128::to_string(*value);
}

// The withholding split into its resident and foreign-credit parts.
struct WithholdingSplit {
    // Either part stays absent while unknown, and calculate_tax derives the amount due only when
    // both are present.
    std::optional<i128> domestic;
    std::optional<i128> credit;
};

Result<WithholdingSplit, Message> split_withholding(const TaxEvent& event, const TaxInputs& inputs, i128 withheld,
                                                    std::optional<i128> calculated, std::vector<std::string>& review) {
    WithholdingSplit split;
    // Tested before the treatment, so "none" is accepted as long as nothing was actually withheld.
    if (withheld <= 0) {
        split.domestic = 0;
        split.credit = 0;
        return split;
    }
    const std::string& treatment = inputs.policy.withholding;
    if (treatment == "none") return fail(Message("A positive withholding needs a domestic or foreign treatment."));
    i128 domestic = 0;
    if (treatment == "domestic") {
        split.domestic = withheld;
        split.credit = 0;
        return split;
    }
    if (treatment == "mixed") {
        if (!non_empty(inputs.domestic_portion)) {
            review.emplace_back("resident share of withholding");
            return split;
        }
        auto portion = amount_cents(*inputs.domestic_portion);
        if (!portion) return fail(std::move(portion).error());
        // Keeps the foreign remainder from going negative. Of 1000 withheld with a resident share
        // of "4.00", 400 is domestic and 600 goes on to the credit.
        if (*portion > withheld) return fail(Message("Resident withholding exceeds total withholding."));
        domestic = *portion;
    } else if (treatment != "foreign") {
        review.emplace_back("withholding treatment");
        return split;
    }
    auto credit = foreign_credit(event, inputs, withheld - domestic, calculated, review);
    if (!credit) return fail(std::move(credit).error());
    split.domestic = domestic;
    split.credit = *credit;
    return split;
}

}  // namespace

// Notes accumulate in the order of the steps, and each later figure is computed only if those it
// needs are present. The exchange rate is checked and stored with the inputs, but the amounts are
// not converted here.
Result<TaxSnapshot, std::string> calculate_tax(const TaxEvent& event, const TaxInputs& given_inputs) {
    TaxInputs inputs = given_inputs;
    // Overrides a rate that was passed in, so the same currency can never carry a rate other than
    // 1.
    if (event.currency == inputs.filing) inputs.fx = "1";
    std::vector<std::string> review;
    if (inputs.residence.empty()) review.emplace_back("tax residence");
    if (inputs.source.empty()) review.emplace_back("source country");
    if (inputs.fx.empty()) {
        review.emplace_back("filing exchange rate");
    } else {
        auto fx = scaled(inputs.fx);
        if (!fx) return fail(std::move(fx).error());
        if (*fx == 0) return fail(Message("Enter a positive filing exchange rate."));
    }

    const auto cash = parse_cents(event.cash);
    if (!cash) return fail(Message("Invalid cash."));
    // On a credited basis the cash itself is the tax base, and the event's base is not used for
    // it.
    const bool credited_basis = event.kind == TaxEventKind::Dividend && inputs.policy.basis == "credited";
    const std::optional<std::string> base_text = credited_basis ? std::optional<std::string>(event.cash) : event.base;
    std::optional<i128> base;
    if (base_text) {
        base = parse_cents(*base_text);
        if (!base) return fail(Message("Invalid base."));
    }
    std::optional<i128> withheld;
    if (event.withheld) {
        withheld = parse_cents(*event.withheld);
        if (!withheld) return fail(Message("Invalid withheld."));
    }
    if (!base) review.emplace_back("tax base");
    if (!withheld) review.emplace_back("actual withholding");

    std::optional<i128> calculated;
    if (base) {
        // A loss or zero base owes nothing whatever the rate, so a missing rate is not reported
        // for it.
        if (*base <= 0) {
            calculated = 0;
        } else if (inputs.policy.rate.empty()) {
            review.emplace_back("tax rate");
        } else if (event.kind == TaxEventKind::Sale) {
            auto tax = holding_period_tax(*base, inputs, event);
            if (!tax) return fail(std::move(tax).error());
            if (!*tax) review.emplace_back("holding-period rate or acquisition dates");
            calculated = *tax;
        } else {
            auto tax = tax_at_rate(*base, inputs.policy.rate);
            if (!tax) return fail(std::move(tax).error());
            calculated = *tax;
        }
    }

    WithholdingSplit split;
    std::optional<i128> due;
    std::optional<i128> income;
    if (withheld) {
        auto computed = split_withholding(event, inputs, *withheld, calculated, review);
        if (!computed) return fail(std::move(computed).error());
        split = *computed;
        if (calculated && split.credit && split.domestic) {
            auto owed = int128::checked_sub(*calculated, *split.credit);
            owed = owed ? int128::checked_sub(*owed, *split.domestic) : std::nullopt;
            if (!owed) return fail(Message(portfolio::RANGE_MESSAGE));
            // Withholding beyond the tax does not become a negative amount due. Tax 1900 with
            // credit 500 and domestic 1000 leaves 400 due; with domestic 1600 it leaves 0.
            due = std::max(*owed, i128(0));
            auto left = int128::checked_sub(*cash, *due);
            // A sale's cash is reduced by both the due tax and the withholding, a dividend's by
            // the due tax only. From 10000 cash with 400 due and 1000 withheld, a sale leaves 8600
            // and a dividend 9600.
            if (left && event.kind == TaxEventKind::Sale) left = int128::checked_sub(*left, *withheld);
            if (!left) return fail(Message(portfolio::RANGE_MESSAGE));
            income = std::max(*left, i128(0));
        }
    }

    TaxSnapshot snapshot;
    snapshot.version = 1;
    // The inputs are moved only now, since the steps above still read their policy.
    snapshot.inputs = std::move(inputs);
    snapshot.event = event;
    snapshot.base = cents_text(base);
    snapshot.calculated = cents_text(calculated);
    snapshot.domestic = cents_text(split.domestic);
    snapshot.credit = cents_text(split.credit);
    snapshot.due = cents_text(due);
    snapshot.income = cents_text(income);
    snapshot.review = std::move(review);
    return snapshot;
}

}  // namespace norvex::tax
