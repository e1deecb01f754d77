#include "portfolio/decode.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "base/text.h"
#include "json/codec.h"
#include "money/decimal.h"
#include "portfolio/instrument_feed.h"
#include "portfolio/ledger.h"
#include "tax/calculator.h"

// The country-code list, generated from resources/country-codes.json.
namespace norvex::embedded {
extern const std::string_view country_codes;
}  // namespace norvex::embedded

namespace norvex::portfolio {

namespace {

using Message = std::string;

constexpr std::string_view TRADE_MESSAGE = "Could not verify portfolio transaction.";
constexpr std::string_view RESIDENCE_MESSAGE = "Check your country of tax residence in tax settings.";
constexpr std::string_view BROKER_DETAILS_MESSAGE = "Could not verify broker details.";
constexpr std::string_view STATEMENT_RATE_MESSAGE = "Enter a positive statement exchange rate.";
constexpr std::string_view RESIDENCE_PATH = "profile/tax-residence";

Message message(std::string_view text) { return Message(text); }

// The plaintext of a field, or none when it does not open under the path
// `path_head` + `path_tail`.
std::optional<std::string> open(crypto::FieldOpener& opener, std::string_view path_head, std::string_view path_tail,
                                std::string_view field) {
    auto plain = opener.open(path_head, path_tail, field);
    if (!plain) return std::nullopt;
    return std::string(*plain);
}

// An amount or JSON text: the encoders fill them with spaces.
std::optional<std::string> open_trimmed(crypto::FieldOpener& opener, std::string_view path_head,
                                        std::string_view path_tail, std::string_view field) {
    auto plain = opener.open(path_head, path_tail, field);
    if (!plain) return std::nullopt;
    return std::string(text::trim_end(*plain));
}

std::string_view trade_word(TradeType type) { return type == TradeType::Buy ? "purchases" : "sales"; }

// Lower-case sort keys are made once per record, not once per comparison.
template <class T, class Key>
void stable_sort_by(std::vector<T>& records, Key key_of) {
    using KeyType = decltype(key_of(records.front()));
    std::vector<std::pair<KeyType, std::size_t>> keys;
    keys.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) keys.emplace_back(key_of(records[i]), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<T> sorted;
    sorted.reserve(records.size());
    for (auto& [key, index] : keys) sorted.push_back(std::move(records[index]));
    records = std::move(sorted);
}

// A stable sort that moves each record about once: records as large as an
// instrument cost more to move than to compare, so their places are sorted
// and the records then follow the cycles of the new order within the one
// vector, never held twice.
template <class T, class Less>
void stable_sort_in_place(std::vector<T>& records, Less less) {
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto before = [&](std::size_t a, std::size_t b) { return less(records[a], records[b]); };
    if (std::is_sorted(order.begin(), order.end(), before)) return;
    std::stable_sort(order.begin(), order.end(), before);
    // Place `to` takes the record at order[to]; a place done points at itself.
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) continue;
        T first = std::move(records[start]);
        std::size_t to = start;
        while (order[to] != start) {
            const std::size_t from = order[to];
            records[to] = std::move(records[from]);
            order[to] = to;
            to = from;
        }
        records[to] = std::move(first);
        order[to] = to;
    }
}

const std::set<std::string, std::less<>>& country_codes() {
    // Built once; every thread only reads it afterwards.
    static const std::set<std::string, std::less<>> codes = [] {
        auto read = json::read_json(embedded::country_codes, json::set_of(json::text));
        std::set<std::string, std::less<>> set;
        if (read) set.insert(read->begin(), read->end());
        return set;
    }();
    return codes;
}

Currency currency_of_code(std::string_view code) {
    for (Currency currency : format::ALL_CURRENCIES) {
        if (format::currency_code(currency) == code) return currency;
    }
    return Currency::EUR;
}

}  // namespace

bool is_known_country_code(std::string_view code) { return country_codes().contains(code); }

Result<Trade, std::string> decode_trade(const crypto::PersonalKey& key, std::uint64_t account_id,
                                        const WireTrade& wire) {
    crypto::FieldOpener opener(key, account_id);
    return decode_trade(opener, wire);
}

namespace {

// Opens an amount or JSON text straight into `target`, without its padding;
// false when it does not open.
bool open_trimmed_into(crypto::FieldOpener& opener, std::string_view path_head, std::string_view path_tail,
                       std::string_view field, std::string& target) {
    auto plain = opener.open(path_head, path_tail, field);
    if (!plain) return false;
    target.assign(text::trim_end(*plain));
    return true;
}

// Decodes into `trade`, a default one: a holding's trades are decoded in
// their place in its list rather than moved there. `prefix` is a buffer for
// the trade's path, reused from trade to trade.
Result<void, Message> decode_trade_into(crypto::FieldOpener& opener, const WireTrade& wire, Trade& trade,
                                        std::string& prefix) {
    using namespace std::string_view_literals;
    prefix.assign("portfolio/"sv).append(trade_word(wire.type)).append("/"sv).append(wire.id).append("/"sv);
    if (wire.tax_snapshot_encrypted) {
        auto text = open_trimmed(opener, prefix, "tax", *wire.tax_snapshot_encrypted);
        if (!text) return fail(message(TRADE_MESSAGE));
        auto snapshot = tax::TaxSnapshot::read_json(*text);
        if (!snapshot) return fail(message("Invalid tax snapshot."));
        trade.tax_snapshot = std::move(*snapshot);
    }
    if (!open_trimmed_into(opener, prefix, "units", wire.units_encrypted, trade.units) ||
        !open_trimmed_into(opener, prefix, "unit_price", wire.unit_price_encrypted, trade.unit_price) ||
        !open_trimmed_into(opener, prefix, "commission", wire.commission_encrypted, trade.commission)) {
        return fail(message(TRADE_MESSAGE));
    }
    if (wire.reference_encrypted) {
        auto reference = opener.open(prefix, "reference", *wire.reference_encrypted);
        if (!reference) return fail(message(TRADE_MESSAGE));
        trade.reference.assign(*reference);
    }
    if (wire.withheld_encrypted) {
        if (!open_trimmed_into(opener, prefix, "withheld", *wire.withheld_encrypted, trade.withheld.emplace())) {
            return fail(message(TRADE_MESSAGE));
        }
    } else {
        trade.withheld.reset();  // no withheld tax recorded, which is not "0"
    }
    const std::pair<const std::optional<std::string>*, std::string*> optional_amounts[] = {
        {&wire.execution_rate_encrypted, &trade.execution_rate},
        {&wire.extra_fee_encrypted, &trade.extra_fee},
        {&wire.extra_fee_rate_encrypted, &trade.extra_fee_rate},
    };
    const std::string_view names[] = {"execution_rate", "extra_fee", "extra_fee_rate"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const auto& [encrypted, target] = optional_amounts[i];
        if (!*encrypted) continue;  // the record's default stands
        if (!open_trimmed_into(opener, prefix, names[i], **encrypted, *target)) return fail(message(TRADE_MESSAGE));
    }
    trade.id = wire.id;
    trade.type = wire.type;
    trade.revision = wire.revision;
    trade.traded_on = wire.traded_on;
    trade.sequence = wire.sequence.value_or(0);
    if (wire.settled_on) trade.settled_on = *wire.settled_on;
    trade.execution_currency = wire.execution_currency;
    trade.extra_fee_currency = wire.extra_fee_currency;
    return {};
}

}  // namespace

Result<Trade, std::string> decode_trade(crypto::FieldOpener& opener, const WireTrade& wire) {
    Trade trade;
    std::string prefix;
    if (auto decoded = decode_trade_into(opener, wire, trade, prefix); !decoded) {
        return fail(std::move(decoded).error());
    }
    return trade;
}

Result<Dividend, std::string> decode_dividend(const crypto::PersonalKey& key, std::uint64_t account_id,
                                              std::string_view holding_id, const WireDividend& wire,
                                              Currency listing_currency) {
    crypto::FieldOpener opener(key, account_id);
    return decode_dividend(opener, holding_id, wire, listing_currency);
}

Result<Dividend, std::string> decode_dividend(crypto::FieldOpener& opener, std::string_view holding_id,
                                              const WireDividend& wire, Currency listing_currency) {
    std::string base = "income/" + wire.id;
    auto amount = open_trimmed(opener, base, "/amount", wire.amount_encrypted);
    if (!amount) return fail(message("Could not verify dividend."));
    base.append("/dividend/");
    auto details_text = open_trimmed(opener, base, holding_id, wire.dividend_details_encrypted);
    if (!details_text) return fail(message("Could not verify dividend details."));
    auto details = DividendDetailsJson::read_json(*details_text);
    if (!details) return fail(message("Invalid dividend details."));

    Dividend dividend;
    dividend.amount = details->credited ? *details->credited : std::move(*amount);
    const auto cents = format::valid_amount_str(dividend.amount, 12) ? format::cents(dividend.amount) : std::nullopt;
    if (!cents) return fail(message("Invalid dividend amount."));
    dividend.amount_cents = *cents;

    const std::string rate_text = wire.currency == listing_currency ? std::string("1") : details->rate;
    if (rate_text.empty()) return fail(message(STATEMENT_RATE_MESSAGE));
    auto rate = scaled(rate_text);
    if (!rate) return fail(std::move(rate).error());
    if (*rate == 0) return fail(message(STATEMENT_RATE_MESSAGE));

    if (!details->tax) {
        dividend.income_cents = dividend.amount_cents;
    } else if (details->tax->income) {
        dividend.income_cents = tax::parse_cents(*details->tax->income);
        if (!dividend.income_cents) return fail(message("Invalid dividend income."));
    }
    dividend.listing_amount_cents = mul_div_round(dividend.amount_cents, *rate, SCALE);
    if (dividend.income_cents) {
        dividend.listing_income_cents = mul_div_round(*dividend.income_cents, *rate, SCALE);
    }

    dividend.id = wire.id;
    dividend.revision = wire.revision;
    dividend.received_on = wire.received_on;
    dividend.currency = wire.currency;
    dividend.gross = std::move(details->gross);
    dividend.withheld = std::move(details->withheld);
    dividend.fees = std::move(details->fees);
    dividend.rate = std::move(details->rate);
    dividend.tax_snapshot = std::move(details->tax);
    return dividend;
}

namespace {

Result<std::vector<PortfolioGroup>, Message> decode_groups(crypto::FieldOpener& opener,
                                                           const std::vector<WirePortfolioGroup>& wire) {
    std::vector<PortfolioGroup> groups;
    groups.reserve(wire.size());
    for (const WirePortfolioGroup& group : wire) {
        auto name = open(opener, "portfolio/groups/" + group.id, "/name", group.name_encrypted);
        if (!name) return fail(message("Could not verify portfolio group."));
        groups.push_back(PortfolioGroup{group.id, std::move(*name), group.revision, group.sort_order});
    }
    stable_sort_by(groups, [](const PortfolioGroup& group) {
        return std::make_tuple(group.sort_order.value_or(std::numeric_limits<std::int64_t>::max()),
                               text::to_lower(group.name), group.id);
    });
    return groups;
}

Result<Instrument, Message> decode_instrument(const crypto::PersonalKey& key, std::uint64_t account_id,
                                              crypto::FieldOpener& opener, const WireInstrument& wire,
                                              std::uint64_t holdings_count) {
    if (wire.current_price) {
        auto price = scaled(*wire.current_price);
        if (!price) return fail(std::move(price).error());
    }
    Instrument instrument;
    if (wire.name_encrypted) {
        auto name = open(opener, "portfolio/instruments/" + wire.id, "/name", *wire.name_encrypted);
        if (!name) return fail(message("Could not verify instrument name."));
        instrument.name = std::move(*name);
    }
    auto feed = price_feeds::decode_instrument_price_feed(
        key, account_id, wire.id,
        wire.price_feed_encrypted ? std::optional<std::string_view>(*wire.price_feed_encrypted) : std::nullopt);
    if (!feed) return fail(std::move(feed).error());
    const bool agrees = feed->has_value() ? wire.price_feed_provider == (*feed)->provider : !wire.price_feed_provider;
    if (!agrees) return fail(message("Invalid saved price feed configuration."));

    instrument.id = wire.id;
    instrument.listing = wire.listing;
    instrument.asset_type = wire.asset_type;
    instrument.preferred_price = wire.preferred_price;
    instrument.details_revision = wire.details_revision;
    instrument.price_feed_revision = wire.price_feed_revision;
    instrument.holdings_count = holdings_count != 0 ? holdings_count : wire.holdings_count;
    InstrumentExtras extras{
        .isin = wire.isin,
        .issuer_country = wire.issuer_country,
        .income_country = wire.income_country,
        .name_encrypted = wire.name_encrypted,
        .price_feed = std::move(*feed),
        .current_price_history_id = wire.current_price_history_id,
        .current_price = wire.current_price,
        .current_price_quoted_on = wire.current_price_quoted_on,
        .current_price_quoted_at = wire.current_price_quoted_at,
        .current_price_type = wire.current_price_type,
        .current_price_provider = wire.current_price_provider,
        .current_price_source = wire.current_price_source,
        .current_price_updated_at = wire.current_price_updated_at,
        .current_price_fetched_at = wire.current_price_fetched_at,
        .current_price_source_url = wire.current_price_source_url,
    };
    // Most listings carry none of these: they then cost nothing.
    if (extras != InstrumentExtras{}) instrument.extras.edit() = std::move(extras);
    return instrument;
}

// What a holding's decoding takes of its instrument.
struct HoldingInstrument {
    Currency listing_currency = Currency::EUR;
    // The price the ledger is kept at: the instrument's current price, when
    // it has a quote date.
    std::optional<std::string> ledger_price;
};

HoldingInstrument holding_instrument(const Instrument& instrument) {
    HoldingInstrument facts{instrument.listing.currency, std::nullopt};
    const InstrumentExtras& extras = *instrument.extras;
    if (extras.current_price && extras.current_price_quoted_on) facts.ledger_price = extras.current_price;
    return facts;
}

// `instrument` is null when the holding's instrument is not in the answer.
Result<PortfolioHolding, Message> decode_holding(crypto::FieldOpener& opener, const WirePortfolioHolding& wire,
                                                 const HoldingInstrument* instrument) {
    PortfolioHolding holding;
    std::vector<Trade> trades;
    trades.reserve(wire.transactions.size());
    std::string prefix;
    for (const WireTrade& wire_trade : wire.transactions) {
        if (auto decoded = decode_trade_into(opener, wire_trade, trades.emplace_back(), prefix); !decoded) {
            return fail(std::move(decoded).error());
        }
    }
    holding.trades = std::move(trades);
    const std::optional<std::string> no_price;
    // A holding whose trades cannot replay fails the load; the ledger is kept
    // for the valuation, which replays at the same price.
    if (auto kept = keep_ledger(holding.trades, instrument != nullptr ? instrument->ledger_price : no_price); !kept) {
        return fail(std::move(kept).error());
    }

    const Currency listing_currency = instrument != nullptr ? instrument->listing_currency : Currency::EUR;
    holding.dividends.reserve(wire.dividends.size());
    for (const WireDividend& wire_dividend : wire.dividends) {
        auto dividend = decode_dividend(opener, wire.id, wire_dividend, listing_currency);
        if (!dividend) return fail(std::move(dividend).error());
        holding.dividends.push_back(std::move(*dividend));
    }
    std::stable_sort(holding.dividends.begin(), holding.dividends.end(), [](const Dividend& a, const Dividend& b) {
        if (a.received_on != b.received_on) return a.received_on > b.received_on;
        return a.id < b.id;
    });

    holding.id = wire.id;
    holding.broker_id = wire.broker_id;
    holding.instrument_id = wire.instrument_id;
    holding.group_id = wire.group_id;
    holding.ledger_revision = wire.ledger_revision;
    holding.details_revision = wire.details_revision;
    return holding;
}

}  // namespace

namespace {

// How many of the answer's holdings each instrument has.
using HoldingCounts = std::unordered_map<std::string, std::uint64_t>;

bool instrument_less(const auto& a, const auto& b) {
    if (a.listing.ticker != b.listing.ticker) return a.listing.ticker < b.listing.ticker;
    return a.listing.exchange < b.listing.exchange;
}

// The instruments in display order.
Result<std::vector<Instrument>, Message> decode_instruments(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                            crypto::FieldOpener& opener,
                                                            const std::vector<WireInstrument>& wire,
                                                            const HoldingCounts& counts) {
    std::vector<Instrument> instruments;
    instruments.reserve(wire.size());
    for (const WireInstrument& wire_instrument : wire) {
        const auto count = counts.find(wire_instrument.id);
        auto instrument =
            decode_instrument(key, account_id, opener, wire_instrument, count == counts.end() ? 0 : count->second);
        if (!instrument) return fail(std::move(instrument).error());
        instruments.push_back(std::move(*instrument));
    }
    stable_sort_in_place(instruments, [](const Instrument& a, const Instrument& b) { return instrument_less(a, b); });
    return instruments;
}

// Each holding's instrument by id, from the instruments in display order:
// of two with one id, the later one there.
std::unordered_map<std::string, HoldingInstrument> holding_instruments(const std::vector<Instrument>& sorted) {
    std::unordered_map<std::string, HoldingInstrument> by_id;
    for (const Instrument& instrument : sorted) by_id[instrument.id] = holding_instrument(instrument);
    return by_id;
}

const HoldingInstrument* find_instrument(const std::unordered_map<std::string, HoldingInstrument>& by_id,
                                         const std::string& id) {
    const auto found = by_id.find(id);
    return found == by_id.end() ? nullptr : &found->second;
}

// With a wire record the caller hands over (`Wire` not const), each holding's
// record is let go as soon as it is decoded, so the load never holds the
// whole answer both as wire records and as the portfolio.
template <class Wire>
Result<Portfolio, std::string> decode_positions(const crypto::PersonalKey& key, std::uint64_t account_id, Wire& wire) {
    constexpr bool let_go = !std::is_const_v<Wire>;
    Portfolio portfolio;
    crypto::FieldOpener opener(key, account_id);
    auto groups = decode_groups(opener, wire.groups);
    if (!groups) return fail(std::move(groups).error());
    portfolio.groups = std::move(*groups);

    HoldingCounts counts;
    for (const WirePortfolioHolding& holding : wire.holdings) ++counts[holding.instrument_id];
    auto instruments = decode_instruments(key, account_id, opener, wire.instruments, counts);
    if (!instruments) return fail(std::move(instruments).error());
    portfolio.instruments = std::move(*instruments);
    if constexpr (let_go) wire.instruments = {};
    const auto by_id = holding_instruments(portfolio.instruments);

    portfolio.holdings.reserve(wire.holdings.size());
    for (auto& wire_holding : wire.holdings) {
        auto holding = decode_holding(opener, wire_holding, find_instrument(by_id, wire_holding.instrument_id));
        if (!holding) return fail(std::move(holding).error());
        portfolio.holdings.push_back(std::move(*holding));
        if constexpr (let_go) wire_holding = WirePortfolioHolding{};
    }
    if constexpr (let_go) wire.holdings = {};
    return portfolio;
}

// Holdings decoded a batch at a time, by the reading's thread or, when a
// spare worker is lent, by that worker while the reading goes on: of the
// large account's load this is most of the work, and the reading alone
// cannot keep two threads busy. Whoever claims a batch first decodes it; the
// reading waits only for a batch the worker has started, and decodes itself
// one the worker has not reached, so a busy or absent worker costs nothing
// and no more than WAITING_BATCHES of wire records wait beside the reading.
// The holdings come out in the answer's order and the failure is the first
// in that order, as decoding them one by one gives.
class HoldingBatches {
public:
    HoldingBatches(const crypto::PersonalKey& key, std::uint64_t account_id, crypto::FieldOpener& opener,
                   SpareWorker spare)
        : key_(key), account_id_(account_id), opener_(opener), spare_(std::move(spare)) {}
    // A batch the worker still decodes refers to the key.
    ~HoldingBatches() { forget(); }
    HoldingBatches(const HoldingBatches&) = delete;
    HoldingBatches& operator=(const HoldingBatches&) = delete;

    // Takes the holding's record; `instrument` is its instrument's facts.
    void add(WirePortfolioHolding& wire, std::optional<HoldingInstrument> instrument) {
        if (failure_) return;
        if (filling_ == nullptr) {
            filling_ = std::make_shared<Batch>();
            filling_->wire.reserve(batch_size());
        }
        filling_->wire.push_back(std::move(wire));
        filling_->instruments.push_back(std::move(instrument));
        if (filling_->wire.size() == batch_size()) send();
    }

    // Every holding taken, in order, or the first failure.
    Result<std::vector<PortfolioHolding>, Message> finish() {
        if (filling_ != nullptr) send();
        while (!sent_.empty() && !failure_) {
            Batch& batch = *sent_.front();
            if (batch.claim()) {
                batch.decode(opener_);
            } else {
                batch.wait_until_decoded();
            }
            collect_decoded();
        }
        drop_sent();
        std::optional<Message> failure = std::exchange(failure_, std::nullopt);
        if (failure) return fail(std::move(*failure));
        return std::exchange(holdings_, {});
    }

    // What was taken is dropped (a reading starts again).
    void forget() {
        drop_sent();
        filling_.reset();
        holdings_.clear();
        failure_.reset();
    }

private:
    static constexpr std::size_t BATCH_HOLDINGS = 32;
    static constexpr std::size_t WAITING_BATCHES = 4;

    struct Batch {
        static constexpr int WAITING = 0, CLAIMED = 1, DECODED = 2;

        std::vector<WirePortfolioHolding> wire;
        std::vector<std::optional<HoldingInstrument>> instruments;
        std::vector<PortfolioHolding> holdings;
        std::optional<Message> failure;
        std::atomic<int> stage{WAITING};

        bool claim() {
            int waiting = WAITING;
            return stage.compare_exchange_strong(waiting, CLAIMED, std::memory_order_acq_rel);
        }
        bool waiting() const { return stage.load(std::memory_order_acquire) == WAITING; }
        bool decoded() const { return stage.load(std::memory_order_acquire) == DECODED; }
        void wait_until_decoded() const {
            for (int now = stage.load(std::memory_order_acquire); now != DECODED;
                 now = stage.load(std::memory_order_acquire)) {
                stage.wait(now, std::memory_order_acquire);
            }
        }
        // Each record is let go once it is decoded; a failure ends the batch.
        void decode(crypto::FieldOpener& opener) {
            holdings.reserve(wire.size());
            for (std::size_t i = 0; i < wire.size() && !failure; ++i) {
                auto holding = decode_holding(opener, wire[i], instruments[i] ? &*instruments[i] : nullptr);
                if (holding) {
                    holdings.push_back(std::move(*holding));
                } else {
                    failure = std::move(holding).error();
                }
                wire[i] = WirePortfolioHolding{};
            }
            wire = {};
            stage.store(DECODED, std::memory_order_release);
            stage.notify_all();
        }
    };

    // Without a worker every holding is decoded as it is taken.
    std::size_t batch_size() const { return spare_ ? BATCH_HOLDINGS : 1; }

    void send() {
        std::shared_ptr<Batch> batch = std::move(filling_);
        sent_.push_back(batch);
        if (spare_) {
            spare_([batch, &key = key_, account_id = account_id_] {
                if (!batch->claim()) return;
                crypto::FieldOpener opener(key, account_id);
                batch->decode(opener);
            });
        }
        collect_decoded();
        const std::size_t may_wait = spare_ ? WAITING_BATCHES : 0;
        std::size_t waiting = static_cast<std::size_t>(std::count_if(
            sent_.begin(), sent_.end(), [](const std::shared_ptr<Batch>& sent) { return sent->waiting(); }));
        for (std::size_t i = 0; i < sent_.size() && waiting > may_wait; ++i) {
            if (!sent_[i]->claim()) continue;
            sent_[i]->decode(opener_);
            --waiting;
        }
        collect_decoded();
    }

    // Once it returns no batch is decoded any more: the worker has finished
    // the one it started, and will not start another.
    void drop_sent() {
        for (const std::shared_ptr<Batch>& batch : sent_) {
            if (!batch->claim()) batch->wait_until_decoded();
        }
        sent_.clear();
    }

    // The decoded batches at the front, in order, moved into the result.
    void collect_decoded() {
        while (!sent_.empty() && !failure_ && sent_.front()->decoded()) {
            Batch& batch = *sent_.front();
            if (batch.failure) {
                failure_ = std::move(batch.failure);
                holdings_ = {};
            } else {
                for (PortfolioHolding& holding : batch.holdings) holdings_.push_back(std::move(holding));
            }
            sent_.pop_front();
        }
    }

    const crypto::PersonalKey& key_;
    std::uint64_t account_id_;
    crypto::FieldOpener& opener_;
    SpareWorker spare_;
    std::shared_ptr<Batch> filling_;
    std::deque<std::shared_ptr<Batch>> sent_;  // in the answer's order, the oldest undecoded first
    std::vector<PortfolioHolding> holdings_;
    std::optional<Message> failure_;
};

// Decodes each instrument and each holding as the answer's reading hands it
// over (a holding once the instruments it needs are read); the wire record
// is dropped at once, and the instruments' list is made its size once. The
// answer's first failure is the one the whole decoding would give: the
// groups' (decoded at the end), then the instruments', then the holdings'.
class PositionDecoder final : public WireHoldingSink {
public:
    PositionDecoder(const crypto::PersonalKey& key, std::uint64_t account_id, crypto::FieldOpener& opener,
                    std::size_t instrument_count, SpareWorker spare)
        : key_(key),
          account_id_(account_id),
          opener_(opener),
          instrument_count_(instrument_count),
          holdings_(key, account_id, opener, std::move(spare)) {}

    void begin() override {
        ready_ = false;
        instruments_.clear();
        by_id_.clear();
        counts_.clear();
        holdings_.forget();
        instrument_failure_.reset();
    }
    bool take_instrument(WireInstrument& wire) override {
        // After a failure the rest is only read, for a syntax error later
        // in the text, which comes first.
        if (instrument_failure_) return true;
        // The room for them all once one was read as an instrument.
        if (instruments_.empty()) instruments_.reserve(instrument_count_);
        auto instrument = decode_instrument(key_, account_id_, opener_, wire, 0);
        if (!instrument) {
            instrument_failure_ = std::move(instrument).error();
            instruments_ = {};
        } else {
            instruments_.push_back(std::move(*instrument));
        }
        return true;
    }
    void instruments_read(const std::vector<WireInstrument>&) override { index_instruments(); }
    bool take(WirePortfolioHolding& wire) override {
        if (!ready_) return false;
        take_holding(wire);
        return true;
    }

    // The portfolio of the answer read; `rest` holds what was not taken:
    // every holding, when they came before the instruments.
    Result<Portfolio, std::string> finish(WirePortfolio&& rest) {
        Portfolio portfolio;
        auto groups = decode_groups(opener_, rest.groups);
        if (!groups) return fail(std::move(groups).error());
        portfolio.groups = std::move(*groups);
        if (instrument_failure_) return fail(std::move(*instrument_failure_));
        if (!ready_) index_instruments();
        for (WirePortfolioHolding& wire : rest.holdings) take_holding(wire);
        rest.holdings = {};
        auto holdings = holdings_.finish();
        if (!holdings) return fail(std::move(holdings).error());
        for (Instrument& instrument : instruments_) {
            const auto count = counts_.find(instrument.id);
            if (count != counts_.end()) instrument.holdings_count = count->second;
        }
        portfolio.instruments = std::move(instruments_);
        portfolio.holdings = std::move(*holdings);
        return portfolio;
    }

private:
    // The instruments put in display order, and their places in that order
    // sorted by id, for the holdings to find theirs.
    void index_instruments() {
        stable_sort_in_place(instruments_,
                             [](const Instrument& a, const Instrument& b) { return instrument_less(a, b); });
        by_id_.resize(instruments_.size());
        for (std::size_t i = 0; i < by_id_.size(); ++i) by_id_[i] = i;
        std::stable_sort(by_id_.begin(), by_id_.end(),
                         [this](std::size_t a, std::size_t b) { return instruments_[a].id < instruments_[b].id; });
        ready_ = true;
    }
    // Of two instruments with one id, the later one in display order.
    const Instrument* find_by_id(const std::string& id) const {
        const auto after =
            std::upper_bound(by_id_.begin(), by_id_.end(), id,
                             [this](const std::string& wanted, std::size_t i) { return wanted < instruments_[i].id; });
        if (after == by_id_.begin() || instruments_[*(after - 1)].id != id) return nullptr;
        return &instruments_[*(after - 1)];
    }
    void take_holding(WirePortfolioHolding& wire) {
        ++counts_[wire.instrument_id];
        if (instrument_failure_) return;
        std::optional<HoldingInstrument> facts;
        if (const Instrument* instrument = find_by_id(wire.instrument_id)) facts = holding_instrument(*instrument);
        holdings_.add(wire, std::move(facts));
    }

    const crypto::PersonalKey& key_;
    std::uint64_t account_id_;
    crypto::FieldOpener& opener_;
    std::size_t instrument_count_;
    bool ready_ = false;
    std::vector<Instrument> instruments_;  // in the answer's order until indexed, then in display order
    std::vector<std::size_t> by_id_;
    HoldingCounts counts_;
    HoldingBatches holdings_;
    std::optional<Message> instrument_failure_;
};

}  // namespace

Result<Portfolio, std::string> decode_portfolio_positions(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                          const WirePortfolio& wire) {
    return decode_positions(key, account_id, wire);
}

Result<Portfolio, std::string> decode_portfolio_positions(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                          WirePortfolio&& wire) {
    return decode_positions(key, account_id, wire);
}

json::JsonResult<Result<Portfolio, std::string>> read_portfolio_positions(const crypto::PersonalKey& key,
                                                                          std::uint64_t account_id, SecretString& body,
                                                                          json::BodyText text, SpareWorker spare) {
    crypto::FieldOpener opener(key, account_id);
    PositionDecoder decoder(key, account_id, opener, WirePortfolio::count_instruments(body.view()), std::move(spare));
    auto rest = WirePortfolio::read_body_into(body, decoder, text);
    if (!rest) return fail(std::move(rest).error());
    return decoder.finish(std::move(*rest));
}

namespace {

struct OpenTreatment {
    const WireBrokerTreatment* wire;
    std::string residence;
};

// One residence's withholding history, oldest first.
using History = std::vector<const OpenTreatment*>;

// A later answer replaces the previous one when it repeats it, or when the
// previous one was to take effect only after the new one was recorded.
std::map<std::string, History> withholding_histories(const std::vector<OpenTreatment>& treatments) {
    std::map<std::string, History> histories;
    for (const OpenTreatment& treatment : treatments) {
        History& history = histories[treatment.residence];
        if (!history.empty()) {
            const WireBrokerTreatment& last = *history.back()->wire;
            if (last.withholding == treatment.wire->withholding ||
                (last.effective_from && *last.effective_from > treatment.wire->recorded_on)) {
                history.pop_back();
            }
        }
        history.push_back(&treatment);
    }
    return histories;
}

std::vector<tax::BrokerSalePeriod> sale_periods(const std::map<std::string, History>& histories) {
    std::vector<tax::BrokerSalePeriod> periods;
    for (const auto& [residence, history] : histories) {
        for (std::size_t i = history.size(); i-- > 0;) {
            const WireBrokerTreatment& entry = *history[i]->wire;
            std::string from = entry.effective_from.value_or(i == 0 ? std::string() : entry.recorded_on);
            periods.push_back(tax::BrokerSalePeriod{residence, std::move(from), entry.withholding});
        }
    }
    return periods;
}

Result<Broker, Message> decode_broker(crypto::FieldOpener& opener, const std::string& residence, std::string_view as_of,
                                      const WireBroker& wire) {
    std::vector<OpenTreatment> treatments;
    treatments.reserve(wire.treatments.size());
    for (const WireBrokerTreatment& treatment : wire.treatments) {
        auto treatment_residence = open(opener, RESIDENCE_PATH, {}, treatment.residence_encrypted);
        if (!treatment_residence) return fail(message("Could not verify broker treatment."));
        treatments.push_back(OpenTreatment{&treatment, std::move(*treatment_residence)});
    }
    std::stable_sort(treatments.begin(), treatments.end(), [](const OpenTreatment& a, const OpenTreatment& b) {
        return a.wire->revision < b.wire->revision;
    });
    const std::map<std::string, History> histories = withholding_histories(treatments);

    Broker broker;
    const auto own = histories.find(residence);
    if (own != histories.end()) {
        const History& history = own->second;
        for (std::size_t i = history.size(); i-- > 0;) {
            const WireBrokerTreatment& entry = *history[i]->wire;
            if (!entry.effective_from || std::string_view(*entry.effective_from) <= as_of) {
                broker.withholding = entry.withholding;
                break;
            }
        }
        const WireBrokerTreatment& newest = *history.back()->wire;
        BrokerTreatment treatment{newest.withholding, newest.effective_from.value_or(""), ""};
        if (newest.note_encrypted) {
            const std::string path = "brokers/" + wire.id + "/treatments/" + std::to_string(newest.revision) + "/note";
            auto note = open(opener, path, {}, *newest.note_encrypted);
            if (!note) return fail(message(BROKER_DETAILS_MESSAGE));
            treatment.note = std::move(*note);
        }
        broker.treatment = std::move(treatment);
    }
    broker.sale_periods = sale_periods(histories);

    const std::string prefix = "brokers/" + wire.id + "/";
    auto display_name = open(opener, prefix, "display_name", wire.display_name_encrypted);
    if (!display_name) return fail(message(BROKER_DETAILS_MESSAGE));
    broker.display_name = std::move(*display_name);
    const std::tuple<const std::optional<std::string>*, std::string*, std::string_view, bool> optional_fields[] = {
        {&wire.account_name_encrypted, &broker.account_name, "account_name", false},
        {&wire.account_label_encrypted, &broker.account_label, "account_label", false},
        {&wire.sale_fee_rate_encrypted, &broker.sale_fee_rate, "sale_fee_rate", true},
    };
    for (const auto& [encrypted, target, name, amount] : optional_fields) {
        if (!*encrypted) continue;
        auto plain = amount ? open_trimmed(opener, prefix, name, **encrypted) : open(opener, prefix, name, **encrypted);
        if (!plain) return fail(message(BROKER_DETAILS_MESSAGE));
        *target = std::move(*plain);
    }

    broker.id = wire.id;
    broker.legal_entity = wire.legal_entity.value_or("");
    broker.entity_country = wire.entity_country.value_or("");
    broker.revision = wire.revision;
    broker.base_currency = currency_of_code(wire.base_currency);
    return broker;
}

}  // namespace

Result<DecodedBrokers, std::string> decode_each_broker(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                       std::string_view tax_residence_encrypted,
                                                       const std::optional<std::string>& residence_in_force,
                                                       std::string_view as_of, const std::vector<WireBroker>& wire) {
    crypto::FieldOpener opener(key, account_id);
    auto stored = open(opener, RESIDENCE_PATH, {}, tax_residence_encrypted);
    if (!stored) return fail(message(RESIDENCE_MESSAGE));
    const std::string residence =
        residence_in_force && !residence_in_force->empty() ? *residence_in_force : std::move(*stored);
    if (!is_known_country_code(residence)) return fail(message(RESIDENCE_MESSAGE));

    DecodedBrokers decoded;
    decoded.brokers.reserve(wire.size());
    for (const WireBroker& wire_broker : wire) {
        auto broker = decode_broker(opener, residence, as_of, wire_broker);
        if (broker) {
            decoded.brokers.push_back(std::move(*broker));
        } else {
            decoded.unverified.push_back(UnverifiedBroker{wire_broker.id, std::move(broker).error()});
        }
    }
    stable_sort_by(decoded.brokers, [](const Broker& broker) {
        return std::make_pair(text::to_lower(broker.display_name), text::to_lower(broker.account_name));
    });
    return decoded;
}

Result<std::vector<Broker>, std::string> decode_brokers(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                        std::string_view tax_residence_encrypted,
                                                        const std::optional<std::string>& residence_in_force,
                                                        std::string_view as_of, const std::vector<WireBroker>& wire) {
    auto decoded = decode_each_broker(key, account_id, tax_residence_encrypted, residence_in_force, as_of, wire);
    if (!decoded) return fail(std::move(decoded).error());
    if (!decoded->unverified.empty()) return fail(std::move(decoded->unverified.front().message));
    return std::move(decoded->brokers);
}

}  // namespace norvex::portfolio
