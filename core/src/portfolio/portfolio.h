#pragma once
// An account's portfolio after its encrypted fields were opened: groups,
// instruments, holdings with their trades and dividends, and brokers. Plain
// values, rebuilt whole on every load. Also the rules for the sequence
// numbers of same-day trades and for a broker's sale-fee percentage.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/boxed_optional.h"
#include "base/compact_string.h"
#include "base/int128.h"
#include "base/rare_members.h"
#include "base/result.h"
#include "money/format.h"
#include "portfolio/price_feeds.h"
#include "portfolio/wire.h"
#include "tax/calculator.h"
#include "tax/tax.h"

namespace norvex::portfolio {

using format::Currency;
using int128::i128;

struct PortfolioGroup {
    std::string id;
    std::string name;
    std::uint64_t revision = 0;
    std::optional<std::int64_t> sort_order;  // none sorts after every number

    bool operator==(const PortfolioGroup&) const = default;
};

// Where an instrument trades, kept as compactly as its listing's texts
// allow; converts to and from the wire's Listing.
struct InstrumentListing {
    CompactString ticker;
    CompactString exchange;
    Currency currency = Currency::EUR;

    InstrumentListing() = default;
    InstrumentListing(CompactString ticker, CompactString exchange, Currency currency)
        : ticker(std::move(ticker)), exchange(std::move(exchange)), currency(currency) {}
    InstrumentListing(const Listing& listing)  // implicit: assigned from the wire's
        : ticker(listing.ticker), exchange(listing.exchange), currency(listing.currency) {}
    operator Listing() const { return Listing{ticker.str(), exchange.str(), currency}; }

    bool operator==(const InstrumentListing&) const = default;
};

// The members of an instrument that most listings leave out (an account may
// list hundreds of thousands of instruments it holds none of): its codes,
// its stored name and price feed, and its current price.
struct InstrumentExtras {
    std::optional<std::string> isin;
    std::optional<std::string> issuer_country;
    std::optional<std::string> income_country;
    std::optional<std::string> name_encrypted;  // kept so an update can send it back
    std::optional<price_feeds::InstrumentPriceFeed> price_feed;
    std::optional<std::uint64_t> current_price_history_id;
    std::optional<std::string> current_price;  // always a valid scaled decimal when present
    std::optional<std::string> current_price_quoted_on;
    std::optional<std::string> current_price_quoted_at;
    std::optional<std::string> current_price_type;
    std::optional<std::string> current_price_provider;
    std::optional<std::string> current_price_source;
    std::optional<std::string> current_price_updated_at;
    std::optional<std::string> current_price_fetched_at;
    std::optional<std::string> current_price_source_url;

    bool operator==(const InstrumentExtras&) const = default;
};

// An instrument as decoded. What every listing has is kept inline in short
// texts; the rest is read through `extras` and changed through
// `extras.edit()`, so a listing without them costs about its own text.
struct Instrument {
    CompactString id;
    InstrumentListing listing;
    CompactString asset_type;
    CompactString preferred_price;
    CompactString name;  // empty when the server holds none
    std::uint64_t details_revision = 0;
    std::uint64_t price_feed_revision = 0;
    std::uint64_t holdings_count = 0;
    RareMembers<InstrumentExtras> extras;

    bool operator==(const Instrument&) const = default;
};

// One buy or sell. Amounts are scaled decimal texts as decrypted; the ledger
// reads them. A buy's amounts are in the listing currency, a sell's price and
// commission in its execution currency.
struct Trade {
    std::string id;
    TradeType type = TradeType::Buy;
    std::uint64_t revision = 0;
    std::string traded_on;
    std::int64_t sequence = 0;  // 0 when the server sent none
    std::string settled_on;  // empty when none
    std::string units;
    std::string unit_price;
    std::string commission;
    std::string reference;  // empty when none
    BoxedOptional<tax::TaxSnapshot> tax_snapshot;
    // Sell only. None when the stored trade records no withheld tax, which
    // the ledger counts as 0 but a page tells apart from a recorded "0".
    std::optional<std::string> withheld = "0";
    std::optional<Currency> execution_currency;  // none: the listing currency
    std::string execution_rate = "1";  // listing currency per execution currency
    std::optional<Currency> extra_fee_currency;
    std::string extra_fee = "0";
    std::string extra_fee_rate = "1";  // listing currency per extra-fee currency

    std::string_view withheld_or_zero() const { return withheld ? std::string_view(*withheld) : "0"; }

    bool operator==(const Trade&) const = default;
};

// One trade of a TradeList, sharing the list's storage: what a ledger record
// keeps of the trade it was made from. Compares by the trade's contents.
class SharedTrade {
public:
    SharedTrade() : trade_(std::shared_ptr<const Trade>(), &empty()) {}  // an empty trade, owned by no one
    const Trade& operator*() const { return *trade_; }
    const Trade* operator->() const { return trade_.get(); }
    bool operator==(const SharedTrade& other) const { return trade_ == other.trade_ || **this == *other; }

private:
    friend class TradeList;
    explicit SharedTrade(std::shared_ptr<const Trade> trade) : trade_(std::move(trade)) {}
    static const Trade& empty() {
        static const Trade trade;
        return trade;
    }

    std::shared_ptr<const Trade> trade_;  // never null
};

struct HoldingLedger;  // portfolio/ledger.h
struct KeptLedger;
class SharedLedger;

// A holding's trades in shared storage. Copying a holding, as every valued
// position does, and pointing at one of its trades, as every ledger record
// does, share the one list instead of copying 50 trades each time. A list
// that is shared is never changed: edit() first gives this list its own copy.
//
// A list may also carry the ledger replayed from exactly its trades (see
// keep_ledger() in portfolio/ledger.h), so that a load replays each holding
// once for its check and its valuation. Every change made through the list
// drops it; copies share it with the trades it was made from.
class TradeList {
public:
    TradeList() = default;
    TradeList(std::vector<Trade> trades);  // implicit: a holding's trades are assigned from a vector
    TradeList(std::initializer_list<Trade> trades) : TradeList(std::vector<Trade>(trades)) {}

    const std::vector<Trade>& vector() const {
        static const std::vector<Trade> none;
        return trades_ != nullptr ? *trades_ : none;
    }
    auto begin() const { return vector().begin(); }
    auto end() const { return vector().end(); }
    std::size_t size() const { return vector().size(); }
    bool empty() const { return vector().empty(); }
    const Trade& operator[](std::size_t index) const { return vector()[index]; }

    // The trade at `index`, keeping this list's storage alive.
    SharedTrade share(std::size_t index) const {
        // Aliasing: the record owns the whole list and points at its trade.
        return SharedTrade(std::shared_ptr<const Trade>(trades_, &(*trades_)[index]));
    }
    // The trade at `index` for changing; copies the list first when it is
    // shared. The reference is valid until the list is next copied or its
    // ledger kept (the kept ledger shares the trades).
    Trade& edit(std::size_t index);
    // Appends a trade; copies the list first when it is shared.
    void push_back(Trade trade);

    // How many lists, copies and ledger records share this list's storage,
    // which keeps its trades alive; 0 for an empty list.
    long holders() const { return trades_.use_count(); }

    // Compares the trades only: a kept ledger is a by-product of them.
    bool operator==(const TradeList& other) const { return trades_ == other.trades_ || vector() == other.vector(); }

private:
    // Only the ledger's own functions make and read the kept ledger.
    friend Result<void, std::string> keep_ledger(TradeList& trades, const std::optional<std::string>& price);
    friend Result<HoldingLedger, std::string> holding_ledger(const TradeList& trades,
                                                             const std::optional<std::string>& price);
    friend Result<SharedLedger, std::string> shared_holding_ledger(const TradeList& trades,
                                                                   const std::optional<std::string>& price);
    friend bool trades_dated_by(const TradeList& trades, std::string_view date);

    // Every change goes through here: the kept ledger no longer fits.
    void own_storage();

    std::shared_ptr<std::vector<Trade>> trades_;  // null when empty
    std::shared_ptr<const KeptLedger> kept_;  // null when none is kept
};

struct Dividend {
    std::string id;
    std::uint64_t revision = 0;
    std::string received_on;
    Currency currency = Currency::EUR;  // the currency credited
    std::string amount;  // credited amount text
    std::string gross;
    std::string withheld;
    std::string fees;
    std::string rate;  // statement exchange rate as entered
    BoxedOptional<tax::TaxSnapshot> tax_snapshot;
    i128 amount_cents = 0;
    i128 listing_amount_cents = 0;
    // The part that counts as income; none when a saved calculation has none.
    std::optional<i128> income_cents;
    std::optional<i128> listing_income_cents;

    bool operator==(const Dividend&) const = default;
};

struct PortfolioHolding {
    std::string id;
    std::string broker_id;
    std::string instrument_id;
    std::optional<std::string> group_id;
    TradeList trades;  // the server's order
    std::vector<Dividend> dividends;  // newest first
    std::uint64_t ledger_revision = 0;
    std::uint64_t details_revision = 0;

    bool operator==(const PortfolioHolding&) const = default;
};

struct Portfolio {
    std::vector<PortfolioGroup> groups;
    std::vector<Instrument> instruments;
    std::vector<PortfolioHolding> holdings;

    bool operator==(const Portfolio&) const = default;
};

// The withholding record the broker dialog edits.
struct BrokerTreatment {
    std::string withholding;
    std::string effective_from;  // empty when none
    std::string note;

    bool operator==(const BrokerTreatment&) const = default;
};

struct Broker {
    std::string id;
    std::string display_name;
    std::string account_name;
    std::string account_label;
    std::string legal_entity;
    std::string entity_country;
    std::string sale_fee_rate;  // percentage text; empty when none
    std::string withholding = "unknown";
    std::vector<tax::BrokerSalePeriod> sale_periods;
    std::optional<BrokerTreatment> treatment;
    std::uint64_t revision = 0;  // 0 until saved
    Currency base_currency = Currency::EUR;

    bool operator==(const Broker&) const = default;

    // A new, unsaved broker with a fresh random id. Fails only when the
    // system's random source does, with the message of that failure.
    static Result<Broker, std::string> new_empty(Currency base_currency);
};

// The sequence number proposed for a trade entered on `date`: its own when
// the trade keeps its date, else one past the largest of that date.
std::int64_t sequence_for_trade(const TradeList& trades, std::string_view trade_id, std::string_view date);

// Accepts a sequence below 2^32 that no other trade of the date holds; 0 only
// for a stored trade that already has it on that date.
Result<void, std::string> validate_trade_sequence(const TradeList& trades, std::string_view trade_id,
                                                  std::string_view date, std::uint64_t sequence);

// A trimmed percentage text from 0 to 100 with at most two whole digits
// (or "100" itself), up to eight decimals.
bool valid_sale_fee_rate(std::string_view text);

}  // namespace norvex::portfolio
