#pragma once
// The records a portfolio answer is made of, each decoded on its own: the
// groups, an instrument, and a holding with its trades and dividends. The
// whole portfolio's decode (decode_positions.cpp) puts them together.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "money/format.h"
#include "portfolio/portfolio.h"
#include "portfolio/wire.h"
#include "security/crypto.h"

namespace norvex::portfolio::decode_records {

using Message = std::string;

// The groups in display order.
Result<std::vector<PortfolioGroup>, Message> decode_groups(crypto::FieldOpener& opener,
                                                           const std::vector<WirePortfolioGroup>& wire);

// `holdings_count`: how many of the answer's holdings it has, or zero for
// the count the server sent.
Result<Instrument, Message> decode_instrument(const crypto::PersonalKey& key, std::uint64_t account_id,
                                              crypto::FieldOpener& opener, const WireInstrument& wire,
                                              std::uint64_t holdings_count);

// What a holding's decoding takes of its instrument.
struct HoldingInstrument {
    Currency listing_currency = Currency::EUR;
    // The price the ledger is kept at: the instrument's current price, when
    // it has a quote date.
    std::optional<std::string> ledger_price;
};

HoldingInstrument holding_instrument(const Instrument& instrument);

// `instrument` is null when the holding's instrument is not in the answer.
Result<PortfolioHolding, Message> decode_holding(crypto::FieldOpener& opener, const WirePortfolioHolding& wire,
                                                 const HoldingInstrument* instrument);

}  // namespace norvex::portfolio::decode_records
