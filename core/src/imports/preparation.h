#pragma once
// Preparing an assistant's import proposal for the two-step review: every
// position resolved to a broker, group, instrument and holding of the
// account (or to new ones), every row checked and turned into the trade the
// commit saves, rows that repeat recorded trades found, same-day order
// fixed, and each holding's ledger replayed with the tax of imported sales.
// Nothing is saved or sent; only the stable ids of new records are added
// to the choices, so reruns and the commit agree.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "imports/context.h"
#include "imports/records.h"
#include "portfolio/ledger.h"
#include "portfolio/portfolio.h"

namespace norvex::imports {

struct PreparedTransaction {
    ImportTransaction transaction;
    std::string ref;  // the key of the row's duplicate decision
    std::vector<std::string> issues;
    std::vector<std::string> matches;  // ids of trades this row looks like
    std::optional<portfolio::Trade> trade;  // none while the row has issues
    bool skipped = false;
    // 0 no matches or kept, 1 skipped, 2 matches awaiting a decision.
    std::uint8_t duplicate_state = 0;

    bool operator==(const PreparedTransaction&) const = default;

    bool importable() const { return !skipped && issues.empty() && trade.has_value(); }
};

struct PreparedPosition {
    // The holding's ledger after the recorded and the imported trades, when
    // the replay went through.
    std::optional<portfolio::HoldingLedger> ledger;
    ImportPosition position;
    std::optional<portfolio::Broker> broker;
    std::optional<portfolio::PortfolioHolding> holding;
    std::optional<portfolio::PortfolioGroup> group;
    std::optional<portfolio::Instrument> instrument;
    std::string ref;
    std::vector<std::string> issues;  // blocking
    std::vector<std::string> tax_notes;  // shown, never blocking
    std::vector<PreparedTransaction> transactions;
    bool creates_broker = false;
    bool creates_group = false;
    bool creates_instrument = false;
    bool creates_holding = false;
    bool source_country_proposed = false;
    bool excluded = false;

    bool operator==(const PreparedPosition&) const = default;

    bool importable() const;
};

struct PreparedImport {
    std::vector<PreparedPosition> positions;
    std::vector<ImportUnprocessed> unprocessed;
    std::uint64_t new_broker_count = 0;
    std::uint64_t new_group_count = 0;
    std::uint64_t new_instrument_count = 0;
    std::uint64_t new_holding_count = 0;
    std::uint64_t importable_transaction_count = 0;
    std::uint64_t blocked_position_count = 0;
    std::uint64_t excluded_position_count = 0;

    bool operator==(const PreparedImport&) const = default;
};

inline constexpr std::string_view FULL_CONTEXT_REQUIRED_MESSAGE =
    "A complete full portfolio context is required for import review.";
inline constexpr std::string_view INVALID_RECORD_ID_MESSAGE = "Invalid import record identifier.";
inline constexpr std::string_view COMBINE_POSITIONS_MESSAGE =
    "Combine rows for the same instrument and broker into one import position.";
inline constexpr std::string_view INCONSISTENT_HISTORY_MESSAGE =
    "The transaction history is inconsistent. Check available units, fees and tax settings.";

// The proposal checked again, resolved against a complete, unscoped, full
// context and prepared. Only `choices.ids` may grow. Trades dated later than
// tomorrow in UTC are refused.
Result<PreparedImport, std::string> prepare_import(const ImportProposal& proposal, const DecryptedContext& context,
                                                   ImportChoices& choices);

// The id stored under `key` in `ids`, or a new random one stored there. A
// stored value that is not a 36-character hyphenated hexadecimal id fails
// with INVALID_RECORD_ID_MESSAGE.
Result<std::string, std::string> stable_id(std::unordered_map<std::string, std::string>& ids, const std::string& key);

}  // namespace norvex::imports
