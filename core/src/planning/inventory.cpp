/*
 * Converts assets and debts between their encrypted wire form and plain items, checks them, and
 * values them in a display currency. decode_item decrypts a record and then validates it;
 * encode_item_payload goes the other way, cleaning and validating a copy before encrypting it.
 * Both use field_path and valid_item, so what is saved and what is accepted on loading follow the
 * same rules. Errors come back as messages for the caller, and no partly decoded item or partly
 * encrypted body is returned.
 */
#include "planning/inventory.h"

#include <algorithm>
#include "json/body.h"
#include "json/currency.h"

#include "base/field_text.h"
#include "base/text.h"
#include "json/currency.h"
#include "planning/inventory_wire.h"

namespace norvex::inventory {

namespace {

using Message = std::string;

// Used both for a failed decryption and for a decrypted item that breaks the rules, so the message
// does not tell which one happened.
constexpr std::string_view UNVERIFIED_MESSAGE = "This inventory item could not be verified.";
constexpr std::size_t MAX_NAME_CHARS = 120;
constexpr std::size_t MAX_DESCRIPTION_CHARS = 1000;

struct AssetType {
    std::string_view type;
    std::string_view group;
};

// The first column is also the list of asset types that valid_item accepts; a type missing here
// makes its items fail to load and to save.
constexpr std::array<AssetType, 7> ASSET_TYPES = {{
    {"bank account", "cash"},
    {"cash", "cash"},
    {"broker cash", "cash"},
    {"pension", "investments"},
    {"real estate", "real estate"},
    {"vehicle", "vehicles"},
    {"other", "other"},
}};

// True for an empty text, so callers that need at least one digit must check for that themselves.
bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Gives paths such as "assets/{id}/name". Encryption and decryption both build the path here;
// changing its form would make saved fields be decrypted under a different path than they were
// encrypted with.
std::string field_path(ItemKind kind, std::string_view id, std::string_view field) {
    std::string path(collection_name(kind));
    path += '/';
    path += id;
    path += '/';
    path += field;
    return path;
}

// An absent or empty field is the empty text; a filled one loses its fill.
Result<std::string, Message> decrypt_optional(const crypto::PersonalKey& key, std::uint64_t account_id,
                                              const std::string& path, std::string_view field, bool filled) {
    if (field.empty()) return std::string();
    auto plain = crypto::decrypt_field(key, account_id, path, field);
    if (!plain) return fail(Message(UNVERIFIED_MESSAGE));
    return filled ? field_text::without_fill(*plain) : std::string(plain->view());
}

// Cash-like assets are counted in money, not in units.
bool counted_in_money(std::string_view type) {
    return type == "cash" || type == "broker cash" || type == "bank account";
}

}  // namespace

json::Value liquidity_to_json_value(Liquidity liquidity) {
    return json::default_codec<Liquidity>().to_value(liquidity);
}

std::string_view collection_name(ItemKind kind) { return kind == ItemKind::Asset ? "assets" : "debts"; }

// The id is made on the client, before any save, because the field paths contain it. Creating it
// can fail, hence the result type.
Result<Item, std::string> Item::empty(ItemKind kind, Currency currency) {
    auto id = crypto::new_uuid_v4();
    if (!id) return fail(Message(crypto::error_message(id.error())));
    Item item;
    item.id = std::move(*id);
    item.type = kind == ItemKind::Asset ? "bank account" : "installment loan";
    item.currency = currency;
    return item;
}

// The returned view points into the constant table and stays valid. No group means the type is
// unknown, which valid_item relies on.
std::optional<std::string_view> asset_group(std::string_view type) {
    for (const AssetType& row : ASSET_TYPES) {
        if (row.type == type) return row.group;
    }
    return std::nullopt;
}

// Allows an empty text, or 1 to 18 digits with up to 12 more after a point. "0.5" passes; ".5"
// fails for its missing whole part, "-1" for its sign and "1.2.3" because the second point is not
// a digit.
bool valid_quantity(std::string_view text) {
    if (text.empty()) return true;
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    if (whole.empty() || whole.size() > 18 || !all_digits(whole)) return false;
    if (point == std::string_view::npos) return true;
    const std::string_view fraction = text.substr(point + 1);
    return fraction.size() <= 12 && all_digits(fraction);
}

// Applies the shared limits first, then those of the kind: a debt's quantity and an asset's
// payments are not looked at. Lengths are counted on the text as given, so outer spaces count
// unless the caller trims them, as the encoder does.
bool valid_item(const Item& item, ItemKind kind) {
    if (text::trim(item.name).empty() || field_text::char_count(item.name) > MAX_NAME_CHARS) return false;
    if (field_text::char_count(item.description) > MAX_DESCRIPTION_CHARS) return false;
    if (!format::valid_amount_str(item.amount, format::PLANNING_AMOUNT_DIGITS)) return false;
    if (kind == ItemKind::Debt) {
        const bool known_type = std::find(DEBT_TYPES.begin(), DEBT_TYPES.end(), item.type) != DEBT_TYPES.end();
        const auto& payments = item.payments_remaining;
        // Remaining payments are optional and at most six digits, so 999999 is the largest count.
        return known_type && (payments.empty() || (payments.size() <= 6 && all_digits(payments)));
    }
    return asset_group(item.type).has_value() && valid_quantity(item.quantity);
}

// The flag passed for each field must match the encoder's: name and description are stored as they
// are, while amount, quantity and payments are padded and need the fill removed.
Result<Item, std::string> decode_item(const crypto::PersonalKey& key, std::uint64_t account_id, ItemKind kind,
                                      const WireItem& wire) {
    const auto path = [&](std::string_view field) { return field_path(kind, wire.id, field); };
    Item item;
    auto name = decrypt_optional(key, account_id, path("name"), wire.name_encrypted, false);
    auto description =
        decrypt_optional(key, account_id, path("description"), wire.description_encrypted.value_or(""), false);
    auto amount = decrypt_optional(key, account_id, path("amount"), wire.amount_encrypted, true);
    auto quantity = decrypt_optional(key, account_id, path("quantity"), wire.quantity_encrypted.value_or(""), true);
    auto payments = decrypt_optional(key, account_id, path("payments_remaining"),
                                     wire.payments_remaining_encrypted.value_or(""), true);
    // One failed field rejects the whole item, so values are moved out only after all five are
    // known to be present.
    if (!name || !description || !amount || !quantity || !payments) return fail(Message(UNVERIFIED_MESSAGE));
    item.id = wire.id;
    item.type = wire.type;
    item.name = std::move(*name);
    item.amount = std::move(*amount);
    item.description = std::move(*description);
    item.quantity = std::move(*quantity);
    item.payments_remaining = std::move(*payments);
    item.revision = wire.revision;
    // A record without a liquidity counts as liquid.
    item.liquidity = wire.liquidity.value_or(Liquidity::Liquid);
    item.currency = wire.currency;
    // Successful decryption does not prove that the content keeps the limits, so the plain values
    // are checked before the item is handed out.
    if (!valid_item(item, kind)) return fail(Message(UNVERIFIED_MESSAGE));
    return item;
}

// Builds the JSON body for saving. The caller's item stays unchanged, since trimming and clearing
// happen on a copy.
Result<json::Value, std::string> encode_item_payload(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                     ItemKind kind, const Item& item) {
    Item copy = item;
    copy.name = std::string(text::trim(item.name));
    copy.description = std::string(text::trim(item.description));
    // Must run before the check: a quantity left over from another asset type would otherwise be
    // sent along, or block the save when it is malformed.
    if (kind == ItemKind::Asset && counted_in_money(copy.type)) copy.quantity.clear();
    if (!valid_item(copy, kind)) return fail(Message("Check the name, value and optional fields."));

    // Keeps the first encryption error. Later calls of the lambda then return null at once, which
    // lets the fields be encrypted in sequence with a single check at the end.
    std::optional<crypto::CryptoError> failure;
    // Null for an empty optional field; a failure is kept for the caller.
    const auto encrypted = [&](std::string_view field, std::string_view plaintext, bool filled) -> json::Value {
        if (failure) return json::Value();
        auto text = crypto::encrypt_field(
            key, account_id, field_path(kind, copy.id, field),
            filled ? field_text::padded(plaintext, field_text::AMOUNT_WIDTH) : std::string(plaintext));
        if (!text) {
            failure = text.error();
            return json::Value();
        }
        return json::Value(std::move(*text));
    };
    const auto optional_encrypted = [&](std::string_view field, std::string_view plaintext, bool filled) {
        // An empty optional field becomes null instead of an encrypted empty text; decode_item
        // turns its absence back into an empty text.
        return plaintext.empty() ? json::Value() : encrypted(field, plaintext, filled);
    };

    json::Value name = encrypted("name", copy.name, false);
    json::Value amount = encrypted("amount", copy.amount, true);
    json::Value description = optional_encrypted("description", copy.description, false);
    json::Value payments = kind == ItemKind::Debt
                               ? optional_encrypted("payments_remaining", copy.payments_remaining, true)
                               : json::Value();
    json::Value quantity =
        kind == ItemKind::Asset ? optional_encrypted("quantity", copy.quantity, true) : json::Value();
    // Has to come before the body is built, because a failed field is null here and would look
    // like one left empty.
    if (failure) return fail(Message(crypto::error_message(*failure)));

    json::Object body;
    body.insert("account_id", json::Value(account_id));
    // Revision 0 stands for an item not saved yet, which sends its new id. Any other item sends
    // the revision it was loaded with and no id in the body.
    if (copy.revision != 0) {
        body.insert("revision", json::Value(copy.revision));
    } else {
        body.insert("id", json::Value(copy.id));
    }
    body.insert("type", json::Value(copy.type));
    body.insert("currency", json::currency_to_json_value(copy.currency));
    body.insert("name_encrypted", std::move(name));
    body.insert("amount_encrypted", std::move(amount));
    // The key is inserted even for an empty description, with null as its value.
    body.insert("description_encrypted", std::move(description));
    if (kind == ItemKind::Debt) {
        body.insert("payments_remaining_encrypted", std::move(payments));
    } else {
        body.insert("liquidity", liquidity_to_json_value(copy.liquidity));
        body.insert("quantity_encrypted", std::move(quantity));
    }
    return json::Value(std::move(body));
}

// Returns one valued item per input, in the same order, so positions can be matched between the
// two lists.
std::vector<ValuedItem> value_items(const std::vector<Item>& items, Currency display,
                                    const exchange_rates::DatedRates* rates) {
    std::vector<ValuedItem> valued;
    valued.reserve(items.size());
    for (const Item& item : items) {
        // An amount that cannot be read counts as zero instead of dropping the item; items from
        // decode_item have already passed the amount check.
        const i128 cents = format::cents(item.amount).value_or(0);
        valued.push_back({item, exchange_rates::convert_cents(cents, item.currency, display, rates)});
    }
    return valued;
}

// Shared by single-item answers and by the collection pages. It covers assets and debts alike, so
// the fields that belong to one kind are optional.
const json::Record<WireItem>& wire_item_record() {
    using I = WireItem;
    static const json::Record<I> record(
        "WireItem", {
                        json::required("id", &I::id),
                        json::required("revision", &I::revision),
                        json::required("type", &I::type),
                        json::required("currency", &I::currency),
                        json::optional_defaulted("liquidity", &I::liquidity),
                        json::required("name_encrypted", &I::name_encrypted),
                        json::required("amount_encrypted", &I::amount_encrypted),
                        json::optional("description_encrypted", &I::description_encrypted),
                        json::optional_defaulted("quantity_encrypted", &I::quantity_encrypted),
                        json::optional_defaulted("payments_remaining_encrypted", &I::payments_remaining_encrypted),
                    });
    return record;
}

// Each page carries its own records and an optional text for the next one; following it is left to
// the caller.
const json::Record<WireCollectionPage>& wire_collection_page_record() {
    using P = WireCollectionPage;
    static const json::Record<P> record("WireCollectionPage",
                                        {
                                            json::required("records", &P::records, json::list_of(wire_item_record())),
                                            json::optional("next", &P::next),
                                            json::optional("inventory_updated_at", &P::inventory_updated_at),
                                        });
    return record;
}

// Checks only the JSON shape. The fields are still encrypted afterwards, and the item rules apply
// only once decode_item runs.
json::JsonResult<WireItem> WireItem::read_body(std::string_view body) {
    return json::read_body(body, wire_item_record());
}

json::JsonResult<WireCollectionPage> WireCollectionPage::read_body(std::string_view body) {
    return json::read_body(body, wire_collection_page_record());
}

}  // namespace norvex::inventory
