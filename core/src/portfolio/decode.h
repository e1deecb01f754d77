#pragma once
// The server's portfolio and broker records turned into the records of
// portfolio.h: every personal field decrypted under its own field path, the
// JSON kept inside some of them read, what must agree checked, the few
// derived values computed and the lists put in display order.
//
// Each decoder returns its whole result or one message for the user, at the
// first problem; nothing partial. Pure functions apart from the read-only
// country-code set; any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/error.h"
#include "money/format.h"
#include "portfolio/portfolio.h"
#include "portfolio/wire.h"
#include "security/crypto.h"

namespace norvex::portfolio {

// The decrypted trade; its amounts are read later by the ledger.
Result<Trade, std::string> decode_trade(const crypto::PersonalKey& key, std::uint64_t account_id,
                                        const WireTrade& wire);
// The same with the account's opener, for many records in a row.
Result<Trade, std::string> decode_trade(crypto::FieldOpener& opener, const WireTrade& wire);

// `listing_currency` is that of the holding's instrument: the statement
// rate converts the credited amount into it.
Result<Dividend, std::string> decode_dividend(const crypto::PersonalKey& key, std::uint64_t account_id,
                                              std::string_view holding_id, const WireDividend& wire,
                                              Currency listing_currency);
Result<Dividend, std::string> decode_dividend(crypto::FieldOpener& opener, std::string_view holding_id,
                                              const WireDividend& wire, Currency listing_currency);

// Groups and instruments in display order, holdings in the server's order.
// Every holding's trades must replay through the ledger.
Result<Portfolio, std::string> decode_portfolio_positions(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                          const WirePortfolio& wire);
// The same, letting each holding's wire record go once it is decoded: the
// load holds little more than the larger of the two forms at any time.
Result<Portfolio, std::string> decode_portfolio_positions(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                          WirePortfolio&& wire);

// Runs a task on another thread some time later (a worker of the runtime),
// or never: what it has not started by the time it is needed is done by the
// caller.
using SpareWorker = std::function<void(std::function<void()> task)>;

// The portfolio answer's body read and decoded in one pass: each instrument
// and each holding is decoded as soon as it is read and its wire record
// dropped, and the text read is wiped and handed back as it goes, so a large
// or wide account's load holds little more than the portfolio. Fails with the reading's error when the
// body is no portfolio answer, else gives what decode_portfolio_positions
// gives for the answer read whole. `text`: what is known of the body's
// bytes (an answer of the client is UTF-8 already). With `spare`, the
// holdings are decoded in small batches, on that worker too, while the
// reading goes on; a few batches of their wire records wait at most.
json::JsonResult<Result<Portfolio, std::string>> read_portfolio_positions(
    const crypto::PersonalKey& key, std::uint64_t account_id, SecretString& body,
    json::BodyText text = json::BodyText::Unchecked, SpareWorker spare = {});

// The brokers sorted by name, their withholding answers read for the
// account's residence: `residence` when given and not empty, else the stored
// one (which must decrypt in any case). The first broker that does not open
// fails them all.
Result<std::vector<Broker>, std::string> decode_brokers(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                        std::string_view tax_residence_encrypted,
                                                        const std::optional<std::string>& residence,
                                                        std::string_view as_of, const std::vector<WireBroker>& wire);

// A broker record whose fields do not open under this key and account.
struct UnverifiedBroker {
    std::string id;
    std::string message;  // "Could not verify broker details." or "... treatment."

    bool operator==(const UnverifiedBroker&) const = default;
};

struct DecodedBrokers {
    std::vector<Broker> brokers;  // sorted as decode_brokers sorts them
    std::vector<UnverifiedBroker> unverified;  // in the server's order
};

// decode_brokers for the account's pages: a broker that does not open is
// set aside on its own, so the others and everything that refers to them
// still show. Only a residence that does not open fails the whole answer.
Result<DecodedBrokers, std::string> decode_each_broker(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                       std::string_view tax_residence_encrypted,
                                                       const std::optional<std::string>& residence,
                                                       std::string_view as_of, const std::vector<WireBroker>& wire);

// One of the officially assigned ISO 3166-1 alpha-2 codes, exactly
// (upper case).
bool is_known_country_code(std::string_view code);

}  // namespace norvex::portfolio
