#include "inventory.h"

namespace norvex::inventory {

json::Value liquidity_to_json_value(Liquidity liquidity) {
    return json::default_codec<Liquidity>().to_value(liquidity);
}

std::vector<ValuedItem> value_items(const std::vector<Item>& items, Currency display,
                                    const exchange_rates::DatedRates* rates) {
    std::vector<ValuedItem> valued;
    valued.reserve(items.size());
    for (const Item& item : items) {
        const i128 cents = format::cents(item.amount).value_or(0);
        valued.push_back({item, exchange_rates::convert_cents(cents, item.currency, display, rates)});
    }
    return valued;
}

}  // namespace norvex::inventory
