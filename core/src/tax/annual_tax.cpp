/*
 * Gathers tax records into groups, one per combination of year, residence, filing currency,
 * source, kind and asset class, and sums their cents in the filing currency. annual_tax builds
 * each group's key and hands the record to contribute, which adds its figures all together or not
 * at all. Once every record is in, groups of the annual kind are settled again from their net
 * gain, while dividend and per-sale groups keep the plain sums.
 */
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "money/decimal.h"
#include "tax/calculator.h"
#include "tax/scaled_cents.h"

namespace norvex::tax {

using int128::u128;
using portfolio::SCALE;
using portfolio::scaled;

// The text is also part of the group key in annual_tax, so changing one alters the keys.
std::string_view annual_tax_group_kind_text(AnnualTaxGroupKind kind) {
    switch (kind) {
    case AnnualTaxGroupKind::Annual: return "annual";
    case AnnualTaxGroupKind::Dividend: return "dividend";
    case AnnualTaxGroupKind::PerSale: return "per-sale";
    }
    return "annual";
}

namespace {

// The event kind is tested first, so a dividend gets a dividend group even under the annual
// regime.
AnnualTaxGroupKind group_kind(const TaxSnapshot& snapshot) {
    if (snapshot.event.kind == TaxEventKind::Dividend) return AnnualTaxGroupKind::Dividend;
    return snapshot.inputs.policy.regime == Regime::Annual ? AnnualTaxGroupKind::Annual : AnnualTaxGroupKind::PerSale;
}

// Cents of the event currency in the filing currency, half away from zero.
std::optional<i128> to_filing(const std::optional<std::string>& cents, i128 fx) {
    if (!cents) return std::nullopt;
    const auto value = parse_cents(*cents);
    if (!value) return std::nullopt;
    // The rate comes in multiplied by SCALE, which the division takes out again. At a rate of 1.1,
    // 5 cents make 5.5 and round to 6, and -5 cents round to -6.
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
    // A stale record or one with a review note stays in the group's list but adds nothing to its
    // sums or count.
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
        // Without a separate domestic figure, a policy with domestic withholding counts the whole
        // amount withheld as domestic.
        domestic = *withheld;
    }

    // All sums move together or not at all.
    AnnualTaxGroup& group = work.group;
    // The sums are worked out on a copy, so an overflow halfway leaves the group untouched. The
    // order of this list must match the enum below.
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
    // Reserved starts out equal to due, but settle_annual_group replaces only due, so for an
    // annual group it keeps the total of the records' own due amounts.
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
    // Counts the records that entered the sums, which can be fewer than the list holds: three
    // records with one stale give a count of 2.
    work.group.count += 1;
    // Only gains register a rate, so a loss recorded at another rate causes no conflict.
    if (*base > 0) {
        if (const auto rate = scaled(snapshot.inputs.policy.rate)) work.rates.insert(*rate);
    }
}

// The annual regime taxes the group's net gain once.
void settle_annual_group(GroupWork& work) {
    AnnualTaxGroup& group = work.group;
    // With several rates there is no single one for the net gain, so the group gets a message and
    // keeps the sums of its records as they are.
    if (work.rates.size() > 1) {
        group.messages.emplace_back(CONFLICTING_ANNUAL_RATES_MESSAGE);
        return;
    }
    // The rate is read from the first usable record with a gain. If there is none, the annual tax
    // stays zero.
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
        // Losses beyond the gains do not make the base negative. Gains of 100000 and losses of
        // 30000 cents at 15 percent give 10500.
        auto tax = tax_at_rate(std::max(group.gains - group.losses, i128(0)), rated->snapshot.inputs.policy.rate);
        if (tax) annual = *tax;
    }
    group.calculated = annual;
    // The credit is capped before it is subtracted, so it can cancel the tax but not exceed it.
    // With a tax of 10500, a credit of 2000 and 3000 withheld domestically, 5500 is due.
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
        // Records without a source are grouped by holding instead, so unrelated holdings do not
        // merge; the group's own source field stays empty.
        const std::string& source = snapshot.inputs.source.empty() ? record.holding_id : snapshot.inputs.source;
        std::string asset_class;
        if (kind == AnnualTaxGroupKind::Annual) {
            // All securities share one class, so their gains and losses offset each other. Other
            // asset types stay apart, and groups that are not annual leave the class empty.
            asset_class = is_securities(record.asset_type) ? "securities" : record.asset_type;
        }
        std::string key = (date.size() >= 4 ? date.substr(0, 4) : std::string()) + "/" + snapshot.inputs.residence +
                          "/" + std::string(format::currency_code(snapshot.inputs.filing)) + "/" + source + "/" +
                          std::string(annual_tax_group_kind_text(kind)) + "/" + asset_class;

        // try_emplace copies the key, which leaves the local one free to be moved into a new
        // group.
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
        // Settling has to wait until all records are added, since it needs the final sums and the
        // full set of rates.
        if (work.group.kind == AnnualTaxGroupKind::Annual) settle_annual_group(work);
        result.push_back(std::move(work.group));
    }
    // The map yields the groups in key order and the stable sort preserves it among equals, so
    // groups with the same source and kind run from the earliest year on.
    std::stable_sort(result.begin(), result.end(), [](const AnnualTaxGroup& a, const AnnualTaxGroup& b) {
        if (a.source != b.source) return a.source < b.source;
        return a.kind < b.kind;
    });
    return result;
}

}  // namespace norvex::tax
