/*
 * Builds the value and label pairs that selects show, and reads a form row's typed texts back into
 * tax records. Fixed wording is looked up by its English text through `translated`, while text
 * from stored records is copied unchanged. An option's value is never translated, so what a select
 * stores does not depend on the language. In the other direction, `trimmed_reading` and
 * `decimal_reading` clean single texts and the two row readers assemble them without judging
 * whether they are valid. Nothing here keeps state between calls.
 */
#include "forms/options.h"

#include <utility>

#include "base/text.h"
#include "money/format_dates.h"
#include "settings/i18n.h"

namespace norvex::forms {

namespace {

// Each text serves both as the stored option value and as the English key for translation, so
// rewording an entry changes what new choices store. The array order is the order shown.
constexpr std::string_view ASSET_TYPES[] = {"ETF", "share", "bond", "fund", "crypto", "other"};
constexpr std::string_view LABEL_SEPARATOR = " \u00B7 ";

bool blank(std::string_view text) { return text::trim(text).empty(); }

// The English label when the locale's table has one, else the label itself.
std::string translated(std::string_view english, Locale locale) {
    // A missing translation is not an error: the English text is shown instead.
    auto found = i18n::translation_lookup(locale, english);
    return std::string(found ? *found : english);
}

// Value and English text are separate because they can differ: "last_trade" is stored while "last
// trade" is looked up and shown.
Option translated_option(std::string_view value, std::string_view english, Locale locale) {
    return {std::string(value), translated(english, locale)};
}

// Every scale other than One takes the 0.01 label, so a further scale needs its own branch here.
// The whole text, middle dot included, is the translation key.
std::string_view scale_label(price_feeds::PriceScale scale) {
    return scale == price_feeds::PriceScale::One ? "1 \u00B7 standard unit" : "0.01 \u00B7 GBp / GBX";
}

}  // namespace

// Compares codes exactly: "last_trade" gives "last trade", while "Bid" falls through to the
// unknown label. The returned view points at a string literal, so it stays valid after the call.
std::string_view price_kind_key(std::string_view kind) {
    static constexpr std::pair<std::string_view, std::string_view> LABELS[] = {
        {"bid", "bid"},
        {"ask", "ask"},
        {"close", "closing price"},
        {"reference", "reference price"},
        {"last_trade", "last trade"},
        {"provider_price", "provider price"},
    };
    for (const auto& [code, label] : LABELS) {
        if (code == kind) return label;
    }
    return "unknown price type";
}

namespace {

// Only a text of length zero becomes absent; one made of spaces is kept, because nothing is
// trimmed here.
std::optional<std::string> absent_when_empty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

}  // namespace

std::vector<Option> currency_options(std::span<const format::Currency> currencies) {
    std::vector<Option> options;
    options.reserve(currencies.size());
    for (auto currency : currencies) {
        options.push_back({std::string(format::currency_code(currency)), std::string(format::currency_sign(currency))});
    }
    return options;
}

std::vector<Option> scale_options(std::span<const price_feeds::PriceScale> scales, Locale locale) {
    std::vector<Option> options;
    options.reserve(scales.size());
    for (auto scale : scales) {
        options.push_back(translated_option(price_feeds::price_scale_name(scale), scale_label(scale), locale));
    }
    return options;
}

std::vector<Option> asset_type_options(Locale locale) {
    std::vector<Option> options;
    for (auto type : ASSET_TYPES) options.push_back(translated_option(type, type, locale));
    return options;
}

std::vector<Option> preferred_price_options(Locale locale) {
    return {translated_option("bid", "bid", locale), translated_option("ask", "ask", locale),
            translated_option("last_trade", "last trade", locale)};
}

std::vector<Option> rule_asset_type_options(Locale locale) {
    // The empty value stands for no restriction: `read_broker_rule` turns an empty asset type into
    // an absent one.
    std::vector<Option> options{translated_option("", "all asset types", locale)};
    for (auto type : ASSET_TYPES) options.push_back(translated_option(type, type, locale));
    return options;
}

std::vector<Option> broker_options(std::span<const portfolio::Broker> brokers) {
    std::vector<Option> options;
    options.reserve(brokers.size());
    for (const auto& broker : brokers) {
        // The display name always leads here, blank or not; `broker_options_joined` treats it like
        // the other parts.
        std::string label = broker.display_name;
        if (!blank(broker.account_name)) {
            label += LABEL_SEPARATOR;
            label += broker.account_name;
        }
        options.push_back({broker.id, std::move(label)});
    }
    return options;
}

std::vector<Option> broker_options_joined(std::span<const portfolio::Broker> brokers) {
    std::vector<Option> options;
    options.reserve(brokers.size());
    for (const auto& broker : brokers) {
        std::string label;
        // Pointers let the loop visit the three texts without copying them. With "Main", a blank
        // account name and "Ltd", the label becomes "Main · Ltd".
        for (const auto* part : {&broker.display_name, &broker.account_name, &broker.legal_entity}) {
            if (blank(*part)) continue;
            // Testing the label rather than the position keeps a separator from leading when the
            // first parts were skipped.
            if (!label.empty()) label += LABEL_SEPARATOR;
            label += *part;
        }
        // A broker whose three parts are all blank still gets its option, with an empty label, so
        // the list matches the brokers one to one.
        options.push_back({broker.id, std::move(label)});
    }
    return options;
}

std::vector<Option> country_options(std::span<const std::string_view> codes, Locale locale) {
    std::vector<Option> options;
    options.reserve(codes.size());
    for (auto code : codes) {
        auto name = format::country_name(locale, code);
        options.push_back({std::string(code), std::string(name ? *name : code)});
    }
    return options;
}

std::vector<Option> collect_text_pairs(std::span<const portfolio::PortfolioGroup> groups) {
    std::vector<Option> options;
    options.reserve(groups.size());
    for (const auto& group : groups) options.push_back({group.id, group.name});
    return options;
}

std::string price_kind_label(std::string_view price_kind, Locale locale) {
    // Goes from code to English label to translation, so the label for an unknown kind is
    // translated too.
    return translated(price_kind_key(price_kind), locale);
}

std::vector<std::string> price_kind_labels(std::span<const std::string> price_kinds, Locale locale) {
    std::vector<std::string> labels;
    labels.reserve(price_kinds.size());
    for (const auto& kind : price_kinds) labels.push_back(price_kind_label(kind, locale));
    return labels;
}

std::vector<std::string> translated_texts(std::span<const std::string_view> texts, Locale locale) {
    std::vector<std::string> result;
    result.reserve(texts.size());
    for (auto english : texts) result.push_back(translated(english, locale));
    return result;
}

std::string trimmed_reading(std::string_view typed) { return std::string(text::trim(typed)); }

std::string decimal_reading(std::string_view typed, Locale locale) { return format::canonical_decimal(typed, locale); }

std::string read_trimmed(const ui::Entity<ui::TextInput>& input) { return trimmed_reading(input.read().text()); }

std::string read_decimal(const ui::Entity<ui::TextInput>& input, Locale locale) {
    return decimal_reading(input.read().text(), locale);
}

tax::Residence read_residence_period(const ResidencePeriodInputs& row, Locale locale) {
    // Designated initialisers must follow the order in which `tax::Residence` declares its fields,
    // so keep this order when adding one. The views in the row only need to live for this call, as
    // the text is copied out of them.
    return {
        .from = trimmed_reading(row.from),
        .country = std::string(row.country),
        .currency = row.currency,
        .dividend_rate = decimal_reading(row.dividend_rate, locale),
        .sale_rate = decimal_reading(row.sale_rate, locale),
    };
}

// Takes `choices` by value and overwrites only the typed fields and the two optional scopes;
// whatever else the caller set passes through unchanged.
tax::BrokerRule read_broker_rule(const BrokerRuleInputs& row, tax::BrokerRule choices, Locale locale) {
    auto entity = trimmed_reading(row.entity);
    // Trimming comes before the emptiness test, so an entity of only spaces becomes absent, and "
    // Ltd " is stored as "Ltd".
    choices.entity = entity.empty() ? std::nullopt : std::optional<std::string>(std::move(entity));
    choices.instrument_id = absent_when_empty(std::move(choices.instrument_id));
    choices.asset_type = absent_when_empty(std::move(choices.asset_type));
    choices.from = trimmed_reading(row.from);
    // The band days are only trimmed, not read as a decimal, so the locale has no effect on them,
    // unlike the four rates below.
    choices.policy.band_days = trimmed_reading(row.band_days);
    choices.policy.rate = decimal_reading(row.rate, locale);
    choices.policy.long_rate = decimal_reading(row.long_rate, locale);
    choices.policy.withholding_rate = decimal_reading(row.withholding_rate, locale);
    choices.policy.credit_rate = decimal_reading(row.credit_rate, locale);
    return choices;
}

}  // namespace norvex::forms
