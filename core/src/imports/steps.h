#pragma once
// The inner steps of the import preparation, shared by its source files:
// lookups into the decrypted context, listing keys, the checks of one
// position's rows with their duplicates and same-day order, and the ledger
// replay with the tax of imported sales.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "imports/context.h"
#include "imports/preparation.h"
#include "imports/records.h"
#include "money/format.h"

namespace norvex::imports::steps {

bool is_security_type(std::string_view asset_type);
// The asset types a new instrument may have.
bool is_accepted_asset_type(std::string_view asset_type);
// Exactly one of the six upper-case codes.
std::optional<format::Currency> currency_from_code(std::string_view code);

// A ticker or exchange as listings compare: trimmed and upper-cased.
std::string listing_part(std::string_view text);
// "{ticker}/{exchange}/{currency}", the currency text as proposed.
std::string listing_key(const ImportInstrument& instrument);
std::string listing_key(const portfolio::Listing& listing);

// The context's records by id (the first of a repeated id), its
// instruments by listing and its holdings by broker and instrument.
class ContextIndex {
public:
    explicit ContextIndex(const DecryptedContext& context);

    const portfolio::Broker* broker(std::string_view id) const { return find(brokers_, id); }
    const portfolio::PortfolioGroup* group(std::string_view id) const { return find(groups_, id); }
    const portfolio::Instrument* instrument(std::string_view id) const { return find(instruments_, id); }
    const portfolio::PortfolioHolding* holding(std::string_view id) const { return find(holdings_, id); }
    const portfolio::Instrument* instrument_by_listing(const std::string& key) const;
    const portfolio::PortfolioHolding* holding_of(std::string_view broker_id, std::string_view instrument_id) const;

private:
    template <class Map>
    static auto find(const Map& map, std::string_view key) -> typename Map::mapped_type {
        auto found = map.find(key);
        return found == map.end() ? nullptr : found->second;
    }

    std::unordered_map<std::string_view, const portfolio::Broker*> brokers_;
    std::unordered_map<std::string_view, const portfolio::PortfolioGroup*> groups_;
    std::unordered_map<std::string_view, const portfolio::Instrument*> instruments_;
    std::unordered_map<std::string_view, const portfolio::PortfolioHolding*> holdings_;
    std::unordered_map<std::string, const portfolio::Instrument*> listings_;
    std::unordered_map<std::string, const portfolio::PortfolioHolding*> pairs_;
};

// The typed proposal written out and checked as a file from outside would
// be, so that nothing the validator refuses reaches the review.
Result<void, std::string> check_proposal_again(const ImportProposal& proposal);

// Checks the position's rows (indexes into the proposal's transactions),
// builds their trades, finds duplicates and orders same-day trades. Fails
// only for what ends the whole preparation.
Result<void, std::string> prepare_rows(PreparedPosition& position, const ImportProposal& proposal,
                                       const std::vector<std::size_t>& rows, ImportChoices& choices,
                                       std::string_view date_limit);

// Replays the holding with the imported trades and computes their sale tax;
// any failure becomes the position's one history issue.
void replay_ledger(PreparedPosition& position, const DecryptedContext& context);

}  // namespace norvex::imports::steps
