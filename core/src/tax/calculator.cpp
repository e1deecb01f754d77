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
#include "portfolio/ledger.h"
#include "portfolio/portfolio.h"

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

bool non_empty(const std::optional<std::string>& text) { return text && !text->empty(); }

std::string_view or_empty(const std::optional<std::string>& text) {
    return text ? std::string_view(*text) : std::string_view();
}

// |magnitude × factor ÷ divisor|, rounded half up on the magnitude, with the
// sign of `value`: half away from zero. Absent when it does not fit.
std::optional<i128> scale_half_away(i128 value, u128 factor, i128 divisor) {
    auto product = portfolio::wide_mul(Wide320::from_u128(int128::unsigned_abs(value)), factor);
    if (!product) return std::nullopt;
    auto quotient = portfolio::wide_div_round(*product, divisor);
    if (!quotient) return std::nullopt;
    auto magnitude = portfolio::wide_to_i128(*quotient);
    if (!magnitude) return std::nullopt;
    return value < 0 ? -*magnitude : *magnitude;
}

// Cents of a decimal amount text ("12.5" is 1250).
Result<i128, Message> amount_cents(std::string_view text) {
    auto value = scaled(text);
    if (!value) return fail(std::move(value).error());
    return *scale_half_away(*value, 100, SCALE);  // at most 10^26: always fits
}

Result<i128, Message> read_rate(std::string_view text) {
    auto rate = scaled(text);
    if (!rate) return fail(std::move(rate).error());
    if (*rate > FULL_RATE) return fail(Message(RATE_RANGE_MESSAGE));
    return *rate;
}

bool is_securities(std::string_view asset_type) {
    return asset_type == "ETF" || asset_type == "bond" || asset_type == "fund" || asset_type == "share";
}

}  // namespace

std::optional<i128> parse_cents(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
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
    unsigned digits[10];
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        digits[i] = static_cast<unsigned char>(text[i]) - unsigned('0');
        if (digits[i] > 9) return std::nullopt;
    }
    const unsigned year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
    const unsigned month = digits[5] * 10 + digits[6];
    const unsigned day = digits[8] * 10 + digits[9];
    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    static constexpr unsigned MONTH_DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    if (day > MONTH_DAYS[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
    return std::chrono::year_month_day{std::chrono::year(static_cast<int>(year)), std::chrono::month(month),
                                       std::chrono::day(day)};
}

}  // namespace

bool is_valid_date(std::string_view text) { return read_date(text).has_value(); }

std::optional<std::int64_t> parse_date_days(std::string_view text) {
    const auto date = read_date(text);
    if (!date) return std::nullopt;
    return std::chrono::sys_days(*date).time_since_epoch().count();
}

const Residence* residence_on(const std::vector<Residence>& periods, std::string_view date) {
    const Residence* in_force = nullptr;
    for (const Residence& period : periods) {
        if (std::string_view(period.from) > date) continue;
        if (in_force == nullptr || period.from >= in_force->from) in_force = &period;
    }
    return in_force;
}

const BrokerRule* applicable_tax_rule(const TaxSettings& settings, std::string_view residence,
                                      std::string_view broker_id, std::string_view source, std::string_view date,
                                      TaxEventKind kind, std::string_view entity, const TaxScope& scope) {
    const auto matches = [&](const BrokerRule& rule) {
        return std::string_view(rule.from) <= date && rule.broker_id == broker_id && rule.kind == kind &&
               rule.residence == residence && (!non_empty(rule.entity) || *rule.entity == entity) &&
               (rule.source.empty() || rule.source == source) &&
               (!non_empty(rule.instrument_id) || *rule.instrument_id == or_empty(scope.instrument_id)) &&
               (!non_empty(rule.asset_type) || *rule.asset_type == or_empty(scope.asset_type));
    };
    // The more specific rule wins, then the later start; the first listed on
    // a complete tie (the first of a stable sort).
    const auto rank = [](const BrokerRule& rule) {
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

TaxInputs tax_inputs(const TaxSettings& settings, std::string_view default_residence, std::string_view broker_id,
                     std::string_view source, std::string_view date, TaxEventKind kind, Currency currency,
                     const std::vector<BrokerSalePeriod>& sale_periods, std::string_view entity,
                     const TaxScope& scope) {
    const Residence* period = residence_on(settings.periods, date);
    std::string country;
    if (period != nullptr) {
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
            if (answer == nullptr || entry.from > answer->from) answer = &entry;
        }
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
    inputs.fx = inputs.filing == currency ? "1" : "";
    return inputs;
}

Result<i128, std::string> tax_at_rate(i128 amount, std::string_view rate_text) {
    auto rate = read_rate(rate_text);
    if (!rate) return fail(std::move(rate).error());
    if (amount <= 0 || *rate == 0) return i128(0);
    // The tax never exceeds the amount, so the exact quotient always fits.
    return *scale_half_away(amount, static_cast<u128>(*rate), FULL_RATE);
}

Result<std::optional<i128>, std::string> holding_period_tax(i128 amount, const TaxInputs& inputs,
                                                            const TaxEvent& event) {
    const TaxPolicy& policy = inputs.policy;
    if (policy.regime == Regime::Annual || policy.band_days.empty()) {
        auto tax = tax_at_rate(amount, policy.rate);
        if (!tax) return fail(std::move(tax).error());
        return std::optional<i128>(*tax);
    }
    if (!event.matches || event.matches->empty() || policy.long_rate.empty()) return std::optional<i128>();

    const std::string& band_text = policy.band_days;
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
        auto rate = read_rate(held < band ? policy.rate : policy.long_rate);
        if (!rate) return fail(std::move(rate).error());
        auto part = int128::checked_mul(*units, *rate);
        auto next_weighted = part ? int128::checked_add(weighted, *part) : std::nullopt;
        auto next_units = int128::checked_add(unit_sum, *units);
        if (!next_weighted || !next_units) return fail(Message(portfolio::RANGE_MESSAGE));
        weighted = *next_weighted;
        unit_sum = *next_units;
    }
    if (unit_sum == 0) return std::optional<i128>();
    auto divisor = int128::checked_mul(unit_sum, FULL_RATE);
    if (!divisor) return fail(Message(portfolio::RANGE_MESSAGE));
    auto tax = scale_half_away(amount, static_cast<u128>(weighted), *divisor);
    if (!tax) return fail(Message(portfolio::RANGE_MESSAGE));
    return std::optional<i128>(*tax);
}

Result<std::optional<i128>, std::string> foreign_credit(const TaxEvent& event, const TaxInputs& inputs, i128 foreign,
                                                        std::optional<i128> calculated,
                                                        std::vector<std::string>& review) {
    using Credit = std::optional<i128>;
    if (foreign == 0) return Credit(0);
    const std::string& credit = inputs.policy.credit;
    if (credit == "unknown") {
        review.emplace_back("eligible foreign credit");
        return Credit();
    }
    if (credit == "none") return Credit(0);
    if (credit != "limited") return calculated ? Credit(std::min(foreign, *calculated)) : Credit();

    const std::string& rate = inputs.policy.credit_rate;
    if (inputs.credit_limit.empty() && rate.empty()) {
        review.emplace_back("eligible foreign credit");
        return Credit();
    }
    if (!calculated) return Credit();
    i128 amount = std::min(foreign, *calculated);
    if (!inputs.credit_limit.empty()) {
        auto limit = amount_cents(inputs.credit_limit);
        if (!limit) return fail(std::move(limit).error());
        amount = std::min(amount, *limit);
    }
    if (!rate.empty()) {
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

std::optional<std::string> cents_text(const std::optional<i128>& value) {
    if (!value) return std::nullopt;
    return int128::to_string(*value);
}

// The withholding split into its resident and foreign-credit parts.
struct WithholdingSplit {
    std::optional<i128> domestic;
    std::optional<i128> credit;
};

Result<WithholdingSplit, Message> split_withholding(const TaxEvent& event, const TaxInputs& inputs, i128 withheld,
                                                    std::optional<i128> calculated, std::vector<std::string>& review) {
    WithholdingSplit split;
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

Result<TaxSnapshot, std::string> calculate_tax(const TaxEvent& event, const TaxInputs& given_inputs) {
    TaxInputs inputs = given_inputs;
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
            due = std::max(*owed, i128(0));
            auto left = int128::checked_sub(*cash, *due);
            if (left && event.kind == TaxEventKind::Sale) left = int128::checked_sub(*left, *withheld);
            if (!left) return fail(Message(portfolio::RANGE_MESSAGE));
            income = std::max(*left, i128(0));
        }
    }

    TaxSnapshot snapshot;
    snapshot.version = 1;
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

std::string_view annual_tax_group_kind_text(AnnualTaxGroupKind kind) {
    switch (kind) {
    case AnnualTaxGroupKind::Annual: return "annual";
    case AnnualTaxGroupKind::Dividend: return "dividend";
    case AnnualTaxGroupKind::PerSale: return "per-sale";
    }
    return "annual";
}

namespace {

std::string holding_label(const portfolio::Instrument& instrument, const portfolio::Broker* broker) {
    std::string label;
    const auto add = [&](std::string_view part) {
        if (text::trim(part).empty()) return;
        if (!label.empty()) label += " · ";
        label += part;
    };
    add(instrument.listing.ticker);
    if (broker != nullptr) {
        add(broker->display_name);
        add(broker->account_name);
    }
    return label;
}

}  // namespace

CollectedTaxRecords collect_tax_records(const portfolio::Portfolio& portfolio,
                                        const std::vector<portfolio::Broker>& brokers) {
    std::unordered_map<std::string_view, const portfolio::Instrument*> instruments;
    for (const auto& instrument : portfolio.instruments) instruments[instrument.id] = &instrument;
    std::unordered_map<std::string_view, const portfolio::Broker*> brokers_by_id;
    for (const auto& broker : brokers) brokers_by_id[broker.id] = &broker;

    CollectedTaxRecords collected;
    for (const portfolio::PortfolioHolding& holding : portfolio.holdings) {
        const auto found = instruments.find(holding.instrument_id);
        if (found == instruments.end()) continue;
        const portfolio::Instrument& instrument = *found->second;
        const auto broker = brokers_by_id.find(holding.broker_id);
        const std::string label = holding_label(instrument, broker == brokers_by_id.end() ? nullptr : broker->second);

        for (const portfolio::Dividend& dividend : holding.dividends) {
            if (!dividend.tax_snapshot) continue;
            collected.records.push_back(AnnualTaxRecord{"dividend-" + dividend.id, holding.id, label,
                                                        instrument.asset_type, *dividend.tax_snapshot, false});
        }
        auto ledger = portfolio::holding_ledger(holding.trades, std::nullopt);
        if (!ledger) continue;
        for (const portfolio::SaleRecord& sale : ledger->sales) {
            if (!sale.trade->tax_snapshot) {
                collected.unreviewed_sales.push_back(
                    UnreviewedSale{sale.trade->id, holding.id, label, sale.trade->traded_on});
                continue;
            }
            collected.records.push_back(AnnualTaxRecord{"trade-" + sale.trade->id, holding.id, label,
                                                        instrument.asset_type, *sale.trade->tax_snapshot,
                                                        sale.tax_is_stale()});
        }
    }

    std::stable_sort(collected.records.begin(), collected.records.end(),
                     [](const AnnualTaxRecord& a, const AnnualTaxRecord& b) {
                         if (a.snapshot.event.date != b.snapshot.event.date) {
                             return a.snapshot.event.date > b.snapshot.event.date;
                         }
                         return a.key < b.key;
                     });
    std::stable_sort(collected.unreviewed_sales.begin(), collected.unreviewed_sales.end(),
                     [](const UnreviewedSale& a, const UnreviewedSale& b) {
                         if (a.date != b.date) return a.date > b.date;
                         return a.trade_id < b.trade_id;
                     });
    return collected;
}

namespace {

AnnualTaxGroupKind group_kind(const TaxSnapshot& snapshot) {
    if (snapshot.event.kind == TaxEventKind::Dividend) return AnnualTaxGroupKind::Dividend;
    return snapshot.inputs.policy.regime == Regime::Annual ? AnnualTaxGroupKind::Annual : AnnualTaxGroupKind::PerSale;
}

// Cents of the event currency in the filing currency, half away from zero.
std::optional<i128> to_filing(const std::optional<std::string>& cents, i128 fx) {
    if (!cents) return std::nullopt;
    const auto value = parse_cents(*cents);
    if (!value) return std::nullopt;
    return scale_half_away(*value, static_cast<u128>(fx), SCALE);
}

struct GroupWork {
    AnnualTaxGroup group;
    std::set<i128> rates;  // distinct readable rates of the gains
};

// Adds one record's converted figures to the group's sums; a record that does
// not convert, or would carry a sum out of range, contributes nothing.
void contribute(GroupWork& work, const AnnualTaxRecord& record) {
    const TaxSnapshot& snapshot = record.snapshot;
    if (!snapshot.review.empty() || record.stale) return;
    const auto fx = scaled(snapshot.inputs.fx);
    if (!fx) return;
    const auto base = to_filing(snapshot.base, *fx);
    const auto withheld = to_filing(snapshot.event.withheld, *fx);
    const auto credit = to_filing(snapshot.credit, *fx);
    const auto calculated = to_filing(snapshot.calculated, *fx);
    const auto due = to_filing(snapshot.due, *fx);
    if (!base || !withheld || !credit || !calculated || !due) return;
    i128 domestic = 0;
    if (snapshot.domestic) {
        domestic = to_filing(snapshot.domestic, *fx).value_or(0);
    } else if (snapshot.inputs.policy.withholding == "domestic") {
        domestic = *withheld;
    }

    // All sums move together or not at all.
    AnnualTaxGroup& group = work.group;
    std::array<i128, 8> sums = {group.gains,  group.losses,     group.withheld, group.domestic,
                                group.credit, group.calculated, group.due,      group.reserved};
    enum { Gains, Losses, Withheld, Domestic, CreditSum, Calculated, Due, Reserved };
    bool fits = true;
    const auto add = [&](int sum, i128 value) {
        auto total = int128::checked_add(sums[sum], value);
        if (!total)
            fits = false;
        else
            sums[sum] = *total;
    };
    if (*base > 0) {
        add(Gains, *base);
    } else if (*base < 0 && group.kind == AnnualTaxGroupKind::Annual && snapshot.inputs.policy.deductible) {
        auto magnitude = int128::checked_neg(*base);
        if (magnitude)
            add(Losses, *magnitude);
        else
            fits = false;
    }
    add(Withheld, *withheld);
    add(Domestic, domestic);
    add(CreditSum, *credit);
    add(Calculated, *calculated);
    add(Due, *due);
    add(Reserved, *due);
    if (!fits) return;

    group.gains = sums[Gains];
    group.losses = sums[Losses];
    group.withheld = sums[Withheld];
    group.domestic = sums[Domestic];
    group.credit = sums[CreditSum];
    group.calculated = sums[Calculated];
    group.due = sums[Due];
    group.reserved = sums[Reserved];
    work.group.count += 1;
    if (*base > 0) {
        if (const auto rate = scaled(snapshot.inputs.policy.rate)) work.rates.insert(*rate);
    }
}

// The annual regime taxes the group's net gain once.
void settle_annual_group(GroupWork& work) {
    AnnualTaxGroup& group = work.group;
    if (work.rates.size() > 1) {
        group.messages.emplace_back(CONFLICTING_ANNUAL_RATES_MESSAGE);
        return;
    }
    const AnnualTaxRecord* rated = nullptr;
    for (const AnnualTaxRecord& record : group.records) {
        if (record.stale || !record.snapshot.review.empty() || !record.snapshot.base) continue;
        const auto base = parse_cents(*record.snapshot.base);
        if (base && *base > 0) {
            rated = &record;
            break;
        }
    }
    i128 annual = 0;
    if (rated != nullptr) {
        auto tax = tax_at_rate(std::max(group.gains - group.losses, i128(0)), rated->snapshot.inputs.policy.rate);
        if (tax) annual = *tax;
    }
    group.calculated = annual;
    group.credit = std::min(group.credit, annual);
    auto owed = int128::checked_sub(annual, group.credit);
    owed = owed ? int128::checked_sub(*owed, group.domestic) : std::nullopt;
    group.due = owed ? std::max(*owed, i128(0)) : 0;
}

}  // namespace

std::vector<AnnualTaxGroup> annual_tax(const std::vector<AnnualTaxRecord>& records) {
    std::map<std::string, GroupWork> groups;
    for (const AnnualTaxRecord& record : records) {
        const TaxSnapshot& snapshot = record.snapshot;
        const AnnualTaxGroupKind kind = group_kind(snapshot);
        const std::string& date = snapshot.event.date;
        const std::string& source = snapshot.inputs.source.empty() ? record.holding_id : snapshot.inputs.source;
        std::string asset_class;
        if (kind == AnnualTaxGroupKind::Annual) {
            asset_class = is_securities(record.asset_type) ? "securities" : record.asset_type;
        }
        std::string key = (date.size() >= 4 ? date.substr(0, 4) : std::string()) + "/" + snapshot.inputs.residence +
                          "/" + std::string(format::currency_code(snapshot.inputs.filing)) + "/" + source + "/" +
                          std::string(annual_tax_group_kind_text(kind)) + "/" + asset_class;

        auto [entry, created] = groups.try_emplace(key);
        GroupWork& work = entry->second;
        if (created) {
            work.group.key = std::move(key);
            work.group.asset_class = std::move(asset_class);
            work.group.source = snapshot.inputs.source;
            work.group.residence = snapshot.inputs.residence;
            work.group.currency = snapshot.inputs.filing;
            work.group.kind = kind;
        }
        work.group.records.push_back(record);
        contribute(work, record);
    }

    std::vector<AnnualTaxGroup> result;
    result.reserve(groups.size());
    for (auto& [key, work] : groups) {
        if (work.group.kind == AnnualTaxGroupKind::Annual) settle_annual_group(work);
        result.push_back(std::move(work.group));
    }
    std::stable_sort(result.begin(), result.end(), [](const AnnualTaxGroup& a, const AnnualTaxGroup& b) {
        if (a.source != b.source) return a.source < b.source;
        return a.kind < b.kind;
    });
    return result;
}

}  // namespace norvex::tax
