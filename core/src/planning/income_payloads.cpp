/*
 * Prepares income entries and monthly spending for saving: it fills the form state, checks what
 * was typed and builds JSON bodies in which source and amount are encrypted. All form checks run
 * before the first encryption, so a rejected form yields a message and no body. The field paths
 * come from the same helpers that decoding uses, which lets the report read back what is written
 * here.
 */
#include "planning/income_payloads.h"

#include "base/calendar.h"
#include "base/field_text.h"
#include "base/text.h"
#include "json/currency.h"
#include "planning/income_report.h"

namespace norvex::income {

namespace {

using Message = std::string;

// Compared with field_text::char_count of the trimmed source, so spaces around it do not count.
constexpr std::size_t MAX_SOURCE_CHARS = 120;

Result<std::string, Message> encrypt(const crypto::PersonalKey& key, std::uint64_t account_id, std::string_view path,
                                     std::string_view plaintext) {
    auto field = crypto::encrypt_field(key, account_id, path, plaintext);
    if (!field) return fail(Message(crypto::error_message(field.error())));
    return std::move(*field);
}

// The amount is checked as text before it is converted to cents. Zero is refused here, whereas the
// monthly spending has no such test.
bool valid_source_and_amount(std::string_view source, std::string_view amount) {
    const std::size_t length = field_text::char_count(source);
    if (length < 1 || length > MAX_SOURCE_CHARS) return false;
    if (!format::valid_amount_str(amount, format::PLANNING_AMOUNT_DIGITS)) return false;
    const auto cents = format::cents(amount);
    return cents && *cents > 0;
}

}  // namespace

// Also serves as the test for a type that may be saved: "dividend" and "capital gain" are not in
// the table and give none.
std::optional<IncomeClassification> proposed_classification(std::string_view type) {
    for (const IncomeType& row : INCOME_TYPES) {
        if (row.type == type) return row.proposed;
    }
    return std::nullopt;
}

// Source and amount start empty, so the draft cannot be encoded until both are filled in. The
// passive flag stays false, which agrees with what the table proposes for "salary".
Result<IncomeEntryDraft, std::string> IncomeEntryDraft::new_today(Currency currency, std::string_view date) {
    auto id = crypto::new_uuid_v4();
    if (!id) return fail(Message(crypto::error_message(id.error())));
    IncomeEntryDraft draft;
    draft.id = std::move(*id);
    draft.type = "salary";
    draft.received_on = std::string(date);
    draft.currency = currency;
    return draft;
}

IncomeEntryDraft IncomeEntryDraft::from_report_entry(const ReportEntry& entry) {
    IncomeEntryDraft draft;
    draft.id = entry.id;
    draft.source = entry.source;
    draft.type = entry.type;
    draft.amount = entry.amount;
    draft.received_on = entry.received_on;
    draft.revision = entry.revision;
    // A realized gain also becomes not passive here, but its type "capital gain" is refused when
    // the draft is encoded, so it cannot be saved as active income.
    draft.passive = entry.classification == IncomeClassification::Passive;
    draft.currency = entry.currency;
    return draft;
}

Result<json::Value, std::string> encode_income_entry_payload(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                             const IncomeEntryDraft& draft, std::string_view today) {
    const std::string_view source = text::trim(draft.source);
    if (!valid_source_and_amount(source, draft.amount)) {
        return fail(Message("Enter a source and an amount greater than zero, with up to two decimals."));
    }
    const auto received_on = calendar::canonical_date(text::trim(draft.received_on));
    if (!received_on) return fail(Message("Enter a valid date in YYYY-MM-DD format."));
    // Comparing the texts orders the dates correctly because year, month and day have fixed
    // widths. This needs `today` in the same YYYY-MM-DD form; a receipt date equal to it is
    // accepted.
    if (std::string_view(*received_on) < calendar::EARLIEST_DATE || std::string_view(*received_on) > today) {
        return fail(Message("Receipt date cannot be in the future."));
    }
    if (!proposed_classification(draft.type)) return fail(Message("Select a valid income type."));
    // The classification follows the draft's flag, not the proposal of the type, so a salary may
    // be saved as passive.
    const std::string_view classification = draft.passive ? "passive" : "active";

    auto source_field = encrypt(key, account_id, income_field_path(draft.id, "source"), source);
    if (!source_field) return fail(std::move(source_field).error());
    // The amount is filled to a fixed width, which decrypt_amount strips again on reading. The
    // source is encrypted trimmed and without filling.
    auto amount_field = encrypt(key, account_id, income_field_path(draft.id, "amount"),
                                field_text::padded(draft.amount, field_text::AMOUNT_WIDTH));
    if (!amount_field) return fail(std::move(amount_field).error());

    // Type, classification, currency and date go into the body unencrypted. The date is the
    // canonical one, not the text as typed, and the entry's id is used only in the field paths.
    json::Object body;
    body.insert("account_id", json::Value(account_id));
    body.insert("revision", json::Value(draft.revision));
    body.insert("type", json::Value(draft.type));
    body.insert("classification", json::Value(classification));
    body.insert("currency", json::currency_to_json_value(draft.currency));
    body.insert("received_on", json::Value(*received_on));
    body.insert("source_encrypted", json::Value(std::move(*source_field)));
    body.insert("amount_encrypted", json::Value(std::move(*amount_field)));
    return json::Value(std::move(body));
}

Result<json::Value, std::string> encode_monthly_spending_payload(const crypto::PersonalKey& key,
                                                                 std::uint64_t account_id,
                                                                 const MonthlySpendingForm& form) {
    if (!format::valid_amount_str(form.amount, format::PLANNING_AMOUNT_DIGITS)) {
        return fail(Message("Enter a monthly amount with up to two decimals."));
    }
    // The currency is part of the encryption path, so decode_spending must be given the same
    // currency to rebuild it.
    auto amount_field = encrypt(key, account_id, monthly_spending_path(form.currency),
                                field_text::padded(form.amount, field_text::AMOUNT_WIDTH));
    if (!amount_field) return fail(std::move(amount_field).error());

    json::Object body;
    body.insert("account_id", json::Value(account_id));
    body.insert("revision", json::Value(form.revision));
    body.insert("amount_encrypted", json::Value(std::move(*amount_field)));
    return json::Value(std::move(body));
}

}  // namespace norvex::income
