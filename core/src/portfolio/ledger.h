#pragma once
// The ledger of one holding: its trades replayed in a fixed order into open
// units, pooled cost, sales and open lots, all in cents of the listing
// currency.
//
// A sale is costed at the pooled average: it takes away the share of the
// pooled cost and buy commissions that its units are of the open units.
// Purchases are consumed first in, first out only to record which lots (dates
// and units) a sale used up, as its tax calculation needs; after the last
// sale the pool is spread again over the lots still open.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/int128.h"
#include "base/result.h"
#include "money/decimal.h"
#include "portfolio/portfolio.h"
#include "tax/tax.h"

namespace norvex::portfolio {

using int128::i128;

inline constexpr std::string_view ZERO_QUANTITY_MESSAGE = "Enter a quantity greater than zero.";
inline constexpr std::string_view ZERO_PRICE_MESSAGE = "Enter a price greater than zero.";
inline constexpr std::string_view INSUFFICIENT_UNITS_MESSAGE = "Insufficient units for sale.";
inline constexpr std::string_view ZERO_EXECUTION_RATE_MESSAGE = "Enter a positive execution exchange rate.";

// A position or a lot at a glance, cents of the listing currency.
struct PositionSummary {
    std::optional<i128> market_value_cents;  // 0 (present) when no units are open
    std::optional<i128> unrealized_cents;
    i128 cost_cents = 0;
    i128 fee_cents = 0;
    i128 basis_cents = 0;  // cost and fees rounded once together
    DecimalText units;  // "0" for a closed position
    std::optional<DecimalText> average_cost;  // when units are open

    bool operator==(const PositionSummary&) const = default;
};

// Open units and pooled cost at one point of the replay, with the price the
// ledger was given. A summary of them is worked out only when asked for: a
// holding has a record of this kind per buy and per open lot, and a page
// shows few of them.
struct LedgerPools {
    i128 units = 0;  // 10^8
    Wide320 cost;  // 10^16
    Wide320 fee;  // 10^16
    // 10^8, as read by the ledger, or NO_PRICE: a plain number rather than
    // an optional keeps each record 16 bytes smaller (prices are never
    // negative).
    i128 price = NO_PRICE;

    static constexpr i128 NO_PRICE = -1;

    bool operator==(const LedgerPools&) const = default;

    // The ledger checked that this cannot fail before it kept the pools.
    PositionSummary summary() const;
};

struct OpenLot {
    std::string acquired_on;
    LedgerPools pools;  // the lot alone

    bool operator==(const OpenLot&) const = default;

    DecimalText units() const { return DecimalText(pools.units); }
    // Market value, unrealized gain, basis, units and average cost of the lot
    // (and its cost and fee cents).
    PositionSummary summary() const { return pools.summary(); }
};

struct PurchaseRecord {
    SharedTrade trade;  // the buy, shared with the holding's trade list
    DecimalText units_before;
    LedgerPools after;  // the whole position just after the buy

    bool operator==(const PurchaseRecord&) const = default;

    PositionSummary summary() const { return after.summary(); }
};

struct SaleRecord {
    SharedTrade trade;  // the sell with its saved tax snapshot, shared with the holding's list
    i128 proceeds_cents = 0;
    i128 sold_basis_cents = 0;
    i128 fee_cents = 0;
    i128 realized_cents = 0;  // negative for a loss
    i128 withheld_cents = 0;
    i128 net_cents = 0;
    i128 remaining_basis_cents = 0;
    std::vector<tax::Acquisition> acquisitions;  // oldest lot first
    DecimalText average_cost;  // just before the sale
    DecimalText units_after;

    bool operator==(const SaleRecord&) const = default;

    // The saved tax calculation no longer matches this sale's gain or lots.
    bool tax_is_stale() const;
};

struct HoldingLedger {
    PositionSummary summary;
    i128 realized_cents = 0;
    i128 withheld_cents = 0;
    i128 fees_paid_cents = 0;
    std::vector<OpenLot> open_lots;  // oldest first
    std::vector<PurchaseRecord> purchases;
    std::vector<SaleRecord> sales;

    bool operator==(const HoldingLedger&) const = default;
};

// A ledger kept with the trades it was replayed from, and the price it was
// replayed at; also what the valuation asks of the trades' dates.
struct KeptLedger {
    std::optional<std::string> price;
    HoldingLedger ledger;
    bool dates_valid = true;  // every trade's date is a valid date
    std::string latest_date;  // the latest trade date; empty when there are no trades
};

// Replays the trades (any order; they are replayed in a sorted order) at an
// optional price in the listing currency. Fails at the first trade it cannot
// apply. The records share the list's trades rather than copying them.
// When the list keeps a ledger of the same price text, that one is copied
// instead of replaying.
Result<HoldingLedger, std::string> holding_ledger(const TradeList& trades, const std::optional<std::string>& price);

// A ledger that cannot change, shared rather than copied: a holding's ledger
// is in its listing's currency, the same whatever currency its position is
// shown in, and its records are most of what a valued position would hold
// (about 17 KB for 50 trades), so each set of figures shares the one kept
// with the trades instead of copying it.
class SharedLedger {
public:
    SharedLedger();  // an empty ledger
    SharedLedger(HoldingLedger ledger);  // implicit: a replayed ledger is handed over
    explicit SharedLedger(std::shared_ptr<const HoldingLedger> ledger);

    const HoldingLedger& operator*() const { return *ledger_; }
    const HoldingLedger* operator->() const { return ledger_.get(); }
    // The same ledger object, not only equal contents.
    bool shares_with(const SharedLedger& other) const { return ledger_ == other.ledger_; }

private:
    std::shared_ptr<const HoldingLedger> ledger_;  // never null
};

// holding_ledger's ledger, shared with the list's kept ledger when that one
// is of the same price text (and with the list's trades kept alive by it).
Result<SharedLedger, std::string> shared_holding_ledger(const TradeList& trades,
                                                        const std::optional<std::string>& price);

// Replays the trades as holding_ledger() does and, when that succeeds, keeps
// the ledger with the list (and every copy made of it afterwards) until the
// list is next changed. A load does so as its check of each holding, and its
// valuation then copies the ledger instead of replaying again.
Result<void, std::string> keep_ledger(TradeList& trades, const std::optional<std::string>& price);

// Every trade's date is a valid date no later than `date`. Read from the
// kept ledger when the list keeps one: the valuation asks this of every
// holding, and the trades then stay untouched.
bool trades_dated_by(const TradeList& trades, std::string_view date);

// Units at 10^8, pools at 10^16.
Result<PositionSummary, std::string> position_summary(i128 units, const Wide320& cost_pool, const Wide320& fee_pool,
                                                      const std::optional<std::string>& price);

// A not yet saved purchase valued as a holding of that one lot, without price.
Result<PositionSummary, std::string> value_single_buy(std::string_view units, std::string_view unit_price,
                                                      std::string_view commission);

struct IncomeSale {
    Trade trade;
    i128 amount_cents = 0;

    bool operator==(const IncomeSale&) const = default;
};

struct IncomeSales {
    std::vector<IncomeSale> sales;  // ledger order
    std::uint64_t stale_sales = 0;

    bool operator==(const IncomeSales&) const = default;
};

// The holding's sales of `year` that brought a positive income; sales whose
// saved calculation went stale are only counted.
Result<IncomeSales, std::string> income_sales(const TradeList& trades, std::int32_t year);

}  // namespace norvex::portfolio
