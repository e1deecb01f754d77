/*
 * Replays a holding's trades in order into a ledger of purchases, sales, open lots and a closing
 * summary. Cost is followed in two ways: pools of cost and fees give a sale its average-cost
 * basis, while a list of lots, used up first in, first out, tells which purchases the sale
 * consumed. After the last sale the pools are spread back over the open lots. Amounts are integers
 * scaled by SCALE, and a pool holds products of two of them. The first failure ends the replay
 * without a ledger. A finished ledger can be kept on its trade list and is reused while the price
 * text is equal.
 */
#include "portfolio/ledger.h"

#include <algorithm>
#include <utility>

#include "tax/calculator.h"

namespace norvex::portfolio {

namespace {

using Message = std::string;

// The replay works with the in-place wide steps, which answer false where
// the amount leaves the supported range; this is the ledger's message then.
Failure<Message> out_of_range() { return fail(Message(RANGE_MESSAGE)); }

// The cast reads the value as unsigned, so a negative one would become a huge amount.
Wide320 wide(i128 non_negative) { return Wide320::from_u128(static_cast<u128>(non_negative)); }

// pool -= part, or 0 when part is larger: a pool never goes below zero.
void subtract_floor_zero(Wide320& pool, const Wide320& part) {
    if (!wide_sub_into(pool, part, pool)) pool = Wide320{};
}

// pool × part ÷ whole, rounded half up at the pool's scale.
bool pro_rata(const Wide320& pool, i128 part, i128 whole, Wide320& share) {
    const auto part_bits = static_cast<u128>(part);
    const auto whole_bits = static_cast<u128>(whole);
    if ((pool.limbs[2] | pool.limbs[3] | pool.limbs[4]) == 0 && (part_bits >> 64) == 0 && whole > 0 &&
        (whole_bits >> 64) == 0) {
        // The usual sizes: a pool of two limbs times a part of one is three
        // limbs, divided limb by limb. The same quotient as below, in fewer
        // steps; this runs twice per open lot after the last sale.
        const auto factor = static_cast<std::uint64_t>(part_bits);
        const auto divisor = static_cast<std::uint64_t>(whole_bits);
        // The carry of the low product goes into the high one. Even the largest limbs fit, as
        // (2^64 - 1)^2 + 2^64 - 2 is below 2^128.
        const u128 low = u128(pool.limbs[0]) * factor;
        const u128 high = u128(pool.limbs[1]) * factor + (low >> 64);
        std::uint64_t remainder = 0;
        share = Wide320{};
        // Long division from the top limb down. Each remainder is below the divisor and leads the
        // next step, so each partial quotient fits one limb.
        share.limbs[2] = detail::divide_two_limbs(0, static_cast<std::uint64_t>(high >> 64), divisor, remainder);
        share.limbs[1] = detail::divide_two_limbs(remainder, static_cast<std::uint64_t>(high), divisor, remainder);
        share.limbs[0] = detail::divide_two_limbs(remainder, static_cast<std::uint64_t>(low), divisor, remainder);
        // Half up; three limbs cannot carry out of five.
        if (remainder >= divisor - divisor / 2) detail::increment(share);
        return true;
    }
    Wide320 product;
    return wide_mul_into(pool, part_bits, product) && wide_div_round_into(product, whole, share);
}

// (cost + fee) ÷ units at 10^8.
bool average_of(const Wide320& total, i128 units, DecimalText& average) {
    // Dividing a pool by units takes one SCALE out again, so 21.00 over 2 units gives 10.5. The
    // callers make sure the units are above zero.
    Wide320 quotient;
    i128 value = 0;
    if (!wide_div_round_into(total, units, quotient) || !wide_to_i128_into(quotient, value)) return false;
    average = DecimalText(value);
    return true;
}

// The price as read once for a whole replay: none, a value, or the reason it
// does not read (reported only where a price is needed).
struct ReadPrice {
    std::optional<i128> value;
    std::optional<Message> error;

    // An unreadable price counts as given, so check_summary cannot pass over it.
    bool given() const { return value || error; }
};

ReadPrice read_price(const std::optional<std::string>& price) {
    if (!price) return {};
    auto value = scaled(*price);
    if (!value) return ReadPrice{std::nullopt, std::move(value).error()};
    return ReadPrice{*value, std::nullopt};
}

// Fills a fresh summary in place.
Result<void, Message> summarize_into(PositionSummary& summary, i128 units, const Wide320& cost_pool,
                                     const Wide320& fee_pool, const ReadPrice& price) {
    Wide320 total;
    if (!wide_add_into(cost_pool, fee_pool, total) || !wide_cents_into(total, summary.basis_cents)) {
        return out_of_range();
    }

    // With nothing held the value is 0, whether or not the price reads. Otherwise an unreadable
    // price fails, and an absent one leaves the market value and the unrealized gain empty, which
    // is not the same as zero.
    if (units == 0) {
        summary.market_value_cents = 0;
    } else {
        if (price.error) return fail(*price.error);
        if (price.value) {
            Wide320 value;
            i128 cents = 0;
            // The wide product takes unsigned factors, so it is made from the magnitude and the
            // sign is put back on the cents.
            const Wide320 magnitude = Wide320::from_u128(int128::unsigned_abs(units));
            if (!wide_mul_into(magnitude, static_cast<u128>(*price.value), value) || !wide_cents_into(value, cents)) {
                return out_of_range();
            }
            summary.market_value_cents = units < 0 ? -cents : cents;
        }
        // Only positive units get an average. Two units with a cost of 20.00 and a fee of 1.00
        // have a basis of 21.00 and an average of 10.5; at a price of 12 their market value is
        // 24.00 and the unrealized gain 3.00.
        if (units > 0 && !average_of(total, units, summary.average_cost.emplace())) return out_of_range();
    }

    summary.units = DecimalText(units);
    if (!wide_cents_into(cost_pool, summary.cost_cents) || !wide_cents_into(fee_pool, summary.fee_cents)) {
        return out_of_range();
    }

    if (summary.market_value_cents) {
        auto unrealized = int128::checked_sub(*summary.market_value_cents, summary.basis_cents);
        if (!unrealized) return out_of_range();
        summary.unrealized_cents = *unrealized;
    }
    return {};
}

Result<PositionSummary, Message> summarize(i128 units, const Wide320& cost_pool, const Wide320& fee_pool,
                                           const ReadPrice& price) {
    PositionSummary summary;
    if (auto filled = summarize_into(summary, units, cost_pool, fee_pool, price); !filled) {
        return fail(std::move(filled).error());
    }
    return summary;
}

// True when x also fits a non-negative i128: the top bit of limbs[1] is bit 127 of the whole
// number.
bool below_2_127(const Wide320& x) { return (x.limbs[4] | x.limbs[3] | x.limbs[2]) == 0 && (x.limbs[1] >> 63) == 0; }

// The exact check, for the rare pools the quick one below cannot clear.
[[gnu::noinline]] Result<void, Message> check_summary_fully(i128 units, const Wide320& cost_pool,
                                                            const Wide320& fee_pool, const ReadPrice& price) {
    PositionSummary scratch;
    return summarize_into(scratch, units, cost_pool, fee_pool, price);
}

// Fails where summarize() of the same pools would, with its message. The
// ledger keeps pools rather than summaries, so it checks each one as it
// keeps it. When the units are positive and the pooled total and the market
// value stay below 2^127, no cent amount and no average can leave the range
// (each is at most the total or the market value), so the usual case needs
// no division at all.
inline Result<void, Message> check_summary(i128 units, const Wide320& cost_pool, const Wide320& fee_pool,
                                           const ReadPrice& price) {
    Wide320 total;
    if (units > 0 && wide_add_into(cost_pool, fee_pool, total) && below_2_127(total)) {
        if (!price.given()) return {};
        Wide320 value;
        // An unreadable price has no value here, so it drops to the full check, which returns its
        // message.
        if (price.value &&
            wide_mul_into(Wide320::from_u128(static_cast<u128>(units)), static_cast<u128>(*price.value), value) &&
            below_2_127(value)) {
            return {};
        }
    }
    return check_summary_fully(units, cost_pool, fee_pool, price);
}

// One purchase and what is left of it. Sales lower the units only; cost and fee stay as bought
// until spread_pool_over_lots rewrites them after the last sale.
struct Lot {
    i128 units = 0;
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

// The order of the reads decides which message a trade with several bad fields reports. A zero
// unit price passes here, since a purchase may have one; sell refuses it.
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

// Indices into the trades, in replay order.
std::vector<std::size_t> replay_order(const std::vector<Trade>& trades) {
    std::vector<std::size_t> order(trades.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Dates compare as text. Trades of one day go by sequence, then type, then id, and complete
    // ties keep the order they came in, because the sort is stable. The order matters: a sale
    // takes its basis from the pools as they stand at its turn.
    const auto before = [&trades](std::size_t left, std::size_t right) {
        const Trade& a = trades[left];
        const Trade& b = trades[right];
        if (const int date = a.traded_on.compare(b.traded_on); date != 0) return date < 0;
        if (a.sequence != b.sequence) return a.sequence < b.sequence;
        if (a.type != b.type) return a.type < b.type;
        return a.id < b.id;
    };
    // The server usually sends a holding's trades in replay order already.
    if (!std::is_sorted(order.begin(), order.end(), before)) std::stable_sort(order.begin(), order.end(), before);
    return order;
}

// The replay state of one holding.
class Replay {
public:
    // Holds the trades by reference, and the lots point at their dates, so the list must outlive
    // the replay. price_ has to stay declared before kept_price_, which is built from it. A price
    // that does not read is held, not raised; the first purchase then reports it through
    // check_summary.
    Replay(const TradeList& trades, const std::optional<std::string>& price, std::optional<std::size_t> last_sell,
           std::size_t buys, std::size_t sells)
        : trades_(trades),
          price_(read_price(price)),
          kept_price_(price_.value.value_or(LedgerPools::NO_PRICE)),
          last_sell_(last_sell) {
        lots_.reserve(buys);
        ledger_.purchases.reserve(buys);
        ledger_.sales.reserve(sells);
    }

    Result<void, Message> apply(std::size_t index) {
        const Trade& trade = trades_[index];
        auto amounts = read_amounts(trade);
        if (!amounts) return fail(std::move(amounts).error());
        return trade.type == TradeType::Buy ? buy(index, *amounts) : sell(index, *amounts);
    }

    // Moves the ledger out, so it runs once, after the last apply. The lots from head_ on are the
    // open ones. Each is checked here because buy checks only the pools of the whole holding, and
    // spreading may have rewritten a lot's amounts since.
    Result<HoldingLedger, Message> finish() && {
        ledger_.open_lots.reserve(lots_.size() - head_);
        for (std::size_t i = head_; i < lots_.size(); ++i) {
            const Lot& lot = lots_[i];
            if (auto checked = check_summary(lot.units, lot.cost, lot.fee, price_); !checked) {
                return fail(std::move(checked).error());
            }
            ledger_.open_lots.push_back(
                OpenLot{*lot.acquired_on, LedgerPools{lot.units, lot.cost, lot.fee, kept_price_}});
        }
        if (auto filled = summarize_into(ledger_.summary, open_units_, cost_pool_, fee_pool_, price_); !filled) {
            return fail(std::move(filled).error());
        }
        if (!wide_cents_into(fees_paid_pool_, ledger_.fees_paid_cents)) return out_of_range();
        return std::move(ledger_);
    }

private:
    Result<void, Message> buy(std::size_t index, const TradeAmounts& amounts) {
        const Trade& trade = trades_[index];
        Lot& lot = lots_.emplace_back();
        const i128 units_before = open_units_;
        lot.units = amounts.units;
        lot.acquired_on = &trade.traded_on;
        // Units times price carries SCALE twice, so the commission is multiplied by SCALE to
        // match. Cost and fee can then be added without further conversion.
        if (!wide_mul_into(wide(amounts.units), static_cast<u128>(amounts.unit_price), lot.cost) ||
            !wide_mul_into(wide(amounts.commission), static_cast<u128>(SCALE), lot.fee)) {
            return out_of_range();
        }

        const auto open = int128::checked_add(open_units_, amounts.units);
        if (!open || !wide_add_into(cost_pool_, lot.cost, cost_pool_) ||
            !wide_add_into(fee_pool_, lot.fee, fee_pool_) ||
            !wide_add_into(fees_paid_pool_, lot.fee, fees_paid_pool_)) {
            return out_of_range();
        }
        open_units_ = *open;

        // Checked now because the record keeps pools only: LedgerPools::summary() works out the
        // amounts later and has no way to report a failure.
        if (auto checked = check_summary(open_units_, cost_pool_, fee_pool_, price_); !checked) {
            return checked;
        }
        ledger_.purchases.push_back(PurchaseRecord{trades_.share(index), DecimalText(units_before),
                                                   LedgerPools{open_units_, cost_pool_, fee_pool_, kept_price_}});
        return {};
    }

    Result<void, Message> sell(std::size_t index, const TradeAmounts& amounts) {
        const Trade& trade = trades_[index];
        if (amounts.unit_price == 0) return fail(Message(ZERO_PRICE_MESSAGE));
        // Compared with the units open at this point of the replay, so a later purchase cannot
        // cover an earlier sale. As a sale of zero units is already refused, passing this also
        // means that price_sale has open units to divide by.
        if (amounts.units > open_units_) return fail(Message(INSUFFICIENT_UNITS_MESSAGE));
        auto rate = scaled(trade.execution_rate);
        if (!rate) return fail(std::move(rate).error());
        if (*rate == 0) return fail(Message(ZERO_EXECUTION_RATE_MESSAGE));
        auto extra_fee = scaled(trade.extra_fee);
        if (!extra_fee) return fail(std::move(extra_fee).error());
        auto extra_fee_rate = scaled(trade.extra_fee_rate);
        if (!extra_fee_rate) return fail(std::move(extra_fee_rate).error());
        auto withheld = scaled(trade.withheld_or_zero());
        if (!withheld) return fail(std::move(withheld).error());

        // Filled where it is kept; a failure drops the whole ledger anyway.
        SaleRecord& sale = ledger_.sales.emplace_back();
        sale.trade = trades_.share(index);
        // The order of the steps counts. price_sale lowers the pools and open_units_, match_lots
        // then lowers the lots, and spreading needs both done, since it divides the new pools over
        // the new lot units.
        if (auto computed = price_sale(sale, amounts, *rate, *extra_fee, *extra_fee_rate, *withheld); !computed) {
            return computed;
        }
        match_lots(sale, amounts.units);
        // Once is enough: sales are priced from the pools and never from a lot's cost, so the
        // lots' amounts matter only at the end. Purchases after this sale add the same cost to
        // their own lot and to the pools, which keeps the two in step.
        if (index == last_sell_) {
            if (auto spread = spread_pool_over_lots(); !spread) return spread;
        }

        auto realized_total = int128::checked_add(ledger_.realized_cents, sale.realized_cents);
        auto withheld_total = int128::checked_add(ledger_.withheld_cents, sale.withheld_cents);
        if (!realized_total || !withheld_total) return out_of_range();
        ledger_.realized_cents = *realized_total;
        ledger_.withheld_cents = *withheld_total;
        sale.units_after = DecimalText(open_units_);
        return {};
    }

    // Proceeds, fees, the basis that leaves with the sale and the gain; takes
    // the sold share out of the pools.
    Result<void, Message> price_sale(SaleRecord& sale, const TradeAmounts& amounts, i128 rate, i128 extra_fee,
                                     i128 extra_fee_rate, i128 withheld) {
        Wide320 extra;
        Wide320 sale_fees;
        Wide320 withheld_part;
        // The extra fee has a rate of its own, while the commission and the withheld amount use
        // the execution rate. The withheld part stays out of sale_fees because it lowers the net
        // amount, not the realized gain.
        if (!wide_mul_into(wide(extra_fee), static_cast<u128>(extra_fee_rate), extra) ||
            !wide_mul_into(wide(amounts.commission), static_cast<u128>(rate), sale_fees) ||
            !wide_add_into(extra, sale_fees, sale_fees) ||
            !wide_mul_into(wide(withheld), static_cast<u128>(rate), withheld_part)) {
            return out_of_range();
        }

        Wide320 proceeds;
        i128 proceeds_cents = 0;
        // Units, price and rate together carry SCALE three times; one division brings the proceeds
        // back to the pools' scale. It comes after both products, so it rounds only once.
        if (!wide_mul_into(wide(amounts.units), static_cast<u128>(amounts.unit_price), proceeds) ||
            !wide_mul_into(proceeds, static_cast<u128>(rate), proceeds) ||
            !wide_div_round_into(proceeds, SCALE, proceeds) || !wide_cents_into(proceeds, proceeds_cents)) {
            return out_of_range();
        }

        Wide320 total;
        i128 basis_before = 0;
        // Read before the sold share leaves the pools, so the sale records the average cost it was
        // sold from.
        if (!wide_add_into(cost_pool_, fee_pool_, total) || !average_of(total, open_units_, sale.average_cost) ||
            !wide_cents_into(total, basis_before)) {
            return out_of_range();
        }

        Wide320 cost_share;
        Wide320 fee_share;
        // Both shares use the open units from before the sale as the whole, so open_units_ must
        // not be lowered until both are known.
        if (!pro_rata(cost_pool_, amounts.units, open_units_, cost_share) ||
            !pro_rata(fee_pool_, amounts.units, open_units_, fee_share)) {
            return out_of_range();
        }
        subtract_floor_zero(cost_pool_, cost_share);
        subtract_floor_zero(fee_pool_, fee_share);
        open_units_ -= amounts.units;

        i128 remaining = 0;
        i128 fee_cents = 0;
        i128 withheld_cents = 0;
        if (!wide_add_into(cost_pool_, fee_pool_, total) || !wide_cents_into(total, remaining) ||
            !wide_cents_into(sale_fees, fee_cents) || !wide_cents_into(withheld_part, withheld_cents)) {
            return out_of_range();
        }

        // The sold basis is the difference of two cent amounts, not a rounded share, so sold and
        // remaining basis add up exactly to the basis before. Selling 1 of 2 units with a basis of
        // 21.00 for 12.00, commission 0.50, at rate 1: 21.00 - 10.50 = 10.50 sold basis, 12.00 -
        // 0.50 - 10.50 = 1.00 realized, and with 0.20 withheld 0.80 net.
        auto sold_basis = int128::checked_sub(basis_before, remaining);
        auto after_fees = int128::checked_sub(proceeds_cents, fee_cents);
        if (!sold_basis || !after_fees) return out_of_range();
        auto realized = int128::checked_sub(*after_fees, *sold_basis);
        if (!realized) return out_of_range();
        auto net = int128::checked_sub(*realized, withheld_cents);
        if (!net) return out_of_range();

        if (!wide_add_into(fees_paid_pool_, sale_fees, fees_paid_pool_)) return out_of_range();

        sale.proceeds_cents = proceeds_cents;
        sale.sold_basis_cents = *sold_basis;
        sale.fee_cents = fee_cents;
        sale.realized_cents = *realized;
        sale.withheld_cents = withheld_cents;
        sale.net_cents = *net;
        sale.remaining_basis_cents = remaining;
        return {};
    }

    // First in, first out: which lots the sale used up. Their cost stays.
    void match_lots(SaleRecord& sale, i128 units) {
        i128 to_match = units;
        // With open lots of 3 and 5 units, a sale of 4 records 3 from the first and 1 from the
        // second, leaves the second with 4 and moves head_ past the first. A used-up lot stays in
        // the vector and is only skipped.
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
        Wide320 cost_left = cost_pool_;
        Wide320 fee_left = fee_pool_;
        i128 units_left = open_units_;
        // Each share is taken of what is left, over the units left, which carries the rounding
        // forward. A pool of 10 over three lots of 1 gives 10 ÷ 3 = 3, then 7 ÷ 2 = 4, then the
        // remaining 3. When everything is sold, the loop does not run.
        for (std::size_t i = head_; i < lots_.size() && units_left > 0; ++i) {
            Lot& lot = lots_[i];
            if (!pro_rata(cost_left, lot.units, units_left, lot.cost) ||
                !pro_rata(fee_left, lot.units, units_left, lot.fee)) {
                return out_of_range();
            }
            subtract_floor_zero(cost_left, lot.cost);
            subtract_floor_zero(fee_left, lot.fee);
            units_left -= lot.units;
        }
        return {};
    }

    const TradeList& trades_;
    const ReadPrice price_;
    const i128 kept_price_;  // as the records keep it
    const std::optional<std::size_t> last_sell_;
    // Between trades this equals the units of the lots from head_ on, which is why match_lots
    // finds a lot for each unit sold.
    i128 open_units_ = 0;
    std::vector<Lot> lots_;
    std::size_t head_ = 0;  // lots before it are used up
    Wide320 cost_pool_;
    Wide320 fee_pool_;
    // Fees of purchases and sales together. Unlike fee_pool_, it is not lowered when units are
    // sold.
    Wide320 fees_paid_pool_;
    HoldingLedger ledger_;
};

}  // namespace

// Works the amounts out anew on each call. Pools kept by the replay have passed check_summary at
// the same price; pools whose amounts leave the range give an empty summary.
PositionSummary LedgerPools::summary() const {
    const ReadPrice read{price == NO_PRICE ? std::nullopt : std::optional<i128>(price), std::nullopt};
    auto summarized = summarize(units, cost, fee, read);
    return summarized ? *std::move(summarized) : PositionSummary{};
}

// A snapshot is stale when the replay now gives another gain or other lots than it was made from,
// for example after an earlier purchase was added. The base is compared as a text of whole cents,
// so a gain of 1.00 must read "100". Matches must agree in order as well, and absent ones count as
// an empty list. A sale without a snapshot is not stale.
bool SaleRecord::tax_is_stale() const {
    if (!trade->tax_snapshot) return false;
    const tax::TaxEvent& event = trade->tax_snapshot->event;
    if (!event.base || *event.base != int128::to_string(realized_cents)) return true;
    static const std::vector<tax::Acquisition> none;
    const std::vector<tax::Acquisition>& matches = event.matches ? *event.matches : none;
    return matches != acquisitions;
}

// An unreadable price fails only when the units are not zero.
Result<PositionSummary, std::string> position_summary(i128 units, const Wide320& cost_pool, const Wide320& fee_pool,
                                                      const std::optional<std::string>& price) {
    return summarize(units, cost_pool, fee_pool, read_price(price));
}

namespace {

Result<HoldingLedger, std::string> replay_ledger(const TradeList& trades, const std::optional<std::string>& price) {
    const std::vector<std::size_t> order = replay_order(trades.vector());
    // The last sale in replay order, which need not be the last in the list. The replay needs it
    // up front to know when to spread the pools; the counts size its vectors.
    std::optional<std::size_t> last_sell;
    std::size_t sells = 0;
    for (std::size_t index : order) {
        if (trades[index].type == TradeType::Sell) {
            last_sell = index;
            ++sells;
        }
    }
    Replay replay(trades, price, last_sell, order.size() - sells, sells);
    for (std::size_t index : order) {
        if (auto applied = replay.apply(index); !applied) return fail(std::move(applied).error());
    }
    return std::move(replay).finish();
}

}  // namespace

// The price is compared as text, so "10" and "10.0" do not match and the trades are replayed. A
// kept ledger is copied out here; shared_holding_ledger hands it over without a copy.
Result<HoldingLedger, std::string> holding_ledger(const TradeList& trades, const std::optional<std::string>& price) {
    if (trades.kept_ != nullptr && trades.kept_->price == price) return trades.kept_->ledger;
    return replay_ledger(trades, price);
}

// Default handles share one empty ledger, built at first use, so they need no allocation of their
// own.
SharedLedger::SharedLedger() {
    static const std::shared_ptr<const HoldingLedger> empty = std::make_shared<const HoldingLedger>();
    ledger_ = empty;
}

SharedLedger::SharedLedger(HoldingLedger ledger) : ledger_(std::make_shared<const HoldingLedger>(std::move(ledger))) {}

// A null pointer is replaced by the shared empty ledger, so no constructor leaves ledger_ null.
SharedLedger::SharedLedger(std::shared_ptr<const HoldingLedger> ledger) : ledger_(std::move(ledger)) {
    if (ledger_ == nullptr) *this = SharedLedger();
}

Result<SharedLedger, std::string> shared_holding_ledger(const TradeList& trades,
                                                        const std::optional<std::string>& price) {
    if (trades.kept_ != nullptr && trades.kept_->price == price) {
        // Aliasing: the handle owns the kept record and points at its ledger.
        return SharedLedger(std::shared_ptr<const HoldingLedger>(trades.kept_, &trades.kept_->ledger));
    }
    auto replayed = replay_ledger(trades, price);
    if (!replayed) return fail(std::move(replayed).error());
    return SharedLedger(std::move(*replayed));
}

// Replays before it touches the list, so after a failure the list still has whatever it kept
// before. The validity of the dates and the latest one are gathered along with it, which spares
// trades_dated_by a scan.
Result<void, std::string> keep_ledger(TradeList& trades, const std::optional<std::string>& price) {
    auto ledger = replay_ledger(trades, price);
    if (!ledger) return fail(std::move(ledger).error());
    auto kept = std::make_shared<KeptLedger>();
    kept->price = price;
    kept->ledger = std::move(*ledger);
    const std::string* latest = nullptr;
    for (const Trade& trade : trades) {
        kept->dates_valid = kept->dates_valid && tax::is_valid_date(trade.traded_on);
        if (latest == nullptr || std::string_view(trade.traded_on) > std::string_view(*latest))
            latest = &trade.traded_on;
    }
    if (latest != nullptr) kept->latest_date = *latest;
    trades.kept_ = std::move(kept);
    return {};
}

// The kept facts answer the same question as the scan: valid dates compare as text, and all of
// them are at or before `date` exactly when the latest is.
bool trades_dated_by(const TradeList& trades, std::string_view date) {
    if (trades.kept_ != nullptr) {
        return trades.kept_->dates_valid && std::string_view(trades.kept_->latest_date) <= date;
    }
    return std::all_of(trades.begin(), trades.end(), [date](const Trade& trade) {
        return tax::is_valid_date(trade.traded_on) && std::string_view(trade.traded_on) <= date;
    });
}

// Makes the amounts buy would make for a first purchase, without a trade or a replay: 2 units at
// 10 with a commission of 1 have a basis of 21.00 and an average of 10.5. No price is passed, so
// the market value and unrealized gain stay empty.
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

Result<IncomeSales, std::string> income_sales(const TradeList& trades, std::int32_t year) {
    const std::string prefix = std::to_string(year) + "-";
    // Replays the trades of all years, since a sale's basis depends on everything before it. No
    // price is passed because realized gains do not use one.
    auto ledger = holding_ledger(trades, std::nullopt);
    if (!ledger) return fail(std::move(ledger).error());
    IncomeSales result;
    for (const SaleRecord& sale : ledger->sales) {
        if (!sale.trade->traded_on.starts_with(prefix)) continue;
        // A stale sale is counted but not listed, so the caller can tell that the list leaves some
        // out.
        if (sale.tax_is_stale()) {
            ++result.stale_sales;
            continue;
        }
        std::optional<i128> amount;
        // A snapshot that still matches decides the amount, and one without an income counts as 0.
        // Only a sale without a snapshot uses its realized gain.
        if (sale.trade->tax_snapshot) {
            const std::optional<std::string>& income = sale.trade->tax_snapshot->income;
            amount = tax::parse_cents(income ? std::string_view(*income) : std::string_view("0"));
        } else {
            amount = sale.realized_cents;
        }
        // Losses and zero amounts are not listed.
        if (amount && *amount > 0) result.sales.push_back(IncomeSale{*sale.trade, *amount});
    }
    return result;
}

}  // namespace norvex::portfolio
