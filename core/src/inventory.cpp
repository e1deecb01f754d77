/*
 * Values inventory items in a display currency and describes how their encrypted server records
 * are read from JSON. The page description is built on the item description, and the read_body
 * functions hand the matching one to the JSON reader. Valuing works on items that are already
 * decrypted and shares no state with the reading.
 */
#include "inventory.h"

#include "json/body.h"
#include "json/currency.h"

namespace norvex::inventory {

json::Value liquidity_to_json_value(Liquidity liquidity) {
    return json::default_codec<Liquidity>().to_value(liquidity);
}

std::vector<ValuedItem> value_items(const std::vector<Item>& items, Currency display,
                                    const exchange_rates::DatedRates* rates) {
    std::vector<ValuedItem> valued;
    valued.reserve(items.size());
    for (const Item& item : items) {
        // An unreadable amount becomes 0 and is still converted, so the item keeps its place in
        // the result.
        const i128 cents = format::cents(item.amount).value_or(0);
        valued.push_back({item, exchange_rates::convert_cents(cents, item.currency, display, rates)});
    }
    return valued;
}

const json::Record<WireItem>& wire_item_record() {
    using I = WireItem;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const json::Record<I> record("WireItem", {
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

const json::Record<WireCollectionPage>& wire_collection_page_record() {
    using P = WireCollectionPage;
    // Each entry of records is read with the item description, so a field added there applies to
    // pages too.
    static const json::Record<P> record("WireCollectionPage", {
        json::required("records", &P::records, json::list_of(wire_item_record())),
        json::optional("next", &P::next),
        json::optional("inventory_updated_at", &P::inventory_updated_at),
    });
    return record;
}

json::JsonResult<WireItem> WireItem::read_body(std::string_view body) {
    return json::read_body(body, wire_item_record());
}

json::JsonResult<WireCollectionPage> WireCollectionPage::read_body(std::string_view body) {
    return json::read_body(body, wire_collection_page_record());
}

}  // namespace norvex::inventory
