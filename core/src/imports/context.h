#pragma once
// The assistant context of the account: its pages checked and joined into
// one snapshot, and that snapshot decrypted with the personal key.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "imports/pending.h"
#include "money/exchange_rates.h"
#include "portfolio/portfolio.h"
#include "security/crypto.h"
#include "tax/tax.h"

namespace norvex::imports {

using pending_imports::AgentContextPage;
using pending_imports::ContextScope;

inline constexpr std::string_view NO_CONTEXT_PAGES = "Load every page of the portfolio context.";
inline constexpr std::string_view UNSUPPORTED_CONTEXT = "Unsupported context format.";
inline constexpr std::string_view CONTEXT_CHANGED = "The portfolio context changed. Load every page again.";
inline constexpr std::string_view EXTRA_CONTEXT_PAGES = "The context contains extra pages.";
inline constexpr std::string_view CONTEXT_PAGES_MISFIT = "The context has missing or overlapping pages.";
inline constexpr std::string_view INVALID_CONTEXT_COLLECTION = "Invalid context collection.";
inline constexpr std::string_view REPEATED_CONTEXT_RECORD = "The context contains a repeated record.";
inline constexpr std::string_view INCOMPLETE_CONTEXT = "Load every page before using the portfolio context.";

inline constexpr std::string_view FOREIGN_CONTEXT = "This context belongs to a different account or format.";
inline constexpr std::string_view UNDECRYPTABLE_PARTIAL_CONTEXT =
    "Load every page before decrypting the portfolio context.";
inline constexpr std::string_view WRONG_PERSONAL_KEY =
    "This key does not unlock this account. Check your saved copy and try again.";
inline constexpr std::string_view INVALID_CONTEXT_GROUP = "Invalid group in context.";
inline constexpr std::string_view UNVERIFIED_CONTEXT_GROUP = "Could not verify portfolio group.";
inline constexpr std::string_view INVALID_CONTEXT_INSTRUMENT = "Invalid instrument in context.";
inline constexpr std::string_view UNVERIFIED_INSTRUMENT_NAME = "Could not verify instrument name.";
inline constexpr std::string_view INVALID_CONTEXT_HOLDING = "Invalid holding in context.";
inline constexpr std::string_view INVALID_CONTEXT_TRADE = "Invalid transaction in context.";
inline constexpr std::string_view INVALID_CONTEXT_DIVIDEND = "Invalid dividend in context.";
inline constexpr std::string_view MISSING_CONTEXT_POSITION = "A position is missing from the context.";
inline constexpr std::string_view MISSING_CONTEXT_INSTRUMENT = "An instrument is missing from the context.";

// The pages, in the order fetched, as one page: every page of the same
// snapshot, none missing, overlapping or repeating a record. The pages are
// consumed whatever the outcome.
Result<AgentContextPage, std::string> merge_context_pages(std::vector<AgentContextPage> pages);

// The merged context opened with the personal key.
struct DecryptedContext {
    std::string area = "portfolio";
    std::string detail;
    std::string snapshot_revision;
    std::string financial_revision;
    std::vector<portfolio::Broker> brokers;
    std::vector<portfolio::PortfolioGroup> groups;  // by sort order, name, id
    std::vector<portfolio::Instrument> instruments;  // by ticker, then exchange
    std::vector<portfolio::PortfolioHolding> holdings;  // the page's order
    std::string tax_residence;  // empty when none is known
    tax::TaxSettings tax_settings;
    ContextScope scope;
    std::optional<exchange_rates::ExchangeRates> exchange_rates;
    std::uint64_t account_id = 0;
    std::uint32_t schema_version = 2;
    bool history_complete = false;
    bool complete = true;

    bool operator==(const DecryptedContext&) const = default;
};

// Proves first that the key opens the account's check, then decrypts
// everything; the residence is the one in force on `date` ("YYYY-MM-DD").
Result<DecryptedContext, std::string> decrypt_context(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                      std::string_view date, AgentContextPage page);

}  // namespace norvex::imports
