// The whole portfolio answer decoded into its positions: from the wire
// records read whole, or as the answer's reading hands them over, with the
// holdings decoded a batch at a time beside the reading.
#include "portfolio/decode.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "portfolio/decode_records.h"

namespace norvex::portfolio {

namespace {

using Message = std::string;
using decode_records::decode_groups;
using decode_records::decode_holding;
using decode_records::decode_instrument;
using decode_records::holding_instrument;
using decode_records::HoldingInstrument;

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

}  // namespace norvex::portfolio
