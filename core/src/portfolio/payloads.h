#pragma once
// The request bodies of every change to groups, brokers, trades, dividends
// and holdings: each encoder checks the form in a fixed order, encrypts the
// personal texts under their field paths and gives the body, or the one
// message the dialog shows. Pure functions apart from the cipher's nonces.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"
#include "money/format.h"
#include "portfolio/portfolio.h"
#include "security/crypto.h"

namespace norvex::portfolio {

using Payload = Result<json::Value, std::string>;

// Amount texts are filled on the right with spaces to this many characters
// before encryption, the dividend details to the second.
inline constexpr std::size_t AMOUNT_PAD_WIDTH = 40;
inline constexpr std::size_t DIVIDEND_DETAILS_PAD_WIDTH = 160;

// The text filled with spaces to `width` characters; a longer text is kept whole.
std::string pad_to_width(std::string_view text, std::size_t width);

// ---- groups and brokers ----------------------------------------------------

// `revision` is given for a change of name, none for a new group.
Payload encode_group_payload(const crypto::PersonalKey& key, std::uint64_t account_id, std::string_view group_id,
                             std::optional<std::uint64_t> revision, std::string_view name);

// `stored_tax_residence` is the account's encrypted residence, sent back
// unchanged; `residence` the country in force today, when known.
Payload encode_broker_payload(const crypto::PersonalKey& key, std::uint64_t account_id,
                              std::string_view stored_tax_residence, const std::optional<std::string>& residence,
                              const Broker& broker, const BrokerTreatment& treatment);

// ---- trades and dividends --------------------------------------------------

// `today` is the current date, "YYYY-MM-DD".
Payload encode_trade_payload(const crypto::PersonalKey& key, std::uint64_t account_id, const Trade& trade,
                             std::uint64_t ledger_revision, Currency listing_currency, std::string_view today);

// The dividend's `amount` is the credited text as typed; its `rate` the
// statement exchange rate, read only when paid in another currency.
Payload encode_dividend_payload(const crypto::PersonalKey& key, std::uint64_t account_id, std::string_view holding_id,
                                Currency listing_currency, std::string_view source, const Dividend& dividend,
                                std::string_view today);

// ---- holdings --------------------------------------------------------------

struct HoldingEntry {
    std::string broker_id;
    std::string new_instrument_id;  // a fresh UUID made by the caller
    std::optional<std::string> existing_instrument_id;
    std::string ticker;
    std::string exchange;
    std::string name;
    std::string asset_type;
    std::string isin;
    std::string preferred_price;
    Currency listing_currency = Currency::EUR;
    std::optional<std::string> group_id;
    std::optional<std::string> issuer_country;
    std::optional<std::string> income_country;
};

struct HoldingEdit {
    std::string broker_id;
    std::optional<std::string> group_id;
    std::string instrument_id;
    std::string current_name;
    std::optional<std::string> current_name_encrypted;
    std::string ticker;
    std::string exchange;
    std::string name;
    std::string asset_type;
    std::string isin;
    std::string preferred_price;
    Currency listing_currency = Currency::EUR;
    std::optional<std::string> issuer_country;
    std::optional<std::string> income_country;
    std::uint64_t holding_revision = 0;
    std::uint64_t instrument_revision = 0;
};

Payload encode_create_holding_payload(const crypto::PersonalKey& key, std::uint64_t account_id,
                                      const Portfolio& portfolio, const HoldingEntry& entry);
Payload encode_update_holding_payload(const crypto::PersonalKey& key, std::uint64_t account_id,
                                      const HoldingEdit& edit);
json::Value encode_delete_holding_payload(std::uint64_t account_id, const PortfolioHolding& holding,
                                          const Instrument& instrument);

}  // namespace norvex::portfolio
