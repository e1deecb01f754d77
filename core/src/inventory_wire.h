#pragma once
// The server's record of an asset or a debt as it arrives: id, revision,
// type, currency and liquidity readable, the personal texts still encrypted
// field texts. inventory::decode_item opens it.

#include <cstdint>
#include <optional>
#include <string>

#include "inventory.h"

namespace norvex::inventory {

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
};

}  // namespace norvex::inventory
