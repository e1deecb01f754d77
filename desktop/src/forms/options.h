#pragma once
// The option lists that select fields and menus show, and the readers that
// turn the typed texts of a form row back into the records the core checks
// and encodes. Each list keeps the order of its source: nothing is sorted,
// merged or dropped, so a select shows exactly what the data holds.
//
// Pure functions of their arguments; the locale is passed by the caller.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/locale.h"
#include "money/format.h"
#include "portfolio/portfolio.h"
#include "portfolio/price_feeds.h"
#include "tax/tax.h"
#include "ui.h"

namespace norvex::forms {

// What a select stores when the option is chosen, and what it shows.
struct Option {
    std::string value;
    std::string label;

    bool operator==(const Option&) const = default;
};

// The country codes the residence and broker country selects offer.
inline constexpr std::string_view COUNTRY_CODES[] = {"AT", "BE", "BG", "CA", "CH", "CY", "CZ", "DE", "DK", "EE", "ES",
                                                     "FI", "FR", "GB", "GR", "HR", "HU", "IE", "IT", "JP", "LT", "LU",
                                                     "LV", "MT", "NL", "NO", "PL", "PT", "RO", "SE", "SI", "SK", "US"};

// Code and symbol ("EUR", "€"); the symbols are the same in every language.
std::vector<Option> currency_options(std::span<const format::Currency> currencies);
// "1 · standard unit" and "0.01 · GBp / GBX", translated.
std::vector<Option> scale_options(std::span<const price_feeds::PriceScale> scales, Locale locale);
// ETF, share, bond, fund, crypto, other.
std::vector<Option> asset_type_options(Locale locale);
// bid, ask, last trade.
std::vector<Option> preferred_price_options(Locale locale);
// The asset types of a broker rule, led by the empty value for "all asset types".
std::vector<Option> rule_asset_type_options(Locale locale);
// Broker id, labelled "display name · account name" (the account name only
// when it is not blank), both as stored.
std::vector<Option> broker_options(std::span<const portfolio::Broker> brokers);
// Broker id, labelled with the display name, account name and legal entity
// that are not blank, as stored, joined by " · ".
std::vector<Option> broker_options_joined(std::span<const portfolio::Broker> brokers);
// Code, labelled with the country's name in the locale (the code when unknown).
std::vector<Option> country_options(std::span<const std::string_view> codes, Locale locale);
// Group id and group name, as stored, in the portfolio's order.
std::vector<Option> collect_text_pairs(std::span<const portfolio::PortfolioGroup> groups);

// The English label of one price kind ("close" is "closing price"); any text
// it does not know, whatever its case, is "unknown price type".
std::string_view price_kind_key(std::string_view price_kind);
// The same label translated.
std::string price_kind_label(std::string_view price_kind, Locale locale);
std::vector<std::string> price_kind_labels(std::span<const std::string> price_kinds, Locale locale);
// Each English text translated, in order.
std::vector<std::string> translated_texts(std::span<const std::string_view> texts, Locale locale);

// The two readings of a typed text: without its surrounding white space, or as
// a stored decimal (a lone decimal comma between digits becomes a point in hu
// and ro; nothing is trimmed, so a stray space still fails validation).
std::string trimmed_reading(std::string_view typed);
std::string decimal_reading(std::string_view typed, Locale locale);
std::string read_trimmed(const ui::Entity<ui::TextInput>& input);
std::string read_decimal(const ui::Entity<ui::TextInput>& input, Locale locale);

// What a residence-period row holds: three typed texts and its two selects.
struct ResidencePeriodInputs {
    std::string_view from{};
    std::string_view sale_rate{};
    std::string_view dividend_rate{};
    std::string_view country{};
    format::Currency currency = format::Currency::EUR;
};
tax::Residence read_residence_period(const ResidencePeriodInputs& row, Locale locale);

// The seven typed texts of a broker-rule row.
struct BrokerRuleInputs {
    std::string_view entity{};
    std::string_view from{};
    std::string_view band_days{};
    std::string_view rate{};
    std::string_view long_rate{};
    std::string_view withholding_rate{};
    std::string_view credit_rate{};
};
// `choices` carries what the row's selects and toggles hold (broker, scope,
// kind, basis, withholding, credit, regime, loss treatment); the typed texts
// replace the rest. A blank entity and an empty instrument or asset-type scope
// become absent.
tax::BrokerRule read_broker_rule(const BrokerRuleInputs& row, tax::BrokerRule choices, Locale locale);

}  // namespace norvex::forms
