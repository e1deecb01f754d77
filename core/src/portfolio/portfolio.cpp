/*
 * Keeps a holding's trades in copy-on-write storage, and proposes and checks the numbers that
 * order trades of one day. Changes to a TradeList pass through own_storage(), which gives the list
 * storage of its own before edit() or push_back() writes. A number from sequence_for_trade() is
 * only a proposal; validate_trade_sequence() can still refuse it. The rest makes unsaved brokers
 * and checks sale-fee texts.
 */
#include "portfolio/portfolio.h"

#include <algorithm>
#include <limits>

#include "money/decimal.h"
#include "security/crypto.h"

namespace norvex::portfolio {

namespace {

constexpr std::uint64_t SEQUENCE_LIMIT = std::uint64_t(1) << 32;
constexpr std::string_view INVALID_SEQUENCE_MESSAGE = "Invalid transaction sequence.";
constexpr std::string_view DUPLICATE_SEQUENCE_MESSAGE =
    "Transaction sequence numbers must be distinct within a position and date.";

}  // namespace

TradeList::TradeList(std::vector<Trade> trades) {
    if (!trades.empty()) trades_ = std::make_shared<std::vector<Trade>>(std::move(trades));
}

void TradeList::own_storage() {
    // Dropped before the count is read: the kept ledger shares these trades, and while it lives
    // use_count() stays above 1 and forces a copy.
    kept_.reset();
    if (trades_ == nullptr) {
        trades_ = std::make_shared<std::vector<Trade>>();
    } else if (trades_.use_count() > 1) {
        trades_ = std::make_shared<std::vector<Trade>>(*trades_);
    }
}

Trade& TradeList::edit(std::size_t index) {
    own_storage();
    return (*trades_)[index];
}

void TradeList::push_back(Trade trade) {
    own_storage();
    trades_->push_back(std::move(trade));
}

Result<Broker, std::string> Broker::new_empty(Currency base_currency) {
    auto id = crypto::new_uuid_v4();
    if (!id) return fail(std::string(crypto::error_message(id.error())));
    Broker broker;
    broker.id = std::move(*id);
    broker.base_currency = base_currency;
    return broker;
}

std::int64_t sequence_for_trade(const TradeList& trades, std::string_view trade_id, std::string_view date) {
    std::optional<std::int64_t> largest;
    for (const Trade& trade : trades) {
        if (trade.traded_on != date) continue;
        // A trade that keeps its date keeps its number, even 0; for another trade, numbers 1 and 4
        // on the date give 5.
        if (trade.id == trade_id) return trade.sequence;
        largest = largest ? std::max(*largest, trade.sequence) : trade.sequence;
    }
    if (!largest) return 1;
    // No number follows the largest one; the validation rejects it.
    if (*largest == std::numeric_limits<std::int64_t>::max()) return *largest;
    return *largest + 1;
}

Result<void, std::string> validate_trade_sequence(const TradeList& trades, std::string_view trade_id,
                                                  std::string_view date, std::uint64_t sequence) {
    // Checked before the cast, so the signed value cannot turn negative.
    if (sequence >= SEQUENCE_LIMIT) return fail(std::string(INVALID_SEQUENCE_MESSAGE));
    const auto value = static_cast<std::int64_t>(sequence);
    const auto same_date = [&](const Trade& trade) { return trade.traded_on == date; };
    if (value == 0) {
        const bool stored_zero = std::any_of(trades.begin(), trades.end(), [&](const Trade& trade) {
            return same_date(trade) && trade.id == trade_id && trade.sequence == 0;
        });
        if (!stored_zero) return fail(std::string(INVALID_SEQUENCE_MESSAGE));
        return {};
    }
    // The trade's own entry is left out, so saving it again under its present number passes.
    const bool taken = std::any_of(trades.begin(), trades.end(), [&](const Trade& trade) {
        return same_date(trade) && trade.id != trade_id && trade.sequence == value;
    });
    if (taken) return fail(std::string(DUPLICATE_SEQUENCE_MESSAGE));
    return {};
}

bool valid_sale_fee_rate(std::string_view text) {
    const auto value = scaled(text);
    if (!value || *value > 100 * SCALE) return false;
    // Counts characters before the point, so "007" fails. The prefix "100" is enough, since "1000"
    // and "100.5" exceed the cap above.
    const std::string_view whole = text.substr(0, text.find('.'));
    return whole.size() <= 2 || text.starts_with("100");
}

}  // namespace norvex::portfolio
