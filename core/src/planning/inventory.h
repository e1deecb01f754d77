#pragma once
// Inventory assets and debts and their value in the display currency.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/int128.h"
#include "base/result.h"
#include "json/codec.h"
#include "json/fields.h"
#include "money/exchange_rates.h"
#include "money/format.h"
#include "security/crypto.h"

namespace norvex::inventory {

using format::Currency;
using int128::i128;

// How quickly an asset can be turned into cash.
enum class Liquidity : std::uint8_t {
    Liquid = 0,
    Illiquid = 1,
    Locked = 2,
};

inline constexpr std::array<std::string_view, 3> LIQUIDITY_NAMES = {"liquid", "illiquid", "locked"};

// The JSON string of the value (Liquidity::to_json_value).
json::Value liquidity_to_json_value(Liquidity liquidity);

// Whether an item is something owned or owed. It chooses the server
// collection and the field paths; it is not part of the record.
enum class ItemKind : std::uint8_t {
    Asset = 0,
    Debt = 1,
};

// "assets" or "debts": the collection and the first part of the field paths.
std::string_view collection_name(ItemKind kind);

// The five asset groups, in the order the pages show them.
inline constexpr std::array<std::string_view, 5> ASSET_GROUPS = {"cash", "investments", "real estate", "vehicles",
                                                                 "other"};
inline constexpr std::array<std::string_view, 5> DEBT_TYPES = {"installment loan", "mortgage", "credit card",
                                                               "revolving credit", "other"};

// One decrypted asset or debt; whether it is an asset or a debt is not part
// of the record.
struct Item {
    std::string id;
    std::string type;
    std::string name;
    std::string amount;  // as the user typed it, at most two decimals
    std::string description;
    std::string quantity;
    std::string payments_remaining;
    std::uint64_t revision = 0;  // 0 for an item never saved
    Liquidity liquidity = Liquidity::Liquid;
    Currency currency = Currency::EUR;

    bool operator==(const Item&) const = default;

    // A new item with a fresh random id, the kind's first type, empty texts
    // and liquid; fails only when the system's random source does.
    static Result<Item, std::string> empty(ItemKind kind, Currency currency);
};

// The group of an asset type ("bank account" is "cash"); none for a text
// that is no asset type.
std::optional<std::string_view> asset_group(std::string_view type);

// Empty, or 1-18 digits optionally followed by "." and at most 12 digits.
bool valid_quantity(std::string_view text);

// Name, amount, description and the kind's own fields within their forms.
bool valid_item(const Item& item, ItemKind kind);

struct WireItem;

// The decrypted item, or "This inventory item could not be verified.".
Result<Item, std::string> decode_item(const crypto::PersonalKey& key, std::uint64_t account_id, ItemKind kind,
                                      const WireItem& wire);

// The body of a save to the kind's collection, or the dialog's message.
Result<json::Value, std::string> encode_item_payload(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                     ItemKind kind, const Item& item);

// An item with its value in the display currency; absent when it cannot be
// converted with the rates at hand.
struct ValuedItem {
    Item item;
    std::optional<i128> value;

    bool operator==(const ValuedItem&) const = default;
};

// Values each item, in order, with the rates of one publication. An amount
// text that does not read counts as 0.
std::vector<ValuedItem> value_items(const std::vector<Item>& items, Currency display,
                                    const exchange_rates::DatedRates* rates);

// An asset or debt as the server keeps it: personal values still encrypted
// field texts. Also the answer of saving an item.
struct WireItem {
    std::string id;
    std::uint64_t revision = 0;
    std::string type;
    Currency currency = Currency::EUR;
    std::optional<Liquidity> liquidity;
    std::string name_encrypted;
    std::string amount_encrypted;
    std::optional<std::string> description_encrypted;
    std::optional<std::string> quantity_encrypted;
    std::optional<std::string> payments_remaining_encrypted;

    bool operator==(const WireItem&) const = default;

    static json::JsonResult<WireItem> read_body(std::string_view body);
};

// One page of GET /api/v1/assets or /api/v1/debts.
struct WireCollectionPage {
    std::vector<WireItem> records;
    std::optional<std::string> next;  // the cursor of the next page; none on the last
    std::optional<std::string> inventory_updated_at;

    bool operator==(const WireCollectionPage&) const = default;

    static json::JsonResult<WireCollectionPage> read_body(std::string_view body);
};

const json::Record<WireItem>& wire_item_record();
const json::Record<WireCollectionPage>& wire_collection_page_record();

}  // namespace norvex::inventory

namespace norvex::json {

template <>
struct DefaultCodec<inventory::Liquidity> {
    static EnumCodec<inventory::Liquidity> get() {
        return enumeration<inventory::Liquidity>(inventory::LIQUIDITY_NAMES);
    }
};

}  // namespace norvex::json
