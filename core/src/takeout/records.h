#pragma once
// The records of the takeout document: each converter turns one record of
// the server's takeout data into its readable counterpart, checking the
// kind of every member it uses, decrypting the encrypted ones with the
// personal key and normalising amounts, and builds a new object whose
// members come in a fixed order. Any failure is one message: "Invalid
// takeout data.", or the message of a field that does not decrypt.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/secret.h"
#include "json/value.h"
#include "security/crypto.h"

namespace norvex::takeout {

inline constexpr std::string_view INVALID_TAKEOUT_DATA = "Invalid takeout data.";

template <class T>
using TakeoutResult = Result<T, std::string>;

// What every converter that decrypts is given; both are borrowed.
struct ConversionContext {
    const crypto::PersonalKey& key;
    std::uint64_t account_id;
};

// How a decrypted field becomes a value.
enum class FieldMode : std::uint8_t {
    RequiredText = 0,
    OptionalText = 1,
    RequiredDecimal = 2,
    OptionalDecimal = 3,
};

using Names = std::initializer_list<std::string_view>;

// The member of an object record, or null (also when the record is no
// object); the text member, or null when it is missing or not a text.
// The one refusal of a takeout file whose data does not have the expected shape.
Failure<std::string> invalid_takeout_data();

const json::Value* member_of(const json::Value& record, std::string_view name);
const std::string* text_member(const json::Value& record, std::string_view name);

// ---- Field rules ----

// A new object with the required names (present texts, empty allowed), then
// the nullable names (present, null or a text), each in list order.
TakeoutResult<json::Value> copy_text_fields(const json::Value& record, Names required, Names nullable);

// The member must be present: null gives nothing, a text is decrypted at
// the field path (its CryptoError message on failure).
TakeoutResult<std::optional<SecretString>> decrypt_takeout_field(const ConversionContext& context,
                                                                 const json::Value& record, std::string_view member,
                                                                 std::string_view path);

// The field stored in "{field}_encrypted" at "{prefix}/{field}". Decimal
// modes drop trailing white space first (leading white space fails).
TakeoutResult<json::Value> decrypted_field_value(const ConversionContext& context, const json::Value& record,
                                                 std::string_view prefix, std::string_view field, FieldMode mode);

// An optional "-", digits, and optionally "." and digits: the text itself,
// leading zeros and "-0" included.
TakeoutResult<json::Value> validate_decimal_text(std::string_view text);

// The text must be one JSON object.
TakeoutResult<json::Value> parse_decrypted_object(std::string_view text);

// The listed members that are present, renamed from camelCase to
// snake_case: "deductible" a boolean, every other one null or a text (the
// empty text becomes null).
TakeoutResult<json::Value> copy_snake_case_fields(const json::Value& record, Names names);

// Each listed member present in the source, an integer text of cents (or
// null), set in the target as a two-decimal text: 12345 gives "123.45", -7
// gives "-0.07", -000 gives "0.00".
TakeoutResult<void> cents_fields_to_decimal(const json::Value& source, Names names, json::Object& target);

// A saved tax calculation (schema version 1) with its amounts in two
// decimals and its member names in snake_case.
TakeoutResult<json::Value> read_tax_snapshot(const json::Value& snapshot);

// ---- Record converters ----

// kind: "assets" or "debts".
TakeoutResult<json::Value> inventory_item_row(const ConversionContext& context, const json::Value& record,
                                              std::string_view kind);
TakeoutResult<json::Value> broker_row(const ConversionContext& context, const json::Value& record);
TakeoutResult<json::Value> group_row(const ConversionContext& context, const json::Value& record);
TakeoutResult<json::Value> instrument_row(const ConversionContext& context, const json::Value& record);
TakeoutResult<json::Value> holding_row(const json::Value& record);
// listing_currency: the listing currency of the transaction's holding.
TakeoutResult<json::Value> transaction_row(const ConversionContext& context, const json::Value& record,
                                           std::string_view listing_currency);
TakeoutResult<json::Value> broker_withholding_row(const ConversionContext& context, const json::Value& record);
TakeoutResult<json::Value> income_entry_row(const ConversionContext& context, const json::Value& record);
TakeoutResult<json::Value> monthly_spending_row(const ConversionContext& context, const json::Value& record);
TakeoutResult<json::Value> profile_row(const json::Value& record);
TakeoutResult<json::Value> residence_period_row(const json::Value& record);
TakeoutResult<json::Value> rule_row(const json::Value& record);
// One element of a tax event's matches.
TakeoutResult<json::Value> tax_match_row(const json::Value& record);

// Overwrites every text held in the value (decrypted data) with zeros.
void wipe_texts(json::Value& value);

}  // namespace norvex::takeout
