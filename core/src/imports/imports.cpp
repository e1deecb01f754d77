/*
 * Three independent helpers that turn proposal text, context brokers and instruments into the
 * forms used elsewhere, keeping no state between calls.
 */
#include "imports/imports.h"

#include "json/body.h"
#include "json/reader.h"

namespace norvex::imports {

json::JsonResult<json::Value> parse_proposal_text(std::string_view text) {
    // Measured before the mark is removed, so its three bytes count towards the limit.
    auto sized = json::check_body_size(text, PROPOSAL_FILE_LIMIT);
    if (!sized) return fail(std::move(sized).error());
    // Editors on some systems start a UTF-8 file with a byte order mark.
    constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
    if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
    return json::parse(text);
}

Result<std::vector<portfolio::WireBroker>, std::string> read_context_brokers(std::vector<json::Value> brokers) {
    std::vector<portfolio::WireBroker> read;
    read.reserve(brokers.size());
    for (json::Value& value : brokers) {
        auto broker = portfolio::WireBroker::from_json_value(std::move(value));
        // The first failure ends the read and drops the brokers already converted; the reader's
        // own error is replaced.
        if (!broker) return fail(std::string("Invalid broker in context."));
        read.push_back(std::move(*broker));
    }
    return read;
}

std::unordered_map<std::string, format::Currency> listing_currency_by_instrument(
    const std::vector<portfolio::WireInstrument>& instruments) {
    std::unordered_map<std::string, format::Currency> currencies;
    currencies.reserve(instruments.size());
    // A plain insert would keep the first currency: for one id listed as EUR, then USD, this
    // stores USD.
    for (const auto& instrument : instruments) currencies.insert_or_assign(instrument.id, instrument.listing.currency);
    return currencies;
}

}  // namespace norvex::imports
