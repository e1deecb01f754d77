/*
 * Converts stored account records, JSON objects with some members encrypted, into readable JSON
 * rows. A converter first reads the id or other key that its field path needs, copies the plain
 * members with copy_text_fields or copy_snake_case_fields, and then decrypts the rest, mostly
 * through add_field, which ends in decrypt_takeout_field. Decimals are checked and passed on as
 * text, not turned into floating-point numbers. The first problem ends a conversion with an error
 * result, so a half-filled row is not returned. Nothing is kept between calls; the key and account
 * id arrive in the ConversionContext.
 */
#include "takeout/records.h"

#include <cstddef>
#include <limits>
#include <utility>

#include "base/text.h"
#include "json/reader.h"

namespace norvex::takeout {

// Gives the same message whichever member was malformed. The other error text that these functions
// return comes from crypto::error_message in decrypt_takeout_field.
Failure<std::string> invalid_takeout_data() { return fail(std::string(INVALID_TAKEOUT_DATA)); }

namespace {

// Empty text fails, and validate_decimal_text relies on that to refuse "", "-", ".5" and "5.".
bool is_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// A JSON integer that fits a signed 64-bit value.
std::optional<std::int64_t> whole_i64(const json::Value& value) {
    // A signed value fits by its type, while an unsigned one needs the range check before the
    // cast: 9223372036854775807 passes and 9223372036854775808 gives nullopt. Fractions, texts and
    // null give nullopt as well.
    if (const auto* negative = value.as_signed()) return *negative;
    if (const auto* positive = value.as_unsigned()) {
        if (*positive <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(*positive);
        }
    }
    return std::nullopt;
}

// "withholdingRate" becomes "withholding_rate", and a name without capitals comes out unchanged.
// The four spare bytes leave room for the underscores, one for each capital.
std::string snake_case(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 4);
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') {
            out += '_';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

// path_of("income/7", "amount") gives "income/7/amount".
std::string path_of(std::string_view prefix, std::string_view field) {
    std::string path(prefix);
    path += '/';
    path += field;
    return path;
}

// Adds the decrypted field under its own name.
TakeoutResult<void> add_field(json::Object& out, const ConversionContext& context, const json::Value& record,
                              std::string_view prefix, std::string_view field, FieldMode mode,
                              std::string_view output_name = {}) {
    auto value = decrypted_field_value(context, record, prefix, field, mode);
    if (!value) return fail(std::move(value).error());
    // An empty output_name stands for the field's own name. broker_row passes "name" for
    // "display_name": the member and the path still use the stored name, and only the key in the
    // row changes.
    out.insert(std::string(output_name.empty() ? field : output_name), std::move(*value));
    return {};
}

// A decimal text that is not trimmed: null when absent, null or empty.
TakeoutResult<json::Value> optional_plain_decimal(const json::Value& details, std::string_view name) {
    const json::Value* value = member_of(details, name);
    if (value == nullptr || value->is_null()) return json::Value();
    const std::string* text = value->as_string();
    if (text == nullptr) return invalid_takeout_data();
    // Empty text counts as no value here, whereas validate_decimal_text would refuse it. With no
    // trimming, "1.5 " is an error.
    if (text->empty()) return json::Value();
    return validate_decimal_text(*text);
}

// The record's "id" as the tail of its field path prefix.
const std::string* record_id(const json::Value& record) {
    if (!record.is_object()) return nullptr;
    return text_member(record, "id");
}

// Callers dereference the result without a test, which holds because the copy functions return an
// object whenever they succeed. The pointer leads into the row itself, so the row must not be
// moved while it is in use.
json::Object* object_of(json::Value& value) { return value.as_object(); }

}  // namespace

// A null pointer means that the record is not an object or lacks the member. A member that holds
// JSON null gives a valid pointer to a null value, so callers can tell the two apart.
const json::Value* member_of(const json::Value& record, std::string_view name) {
    const json::Object* object = record.as_object();
    return object != nullptr ? object->find(name) : nullptr;
}

// Absent, null and non-text members all give a null pointer; use member_of where the difference
// matters.
const std::string* text_member(const json::Value& record, std::string_view name) {
    const json::Value* value = member_of(record, name);
    return value != nullptr ? value->as_string() : nullptr;
}

// ---- Field rules ----

TakeoutResult<json::Value> copy_text_fields(const json::Value& record, Names required, Names nullable) {
    // Every listed name has to be present: a required one as text, a nullable one as text or null.
    // An absent nullable member is an error and is not filled in with null. After success a caller
    // may therefore dereference these members of the record unchecked, as income_entry_row does
    // with "type" and "holding_id".
    const json::Object* object = record.as_object();
    if (object == nullptr) return invalid_takeout_data();
    json::Object out;
    out.reserve(required.size() + nullable.size());
    for (std::string_view name : required) {
        const json::Value* value = object->find(name);
        if (value == nullptr || !value->is_string()) return invalid_takeout_data();
        out.insert(std::string(name), *value);
    }
    for (std::string_view name : nullable) {
        const json::Value* value = object->find(name);
        if (value == nullptr || !(value->is_null() || value->is_string())) return invalid_takeout_data();
        out.insert(std::string(name), *value);
    }
    return json::Value(std::move(out));
}

// Has three outcomes: the decrypted text, an empty optional for a member that is JSON null, or an
// error for a member that is absent, not text or not decryptable. The caller decides whether an
// empty optional is acceptable. The path is passed to the decryption along with the key and the
// account id, so it has to name the exact field being read.
TakeoutResult<std::optional<SecretString>> decrypt_takeout_field(const ConversionContext& context,
                                                                 const json::Value& record, std::string_view member,
                                                                 std::string_view path) {
    const json::Object* object = record.as_object();
    if (object == nullptr) return invalid_takeout_data();
    const json::Value* value = object->find(member);
    if (value == nullptr) return invalid_takeout_data();
    if (value->is_null()) return std::optional<SecretString>();
    const std::string* text = value->as_string();
    if (text == nullptr) return invalid_takeout_data();
    auto plain = crypto::decrypt_field(context.key, context.account_id, path, *text);
    if (!plain) return fail(std::string(crypto::error_message(plain.error())));
    return std::optional<SecretString>(std::move(*plain));
}

// The suffix belongs to the member name and not to the path: with prefix "brokers/b1" and field
// "account_label", the member is "account_label_encrypted" and the path is
// "brokers/b1/account_label".
TakeoutResult<json::Value> decrypted_field_value(const ConversionContext& context, const json::Value& record,
                                                 std::string_view prefix, std::string_view field, FieldMode mode) {
    std::string member(field);
    member += "_encrypted";
    auto plain = decrypt_takeout_field(context, record, member, path_of(prefix, field));
    if (!plain) return fail(std::move(plain).error());
    if (!plain->has_value()) {
        // A null member is an error for the two required modes and becomes JSON null for the
        // optional ones.
        if (mode == FieldMode::RequiredText || mode == FieldMode::RequiredDecimal) return invalid_takeout_data();
        return json::Value();
    }
    const std::string_view text = (*plain)->view();
    if (mode == FieldMode::RequiredText || mode == FieldMode::OptionalText) return json::Value(text);
    // Only decimals have their end trimmed, and text fields are returned as decrypted. Nothing is
    // trimmed at the front, so a leading space makes the check fail.
    return validate_decimal_text(text::trim_end(text));
}

// Accepts an optional minus, digits, and at most one point with digits on both sides. "-12.50"
// passes; "+1", "1e3" and "1,5" do not. In "1.2.3" the split is at the first point, and the
// remaining "2.3" fails as digits. The text is returned as written, so leading and trailing zeros
// stay.
TakeoutResult<json::Value> validate_decimal_text(std::string_view text) {
    std::string_view rest = text;
    if (!rest.empty() && rest.front() == '-') rest.remove_prefix(1);
    const std::size_t point = rest.find('.');
    const bool valid = point == std::string_view::npos
                           ? is_digits(rest)
                           : is_digits(rest.substr(0, point)) && is_digits(rest.substr(point + 1));
    if (!valid) return invalid_takeout_data();
    return json::Value(text);
}

TakeoutResult<json::Value> parse_decrypted_object(std::string_view text) {
    auto parsed = json::parse(text);
    // Valid JSON that is not an object, such as an array or a bare number, is refused too. The
    // parser's own error is replaced by the general message.
    if (!parsed || !parsed->is_object()) return invalid_takeout_data();
    return std::move(*parsed);
}

// Unlike copy_text_fields, this skips an absent member, so the result may lack some of the names
// or even be empty. A member that is present must still have the right type.
TakeoutResult<json::Value> copy_snake_case_fields(const json::Value& record, Names names) {
    const json::Object* object = record.as_object();
    if (object == nullptr) return invalid_takeout_data();
    json::Object out;
    out.reserve(names.size());
    for (std::string_view name : names) {
        const json::Value* value = object->find(name);
        if (value == nullptr) continue;
        // The one name that carries a boolean. It is handled before the null test, so null is an
        // error for it, though absence is not.
        if (name == "deductible") {
            if (!value->is_bool()) return invalid_takeout_data();
            out.insert(snake_case(name), *value);
            continue;
        }
        if (value->is_null()) {
            out.insert(snake_case(name), json::Value());
            continue;
        }
        const std::string* text = value->as_string();
        if (text == nullptr) return invalid_takeout_data();
        // Empty text and null both become null in the output, so a reader of the row has one form
        // for "no value".
        out.insert(snake_case(name), text->empty() ? json::Value() : json::Value(*text));
    }
    return json::Value(std::move(out));
}

// Shifts whole cents to a decimal by moving characters, so the number of digits has no limit and
// nothing is rounded. Absent names are skipped and null stays null, while empty text or a lone
// minus is an error. The keys keep their spelling. Members inserted before an error stay in
// target, so the caller has to drop it on failure.
TakeoutResult<void> cents_fields_to_decimal(const json::Value& source, Names names, json::Object& target) {
    const json::Object* object = source.as_object();
    if (object == nullptr) return invalid_takeout_data();
    for (std::string_view name : names) {
        const json::Value* value = object->find(name);
        if (value == nullptr) continue;
        if (value->is_null()) {
            target.insert(std::string(name), json::Value());
            continue;
        }
        const std::string* text = value->as_string();
        if (text == nullptr) return invalid_takeout_data();
        std::string_view digits = *text;
        const bool negative = !digits.empty() && digits.front() == '-';
        if (negative) digits.remove_prefix(1);
        if (!is_digits(digits)) return invalid_takeout_data();
        // Leading zeros go first, then the digits are padded to three so that one always stands
        // before the point: "12345" gives "123.45", "0012" gives "0.12" and "5" gives "0.05".
        const std::size_t first = digits.find_first_not_of('0');
        digits = first == std::string_view::npos ? std::string_view() : digits.substr(first);
        std::string padded(digits.size() < 3 ? 3 - digits.size() : 0, '0');
        padded += digits;
        std::string out;
        // All zeros leave digits empty at this point, so "-000" becomes "0.00" without a sign,
        // while "-5" becomes "-0.05".
        if (negative && !digits.empty()) out += '-';
        out.append(padded, 0, padded.size() - 2);
        out += '.';
        out.append(padded, padded.size() - 2, 2);
        target.insert(std::string(name), json::Value(std::move(out)));
    }
    return {};
}

// Rebuilds the snapshot from a fixed list of names, so an unlisted member does not reach the
// output. The version, inputs, event and review members are mandatory, while the amounts may be
// absent. It serves both transactions and dividends.
TakeoutResult<json::Value> read_tax_snapshot(const json::Value& snapshot) {
    if (!snapshot.is_object()) return invalid_takeout_data();
    const json::Value* version = member_of(snapshot, "version");
    // Only the unsigned integer 1 is accepted; the text "1" is refused.
    if (version == nullptr || version->as_unsigned() == nullptr || *version->as_unsigned() != 1)
        return invalid_takeout_data();
    json::Object out;
    out.insert("version", json::Value(1u));

    const json::Value* inputs = member_of(snapshot, "inputs");
    if (inputs == nullptr || !inputs->is_object()) return invalid_takeout_data();
    auto copied_inputs = copy_snake_case_fields(
        *inputs,
        {"rate",        "basis",           "withholding", "withholdingRate", "credit",       "creditRate", "regime",
         "deductible",  "bandDays",        "longRate",    "residence",       "source",       "filing",     "fx",
         "creditLimit", "domesticPortion", "brokerId",    "entity",          "instrumentId", "assetType",  "from",
         "kind"});
    if (!copied_inputs) return fail(std::move(copied_inputs).error());
    out.insert("inputs", std::move(*copied_inputs));

    const json::Value* event = member_of(snapshot, "event");
    if (event == nullptr || !event->is_object()) return invalid_takeout_data();
    auto copied_event = copy_snake_case_fields(*event, {"kind", "date", "currency"});
    if (!copied_event) return fail(std::move(copied_event).error());
    // This refers to the object inside copied_event, so amounts and matches have to be added
    // before copied_event is moved into the output.
    json::Object& event_out = *object_of(*copied_event);
    auto event_amounts =
        cents_fields_to_decimal(*event, {"base", "cash", "withheld", "proceeds", "cost", "fees"}, event_out);
    if (!event_amounts) return fail(std::move(event_amounts).error());
    // Absent matches leave the key out, null is kept as null, and an empty array stays an empty
    // array. One bad row fails the whole snapshot.
    if (const json::Value* matches = member_of(*event, "matches")) {
        if (matches->is_null()) {
            event_out.insert("matches", json::Value());
        } else {
            const json::Array* rows = matches->as_array();
            if (rows == nullptr) return invalid_takeout_data();
            json::Array converted;
            converted.reserve(rows->size());
            for (const json::Value& row : *rows) {
                auto match = tax_match_row(row);
                if (!match) return fail(std::move(match).error());
                converted.push_back(std::move(*match));
            }
            event_out.insert("matches", json::Value(std::move(converted)));
        }
    }
    out.insert("event", std::move(*copied_event));

    // These amounts lie at the top level of the snapshot. "base" also occurs in the event and
    // "credit" in the inputs, but those go into objects of their own and do not collide.
    auto amounts =
        cents_fields_to_decimal(snapshot, {"base", "calculated", "domestic", "credit", "due", "income"}, out);
    if (!amounts) return fail(std::move(amounts).error());

    const json::Value* review = member_of(snapshot, "review");
    if (review == nullptr || !review->is_array()) return invalid_takeout_data();
    // The array is copied whole below, so its items are checked first to ensure that it holds
    // nothing but texts.
    for (const json::Value& item : *review->as_array()) {
        if (!item.is_string()) return invalid_takeout_data();
    }
    out.insert("review", *review);
    return json::Value(std::move(out));
}

// ---- Record converters ----

TakeoutResult<json::Value> inventory_item_row(const ConversionContext& context, const json::Value& record,
                                              std::string_view kind) {
    const std::string* id = record_id(record);
    if (id == nullptr) return invalid_takeout_data();
    // The kind is the first part of the field path as well as the switch between the two layouts:
    // "assets" adds liquidity and quantity, and any other value is treated as the kind with
    // payments_remaining.
    const std::string prefix = std::string(kind) + "/" + *id;
    auto row = copy_text_fields(record, {"id", "type", "currency"}, {});
    if (!row) return row;
    json::Object& out = *object_of(*row);
    const bool asset = kind == "assets";
    out.reserve(asset ? 8 : 7);
    for (auto [field, mode] :
         {std::pair{"name", FieldMode::RequiredText}, std::pair{"description", FieldMode::OptionalText},
          std::pair{"amount", FieldMode::RequiredDecimal}}) {
        if (auto added = add_field(out, context, record, prefix, field, mode); !added) {
            return fail(std::move(added).error());
        }
    }
    if (asset) {
        const std::string* liquidity = text_member(record, "liquidity");
        if (liquidity == nullptr) return invalid_takeout_data();
        out.insert("liquidity", json::Value(*liquidity));
    }
    auto last =
        add_field(out, context, record, prefix, asset ? "quantity" : "payments_remaining", FieldMode::OptionalDecimal);
    if (!last) return fail(std::move(last).error());
    return row;
}

// The id has to be known before any decryption, because each field path starts with "brokers/" and
// the id. An empty output in the table below keeps the field's own name.
TakeoutResult<json::Value> broker_row(const ConversionContext& context, const json::Value& record) {
    const std::string* id = record_id(record);
    if (id == nullptr) return invalid_takeout_data();
    const std::string prefix = "brokers/" + *id;
    auto row = copy_text_fields(record, {"id", "base_currency"}, {"legal_entity", "entity_country"});
    if (!row) return row;
    json::Object& out = *object_of(*row);
    out.reserve(8);
    struct Field {
        const char* name;
        FieldMode mode;
        const char* output;
    };
    for (const Field& field :
         {Field{"display_name", FieldMode::RequiredText, "name"}, Field{"account_label", FieldMode::OptionalText, ""},
          Field{"account_name", FieldMode::OptionalText, ""}, Field{"sale_fee_rate", FieldMode::OptionalDecimal, ""}}) {
        if (auto added = add_field(out, context, record, prefix, field.name, field.mode, field.output); !added) {
            return fail(std::move(added).error());
        }
    }
    return row;
}

// Has no plain texts to copy beyond the id, so the row is built by hand. The sort_order member
// must be present; it may be null or an integer, negative ones included, that fits 64 signed bits.
TakeoutResult<json::Value> group_row(const ConversionContext& context, const json::Value& record) {
    const std::string* id = record_id(record);
    if (id == nullptr) return invalid_takeout_data();
    json::Object out;
    out.reserve(3);
    out.insert("id", json::Value(*id));
    const json::Value* sort_order = member_of(record, "sort_order");
    if (sort_order == nullptr) return invalid_takeout_data();
    if (sort_order->is_null()) {
        out.insert("sort_order", json::Value());
    } else {
        const std::optional<std::int64_t> whole = whole_i64(*sort_order);
        if (!whole) return invalid_takeout_data();
        out.insert("sort_order", json::Value(*whole));
    }
    if (auto added = add_field(out, context, record, "portfolio/groups/" + *id, "name", FieldMode::RequiredText);
        !added) {
        return fail(std::move(added).error());
    }
    return json::Value(std::move(out));
}

// Flattens the nested listing into the row and gathers the current_price members into a nested
// last_quote. Only the name is encrypted, and it may be null.
TakeoutResult<json::Value> instrument_row(const ConversionContext& context, const json::Value& record) {
    const std::string* id = record_id(record);
    if (id == nullptr) return invalid_takeout_data();
    auto row = copy_text_fields(record, {"id", "asset_type", "preferred_price"},
                                {"public_name", "isin", "issuer_country", "income_country"});
    if (!row) return row;
    json::Object& out = *object_of(*row);
    out.reserve(12);
    if (auto added = add_field(out, context, record, "portfolio/instruments/" + *id, "name", FieldMode::OptionalText);
        !added) {
        return fail(std::move(added).error());
    }

    const json::Value* listing = member_of(record, "listing");
    if (listing == nullptr || !listing->is_object()) return invalid_takeout_data();
    auto listed = copy_text_fields(*listing, {"ticker", "exchange", "currency"}, {});
    if (!listed) return listed;
    // Ticker, exchange and currency are moved up into the instrument row, so listed must not be
    // read after this loop.
    for (auto& member : object_of(*listed)->take_members()) out.insert(std::move(member.key), std::move(member.value));
    // The lookup cannot miss, since the listing's currency was just required as text. The
    // reference leads into the row, so copy it into the quote before inserting anything more
    // there.
    const std::string& currency = *object_of(*row)->find("currency")->as_string();

    const json::Value* price = member_of(record, "current_price");
    if (price == nullptr) return invalid_takeout_data();
    // Without a price there is no quote, and the other current_price members are not looked at or
    // checked.
    if (price->is_null()) {
        out.insert("last_quote", json::Value());
        return row;
    }
    const std::string* price_text = price->as_string();
    if (price_text == nullptr) return invalid_takeout_data();
    auto checked = validate_decimal_text(*price_text);
    if (!checked) return checked;
    json::Object quote;
    quote.reserve(10);
    quote.insert("price", std::move(*checked));
    quote.insert("currency", json::Value(currency));
    for (std::string_view name :
         {"type", "source", "provider", "source_url", "quoted_on", "quoted_at", "fetched_at", "updated_at"}) {
        // Once a price exists, all eight companions must be present, though each may be null. The
        // "type" entry is read from "current_price_type" and written as "price_type", the one key
        // renamed here.
        const json::Value* value = member_of(record, "current_price_" + std::string(name));
        if (value == nullptr || !(value->is_null() || value->is_string())) return invalid_takeout_data();
        quote.insert(name == "type" ? "price_type" : std::string(name), *value);
    }
    out.insert("last_quote", json::Value(std::move(quote)));
    return row;
}

// A holding has no encrypted members here, so no context is needed; group_id may be null but not
// absent.
TakeoutResult<json::Value> holding_row(const json::Value& record) {
    return copy_text_fields(record, {"id", "broker_id", "instrument_id"}, {"group_id"});
}

TakeoutResult<json::Value> transaction_row(const ConversionContext& context, const json::Value& record,
                                           std::string_view listing_currency) {
    // The type is checked first because it selects the path: sale "s1" decrypts under
    // "portfolio/sales/s1" and purchase "p1" under "portfolio/purchases/p1".
    const std::string* type = text_member(record, "type");
    if (type == nullptr || (*type != "buy" && *type != "sell")) return invalid_takeout_data();
    const bool sale = *type == "sell";
    const std::string* id = record_id(record);
    if (id == nullptr) return invalid_takeout_data();
    const std::string prefix = std::string(sale ? "portfolio/sales/" : "portfolio/purchases/") + *id;

    auto row = copy_text_fields(record, {"id", "holding_id", "type", "traded_on"},
                                {"settled_on", "execution_currency", "extra_fee_currency"});
    if (!row) return row;
    json::Object& out = *object_of(*row);
    out.reserve(18);
    const std::string* execution_currency = text_member(record, "execution_currency");
    // A sale takes its execution currency when it has one. A purchase keeps the listing currency
    // even if an execution currency is set; that one still appears under its own key.
    out.insert("currency", json::Value(sale && execution_currency != nullptr ? std::string_view(*execution_currency)
                                                                             : listing_currency));
    const json::Value* sequence = member_of(record, "sequence");
    const std::optional<std::int64_t> whole = sequence != nullptr ? whole_i64(*sequence) : std::nullopt;
    if (!whole) return invalid_takeout_data();
    out.insert("sequence", json::Value(*whole));

    for (auto [field, mode] :
         {std::pair{"units", FieldMode::RequiredDecimal}, std::pair{"unit_price", FieldMode::RequiredDecimal},
          std::pair{"commission", FieldMode::RequiredDecimal}, std::pair{"withheld", FieldMode::OptionalDecimal},
          std::pair{"execution_rate", FieldMode::OptionalDecimal}, std::pair{"extra_fee", FieldMode::OptionalDecimal},
          std::pair{"extra_fee_rate", FieldMode::OptionalDecimal}, std::pair{"reference", FieldMode::OptionalText}}) {
        if (auto added = add_field(out, context, record, prefix, field, mode); !added) {
            return fail(std::move(added).error());
        }
    }

    // The path ends in "tax" although the member is "tax_snapshot_encrypted", so add_field, which
    // derives both from one name, cannot be used.
    auto snapshot_text = decrypt_takeout_field(context, record, "tax_snapshot_encrypted", path_of(prefix, "tax"));
    if (!snapshot_text) return fail(std::move(snapshot_text).error());
    if (!snapshot_text->has_value()) {
        out.insert("tax_snapshot", json::Value());
        return row;
    }
    auto snapshot = parse_decrypted_object((*snapshot_text)->view());
    if (!snapshot) return snapshot;
    auto converted = read_tax_snapshot(*snapshot);
    // Wiped before the result is checked, so the decrypted texts are overwritten whether or not
    // the conversion succeeded. The snapshot must not be read after this.
    wipe_texts(*snapshot);
    if (!converted) return converted;
    out.insert("tax_snapshot", std::move(*converted));
    return row;
}

// Keyed by broker and revision, not by an id of its own. Revision 3 of broker "b1" has its note
// under "brokers/b1/treatments/3/note", and the same number appears in the row as "sequence".
TakeoutResult<json::Value> broker_withholding_row(const ConversionContext& context, const json::Value& record) {
    const std::string* broker_id = text_member(record, "broker_id");
    const json::Value* revision = member_of(record, "revision");
    if (broker_id == nullptr || revision == nullptr || revision->as_unsigned() == nullptr)
        return invalid_takeout_data();
    const std::uint64_t sequence = *revision->as_unsigned();
    const std::string prefix = "brokers/" + *broker_id + "/treatments/" + std::to_string(sequence);

    auto row = copy_text_fields(record, {"broker_id", "withholding", "recorded_on"}, {"effective_from"});
    if (!row) return row;
    json::Object& out = *object_of(*row);
    out.reserve(7);
    out.insert("sequence", json::Value(sequence));
    // The residence is decrypted under a profile path that is the same for all these rows, not
    // under the prefix. Null is an error for it.
    auto residence = decrypt_takeout_field(context, record, "residence_encrypted", "profile/tax-residence");
    if (!residence) return fail(std::move(residence).error());
    if (!residence->has_value()) return invalid_takeout_data();
    out.insert("residence", json::Value((*residence)->view()));
    if (auto added = add_field(out, context, record, prefix, "note", FieldMode::OptionalText); !added) {
        return fail(std::move(added).error());
    }
    return row;
}

// Handles dividends and other income in one row shape. Both have an amount and a "dividend" key,
// which holds the payment details for a dividend and null for the rest.
TakeoutResult<json::Value> income_entry_row(const ConversionContext& context, const json::Value& record) {
    const std::string* id = record_id(record);
    if (id == nullptr) return invalid_takeout_data();
    const std::string prefix = "income/" + *id;
    auto row = copy_text_fields(record, {"id", "type", "classification", "currency", "received_on"}, {"holding_id"});
    if (!row) return row;
    json::Object& out = *object_of(*row);
    out.reserve(9);
    if (auto added = add_field(out, context, record, prefix, "source", FieldMode::RequiredText); !added) {
        return fail(std::move(added).error());
    }

    // The dereference is sound because copy_text_fields has already required "type" to be text.
    const bool dividend = *text_member(record, "type") == "dividend";
    auto amount_text = decrypt_takeout_field(context, record, "amount_encrypted", path_of(prefix, "amount"));
    if (!amount_text) return fail(std::move(amount_text).error());
    if (!amount_text->has_value()) return invalid_takeout_data();
    const std::string_view amount_plain = text::trim_end((*amount_text)->view());
    json::Value amount;
    // A dividend may have the word "pending" in place of a number, and its amount then stays null.
    // For other income the same word fails the decimal check.
    if (!(dividend && amount_plain == "pending")) {
        auto checked = validate_decimal_text(amount_plain);
        if (!checked) return checked;
        amount = std::move(*checked);
    }
    // Copied rather than moved, since the amount may be needed again for "credited" below.
    out.insert("amount", amount);

    // Income that is not a dividend must have both holding_id and the encrypted details present
    // and null; a leftover value in either is an error, not ignored.
    if (!dividend) {
        const json::Value* details = member_of(record, "dividend_details_encrypted");
        if (!member_of(record, "holding_id")->is_null() || details == nullptr || !details->is_null())
            return invalid_takeout_data();
        out.insert("dividend", json::Value());
        return row;
    }

    const std::string* holding_id = text_member(record, "holding_id");
    if (holding_id == nullptr) return invalid_takeout_data();
    // The holding id is part of this path, which is why it is required first: entry "7" on holding
    // "h2" reads "income/7/dividend/h2".
    auto details_text =
        decrypt_takeout_field(context, record, "dividend_details_encrypted", prefix + "/dividend/" + *holding_id);
    if (!details_text) return fail(std::move(details_text).error());
    if (!details_text->has_value()) return invalid_takeout_data();
    auto details = parse_decrypted_object((*details_text)->view());
    if (!details) return details;

    json::Object paid;
    paid.reserve(6);
    for (std::string_view name : {"credited", "gross", "withheld", "fees", "rate"}) {
        auto value = optional_plain_decimal(*details, name);
        if (!value) {
            // From here until the last use of details, each early return has to wipe the decrypted
            // texts first; an exit added to this stretch needs the same call.
            wipe_texts(*details);
            return value;
        }
        paid.insert(std::string(name), std::move(*value));
    }
    // Where the details give no credited sum, the entry's own amount is used. For a pending
    // dividend that is null too, so credited stays null.
    if (paid.find("credited")->is_null()) paid.insert("credited", amount);
    const json::Value* tax = member_of(*details, "tax");
    if (tax == nullptr || tax->is_null()) {
        paid.insert("tax_snapshot", json::Value());
    } else {
        auto snapshot = read_tax_snapshot(*tax);
        if (!snapshot) {
            wipe_texts(*details);
            return snapshot;
        }
        paid.insert("tax_snapshot", std::move(*snapshot));
    }
    wipe_texts(*details);
    out.insert("dividend", json::Value(std::move(paid)));
    return row;
}

// The currency takes the place of an id: the amount for "EUR" is decrypted under
// "monthly-spending/EUR/amount".
TakeoutResult<json::Value> monthly_spending_row(const ConversionContext& context, const json::Value& record) {
    const std::string* currency = text_member(record, "currency");
    if (currency == nullptr) return invalid_takeout_data();
    json::Object out;
    out.reserve(2);
    out.insert("currency", json::Value(*currency));
    if (auto added =
            add_field(out, context, record, "monthly-spending/" + *currency, "amount", FieldMode::RequiredDecimal);
        !added) {
        return fail(std::move(added).error());
    }
    return json::Value(std::move(out));
}

TakeoutResult<json::Value> profile_row(const json::Value& record) {
    return copy_text_fields(record, {"name", "email"}, {"locale"});
}

// Absent members are left out of the row, and "dividendRate" comes out as "dividend_rate". The
// rates are passed on as text without a decimal check.
TakeoutResult<json::Value> residence_period_row(const json::Value& record) {
    return copy_snake_case_fields(record, {"from", "country", "currency", "dividendRate", "saleRate"});
}

// Accepts rules of different kinds with one list, since names that a rule lacks are skipped. Only
// "deductible" is a boolean; the others must be text or null.
TakeoutResult<json::Value> rule_row(const json::Value& record) {
    return copy_snake_case_fields(record, {"rate", "basis", "withholding", "withholdingRate", "credit", "creditRate",
                                           "regime", "deductible", "bandDays", "longRate", "brokerId", "entity",
                                           "instrumentId", "assetType", "residence", "source", "from", "kind"});
}

// Both members are mandatory, and units must already be a decimal: it is checked but not converted
// from cents, unlike the amounts around it in the snapshot.
TakeoutResult<json::Value> tax_match_row(const json::Value& record) {
    const std::string* date = text_member(record, "date");
    const std::string* units = text_member(record, "units");
    if (date == nullptr || units == nullptr) return invalid_takeout_data();
    auto checked = validate_decimal_text(*units);
    if (!checked) return checked;
    json::Object out;
    out.reserve(2);
    out.insert("date", json::Value(*date));
    out.insert("units", std::move(*checked));
    return json::Value(std::move(out));
}

// Walks arrays and objects to any depth and overwrites the text values in place. Object keys,
// numbers and booleans are left as they are.
void wipe_texts(json::Value& value) {
    if (std::string* text = value.as_string()) {
        // Covers the whole capacity, not just the current length, so that bytes remaining past the
        // end of a shortened text are overwritten too.
        secret_detail::wipe(text->data(), text->capacity());
    } else if (json::Array* items = value.as_array()) {
        for (json::Value& item : *items) wipe_texts(item);
    } else if (json::Object* members = value.as_object()) {
        for (json::Member& member : *members) wipe_texts(member.value);
    }
}

}  // namespace norvex::takeout
