#pragma once
// The tax of one sale or dividend and of a year, from the user's own
// residence periods and broker rules: no national rate tables are built in.
// Missing inputs never stop a calculation; they are named in the snapshot's
// review list and the figures that need them stay absent. Inputs that are
// present but malformed fail it with one message.
//
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/int128.h"
#include "base/result.h"
#include "money/format.h"
#include "tax/tax.h"

namespace norvex::tax {

using int128::i128;

// One entry of a broker account's sale-withholding history: from `from` on
// (empty: from the beginning) the broker answered "yes", "no" or "unknown"
// to whether it withholds tax on sales for that residence.
struct BrokerSalePeriod {
    std::string residence;
    std::string from;
    std::string withholding;

    bool operator==(const BrokerSalePeriod&) const = default;
};

// What a rule may be narrowed to besides broker, source and entity.
struct TaxScope {
    std::optional<std::string> instrument_id;
    std::optional<std::string> asset_type;
};

// A saved sale or dividend calculation of the annual tax page.
struct AnnualTaxRecord {
    std::string key;  // "dividend-{id}" or "trade-{id}"
    std::string holding_id;
    std::string label;
    std::string asset_type;
    TaxSnapshot snapshot;
    bool stale = false;  // the sale's saved calculation no longer fits its trades

    bool operator==(const AnnualTaxRecord&) const = default;
};

// A sale without a saved tax calculation.
struct UnreviewedSale {
    std::string trade_id;
    std::string holding_id;
    std::string label;
    std::string date;

    bool operator==(const UnreviewedSale&) const = default;
};

enum class AnnualTaxGroupKind : std::uint8_t {
    Annual = 0,
    Dividend = 1,
    PerSale = 2,
};

std::string_view annual_tax_group_kind_text(AnnualTaxGroupKind kind);

// Totals of one group of the annual tax page, cents of the filing currency.
struct AnnualTaxGroup {
    i128 gains = 0;
    i128 losses = 0;
    i128 withheld = 0;
    i128 domestic = 0;
    i128 credit = 0;
    i128 calculated = 0;
    i128 due = 0;
    i128 reserved = 0;
    std::uint64_t count = 0;
    std::string key;
    std::string asset_class;
    std::string source;
    std::string residence;
    std::vector<AnnualTaxRecord> records;
    std::vector<std::string> messages;
    Currency currency = Currency::EUR;
    AnnualTaxGroupKind kind = AnnualTaxGroupKind::Annual;

    bool operator==(const AnnualTaxGroup&) const = default;
};

struct CollectedTaxRecords {
    std::vector<AnnualTaxRecord> records;
    std::vector<UnreviewedSale> unreviewed_sales;

    bool operator==(const CollectedTaxRecords&) const = default;
};

inline constexpr std::string_view CONFLICTING_ANNUAL_RATES_MESSAGE =
    "Different annual tax rates in this country. Review the source transactions.";

// A cents text: an optional "+" or "-", then decimal digits, within the
// signed 128-bit range. Absent for anything else.
std::optional<i128> parse_cents(std::string_view text);

// A "YYYY-MM-DD" text that names a real calendar day, as a day count.
std::optional<std::int64_t> parse_date_days(std::string_view text);
bool is_valid_date(std::string_view text);

// The residence period in force on `date`: the latest start on or before it,
// the later listed on a tie. Points into `periods`.
const Residence* residence_on(const std::vector<Residence>& periods, std::string_view date);

// The most specific rule matching the event; on a complete tie the first in
// the settings. Points into `settings`.
const BrokerRule* applicable_tax_rule(const TaxSettings& settings, std::string_view residence,
                                      std::string_view broker_id, std::string_view source, std::string_view date,
                                      TaxEventKind kind, std::string_view entity, const TaxScope& scope);

// Everything the calculator needs for one event, falling back to the
// residence's default rates and the broker's recorded sale answer.
TaxInputs tax_inputs(const TaxSettings& settings, std::string_view default_residence, std::string_view broker_id,
                     std::string_view source, std::string_view date, TaxEventKind kind, Currency currency,
                     const std::vector<BrokerSalePeriod>& sale_periods, std::string_view entity, const TaxScope& scope);

// amount × rate % in whole cents, half up; a negative amount is taxed as 0.
// Fails for a rate text that does not read or lies above 100.
Result<i128, std::string> tax_at_rate(i128 amount, std::string_view rate);

Result<TaxSnapshot, std::string> calculate_tax(const TaxEvent& event, const TaxInputs& inputs);

// The tax of a sale gain under holding-period bands: the gain taxed at the
// unit-weighted rate of the lots it consumed. Absent when that cannot be
// known yet.
Result<std::optional<i128>, std::string> holding_period_tax(i128 amount, const TaxInputs& inputs,
                                                            const TaxEvent& event);

// The credit for a foreign withholding against the resident tax (when
// known); may append to `review`.
Result<std::optional<i128>, std::string> foreign_credit(const TaxEvent& event, const TaxInputs& inputs, i128 foreign,
                                                        std::optional<i128> calculated,
                                                        std::vector<std::string>& review);

// The records grouped and totalled in their filing currency; sales under the
// annual regime are netted and taxed once per group.
std::vector<AnnualTaxGroup> annual_tax(const std::vector<AnnualTaxRecord>& records);

}  // namespace norvex::tax
