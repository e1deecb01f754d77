/*
 * Replays a holding's buys and sells in date order and derives basis, gains, fees and open lots
 * from them. Amounts arrive as decimal text, become integers scaled by 10^8, are multiplied and
 * pooled at 10^16, and are rounded to cents when results are recorded. Basis leaves the holding at
 * average cost from shared pools, while a first-in, first-out queue of lots records which
 * purchases a sale used up. The replay takes the trades one by one and is then finished once; the
 * first failure ends it with a message and no ledger. The yearly income list runs the same replay
 * and filters its sales.
 */
#include "portfolio_ledger.h"

#include <algorithm>
#include <utility>

#include "tax_calculator.h"

namespace norvex::portfolio {

namespace {

using Message = std::string;

Message range_error() { return Message(RANGE_MESSAGE); }

// The argument must not be negative: the cast would turn -1 into 2^128 - 1. Values read by
// scaled() meet this.
Wide320 wide(i128 non_negative) { return Wide320::from_u128(static_cast<u128>(non_negative)); }

// a - b, or 0 when b is larger: a pool never goes below zero.
Wide320 wide_sub_floor_zero(const Wide320& a, const Wide320& b) {
    if (a < b) return Wide320{};
    // Dereferenced without a check because wide_sub fails only for a < b, which has just been
    // ruled out.
    return *wide_sub(a, b);
}

// pool × part ÷ whole, rounded half up at the pool's scale.
Result<Wide320, Message> pro_rata(const Wide320& pool, i128 part, i128 whole) {
    // Multiplies before dividing so that only one rounding happens. With part equal to whole the
    // result is exactly the pool, which is how selling everything leaves a pool at zero. whole
    // must be positive or the division fails.
    auto product = wide_mul(pool, static_cast<u128>(part));
    if (!product) return fail(std::move(product).error());
    return wide_div_round(*product, whole);
}

// (cost + fee) ÷ units at 10^8, as text.
Result<std::string, Message> average_text(const Wide320& total, i128 units) {
    // A total at 10^16 divided by units at 10^8 is already a scaled value. A total of 3 over 2
    // units is 3 * 10^16 / (2 * 10^8) = 150000000, the text "1.5". Units must be above zero.
    auto quotient = wide_div_round(total, units);
    if (!quotient) return fail(std::move(quotient).error());
    auto value = wide_to_i128(*quotient);
    if (!value) return fail(std::move(value).error());
    return decimal(*value);
}

// The price as read once for a whole replay: none, a value, or the reason it
// does not read (reported only where a price is needed).
using ReadPrice = std::optional<Result<i128, Message>>;

// Keeps a failed read as a value instead of returning it, so a price that does not read does no
// harm until summarize() has units to value.
ReadPrice read_price(const std::optional<std::string>& price) {
    if (!price) return std::nullopt;
    return ReadPrice(scaled(*price));
}

// Values a position from its unit count and its two pools at 10^16. Without a price, a position
// that still has units gets neither a market value nor an unrealized gain.
Result<PositionSummary, Message> summarize(i128 units, const Wide320& cost_pool, const Wide320& fee_pool,
                                           const ReadPrice& price) {
    PositionSummary summary;
    // The basis is rounded once from the exact sum, so it can differ from cost_cents + fee_cents,
    // which are rounded separately below. A cost of 0.004 and a fee of 0.004 give 0 cents each but
    // a basis of 1 cent.
    auto total = wide_add(cost_pool, fee_pool);
    if (!total) return fail(std::move(total).error());
    auto basis = wide_cents(*total);
    if (!basis) return fail(std::move(basis).error());
    summary.basis_cents = *basis;

    // A closed position is worth 0 whatever the price, so an unreadable price is not reported
    // here. It has no average cost either, as that would divide by zero.
    if (units == 0) {
        summary.market_value_cents = 0;
    } else {
        if (price) {
            if (!*price) return fail(price->error());
            auto value = wide_mul(Wide320::from_u128(int128::unsigned_abs(units)), static_cast<u128>(**price));
            if (!value) return fail(std::move(value).error());
            auto cents = wide_cents(*value);
            if (!cents) return fail(std::move(cents).error());
            // The magnitude is rounded first and the sign put back afterwards, so a negative
            // position rounds half a cent away from zero. The replay itself refuses to sell below
            // zero; negative units can only come in through position_summary().
            summary.market_value_cents = units < 0 ? -*cents : *cents;
        }
        if (units > 0) {
            auto average = average_text(*total, units);
            if (!average) return fail(std::move(average).error());
            summary.average_cost = std::move(*average);
        }
    }

    summary.units = decimal(units);
    auto cost = wide_cents(cost_pool);
    if (!cost) return fail(std::move(cost).error());
    auto fee = wide_cents(fee_pool);
    if (!fee) return fail(std::move(fee).error());
    summary.cost_cents = *cost;
    summary.fee_cents = *fee;

    // Also runs for a closed position, whose market value of 0 leaves the negated basis as the
    // unrealized amount.
    if (summary.market_value_cents) {
        auto unrealized = int128::checked_sub(*summary.market_value_cents, summary.basis_cents);
        if (!unrealized) return fail(range_error());
        summary.unrealized_cents = *unrealized;
    }
    return summary;
}

// One purchase, or what sales have left of it. Sales reduce units at once, but cost and fee keep
// their purchase values until the last sale spreads the pools over the open lots.
struct Lot {
    i128 units = 0;
    // Only a pointer, so the trades must stay alive and in place until finish() has copied the
    // date.
    const std::string* acquired_on = nullptr;  // into the caller's trades
    Wide320 cost;
    Wide320 fee;
};

// The amounts of one trade that every trade has, read and checked.
struct TradeAmounts {
    i128 units = 0;
    i128 unit_price = 0;
    i128 commission = 0;
};

// The order of the checks decides which message a trade with several bad fields gets. A unit price
// of zero passes here because a buy may have one; sell() refuses it.
Result<TradeAmounts, Message> read_amounts(const Trade& trade) {
    TradeAmounts amounts;
    auto units = scaled(trade.units);
    if (!units) return fail(std::move(units).error());
    if (*units == 0) return fail(Message(ZERO_QUANTITY_MESSAGE));
    auto unit_price = scaled(trade.unit_price);
    if (!unit_price) return fail(std::move(unit_price).error());
    auto commission = scaled(trade.commission);
    if (!commission) return fail(std::move(commission).error());
    amounts.units = *units;
    amounts.unit_price = *unit_price;
    amounts.commission = *commission;
    return amounts;
}

// Returns pointers into the caller's vector, which must outlive them. Dates compare as text, so
// they need a form such as 2024-03-09 that sorts by time. Sequence, type and id settle trades of
// the same day, and the stable sort leaves full ties in input order.
std::vector<const Trade*> replay_order(const std::vector<Trade>& trades) {
    std::vector<const Trade*> order;
    order.reserve(trades.size());
    for (const Trade& trade : trades) order.push_back(&trade);
    const auto before = [](const Trade* a, const Trade* b) {
        if (const int date = a->traded_on.compare(b->traded_on); date != 0) return date < 0;
        if (a->sequence != b->sequence) return a->sequence < b->sequence;
        if (a->type != b->type) return a->type < b->type;
        return a->id < b->id;
    };
    // The server usually sends a holding's trades in replay order already.
    if (!std::is_sorted(order.begin(), order.end(), before)) std::stable_sort(order.begin(), order.end(), before);
    return order;
}

// The replay state of one holding.
class Replay {
public:
    // last_sell is compared by address in sell(), so it must point to the same object that is
    // later passed to apply(), not to a copy. Null means that no lot costs are ever spread.
    Replay(const std::optional<std::string>& price, const Trade* last_sell, std::size_t buys, std::size_t sells)
        : price_(read_price(price)), last_sell_(last_sell) {
        lots_.reserve(buys);
        ledger_.purchases.reserve(buys);
        ledger_.sales.reserve(sells);
    }

    // Trades must come in replay order, since each one works on the units and pools left by those
    // before. After a failure the state may be half updated, so the replay must be dropped.
    Result<void, Message> apply(const Trade& trade) {
        auto amounts = read_amounts(trade);
        if (!amounts) return fail(std::move(amounts).error());
        return trade.type == TradeType::Buy ? buy(trade, *amounts) : sell(trade, *amounts);
    }

    // Callable only on an expiring replay because it moves the ledger out. Each open lot is
    // rounded to cents by itself, so the lots' cents need not add up to those of the summary.
    Result<HoldingLedger, Message> finish() && {
        for (std::size_t i = head_; i < lots_.size(); ++i) {
            const Lot& lot = lots_[i];
            auto summary = summarize(lot.units, lot.cost, lot.fee, price_);
            if (!summary) return fail(std::move(summary).error());
            ledger_.open_lots.push_back(OpenLot{summary->market_value_cents, summary->unrealized_cents,
                                                summary->basis_cents, std::move(summary->units),
                                                std::move(summary->average_cost), *lot.acquired_on});
        }
        auto summary = summarize(open_units_, cost_pool_, fee_pool_, price_);
        if (!summary) return fail(std::move(summary).error());
        ledger_.summary = std::move(*summary);
        auto fees_paid = wide_cents(fees_paid_pool_);
        if (!fees_paid) return fail(std::move(fees_paid).error());
        ledger_.fees_paid_cents = *fees_paid;
        return std::move(ledger_);
    }

private:
    Result<void, Message> buy(const Trade& trade, const TradeAmounts& amounts) {
        // Taken before open_units_ grows, as the record shows the holding as it stood before this
        // purchase.
        std::string units_before = decimal(open_units_);
        auto cost = wide_mul(wide(amounts.units), static_cast<u128>(amounts.unit_price));
        if (!cost) return fail(std::move(cost).error());
        // A commission is at 10^8; the factor SCALE lifts it to the 10^16 of units times price, so
        // that both pools can be added.
        auto fee = wide_mul(wide(amounts.commission), static_cast<u128>(SCALE));
        if (!fee) return fail(std::move(fee).error());
        lots_.push_back(Lot{amounts.units, &trade.traded_on, *cost, *fee});

        // All new totals are computed and checked before the first is stored.
        auto open = int128::checked_add(open_units_, amounts.units);
        auto cost_pool = wide_add(cost_pool_, *cost);
        auto fee_pool = wide_add(fee_pool_, *fee);
        auto fees_paid = wide_add(fees_paid_pool_, *fee);
        if (!open || !cost_pool || !fee_pool || !fees_paid) return fail(range_error());
        open_units_ = *open;
        cost_pool_ = *cost_pool;
        fee_pool_ = *fee_pool;
        fees_paid_pool_ = *fees_paid;

        // Every purchase is valued with the one price given for the replay, not with a price of
        // its own day.
        auto summary = summarize(open_units_, cost_pool_, fee_pool_, price_);
        if (!summary) return fail(std::move(summary).error());
        PurchaseRecord& purchase = ledger_.purchases.emplace_back();
        purchase.trade = trade;
        purchase.summary = std::move(*summary);
        purchase.units_before = std::move(units_before);
        return {};
    }

    Result<void, Message> sell(const Trade& trade, const TradeAmounts& amounts) {
        if (amounts.unit_price == 0) return fail(Message(ZERO_PRICE_MESSAGE));
        // Units are above zero after read_amounts(), so passing this check also proves that
        // open_units_ is positive, which the divisions in price_sale() rely on.
        if (amounts.units > open_units_) return fail(Message(INSUFFICIENT_UNITS_MESSAGE));
        auto rate = scaled(trade.execution_rate);
        if (!rate) return fail(std::move(rate).error());
        if (*rate == 0) return fail(Message(ZERO_EXECUTION_RATE_MESSAGE));
        auto extra_fee = scaled(trade.extra_fee);
        if (!extra_fee) return fail(std::move(extra_fee).error());
        auto extra_fee_rate = scaled(trade.extra_fee_rate);
        if (!extra_fee_rate) return fail(std::move(extra_fee_rate).error());
        auto withheld = scaled(trade.withheld);
        if (!withheld) return fail(std::move(withheld).error());

        SaleRecord sale;
        sale.trade = trade;
        // Must come before the lots are matched and spread: it reduces open_units_ and the pools,
        // and the spread needs the values left after the sale.
        if (auto computed = price_sale(sale, amounts, *rate, *extra_fee, *extra_fee_rate, *withheld); !computed) {
            return computed;
        }
        match_lots(sale, amounts.units);
        // Spreading after earlier sales would be wasted, since the last one overwrites the cost of
        // each lot still open. Lots bought after it keep their own purchase cost.
        if (&trade == last_sell_) {
            if (auto spread = spread_pool_over_lots(); !spread) return spread;
        }

        auto realized_total = int128::checked_add(ledger_.realized_cents, sale.realized_cents);
        auto withheld_total = int128::checked_add(ledger_.withheld_cents, sale.withheld_cents);
        if (!realized_total || !withheld_total) return fail(range_error());
        ledger_.realized_cents = *realized_total;
        ledger_.withheld_cents = *withheld_total;
        sale.units_after = decimal(open_units_);
        ledger_.sales.push_back(std::move(sale));
        return {};
    }

    // Proceeds, fees, the basis that leaves with the sale and the gain; takes
    // the sold share out of the pools.
    Result<void, Message> price_sale(SaleRecord& sale, const TradeAmounts& amounts, i128 rate, i128 extra_fee,
                                     i128 extra_fee_rate, i128 withheld) {
        // Each product of an amount and a rate, both at 10^8, lands at 10^16. The extra fee has
        // its own rate, while the commission and the withheld amount use the execution rate.
        auto extra = wide_mul(wide(extra_fee), static_cast<u128>(extra_fee_rate));
        auto commission = wide_mul(wide(amounts.commission), static_cast<u128>(rate));
        if (!extra || !commission) return fail(range_error());
        auto sale_fees = wide_add(*extra, *commission);
        if (!sale_fees) return fail(std::move(sale_fees).error());
        auto withheld_part = wide_mul(wide(withheld), static_cast<u128>(rate));
        if (!withheld_part) return fail(std::move(withheld_part).error());

        auto gross = wide_mul(wide(amounts.units), static_cast<u128>(amounts.unit_price));
        if (!gross) return fail(std::move(gross).error());
        // Units, price and rate multiply to 10^24, and dividing by SCALE returns to 10^16. For 10
        // units at 5 and a rate of 1.1, 50 becomes 55, or 5500 cents.
        auto converted = wide_mul(*gross, static_cast<u128>(rate));
        if (!converted) return fail(std::move(converted).error());
        auto proceeds = wide_div_round(*converted, SCALE);
        if (!proceeds) return fail(std::move(proceeds).error());
        auto proceeds_cents = wide_cents(*proceeds);
        if (!proceeds_cents) return fail(std::move(proceeds_cents).error());

        // Total, average and basis are read before the pools shrink, as they describe the holding
        // just before the sale.
        auto total_before = wide_add(cost_pool_, fee_pool_);
        if (!total_before) return fail(std::move(total_before).error());
        auto average = average_text(*total_before, open_units_);
        if (!average) return fail(std::move(average).error());
        auto basis_before = wide_cents(*total_before);
        if (!basis_before) return fail(std::move(basis_before).error());

        // Both shares divide by the unit count before the sale, so open_units_ may be reduced only
        // after them.
        auto cost_share = pro_rata(cost_pool_, amounts.units, open_units_);
        if (!cost_share) return fail(std::move(cost_share).error());
        auto fee_share = pro_rata(fee_pool_, amounts.units, open_units_);
        if (!fee_share) return fail(std::move(fee_share).error());
        cost_pool_ = wide_sub_floor_zero(cost_pool_, *cost_share);
        fee_pool_ = wide_sub_floor_zero(fee_pool_, *fee_share);
        open_units_ -= amounts.units;

        auto total_after = wide_add(cost_pool_, fee_pool_);
        if (!total_after) return fail(std::move(total_after).error());
        auto remaining = wide_cents(*total_after);
        if (!remaining) return fail(std::move(remaining).error());
        auto fee_cents = wide_cents(*sale_fees);
        if (!fee_cents) return fail(std::move(fee_cents).error());
        auto withheld_cents = wide_cents(*withheld_part);
        if (!withheld_cents) return fail(std::move(withheld_cents).error());

        // The sold basis is the difference of two rounded totals, so sold and remaining cents add
        // up to the basis before. Selling half of a 1.01 basis leaves 0.505, which rounds to 51
        // cents, and the sold part is 101 - 51 = 50; rounding both halves would give 102.
        auto sold_basis = int128::checked_sub(*basis_before, *remaining);
        auto after_fees = int128::checked_sub(*proceeds_cents, *fee_cents);
        if (!sold_basis || !after_fees) return fail(range_error());
        auto realized = int128::checked_sub(*after_fees, *sold_basis);
        if (!realized) return fail(range_error());
        // Withheld money lowers only the net amount; the realized gain stays as it was before
        // withholding.
        auto net = int128::checked_sub(*realized, *withheld_cents);
        if (!net) return fail(range_error());

        // Sale fees count towards fees paid but do not enter fee_pool_, which holds just the
        // purchase fees of units still open.
        auto fees_paid = wide_add(fees_paid_pool_, *sale_fees);
        if (!fees_paid) return fail(std::move(fees_paid).error());
        fees_paid_pool_ = *fees_paid;

        sale.proceeds_cents = *proceeds_cents;
        sale.sold_basis_cents = *sold_basis;
        sale.fee_cents = *fee_cents;
        sale.realized_cents = *realized;
        sale.withheld_cents = *withheld_cents;
        sale.net_cents = *net;
        sale.remaining_basis_cents = *remaining;
        sale.average_cost = std::move(*average);
        return {};
    }

    // First in, first out: which lots the sale used up. Their cost stays.
    void match_lots(SaleRecord& sale, i128 units) {
        // With open lots of 3 and 5 units, a sale of 4 records 3 from the first and 1 from the
        // second, moves head_ past the first and leaves 4 in the second. The check in sell()
        // ensures that the lots can cover the sale.
        i128 to_match = units;
        while (to_match > 0 && head_ < lots_.size()) {
            Lot& lot = lots_[head_];
            const i128 matched = std::min(lot.units, to_match);
            sale.acquisitions.push_back(tax::Acquisition{*lot.acquired_on, decimal(matched)});
            lot.units -= matched;
            to_match -= matched;
            if (lot.units == 0) ++head_;
        }
    }

    // After the last sale the open lots show the pooled cost: each lot gets
    // its share of what is left, so the last one takes the exact remainder.
    Result<void, Message> spread_pool_over_lots() {
        // Needs the lots already matched, so that their units from head_ on add up to open_units_.
        // A pool of 100 over three lots of one unit gives 33, then 67 / 2 rounded to 34, then the
        // remaining 33: rounding neither loses nor adds anything.
        Wide320 cost_left = cost_pool_;
        Wide320 fee_left = fee_pool_;
        i128 units_left = open_units_;
        for (std::size_t i = head_; i < lots_.size() && units_left > 0; ++i) {
            Lot& lot = lots_[i];
            auto cost = pro_rata(cost_left, lot.units, units_left);
            if (!cost) return fail(std::move(cost).error());
            auto fee = pro_rata(fee_left, lot.units, units_left);
            if (!fee) return fail(std::move(fee).error());
            lot.cost = *cost;
            lot.fee = *fee;
            cost_left = wide_sub_floor_zero(cost_left, lot.cost);
            fee_left = wide_sub_floor_zero(fee_left, lot.fee);
            units_left -= lot.units;
        }
        return {};
    }

    const ReadPrice price_;
    const Trade* last_sell_;
    // Between trades this equals the units of the lots from head_ on.
    i128 open_units_ = 0;
    std::vector<Lot> lots_;
    std::size_t head_ = 0;  // lots before it are used up
    // Purchase cost of the open units at 10^16; a sale takes out its share by units, whichever
    // lots it used up.
    Wide320 cost_pool_;
    Wide320 fee_pool_;
    // Purchase and sale fees of the whole replay; unlike fee_pool_, it is not reduced by sales.
    Wide320 fees_paid_pool_;
    HoldingLedger ledger_;
};

}  // namespace

// Tells whether the stored tax event was worked out from other figures than this replay gives. A
// sale without a snapshot is not stale.
bool SaleRecord::tax_is_stale() const {
    if (!trade.tax_snapshot) return false;
    const tax::TaxEvent& event = trade.tax_snapshot->event;
    // Compared as text, so a base must be written exactly as to_string() writes the realized
    // cents.
    if (!event.base || *event.base != int128::to_string(realized_cents)) return true;
    static const std::vector<tax::Acquisition> none;
    // Missing matches count as an empty list. The comparison covers order as well, so the same
    // lots listed differently are stale.
    const std::vector<tax::Acquisition>& matches = event.matches ? *event.matches : none;
    return matches != acquisitions;
}

Result<PositionSummary, std::string> position_summary(i128 units, const Wide320& cost_pool, const Wide320& fee_pool,
                                                      const std::optional<std::string>& price) {
    return summarize(units, cost_pool, fee_pool, read_price(price));
}

Result<HoldingLedger, std::string> holding_ledger(const std::vector<Trade>& trades,
                                                  const std::optional<std::string>& price) {
    const std::vector<const Trade*> order = replay_order(trades);
    // The last sale has to be known before the replay starts, because the replay sees one trade at
    // a time and cannot tell that no other sale follows.
    const Trade* last_sell = nullptr;
    std::size_t sells = 0;
    for (const Trade* trade : order) {
        if (trade->type == TradeType::Sell) {
            last_sell = trade;
            ++sells;
        }
    }
    Replay replay(price, last_sell, order.size() - sells, sells);
    for (const Trade* trade : order) {
        if (auto applied = replay.apply(*trade); !applied) return fail(std::move(applied).error());
    }
    return std::move(replay).finish();
}

// Does the arithmetic of a purchase without a replay. For "10", "2.5" and "1" the cost is 25 and
// the fee 1, giving a basis of 2600 cents and an average of "2.6".
Result<PositionSummary, std::string> value_single_buy(std::string_view units_text, std::string_view unit_price_text,
                                                      std::string_view commission_text) {
    auto units = scaled(units_text);
    if (!units) return fail(std::move(units).error());
    if (*units == 0) return fail(Message(ZERO_QUANTITY_MESSAGE));
    auto unit_price = scaled(unit_price_text);
    if (!unit_price) return fail(std::move(unit_price).error());
    auto commission = scaled(commission_text);
    if (!commission) return fail(std::move(commission).error());
    auto cost = wide_mul(wide(*units), static_cast<u128>(*unit_price));
    if (!cost) return fail(std::move(cost).error());
    auto fee = wide_mul(wide(*commission), static_cast<u128>(SCALE));
    if (!fee) return fail(std::move(fee).error());
    return position_summary(*units, *cost, *fee, std::nullopt);
}

Result<IncomeSales, std::string> income_sales(const std::vector<Trade>& trades, std::int32_t year) {
    // The dash makes the year match in full: 202 must not pick up dates in 2024.
    const std::string prefix = std::to_string(year) + "-";
    // The whole history is replayed, not just the wanted year, because a sale's basis and lots
    // depend on earlier trades. A bad trade in another year therefore fails the call too.
    auto ledger = holding_ledger(trades, std::nullopt);
    if (!ledger) return fail(std::move(ledger).error());
    IncomeSales result;
    for (const SaleRecord& sale : ledger->sales) {
        if (!sale.trade.traded_on.starts_with(prefix)) continue;
        // Stale sales are counted but left out of the list, since their stored income no longer
        // fits the replay.
        if (sale.tax_is_stale()) {
            ++result.stale_sales;
            continue;
        }
        std::optional<i128> amount;
        if (sale.trade.tax_snapshot) {
            const std::optional<std::string>& income = sale.trade.tax_snapshot->income;
            // A snapshot without an income counts as zero and so adds no entry below.
            amount = tax::parse_cents(income ? std::string_view(*income) : std::string_view("0"));
        } else {
            amount = sale.realized_cents;
        }
        // Only gains are listed: zero and negative amounts are dropped and do not reduce other
        // sales.
        if (amount && *amount > 0) result.sales.push_back(IncomeSale{sale.trade, *amount});
    }
    return result;
}

}  // namespace norvex::portfolio
