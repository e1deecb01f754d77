#pragma once
// Inventory assets and debts and their value in the display currency.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange_rates.h"
#include "format.h"
#include "int128.h"
#include "json/codec.h"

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
};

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

}  // namespace norvex::inventory

namespace norvex::json {

template <>
struct DefaultCodec<inventory::Liquidity> {
    static EnumCodec<inventory::Liquidity> get() {
        return enumeration<inventory::Liquidity>(inventory::LIQUIDITY_NAMES);
    }
};

}  // namespace norvex::json
