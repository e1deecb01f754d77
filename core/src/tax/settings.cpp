/*
 * Converts tax settings between their encrypted stored form and the structure the calculator works
 * on. Saving first brings periods and rules into one canonical form and refuses duplicates, then
 * finds the residence in force on the reference date, and encrypts only once every check has
 * passed. The calculator depends on that form: it compares dates as text and accepts holding days
 * only as plain digits. Loading decrypts and parses without normalising again.
 */
#include "tax/settings.h"

#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "base/text.h"
#include "tax/calculator.h"

namespace norvex::tax {

namespace {

using Message = std::string;

constexpr std::string_view COUNTRY_MESSAGE = "Select a country of tax residence.";
constexpr std::string_view DATE_MESSAGE = "Enter a valid date in YYYY-MM-DD format.";
constexpr std::string_view DISTINCT_START_MESSAGE = "Use a distinct start date for each residence period.";
constexpr std::string_view NO_CURRENT_PERIOD_MESSAGE = "Enter a residence period that includes today.";
constexpr std::string_view BROKER_MESSAGE = "Select a broker account.";
constexpr std::string_view DUPLICATE_RULE_MESSAGE =
    "Two broker rules match the same account, date, residence, source and instrument scope.";
constexpr std::string_view HOLDING_DAYS_MESSAGE = "Enter a valid number of holding days.";

std::string trimmed(std::string_view text) { return std::string(text::trim(text)); }

// A start date of a period or rule, in canonical form. Dates are compared as
// text everywhere (residence_on, rule resolution), so a date typed as
// "2024-5-7" is kept as "2024-05-07" to keep that order right.
Result<std::string, Message> start_date(std::string_view text) {
    auto date = calendar::canonical_date(text::trim(text));
    // The lower bound is a text comparison, which is only valid because the date is already
    // canonical.
    if (!date || std::string_view(*date) < calendar::EARLIEST_DATE) return fail(Message(DATE_MESSAGE));
    return std::move(*date);
}

// Trims the rate in place; a non-empty rate must be a percentage.
Result<void, Message> check_rate(std::string& rate) {
    rate = trimmed(rate);
    if (rate.empty()) return {};
    // An amount of 0 still has its rate read and range-checked, so a rate is accepted here exactly
    // when the calculation can use it. An empty rate is kept and means that none is set.
    auto checked = tax_at_rate(0, rate);
    if (!checked) return fail(std::move(checked).error());
    return {};
}

// Whole days from 1 to 99999, written with an optional "+", in the plain
// digits the holding-period calculation reads ("+0365" becomes "365"); none
// for any other text.
std::optional<std::string> holding_days(std::string_view text) {
    // Only one plus is removed; a second one fails the digit test below.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked at every digit so that a very long text cannot overflow: a value within 32 bits
        // times 10 plus 9 still fits in 64.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    // The upper bound matches the five digits that holding_period_tax accepts.
    if (value < 1 || value > 99999) return std::nullopt;
    return std::to_string(value);
}

// Gives a blank field and an absent one the same stored form, so they also compare as equal in
// rule_key.
std::optional<std::string> unless_empty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// Works on copies, keeps the listed order and stops at the first period that fails.
Result<std::vector<Residence>, Message> normalized_periods(const std::vector<Residence>& periods) {
    std::vector<Residence> kept;
    kept.reserve(periods.size());
    std::set<std::string, std::less<>> starts;
    for (const Residence& period : periods) {
        Residence copy = period;
        copy.country = trimmed(period.country);
        if (copy.country.empty()) return fail(Message(COUNTRY_MESSAGE));
        auto from = start_date(period.from);
        if (!from) return fail(std::move(from).error());
        copy.from = std::move(*from);
        // The set holds canonical dates, so "2024-5-7" and "2024-05-07" count as the same start.
        // Distinct starts also mean residence_on never has to break a tie among saved periods.
        if (!starts.insert(copy.from).second) return fail(Message(DISTINCT_START_MESSAGE));
        auto dividend = check_rate(copy.dividend_rate);
        if (!dividend) return fail(std::move(dividend).error());
        auto sale = check_rate(copy.sale_rate);
        if (!sale) return fail(std::move(sale).error());
        kept.push_back(std::move(copy));
    }
    return kept;
}

// A dividend rule applies to every instrument; a sale rule narrowed to an
// instrument needs no asset type beside it.
void normalize_scope(BrokerRule& rule) {
    std::optional<std::string> instrument = unless_empty(trimmed(rule.instrument_id.value_or("")));
    std::optional<std::string> asset_type = unless_empty(trimmed(rule.asset_type.value_or("")));
    if (rule.kind == TaxEventKind::Dividend) {
        instrument.reset();
        asset_type.reset();
    } else if (instrument) {
        // Without this, two rules for the same instrument that differ only in asset type would
        // have different keys and pass as distinct.
        asset_type.reset();
    }
    rule.instrument_id = std::move(instrument);
    rule.asset_type = std::move(asset_type);
}

// Joins the fields that decide which events a rule matches, plus its start. The policy is left
// out, so two rules with the same scope but different rates collide. Empty fields keep their
// place: broker "7" with a sale rule for "RO" from 2024-01-01 gives "7//Sale/RO//2024-01-01//".
std::string rule_key(const BrokerRule& rule) {
    const std::string_view kind = rule.kind == TaxEventKind::Dividend ? "Dividend" : "Sale";
    const std::string_view parts[] = {rule.broker_id,
                                      rule.entity ? std::string_view(*rule.entity) : std::string_view(),
                                      kind,
                                      rule.residence,
                                      rule.source,
                                      rule.from,
                                      rule.instrument_id ? std::string_view(*rule.instrument_id) : std::string_view(),
                                      rule.asset_type ? std::string_view(*rule.asset_type) : std::string_view()};
    std::string key(parts[0]);
    for (std::size_t i = 1; i < std::size(parts); ++i) {
        key += '/';
        key += parts[i];
    }
    return key;
}

// Returns cleaned copies in their listed order, which matters because applicable_tax_rule settles
// a complete tie by position. The first rule that fails ends the whole conversion.
Result<std::vector<BrokerRule>, Message> normalized_rules(const std::vector<BrokerRule>& rules) {
    std::vector<BrokerRule> kept;
    kept.reserve(rules.size());
    std::set<std::string, std::less<>> keys;
    for (const BrokerRule& rule : rules) {
        BrokerRule copy = rule;
        auto from = start_date(rule.from);
        if (!from) return fail(std::move(from).error());
        copy.from = std::move(*from);
        copy.broker_id = trimmed(rule.broker_id);
        if (copy.broker_id.empty()) return fail(Message(BROKER_MESSAGE));
        copy.residence = trimmed(rule.residence);
        if (copy.residence.empty()) return fail(Message(COUNTRY_MESSAGE));
        // May stay empty, unlike the broker and residence: a rule without a source applies to
        // every source.
        copy.source = trimmed(rule.source);
        copy.entity = unless_empty(trimmed(rule.entity.value_or("")));
        normalize_scope(copy);
        // The key has to be built after all scope fields are normalised; otherwise stray spaces or
        // an unpadded date would hide a duplicate.
        if (!keys.insert(rule_key(copy)).second) return fail(Message(DUPLICATE_RULE_MESSAGE));

        TaxPolicy& policy = copy.policy;
        // Every rate is checked, even one the rule's regime does not use, so a bad text cannot
        // surface later when the regime changes.
        for (std::string* rate : {&policy.rate, &policy.withholding_rate, &policy.long_rate, &policy.credit_rate}) {
            auto checked = check_rate(*rate);
            if (!checked) return fail(std::move(checked).error());
        }
        policy.band_days = trimmed(policy.band_days);
        // Only a per-sale rule for sales has its band validated. Elsewhere the text is trimmed and
        // kept, as the calculation does not read the band for dividends or under the annual
        // regime.
        if (copy.kind == TaxEventKind::Sale && policy.regime == Regime::PerSale && !policy.band_days.empty()) {
            // Stored as the calculation reads it, which takes no "+" or
            // leading zero: a band saved as typed would fail every sale.
            auto days = holding_days(policy.band_days);
            if (!days) return fail(Message(HOLDING_DAYS_MESSAGE));
            policy.band_days = std::move(*days);
        }
        kept.push_back(std::move(copy));
    }
    return kept;
}

}  // namespace

// Nothing stored yields default settings, but text that fails to decrypt or parse is an error, so
// a caller can tell unreadable settings from none.
Result<TaxSettings, std::string> decode_tax_settings(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                     std::optional<std::string_view> encrypted) {
    if (!encrypted || encrypted->empty()) return TaxSettings{};
    // Encoding passes the same kind of key, account id and path, so a change to any of them has to
    // be made on both sides.
    auto plain = crypto::decrypt_field(key, account_id, TAX_SETTINGS_PATH, *encrypted);
    if (!plain) return fail(Message("Could not decrypt tax settings."));
    auto settings = TaxSettings::read_json(plain->view());
    if (!settings) return fail(Message("Invalid tax settings."));
    return std::move(*settings);
}

// Builds the request body from normalised copies and leaves the caller's settings untouched. Any
// failure returns a message and no body.
Result<json::Value, std::string> encode_tax_settings_payload(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                             std::string_view reference_date,
                                                             const TaxSettings& settings,
                                                             const std::optional<std::string>& previous_residence,
                                                             const std::optional<std::string>& previous_settings) {
    TaxSettings kept;
    auto periods = normalized_periods(settings.periods);
    if (!periods) return fail(std::move(periods).error());
    kept.periods = std::move(*periods);

    // Needs the normalised periods, since the start dates are compared as text with the reference
    // date, which must itself be YYYY-MM-DD.
    const Residence* current = residence_on(kept.periods, reference_date);
    // The pointer is null when every period starts after the reference date, or when there are no
    // periods at all.
    if (current == nullptr || current->country.empty()) return fail(Message(NO_CURRENT_PERIOD_MESSAGE));
    const std::string country = current->country;

    auto rules = normalized_rules(settings.rules);
    if (!rules) return fail(std::move(rules).error());
    kept.rules = std::move(*rules);

    // The current country is encrypted as a field of its own, besides being part of the full
    // settings below. Both come from the same normalised periods, so they agree.
    auto residence = crypto::encrypt_field(key, account_id, TAX_RESIDENCE_PATH, country);
    if (!residence) return fail(Message(crypto::error_message(residence.error())));
    auto stored = crypto::encrypt_field(key, account_id, TAX_SETTINGS_PATH, kept.write_json());
    if (!stored) return fail(Message(crypto::error_message(stored.error())));

    json::Object body;
    body.insert("account_id", json::Value(account_id));
    body.insert("tax_residence_encrypted", json::Value(std::move(*residence)));
    // The two previous values are passed on as given, neither decrypted nor checked here, and an
    // absent one is sent as null.
    body.insert("previous", json::or_null(previous_residence));
    body.insert("tax_settings_encrypted", json::Value(std::move(*stored)));
    body.insert("previous_settings", json::or_null(previous_settings));
    return json::Value(std::move(body));
}

}  // namespace norvex::tax
