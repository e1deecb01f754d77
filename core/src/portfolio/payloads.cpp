/*
 * Turns edited groups, brokers, trades, dividends and holdings into the JSON bodies of their saves
 * and deletes. The save encoders check the input and return the first failure as a message to
 * show, with no body; otherwise they encrypt the private fields and fill the object. Fields are
 * encrypted with the account id and a path text, mostly built from the record's id and the field's
 * name, so renaming a path part changes what a reader must ask for. Amounts are padded before
 * encryption. Nothing is kept between calls, and the delete body at the end needs neither key nor
 * checks.
 */
#include "portfolio/payloads.h"

#include <array>
#include <utility>

#include "base/text.h"
#include "money/decimal.h"
#include "portfolio/decode.h"
#include "tax/calculator.h"

namespace norvex::portfolio {

namespace {

using json::Object;
using json::Value;

// Dates here are compared as text. That agrees with calendar order only because both sides have
// the same fixed-width year-month-day form.
constexpr std::string_view EARLIEST_DATE = "1000-01-01";

// Counts UTF-8 code points by skipping continuation bytes, those of the form 10xxxxxx. "é" is
// stored as C3 A9: C3 is counted and A9 is not, giving 1. A letter followed by a separate
// combining accent counts as 2.
std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

// Returns its own copy, so the result does not depend on the lifetime of the viewed text.
std::string trimmed(std::string_view text) { return std::string(text::trim(text)); }

// Replaces the crypto error code by its message text, so a failure here has the same string error
// type as the input checks and can be passed up unchanged.
Result<std::string, std::string> encrypt(const crypto::PersonalKey& key, std::uint64_t account_id,
                                         const std::string& path, std::string_view plaintext) {
    auto field = crypto::encrypt_field(key, account_id, path, plaintext);
    if (!field) return fail(std::string(crypto::error_message(field.error())));
    return std::move(field).value();
}

// A "YYYY-MM-DD" text naming a real day, not before year 1000. Anything
// looser would sort apart from the dates it means.
bool valid_stored_date(std::string_view date) { return tax::is_valid_date(date) && date >= EARLIEST_DATE; }

// Only a truly empty text becomes null, so callers trim first; a text of blanks would go out as a
// string.
Value text_or_null(const std::string& text) { return text.empty() ? Value(nullptr) : Value(text); }

// Unlike text_or_null(), a text that is present but empty stays a string. Typed input therefore
// goes through trimmed_optional() first, which turns blanks into none.
Value optional_or_null(const std::optional<std::string>& text) { return text ? Value(*text) : Value(nullptr); }

// Trimmed; none when absent or empty.
std::optional<std::string> trimmed_optional(const std::optional<std::string>& text) {
    // Absent and blank are folded into one case here, so the later checks need only ask whether a
    // value is present.
    if (!text) return std::nullopt;
    std::string value = trimmed(*text);
    if (value.empty()) return std::nullopt;
    return value;
}

// Evaluates the expression once, returns its error from the enclosing function, or else declares
// `name` holding the value. It expands to several statements and also declares `name_result`, so
// each name can be used once per scope and the macro cannot be the unbraced body of an if. The
// enclosing function must return a Result with a string error.
#define NORVEX_TRY(name, expression)                                   \
    auto name##_result = (expression);                                 \
    if (!name##_result) return fail(std::move(name##_result).error()); \
    auto name = std::move(name##_result).value()

}  // namespace

// Appends spaces until the text has `width` code points, so that shorter texts of differing
// lengths are encrypted at one length. At width 10, "12.5" gets 6 spaces. A text already at or
// over the width is returned whole, never cut, and anything reading the field back must accept
// trailing spaces.
std::string pad_to_width(std::string_view text, std::size_t width) {
    std::string padded(text);
    const std::size_t count = char_count(text);
    if (count < width) padded.append(width - count, ' ');
    return padded;
}

// ---- groups and brokers ----------------------------------------------------

Payload encode_group_payload(const crypto::PersonalKey& key, std::uint64_t account_id, std::string_view group_id,
                             std::optional<std::uint64_t> revision, std::string_view name) {
    // Trimming comes before the length test, so blanks around a name do not count towards its 100
    // characters, and the trimmed form is the one encrypted.
    const std::string trimmed_name = trimmed(name);
    if (trimmed_name.empty() || char_count(trimmed_name) > 100) return fail(std::string("Enter a group name."));
    NORVEX_TRY(name_encrypted,
               encrypt(key, account_id, "portfolio/groups/" + std::string(group_id) + "/name", trimmed_name));
    Object body;
    body.insert("account_id", account_id);
    // Without a revision the key is left out altogether rather than sent as null.
    if (revision) body.insert("revision", *revision);
    body.insert("name_encrypted", std::move(name_encrypted));
    return Value(std::move(body));
}

namespace {

// Builds the treatment part of a broker save, or null when the saved treatment still applies. It
// relies on encode_broker_payload() having checked the date and the withholding answer already,
// and does not check them again.
Result<Value, std::string> broker_treatment(const crypto::PersonalKey& key, std::uint64_t account_id,
                                            const std::optional<std::string>& residence, const Broker& broker,
                                            const BrokerTreatment& inputs) {
    // Trimmed before the comparison below, so blanks typed around the date or note do not make the
    // treatment count as changed.
    const BrokerTreatment next{inputs.withholding, trimmed(inputs.effective_from), trimmed(inputs.note)};
    // A broker at revision 0 gets its treatment written out even when it equals the one in the
    // record; null is returned only for a later revision with equal contents. That return also
    // skips the residence below.
    if (broker.revision != 0 && broker.treatment && *broker.treatment == next) return Value(nullptr);
    Object treatment;
    treatment.insert("withholding", next.withholding);
    treatment.insert("effective_from", text_or_null(next.effective_from));
    // An empty note is sent as an explicit null and needs no path, so the revision limit matters
    // only when there is a note to encrypt.
    if (next.note.empty()) {
        treatment.insert("note_encrypted", nullptr);
    } else {
        // The revision the save creates; a broker at the top revision cannot change.
        if (broker.revision == UINT64_MAX) return fail(std::string(RANGE_MESSAGE));
        // At revision 4 the path ends in "treatments/5/note". At UINT64_MAX the addition would
        // wrap round to 0, which the test above rules out.
        const std::string path =
            "brokers/" + broker.id + "/treatments/" + std::to_string(broker.revision + 1) + "/note";
        NORVEX_TRY(note, encrypt(key, account_id, path, next.note));
        treatment.insert("note_encrypted", std::move(note));
    }
    // Added only when the caller passes a residence; otherwise the key is absent, not null. Its
    // path holds no broker id, so it is the same whichever broker is being saved.
    if (residence && !residence->empty()) {
        NORVEX_TRY(residence_encrypted, encrypt(key, account_id, "profile/tax-residence", *residence));
        treatment.insert("residence_encrypted", std::move(residence_encrypted));
    }
    return Value(std::move(treatment));
}

}  // namespace

// All input checks run before the first encryption, so a refused form costs no crypto work. The
// display name is required; the fee rate, effective date, account name and account label may be
// blank. The stored residence goes into the body as received, while `residence` is encrypted
// inside the treatment.
Payload encode_broker_payload(const crypto::PersonalKey& key, std::uint64_t account_id,
                              std::string_view stored_tax_residence, const std::optional<std::string>& residence,
                              const Broker& broker, const BrokerTreatment& treatment) {
    const std::string display_name = trimmed(broker.display_name);
    if (display_name.empty() || char_count(display_name) > 120) {
        return fail(std::string("Enter a broker display name."));
    }
    // Blank means that no fee rate is given, which differs from a rate of "0": the latter is
    // checked, encrypted and sent as a value.
    const std::string fee_rate = trimmed(broker.sale_fee_rate);
    if (!fee_rate.empty() && !valid_sale_fee_rate(fee_rate)) {
        return fail(std::string("Enter a fee percentage between 0 and 100."));
    }
    const std::string effective_from = trimmed(treatment.effective_from);
    if (!effective_from.empty() && !valid_stored_date(effective_from)) {
        return fail(std::string("Enter a valid date in YYYY-MM-DD format."));
    }
    // Compared exactly as passed, with no trimming or change of case, so " yes" or "Yes" is
    // refused.
    const std::string& answer = treatment.withholding;
    if (answer != "yes" && answer != "no" && answer != "unknown") {
        return fail(std::string("Select a valid withholding option."));
    }

    const std::string prefix = "brokers/" + broker.id + "/";
    NORVEX_TRY(display_name_encrypted, encrypt(key, account_id, prefix + "display_name", display_name));
    // Stays default-constructed when the fee rate is blank. The key is inserted into the body
    // either way.
    Value fee_rate_encrypted;
    if (!fee_rate.empty()) {
        NORVEX_TRY(field, encrypt(key, account_id, prefix + "sale_fee_rate", pad_to_width(fee_rate, AMOUNT_PAD_WIDTH)));
        fee_rate_encrypted = std::move(field);
    }
    NORVEX_TRY(treatment_value, broker_treatment(key, account_id, residence, broker, treatment));
    // Encrypts a text under the broker's path, or gives null when it is blank. The NORVEX_TRY
    // inside returns from the lambda only, so each call needs its own NORVEX_TRY to carry a
    // failure out of the encoder.
    const auto optional_field = [&](std::string_view text, std::string_view name) -> Result<Value, std::string> {
        const std::string value = trimmed(text);
        if (value.empty()) return Value(nullptr);
        NORVEX_TRY(field, encrypt(key, account_id, prefix + std::string(name), value));
        return Value(std::move(field));
    };
    NORVEX_TRY(account_name, optional_field(broker.account_name, "account_name"));
    NORVEX_TRY(account_label, optional_field(broker.account_label, "account_label"));

    Object body;
    body.insert("account_id", account_id);
    body.insert("revision", broker.revision);
    body.insert("profile_residence", std::string(stored_tax_residence));
    body.insert("display_name_encrypted", std::move(display_name_encrypted));
    body.insert("account_name_encrypted", std::move(account_name));
    body.insert("account_label_encrypted", std::move(account_label));
    body.insert("sale_fee_rate_encrypted", std::move(fee_rate_encrypted));
    // The legal entity, its country and the base currency are written as readable text, unlike the
    // names and labels above.
    body.insert("legal_entity", text_or_null(trimmed(broker.legal_entity)));
    body.insert("entity_country", text_or_null(trimmed(broker.entity_country)));
    body.insert("base_currency", std::string(format::currency_code(broker.base_currency)));
    body.insert("treatment", std::move(treatment_value));
    return Value(std::move(body));
}

// ---- trades ----------------------------------------------------------------

namespace {

// Checks an amount text and encrypts it as typed, padded.
Result<Value, std::string> encrypted_amount(const crypto::PersonalKey& key, std::uint64_t account_id,
                                            const std::string& prefix, std::string_view name, std::string_view text) {
    // The parsed number only proves that the text is an amount and is then dropped. "1.50" is thus
    // encrypted with its last zero, not as a normalised 1.5. Zero is not refused here; callers
    // that need a non-zero amount test for it themselves.
    auto value = scaled(text);
    if (!value) return fail(std::move(value).error());
    NORVEX_TRY(field, encrypt(key, account_id, prefix + std::string(name), pad_to_width(text, AMOUNT_PAD_WIDTH)));
    return Value(std::move(field));
}

// Adds the keys that only a sell has to a body already holding the common ones. On failure the
// body may be left partly filled, so the caller must return the error and drop it.
Result<void, std::string> add_sale_keys(Object& body, const crypto::PersonalKey& key, std::uint64_t account_id,
                                        const std::string& prefix, const Trade& trade, Currency listing_currency) {
    // Without a snapshot the key is absent. The extra fee keys below differ: they are present as
    // null when unused.
    if (trade.tax_snapshot) {
        NORVEX_TRY(snapshot, encrypt(key, account_id, prefix + "tax", trade.tax_snapshot->write_json()));
        body.insert("tax_snapshot_encrypted", std::move(snapshot));
    }
    // Parsed here as well as in encrypted_amount(), because that helper would let a rate of zero
    // through.
    auto rate = scaled(trade.execution_rate);
    if (!rate) return fail(std::move(rate).error());
    if (*rate == 0) return fail(std::string("Enter a positive execution exchange rate."));
    NORVEX_TRY(withheld, encrypted_amount(key, account_id, prefix, "withheld", trade.withheld_or_zero()));
    body.insert("withheld_encrypted", std::move(withheld));
    // A sell that names no execution currency is taken to be in the listing's currency. Its
    // execution rate is still required to be non-zero.
    body.insert("execution_currency",
                std::string(format::currency_code(trade.execution_currency.value_or(listing_currency))));
    NORVEX_TRY(rate_field, encrypted_amount(key, account_id, prefix, "execution_rate", trade.execution_rate));
    body.insert("execution_rate_encrypted", std::move(rate_field));

    // The currency decides whether there is an extra fee at all. Without one, any fee amount or
    // rate in the trade is ignored, not even parsed, and all three keys are null.
    if (!trade.extra_fee_currency) {
        body.insert("extra_fee_currency", nullptr);
        body.insert("extra_fee_encrypted", nullptr);
        body.insert("extra_fee_rate_encrypted", nullptr);
        return {};
    }
    // Only the conversion rate must be non-zero. The fee itself just has to parse, so a fee of 0
    // with a currency and a rate passes.
    auto fee_rate = scaled(trade.extra_fee_rate);
    if (!fee_rate) return fail(std::move(fee_rate).error());
    if (*fee_rate == 0) return fail(std::string("Enter a fee currency and a positive conversion rate."));
    body.insert("extra_fee_currency", std::string(format::currency_code(*trade.extra_fee_currency)));
    NORVEX_TRY(fee, encrypted_amount(key, account_id, prefix, "extra_fee", trade.extra_fee));
    body.insert("extra_fee_encrypted", std::move(fee));
    NORVEX_TRY(fee_rate_field, encrypted_amount(key, account_id, prefix, "extra_fee_rate", trade.extra_fee_rate));
    body.insert("extra_fee_rate_encrypted", std::move(fee_rate_field));
    return {};
}

}  // namespace

// Serves buys and sells alike: the checks and common keys are shared, while the path prefix, the
// zero-price rule and the keys from add_sale_keys() depend on the type. `today` must be in
// year-month-day form too, since it is compared as text. A trade dated today passes; one dated
// tomorrow does not.
Payload encode_trade_payload(const crypto::PersonalKey& key, std::uint64_t account_id, const Trade& trade,
                             std::uint64_t ledger_revision, Currency listing_currency, std::string_view today) {
    const bool sale = trade.type == TradeType::Sell;
    const std::string traded_on = trimmed(trade.traded_on);
    if (!valid_stored_date(traded_on) || traded_on > today) return fail(std::string("Enter a valid trade date."));
    const std::string settled_on = trimmed(trade.settled_on);
    // The settlement date is optional and may equal the trade date. It is not held against
    // `today`, so a trade made today may settle later. The year 1000 limit needs no test of its
    // own, because the trade date it may not precede has passed it.
    if (!settled_on.empty() && (!tax::is_valid_date(settled_on) || settled_on < traded_on)) {
        return fail(std::string("Settlement date cannot be earlier than the trade date."));
    }
    auto units = scaled(trade.units);
    if (!units) return fail(std::move(units).error());
    if (*units == 0) return fail(std::string("Enter a quantity greater than zero."));
    auto price = scaled(trade.unit_price);
    if (!price) return fail(std::move(price).error());
    // Only a sell needs a price above zero; a buy at price 0 is accepted, while a quantity of 0 is
    // refused for both.
    if (sale && *price == 0) return fail(std::string("Enter a price greater than zero."));
    auto commission = scaled(trade.commission);
    if (!commission) return fail(std::move(commission).error());
    const std::string reference = trimmed(trade.reference);
    if (char_count(reference) > 160) return fail(std::string("Broker transaction ID must be 160 characters or fewer."));

    // The type is part of the path: a sell with id "t1" encrypts its units under
    // "portfolio/sales/t1/units", a buy under "portfolio/purchases/t1/units".
    const std::string prefix = std::string("portfolio/") + (sale ? "sales/" : "purchases/") + trade.id + "/";
    Value reference_value;
    if (!reference.empty()) {
        NORVEX_TRY(field, encrypt(key, account_id, prefix + "reference", reference));
        reference_value = std::move(field);
    }
    // The texts as typed are encrypted, not the numbers parsed above, which served only the
    // checks.
    NORVEX_TRY(units_field, encrypted_amount(key, account_id, prefix, "units", trade.units));
    NORVEX_TRY(price_field, encrypted_amount(key, account_id, prefix, "unit_price", trade.unit_price));
    NORVEX_TRY(commission_field, encrypted_amount(key, account_id, prefix, "commission", trade.commission));

    Object body;
    body.insert("account_id", account_id);
    body.insert("revision", trade.revision);
    // The ledger's revision comes from the caller and is separate from the trade's own revision in
    // the line above.
    body.insert("ledger_revision", ledger_revision);
    body.insert("listing_currency", std::string(format::currency_code(listing_currency)));
    body.insert("traded_on", traded_on);
    body.insert("sequence", trade.sequence);
    body.insert("settled_on", text_or_null(settled_on));
    body.insert("units_encrypted", std::move(units_field));
    body.insert("unit_price_encrypted", std::move(price_field));
    body.insert("commission_encrypted", std::move(commission_field));
    body.insert("reference_encrypted", std::move(reference_value));
    if (sale) {
        auto added = add_sale_keys(body, key, account_id, prefix, trade, listing_currency);
        if (!added) return fail(std::move(added).error());
    }
    return Value(std::move(body));
}

// ---- dividends -------------------------------------------------------------

namespace {

constexpr std::string_view STATEMENT_AMOUNTS_MESSAGE = "Enter statement amounts with up to two decimals.";
constexpr std::string_view CREDIT_OR_GROSS_MESSAGE = "Enter a credited amount or a positive gross dividend.";

bool valid_statement_amount(std::string_view text) { return format::valid_amount_str(text, 12); }

// Cents of a checked statement amount; an empty text counts as zero.
i128 statement_cents(std::string_view text) { return text.empty() ? 0 : format::cents(text).value_or(0); }

// Checks that the credited amount agrees with the gross dividend, withholding and fees, as far as
// these were entered. The comparison is done in whole cents, so there is no rounding tolerance.
Result<void, std::string> check_statement(const Dividend& dividend) {
    // Has to come before statement_cents(), which reads a text it cannot parse as 0 and would hide
    // the mistake. Gross, withholding and fees may be empty; the credited amount has no such
    // exemption.
    const bool amounts_valid = valid_statement_amount(dividend.amount) &&
                               (dividend.gross.empty() || valid_statement_amount(dividend.gross)) &&
                               (dividend.withheld.empty() || valid_statement_amount(dividend.withheld)) &&
                               (dividend.fees.empty() || valid_statement_amount(dividend.fees));
    if (!amounts_valid) return fail(std::string(STATEMENT_AMOUNTS_MESSAGE));
    const i128 credited = statement_cents(dividend.amount);
    // Without a gross amount there is nothing to compare against: withholding and fees were
    // checked for form only, and the credit alone must be non-zero.
    if (dividend.gross.empty()) {
        if (credited == 0) return fail(std::string(CREDIT_OR_GROSS_MESSAGE));
        return {};
    }
    const i128 gross = statement_cents(dividend.gross);
    const i128 expected = gross - statement_cents(dividend.withheld) - statement_cents(dividend.fees);
    const bool itemised = !dividend.withheld.empty() && !dividend.fees.empty();
    // Gross 100.00, withheld 15.00 and fees 1.00 give 10000 - 1500 - 100 = 8400 cents. With both
    // deductions entered, only a credit of 84.00 passes. With the fees left empty the expected sum
    // is 8500: a credit of 84.00 passes, as the missing item may explain the gap, but 86.00 fails
    // because the credit cannot exceed what is left.
    if (expected < credited || (itemised && expected != credited)) {
        return fail(std::string("Check the broker credit against the gross dividend, withholding and fees."));
    }
    // A credit of zero is fine when the gross is positive and used up by deductions: gross 15.00,
    // withheld 15.00 and fees 0.00 pass with a credit of 0.00. A statement of zeros throughout
    // does not.
    if (credited == 0 && gross <= 0) return fail(std::string(CREDIT_OR_GROSS_MESSAGE));
    return {};
}

// Chooses what is stored as the dividend's income: the credited amount as typed when there is no
// tax snapshot, otherwise the snapshot's income.
Result<std::string, std::string> income_amount_text(const Dividend& dividend) {
    if (!dividend.tax_snapshot) return dividend.amount;
    const auto& income = dividend.tax_snapshot->income;
    // The amount field then holds a word instead of a number, so whatever reads it must test for
    // "pending" before parsing.
    if (!income) return std::string("pending");
    // An unreadable snapshot income stops the save instead of falling back to the credited amount,
    // which may be a different figure.
    const auto cents = tax::parse_cents(*income);
    if (!cents) return fail(std::string("Invalid dividend income."));
    return format::decimal_amount(*cents);
}

}  // namespace

Payload encode_dividend_payload(const crypto::PersonalKey& key, std::uint64_t account_id, std::string_view holding_id,
                                Currency listing_currency, std::string_view source, const Dividend& dividend,
                                std::string_view today) {
    const std::string received_on = trimmed(dividend.received_on);
    if (!valid_stored_date(received_on) || received_on > today) {
        return fail(std::string("Enter a valid payment date."));
    }
    auto statement = check_statement(dividend);
    if (!statement) return fail(std::move(statement).error());
    // When the dividend is in the listing's currency the rate is fixed at "1", whatever rate text
    // the dividend carries. That value also meets the non-zero check below.
    const std::string rate = dividend.currency == listing_currency ? std::string("1") : trimmed(dividend.rate);
    auto rate_value = scaled(rate);
    if (!rate_value) return fail(std::move(rate_value).error());
    if (*rate_value == 0) return fail(std::string("Enter a positive statement exchange rate."));
    NORVEX_TRY(income, income_amount_text(dividend));

    const std::string prefix = "income/" + dividend.id;
    NORVEX_TRY(amount_field, encrypt(key, account_id, prefix + "/amount", pad_to_width(income, AMOUNT_PAD_WIDTH)));
    // Keeps the statement figures as typed. The credited amount is stored here as well because the
    // amount field above may hold the snapshot's income or "pending" instead, and the credit would
    // then be lost.
    DividendDetailsJson details{dividend.gross, dividend.withheld, dividend.fees, rate, dividend.amount, {}};
    if (dividend.tax_snapshot) details.tax = *dividend.tax_snapshot;
    // The padding is trailing spaces after the JSON, which a JSON parser ignores. Details longer
    // than the width are encrypted unpadded. The path names both the dividend and the holding,
    // unlike those of the amount and the source.
    NORVEX_TRY(details_field, encrypt(key, account_id, prefix + "/dividend/" + std::string(holding_id),
                                      pad_to_width(details.write_json(), DIVIDEND_DETAILS_PAD_WIDTH)));
    NORVEX_TRY(source_field, encrypt(key, account_id, prefix + "/source", source));

    Object body;
    body.insert("account_id", account_id);
    body.insert("revision", dividend.revision);
    body.insert("holding_id", std::string(holding_id));
    body.insert("listing_currency", std::string(format::currency_code(listing_currency)));
    body.insert("type", "dividend");
    body.insert("classification", "passive");
    body.insert("currency", std::string(format::currency_code(dividend.currency)));
    body.insert("received_on", received_on);
    body.insert("amount_encrypted", std::move(amount_field));
    body.insert("dividend_details_encrypted", std::move(details_field));
    body.insert("source_encrypted", std::move(source_field));
    return Value(std::move(body));
}

// ---- holdings --------------------------------------------------------------

namespace {

constexpr std::string_view SOURCE_COUNTRY_MESSAGE = "Select a valid source country.";
constexpr std::string_view ISSUER_COUNTRY_MESSAGE = "Select a valid issuer domicile.";
constexpr std::string_view SECURITY_COUNTRY_MESSAGE = "A source country is required for securities.";

bool is_upper_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Only ASCII letters are upper-cased: every other character fails the
// listing rules anyway, and full case mapping could turn one into ASCII.
std::string ascii_upper_trimmed(std::string_view text) {
    std::string value = trimmed(text);
    for (char& c : value) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return value;
}

// Expects text that is already upper-cased, since lower-case letters are refused. The first
// character must be a letter or digit; `extra` lists the marks allowed after it. With the ticker
// marks "AB.C" passes and ".AB" fails. Other characters are refused, so the byte size equals the
// number of characters.
bool valid_code(std::string_view code, std::size_t max_size, std::string_view extra) {
    if (code.empty() || code.size() > max_size || !is_upper_or_digit(code.front())) return false;
    for (const char c : code.substr(1)) {
        if (!is_upper_or_digit(c) && extra.find(c) == std::string_view::npos) return false;
    }
    return true;
}

// Tests the shape only: two letters, nine letters or digits, then one digit. "AB12345678C9"
// passes. Lower-case letters fail, so the text must be upper-cased first.
bool valid_isin(std::string_view isin) {
    if (isin.size() != 12) return false;
    for (std::size_t i = 0; i < 12; ++i) {
        const char c = isin[i];
        const bool letter = c >= 'A' && c <= 'Z';
        const bool digit = c >= '0' && c <= '9';
        if (i < 2 ? !letter : i < 11 ? !(letter || digit) : !digit) return false;
    }
    return true;
}

// The asset types that need a source or issuer country. "other" and "crypto" do without one.
bool is_security(std::string_view asset_type) {
    return asset_type == "ETF" || asset_type == "bond" || asset_type == "fund" || asset_type == "share";
}

// A listing in the form to store and compare: ticker and exchange trimmed and upper-cased, and no
// ISIN when the field was blank.
struct CheckedListing {
    std::string ticker;
    std::string exchange;
    std::optional<std::string> isin;
};

// Shared by creating and editing, so both accept the same listings. The asset type is matched
// exactly, including case, and is not part of the result; callers go on using their own copy.
Result<CheckedListing, std::string> check_listing(std::string_view ticker_text, std::string_view exchange_text,
                                                  std::string_view asset_type, std::string_view isin_text) {
    CheckedListing listing{ascii_upper_trimmed(ticker_text), ascii_upper_trimmed(exchange_text), std::nullopt};
    if (!valid_code(listing.ticker, 32, "-./:_")) return fail(std::string("Enter a valid ticker."));
    if (!valid_code(listing.exchange, 40, " -._")) return fail(std::string("Enter a valid exchange."));
    static constexpr std::array<std::string_view, 6> ASSET_TYPES = {"ETF", "bond", "fund", "share", "other", "crypto"};
    bool known_type = false;
    for (const auto type : ASSET_TYPES) known_type = known_type || type == asset_type;
    if (!known_type) return fail(std::string("Select an asset type."));
    std::string isin = ascii_upper_trimmed(isin_text);
    if (!isin.empty()) {
        if (!valid_isin(isin)) return fail(std::string("Enter a valid 12-character ISIN."));
        listing.isin = std::move(isin);
    }
    return listing;
}

// An absent country passes here. Whether one is required depends on the asset type and is tested
// separately by the callers.
bool known_or_none(const std::optional<std::string>& country) { return !country || is_known_country_code(*country); }

// An empty name becomes null, which is how a nameless instrument is saved. The name should come
// from checked_name(), as neither trimming nor length is handled here.
Result<Value, std::string> encrypted_name(const crypto::PersonalKey& key, std::uint64_t account_id,
                                          std::string_view instrument_id, const std::string& name) {
    if (name.empty()) return Value(nullptr);
    NORVEX_TRY(field, encrypt(key, account_id, "portfolio/instruments/" + std::string(instrument_id) + "/name", name));
    return Value(std::move(field));
}

Result<std::string, std::string> checked_name(std::string_view text) {
    std::string name = trimmed(text);
    if (char_count(name) > 120) return fail(std::string("Instrument name must be 120 characters or fewer."));
    return name;
}

// Body for a holding of an instrument the portfolio already has. One broker may hold an instrument
// only once, so a matching pair is refused; the same instrument under another broker passes.
Payload existing_instrument_body(std::uint64_t account_id, const Portfolio& portfolio, const HoldingEntry& entry,
                                 const std::optional<std::string>& group_id,
                                 const std::optional<std::string>& income_country, const Instrument& instrument) {
    for (const PortfolioHolding& holding : portfolio.holdings) {
        if (holding.broker_id == entry.broker_id && holding.instrument_id == instrument.id) {
            return fail(
                std::string("This account already holds this listing. Select another broker or add a buy "
                            "to the existing holding."));
        }
    }
    Object body;
    body.insert("account_id", account_id);
    body.insert("broker_id", entry.broker_id);
    body.insert("group_id", optional_or_null(group_id));
    body.insert("instrument_id", instrument.id);
    body.insert("new_instrument", nullptr);
    // A country is taken from the entry only when the instrument has neither kind. If it has one,
    // the entry's country is ignored and no key is added.
    if (!instrument.extras->issuer_country && !instrument.extras->income_country) {
        if (income_country) {
            // The typed country is tested here because encode_create_holding_payload() comes to
            // this function before reaching its own country checks.
            if (!is_known_country_code(*income_country)) return fail(std::string(SOURCE_COUNTRY_MESSAGE));
            body.insert("instrument_income_country", *income_country);
        } else if (is_security(instrument.asset_type)) {
            return fail(std::string(SECURITY_COUNTRY_MESSAGE));
        }
    }
    return Value(std::move(body));
}

// The pointer refers into the portfolio's own list, so it is valid only while that list is left
// unchanged. It is null when no id matches.
const Instrument* find_instrument(const Portfolio& portfolio, std::string_view id) {
    for (const Instrument& instrument : portfolio.instruments) {
        if (instrument.id == id) return &instrument;
    }
    return nullptr;
}

}  // namespace

// A holding can come about in three ways: from an instrument chosen by id, from a typed listing
// that turns out to be in the portfolio already, or from a new instrument. The first two end in
// existing_instrument_body(); only the last encrypts anything.
Payload encode_create_holding_payload(const crypto::PersonalKey& key, std::uint64_t account_id,
                                      const Portfolio& portfolio, const HoldingEntry& entry) {
    if (trimmed(entry.broker_id).empty()) return fail(std::string("Select a broker account."));
    const auto group_id = trimmed_optional(entry.group_id);
    const auto income_country = trimmed_optional(entry.income_country);
    const auto issuer_country = trimmed_optional(entry.issuer_country);

    // An explicit choice wins over the typed fields, which are then not checked. An id that
    // matches nothing is an error and does not fall through to creating an instrument.
    if (entry.existing_instrument_id && !entry.existing_instrument_id->empty()) {
        const Instrument* chosen = find_instrument(portfolio, *entry.existing_instrument_id);
        if (chosen == nullptr) return fail(std::string("Select an instrument."));
        return existing_instrument_body(account_id, portfolio, entry, group_id, income_country, *chosen);
    }
    NORVEX_TRY(listing, check_listing(entry.ticker, entry.exchange, entry.asset_type, entry.isin));
    for (const Instrument& instrument : portfolio.instruments) {
        // Typing " abc" finds a stored "ABC", as the typed side was trimmed and upper-cased. All
        // three parts must agree: the same ticker and exchange in another currency make a new
        // instrument. On a match the typed name, ISIN and asset type are not used.
        if (instrument.listing.ticker == listing.ticker && instrument.listing.exchange == listing.exchange &&
            instrument.listing.currency == entry.listing_currency) {
            return existing_instrument_body(account_id, portfolio, entry, group_id, income_country, instrument);
        }
    }
    if (!known_or_none(income_country)) return fail(std::string(SOURCE_COUNTRY_MESSAGE));
    if (!known_or_none(issuer_country)) return fail(std::string(ISSUER_COUNTRY_MESSAGE));
    // Either country is enough. Both were found to be known or absent just above.
    if (is_security(entry.asset_type) && !income_country && !issuer_country) {
        return fail(std::string(SECURITY_COUNTRY_MESSAGE));
    }
    const auto& price = entry.preferred_price;
    if (price != "bid" && price != "ask" && price != "last_trade") {
        return fail(std::string("Select a preferred price type."));
    }
    NORVEX_TRY(name, checked_name(entry.name));
    // Encrypted under the id that the body also sends as instrument_id. The two must stay the
    // same, or the name's path would point to another instrument.
    NORVEX_TRY(name_field, encrypted_name(key, account_id, entry.new_instrument_id, name));

    Object instrument;
    instrument.insert("ticker", listing.ticker);
    instrument.insert("exchange", listing.exchange);
    instrument.insert("currency", std::string(format::currency_code(entry.listing_currency)));
    instrument.insert("asset_type", entry.asset_type);
    instrument.insert("preferred_price", entry.preferred_price);
    instrument.insert("isin", optional_or_null(listing.isin));
    instrument.insert("issuer_country", optional_or_null(issuer_country));
    instrument.insert("income_country", optional_or_null(income_country));
    instrument.insert("name_encrypted", std::move(name_field));
    Object body;
    body.insert("account_id", account_id);
    body.insert("broker_id", entry.broker_id);
    body.insert("group_id", optional_or_null(group_id));
    body.insert("instrument_id", entry.new_instrument_id);
    // The instrument must be complete before this move. An object here, where
    // existing_instrument_body() puts null, marks the two kinds of body apart.
    body.insert("new_instrument", std::move(instrument));
    return Value(std::move(body));
}

// Saves the holding and its instrument together, hence the two revisions. The listing and country
// rules are those of a new holding, but the fields are all sent at one level instead of in a
// nested instrument.
Payload encode_update_holding_payload(const crypto::PersonalKey& key, std::uint64_t account_id,
                                      const HoldingEdit& edit) {
    if (trimmed(edit.broker_id).empty()) return fail(std::string("Select a broker account."));
    NORVEX_TRY(listing, check_listing(edit.ticker, edit.exchange, edit.asset_type, edit.isin));
    const auto issuer_country = trimmed_optional(edit.issuer_country);
    const auto income_country = trimmed_optional(edit.income_country);
    if (!known_or_none(issuer_country)) return fail(std::string(ISSUER_COUNTRY_MESSAGE));
    if (!known_or_none(income_country)) return fail(std::string(SOURCE_COUNTRY_MESSAGE));
    if (is_security(edit.asset_type) && !income_country && !issuer_country) {
        return fail(std::string(SECURITY_COUNTRY_MESSAGE));
    }
    NORVEX_TRY(name, checked_name(edit.name));
    Value name_field;
    // An unchanged name sends back its existing encrypted text, or null if there is none, instead
    // of encrypting it afresh. Both sides are trimmed, so added blanks are no change. Clearing a
    // name takes the other branch, where encrypted_name() gives null.
    if (name == trimmed(edit.current_name)) {
        name_field = optional_or_null(edit.current_name_encrypted);
    } else {
        NORVEX_TRY(field, encrypted_name(key, account_id, edit.instrument_id, name));
        name_field = std::move(field);
    }

    Object body;
    body.insert("account_id", account_id);
    body.insert("holding_revision", edit.holding_revision);
    body.insert("instrument_revision", edit.instrument_revision);
    body.insert("preferred_price", edit.preferred_price);
    body.insert("ticker", listing.ticker);
    body.insert("exchange", listing.exchange);
    body.insert("currency", std::string(format::currency_code(edit.listing_currency)));
    body.insert("asset_type", edit.asset_type);
    body.insert("isin", optional_or_null(listing.isin));
    body.insert("issuer_country", optional_or_null(issuer_country));
    body.insert("instrument_income_country", optional_or_null(income_country));
    body.insert("broker_id", edit.broker_id);
    body.insert("group_id", optional_or_null(trimmed_optional(edit.group_id)));
    body.insert("name_encrypted", std::move(name_field));
    return Value(std::move(body));
}

// Returns a plain value because nothing in it can fail. The dividends are listed by id and
// revision, as an empty array when there are none; the trades are not listed, and only the
// ledger's revision is sent for them.
json::Value encode_delete_holding_payload(std::uint64_t account_id, const PortfolioHolding& holding,
                                          const Instrument& instrument) {
    json::Array dividends;
    dividends.reserve(holding.dividends.size());
    for (const Dividend& dividend : holding.dividends) {
        Object entry;
        entry.insert("id", dividend.id);
        entry.insert("revision", dividend.revision);
        dividends.emplace_back(std::move(entry));
    }
    Object body;
    body.insert("account_id", account_id);
    body.insert("holding_revision", holding.details_revision);
    body.insert("instrument_revision", instrument.details_revision);
    body.insert("ledger_revision", holding.ledger_revision);
    body.insert("dividends", std::move(dividends));
    return Value(std::move(body));
}

#undef NORVEX_TRY

}  // namespace norvex::portfolio
