/*
 * Turns the rows of an import proposal into checked trades for one position, then replays the
 * position's history with them to reach a ledger and the tax of each imported sale. prepare_rows
 * validates each row, builds a trade only when no issue is left, settles duplicates against
 * recorded and earlier rows, and finally checks the order within each day. replay_ledger is meant
 * for afterwards, since it reads the trades and skip marks that prepare_rows leaves in the
 * position. What a user can correct is collected as issue text on the row or position, while a
 * failed Result stops the preparation. The remaining functions match asset types, currencies and
 * listings and look up existing brokers, instruments and holdings.
 */
#include "imports/steps.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>
#include <utility>

#include "base/int128.h"
#include "base/text.h"
#include "imports/validation.h"
#include "money/decimal.h"
#include "portfolio/ledger.h"
#include "tax/calculator.h"
#include "tax/tax.h"

namespace norvex::imports::steps {
namespace {

using format::Currency;
using int128::i128;
using portfolio::Trade;
using portfolio::TradeType;

constexpr std::string_view CHECK_DATE = "Check the transaction date.";
constexpr std::string_view FUTURE_DATE = "Future transactions cannot be imported.";
constexpr std::string_view CHECK_SETTLEMENT = "Check the settlement date.";
constexpr std::string_view AMOUNTS = "Provide valid quantity, price and commission amounts.";
constexpr std::string_view CHECK_CURRENCY = "Check the transaction currency.";
constexpr std::string_view PURCHASE_CURRENCY = "Purchase currency must match the listing currency.";
constexpr std::string_view PURCHASE_FEE_CURRENCY = "Separate purchase fee currencies are not supported.";
constexpr std::string_view RATES_AND_FEES = "Provide valid statement exchange rates and fees.";
constexpr std::string_view SAME_CURRENCY_RATE = "A same-currency statement rate must be one.";
constexpr std::string_view EXTRA_FEE_CURRENCY = "Specify the extra fee currency.";
constexpr std::string_view PURCHASE_WITHHOLDING = "Purchase withholding is not supported by this import.";
constexpr std::string_view ROW_ERRORS = "Resolve the transaction errors for this position.";
constexpr std::string_view DECIDE_DUPLICATES = "Decide whether the matching transactions should be imported.";
constexpr std::string_view CONFIRM_ORDER = "Confirm the order of purchases and sales on the same day.";
constexpr std::string_view DISTINCT_SEQUENCES =
    "Transaction sequence numbers must be distinct within a position and date.";
constexpr std::string_view SALE_TAX_REVIEW = "Imported sale tax requires review.";
constexpr std::string_view STALE_SALE_TAX =
    "Earlier imports affect a saved sale calculation. Review its tax calculation after importing.";

constexpr std::string_view SECURITY_TYPES[] = {"share", "ETF", "fund", "bond"};

// A single static empty list, so that a caller can bind a const reference to either a holding's
// trades or nothing, without a copy or a dangling temporary.
const std::vector<Trade>& no_trades() {
    static const std::vector<Trade> none;
    return none;
}

std::string_view text_or_empty(const std::optional<std::string>& text) {
    return text ? std::string_view(*text) : std::string_view();
}

bool parses(std::string_view text) { return portfolio::scaled(text).has_value(); }

bool parses_non_zero(std::string_view text) {
    auto value = portfolio::scaled(text);
    return value && *value != 0;
}

// Ten characters, a year from 1000, and a real day.
bool valid_trade_date(std::string_view date) {
    // The size test must come first, because date[0] may not be read from an empty text. The fixed
    // width with the year in front is also what lets other checks compare dates as plain text.
    return date.size() == 10 && date[0] >= '1' && date[0] <= '9' && tax::is_valid_date(date);
}

// The currencies and rate texts a checked row settles on.
struct RowTerms {
    Currency execution_currency = Currency::EUR;
    std::optional<Currency> extra_fee_currency;
    // Both rates start at one, so a row in the listing currency, or without an extra fee, passes
    // the non-zero test and is stored with a neutral rate.
    std::string execution_rate = "1";
    std::string extra_fee_rate = "1";
};

// Dates are compared as text and the limit itself is still allowed: with a limit of 2024-05-10, a
// trade on 2024-05-10 passes and one on 2024-05-11 is reported. A malformed date can raise both
// trade date issues at once.
void check_dates(const ImportTransaction& row, std::string_view date_limit, std::vector<std::string>& issues) {
    if (!valid_trade_date(row.traded_on)) issues.emplace_back(CHECK_DATE);
    if (std::string_view(row.traded_on) > date_limit) issues.emplace_back(FUTURE_DATE);
    // A missing or empty settlement date is accepted, and settling on the trade date itself is
    // fine; only an invalid or earlier date is reported.
    if (row.settled_on && !row.settled_on->empty()) {
        if (!valid_trade_date(*row.settled_on) || *row.settled_on < row.traded_on) {
            issues.emplace_back(CHECK_SETTLEMENT);
        }
    }
}

void check_amounts(const ImportTransaction& row, std::vector<std::string>& issues) {
    const bool sale = row.type == TradeType::Sell;
    const bool units = parses_non_zero(text_or_empty(row.units));
    // A purchase may have a price of zero, but a sale may not. Units, price and commission share
    // one message, so a row reports it once however many of them are wrong.
    const bool price =
        units && (sale ? parses_non_zero(text_or_empty(row.unit_price)) : parses(text_or_empty(row.unit_price)));
    if (!price || !parses(text_or_empty(row.commission))) issues.emplace_back(AMOUNTS);
}

RowTerms check_currencies(const ImportTransaction& row, Currency listing, std::vector<std::string>& issues) {
    RowTerms terms;
    // The listing currency is the starting point and also stays in place after an unknown code, so
    // the later rate checks still have a currency to work with and can report further issues.
    terms.execution_currency = listing;
    bool unknown = false;
    if (row.execution_currency) {
        if (auto code = currency_from_code(*row.execution_currency)) {
            terms.execution_currency = *code;
        } else {
            unknown = true;
        }
    }
    // An empty extra fee currency counts as none given, whereas an execution currency is looked up
    // whenever it is present.
    if (row.extra_fee_currency && !row.extra_fee_currency->empty()) {
        terms.extra_fee_currency = currency_from_code(*row.extra_fee_currency);
        unknown = unknown || !terms.extra_fee_currency;
    }
    if (unknown) issues.emplace_back(CHECK_CURRENCY);
    return terms;
}

// A statement rate between equal currencies can only be one.
void check_same_currency_rate(const std::optional<std::string>& rate, std::vector<std::string>& issues) {
    // No rate at all is acceptable here, because the terms already hold a rate of one.
    if (!rate) return;
    auto value = portfolio::scaled(*rate);
    // The value is compared, not the text, so "1" and "1.00" both count as one.
    if (!value) {
        issues.emplace_back(RATES_AND_FEES);
    } else if (*value != portfolio::SCALE) {
        issues.emplace_back(SAME_CURRENCY_RATE);
    }
}

// Reads the currencies that check_currencies put into the terms and completes the terms with the
// rates, so it has to run after it. The same message may be added twice here, once for each rate;
// keep_distinct removes the repeat later.
void check_rates_and_fees(const ImportTransaction& row, Currency listing, RowTerms& terms,
                          std::vector<std::string>& issues) {
    const bool purchase = row.type == TradeType::Buy;
    if (purchase && terms.execution_currency != listing) issues.emplace_back(PURCHASE_CURRENCY);
    if (purchase && terms.extra_fee_currency) issues.emplace_back(PURCHASE_FEE_CURRENCY);
    if (terms.execution_currency == listing) check_same_currency_rate(row.execution_rate, issues);
    // An absent extra fee currency never equals the listing currency, so this check is passed over
    // when the row has none.
    if (terms.extra_fee_currency == listing) check_same_currency_rate(row.extra_fee_rate, issues);
    // An unknown fee currency also leaves the optional empty, so such a row with a fee gets this
    // issue in addition to the one about its currency.
    if (!terms.extra_fee_currency && (row.extra_fee || row.extra_fee_rate)) issues.emplace_back(EXTRA_FEE_CURRENCY);

    // A statement rate is taken over only when the currencies differ. Between equal currencies the
    // terms keep "1", whatever way the statement wrote it.
    if (terms.execution_currency != listing) terms.execution_rate = std::string(text_or_empty(row.execution_rate));
    if (terms.extra_fee_currency && *terms.extra_fee_currency != listing) {
        terms.extra_fee_rate = std::string(text_or_empty(row.extra_fee_rate));
    }
    const bool valid = parses_non_zero(terms.execution_rate) && parses_non_zero(terms.extra_fee_rate) &&
                       (!terms.extra_fee_currency || parses(text_or_empty(row.extra_fee))) &&
                       (!row.withheld || parses(*row.withheld));
    if (!valid) {
        issues.emplace_back(RATES_AND_FEES);
        // Returning here protects the next check, which dereferences the parsed withheld amount
        // and may do so only once it is known to parse.
        return;
    }
    // A withheld amount of zero on a purchase is accepted; only a positive one is reported.
    if (purchase && row.withheld && *portfolio::scaled(*row.withheld) > 0) issues.emplace_back(PURCHASE_WITHHOLDING);
}

// The units, unit price and commission are dereferenced without a test, so the row must have
// passed check_amounts. prepare_rows calls this only for rows without issues.
void fill_trade(Trade& trade, const ImportTransaction& row, std::string id, RowTerms terms) {
    trade.id = std::move(id);
    trade.type = row.type;
    trade.traded_on = row.traded_on;
    trade.settled_on = row.settled_on.value_or("");
    // Zero stands for no sequence number; order_same_day relies on this when it reads recorded
    // trades and replaces the zero on rows that it numbers itself.
    trade.sequence = row.sequence.value_or(0);
    trade.units = *row.units;
    trade.unit_price = *row.unit_price;
    trade.commission = *row.commission;
    trade.reference = row.reference.value_or("");
    // A missing withheld amount becomes "0" in the trade, so the difference between none and zero
    // survives only in the statement row. withheld_cents reads it from there.
    trade.withheld = row.withheld.value_or("0");
    // Purchases leave this field at its default, since check_rates_and_fees has already required
    // their currency to be the listing currency.
    if (row.type == TradeType::Sell) trade.execution_currency = terms.execution_currency;
    trade.execution_rate = std::move(terms.execution_rate);
    trade.extra_fee_currency = terms.extra_fee_currency;
    trade.extra_fee = terms.extra_fee_currency && row.extra_fee ? *row.extra_fee : "0";
    trade.extra_fee_rate = std::move(terms.extra_fee_rate);
    trade.revision = 0;
}

// Keeps the first of each equal text and the order of first appearance: A, B, A becomes A, B. The
// search is linear, which suits the handful of issues a row can have.
void keep_distinct(std::vector<std::string>& texts) {
    if (texts.size() < 2) return;
    std::vector<std::string> distinct;
    distinct.reserve(texts.size());
    for (std::string& text : texts) {
        if (std::find(distinct.begin(), distinct.end(), text) == distinct.end()) distinct.push_back(std::move(text));
    }
    texts = std::move(distinct);
}

// What two trades share when they look like the same statement row: side,
// date, every amount by value (so "2.50" and "2.5" agree) and the two
// currencies. The date points into the trade it was made from.
struct Fingerprint {
    TradeType type = TradeType::Buy;
    std::string_view traded_on;
    // Filled in the order units, unit price, commission, execution rate, withheld, extra fee,
    // extra fee rate. The hash reads only the first three, so reordering them changes how well it
    // spreads.
    std::array<i128, 7> amounts{};
    std::optional<Currency> execution_currency;
    std::optional<Currency> extra_fee_currency;

    bool operator==(const Fingerprint&) const = default;
};

// Spreads over the date, the side and the first three amounts; equal
// fingerprints that differ only further on are told apart by ==.
struct FingerprintHash {
    std::size_t operator()(const Fingerprint& fingerprint) const noexcept {
        std::uint64_t hash = static_cast<std::uint64_t>(fingerprint.type);
        for (char c : fingerprint.traded_on) hash = hash * 131 + static_cast<unsigned char>(c);
        for (std::size_t i = 0; i < 3; ++i) {
            // The cast keeps the low 64 bits of the 128-bit amount. Amounts that differ only above
            // them may collide, which costs time but no correctness, because equality compares the
            // full values.
            hash = (hash ^ static_cast<std::uint64_t>(fingerprint.amounts[i])) * 0x9e3779b97f4a7c15ull;
            // Folds the high bits down after the multiplication, so that the low bits, which often
            // choose the bucket, depend on the whole value.
            hash ^= hash >> 29;
        }
        return static_cast<std::size_t>(hash);
    }
};

// Fails with the parsing message of the first amount that does not read.
Result<Fingerprint, std::string> fingerprint_of(const Trade& trade) {
    Fingerprint fingerprint;
    fingerprint.type = trade.type;
    fingerprint.traded_on = trade.traded_on;
    const std::array<std::string_view, 7> amounts = {trade.units,          trade.unit_price,         trade.commission,
                                                     trade.execution_rate, trade.withheld_or_zero(), trade.extra_fee,
                                                     trade.extra_fee_rate};
    for (std::size_t i = 0; i < amounts.size(); ++i) {
        auto value = portfolio::scaled(amounts[i]);
        if (!value) return fail(std::move(value).error());
        fingerprint.amounts[i] = *value;
    }
    fingerprint.execution_currency = trade.execution_currency;
    fingerprint.extra_fee_currency = trade.extra_fee_currency;
    return fingerprint;
}

// The trades a position's rows may repeat: the holding's recorded trades
// first, then each prepared row that is not skipped. Keys and ids point into
// the trades, which stay in place while the index lives.
class DuplicateIndex {
public:
    // Expects the largest number of trades that may be added. Each trade creates up to two
    // entries, one for its fingerprint and one for its reference, hence the doubled reservation.
    explicit DuplicateIndex(std::size_t expected) {
        by_fingerprint_.reserve(expected);
        by_reference_.reserve(expected);
        entries_.reserve(expected * 2);
    }

    // Stops at the first recorded trade with an unreadable amount; prepare_rows then fails as a
    // whole, before any row is prepared.
    Result<void, std::string> add_recorded(const std::vector<Trade>& trades) {
        for (const Trade& trade : trades) {
            auto fingerprint = fingerprint_of(trade);
            if (!fingerprint) return fail(std::move(fingerprint).error());
            add(*fingerprint, trade);
        }
        return {};
    }

    void add(const Fingerprint& fingerprint, const Trade& trade) {
        append(by_fingerprint_[fingerprint], trade.id);
        const std::string_view reference = text::trim(trade.reference);
        // Blank references are not indexed, or else all trades without a reference would match
        // each other.
        if (!reference.empty()) append(by_reference_[reference], trade.id);
    }

    // Either an equal fingerprint or an equal reference is enough, so a shared reference matches
    // even when date and amounts differ. Fingerprint matches come first, and a trade that matches
    // both ways is listed once.
    std::vector<std::string> matches(const Fingerprint& fingerprint, const Trade& trade) const {
        std::vector<std::string> ids;
        take(by_fingerprint_, fingerprint, ids);
        const std::string_view reference = text::trim(trade.reference);
        if (!reference.empty()) take(by_reference_, reference, ids);
        return ids;
    }

private:
    // The ids of one key, in the order they were indexed, as a chain
    // through entries_.
    struct Chain {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        // An explicit flag is needed because place 0 is a real entry and cannot stand for an empty
        // chain.
        bool empty = true;
    };
    struct Entry {
        std::string_view id;
        std::uint32_t next = 0;
        bool has_next = false;
    };

    // Links by index instead of pointer, so the chains survive growth of the vector. Adding a to
    // K, b to L and c to K fills places 0, 1 and 2; the chain of K then runs from 0 to 2 through
    // the next field of entry 0.
    void append(Chain& chain, std::string_view id) {
        const auto place = static_cast<std::uint32_t>(entries_.size());
        entries_.push_back(Entry{id});
        if (chain.empty) {
            chain.first = place;
            chain.empty = false;
        } else {
            entries_[chain.last].next = place;
            entries_[chain.last].has_next = true;
        }
        chain.last = place;
    }

    template <class Map, class Key>
    void take(const Map& map, const Key& key, std::vector<std::string>& ids) const {
        auto found = map.find(key);
        if (found == map.end()) return;
        // The first entry can be read without a test, because a chain is created in a map only by
        // add, which appends to it at once.
        for (std::uint32_t place = found->second.first;;) {
            const Entry& entry = entries_[place];
            if (std::find(ids.begin(), ids.end(), entry.id) == ids.end()) ids.emplace_back(entry.id);
            if (!entry.has_next) break;
            place = entry.next;
        }
    }

    std::unordered_map<Fingerprint, Chain, FingerprintHash> by_fingerprint_;
    std::unordered_map<std::string_view, Chain> by_reference_;
    std::vector<Entry> entries_;
};

// Requires the row's trade to be set. State 0 means the row is imported without a question, 1 that
// it is skipped as a duplicate, and 2 that it still waits for a decision.
void apply_duplicate_decision(PreparedTransaction& row, const Fingerprint& fingerprint, DuplicateIndex& index,
                              const ImportChoices& choices) {
    row.matches = index.matches(fingerprint, *row.trade);
    if (row.matches.empty()) {
        row.duplicate_state = 0;
        index.add(fingerprint, *row.trade);
        return;
    }
    auto decision = choices.duplicates.find(row.ref);
    // A skipped row is not added to the index, so later rows are not compared with a trade that
    // will not be saved.
    if (decision != choices.duplicates.end() && decision->second == DuplicateDecision::Skip) {
        row.skipped = true;
        row.duplicate_state = 1;
        return;
    }
    // Undecided and accepted rows are indexed too, so repeats inside one proposal are found. Of
    // three identical new rows without decisions, the first gets state 0, the second matches the
    // first, and the third matches both.
    row.duplicate_state = decision == choices.duplicates.end() ? 2 : 0;
    index.add(fingerprint, *row.trade);
}

// Adds at most one issue of each kind to the position, however many rows cause it. Skipped rows do
// not count, so skipping a row also lifts its hold on the position.
void summarise_rows(PreparedPosition& position) {
    bool errors = false;
    bool undecided = false;
    for (const PreparedTransaction& row : position.transactions) {
        if (row.skipped) continue;
        errors = errors || !row.issues.empty();
        undecided = undecided || row.duplicate_state == 2;
    }
    if (errors) position.issues.emplace_back(ROW_ERRORS);
    if (undecided) position.issues.emplace_back(DECIDE_DUPLICATES);
}

// Items grouped by their day (a dense index), each group in the items' order.
template <class T>
class ByDay {
public:
    // A counting sort, which needs every day index to be below days. Items on days 0, 1, 0 give
    // counts of 0, 2, 1 and then starts of 0, 2, 3, so day 0 takes places 0 and 1 and day 1 takes
    // place 2.
    ByDay(const std::vector<std::pair<std::uint32_t, T*>>& items, std::size_t days) : start_(days + 1, 0) {
        for (const auto& item : items) ++start_[item.first + 1];
        for (std::size_t day = 0; day < days; ++day) start_[day + 1] += start_[day];
        // A separate copy of the starts moves forward as items are placed, so start_ keeps the
        // group borders that day() reads.
        std::vector<std::uint32_t> next(start_.begin(), start_.end() - 1);
        sorted_.resize(items.size());
        for (const auto& item : items) sorted_[next[item.first]++] = item.second;
    }
    // The span points into this object and is valid only while it lives.
    std::span<T* const> day(std::size_t day) const {
        return std::span<T* const>(sorted_).subspan(start_[day], start_[day + 1] - start_[day]);
    }

private:
    std::vector<std::uint32_t> start_;
    std::vector<T*> sorted_;
};

// Same-day purchases and sales replay in sequence order, so a day that mixes
// them, or holds several sales, needs every number; rows without one on an
// unambiguous day take the lowest free numbers.
void order_same_day(PreparedPosition& position) {
    const std::vector<Trade>& recorded = position.holding ? position.holding->trades.vector() : no_trades();
    // The days of the rows that will be saved, in order of first appearance.
    std::unordered_map<std::string_view, std::uint32_t> day_of;
    day_of.reserve(position.transactions.size());
    std::vector<std::pair<std::uint32_t, PreparedTransaction*>> rows;
    rows.reserve(position.transactions.size());
    for (PreparedTransaction& row : position.transactions) {
        // Rows with issues have no trade, so they take no part in the ordering, just like skipped
        // ones.
        if (!row.trade || row.skipped) continue;
        const auto next_day = static_cast<std::uint32_t>(day_of.size());
        // A day seen before keeps its index; only a new day takes next_day, which keeps the
        // indexes dense from zero.
        rows.emplace_back(day_of.try_emplace(row.trade->traded_on, next_day).first->second, &row);
    }
    if (rows.empty()) return;
    std::vector<std::pair<std::uint32_t, const Trade*>> recorded_days;
    for (const Trade& trade : recorded) {
        // Recorded trades matter only on days that the import touches, so an older day without
        // numbers raises no issue here.
        if (auto found = day_of.find(trade.traded_on); found != day_of.end()) {
            recorded_days.emplace_back(found->second, &trade);
        }
    }
    const ByDay<PreparedTransaction> rows_by_day(rows, day_of.size());
    const ByDay<const Trade> recorded_by_day(recorded_days, day_of.size());
    std::vector<std::int64_t> numbered;  // the proposal's numbers of one day, in row order
    std::vector<std::int64_t> used;
    for (std::size_t day = 0; day < day_of.size(); ++day) {
        const auto day_rows = rows_by_day.day(day);
        const auto day_recorded = recorded_by_day.day(day);
        std::size_t purchases = 0;
        std::size_t sales = 0;
        bool all_numbered = true;
        for (const Trade* trade : day_recorded) {
            (trade->type == TradeType::Sell ? sales : purchases) += 1;
            all_numbered = all_numbered && trade->sequence != 0;
        }
        for (const PreparedTransaction* row : day_rows) {
            (row->trade->type == TradeType::Sell ? sales : purchases) += 1;
            // Looks at the statement's own number, because the trade already holds 0 where the
            // statement gave none.
            all_numbered = all_numbered && row->transaction.sequence.has_value();
        }
        // Recorded trades count as well: one recorded purchase and one imported sale on a day need
        // numbers on both. Several purchases alone pass without any, while two sales do not.
        if (((purchases > 0 && sales > 0) || sales > 1) && !all_numbered) {
            position.issues.emplace_back(CONFIRM_ORDER);
            // The rows of such a day keep the numbers they came with; none are assigned until the
            // order is confirmed.
            continue;
        }
        used.clear();
        for (const Trade* trade : day_recorded) {
            if (trade->sequence > 0) used.push_back(trade->sequence);
        }
        numbered.clear();
        for (const PreparedTransaction* row : day_rows) {
            if (row->transaction.sequence) numbered.push_back(*row->transaction.sequence);
        }
        // A proposal number repeats one before it, or one a recorded trade has.
        std::sort(used.begin(), used.end());
        // Marks the border in used between recorded numbers and those of the proposal. Each part
        // is sorted on its own, so repeats among recorded trades alone are not reported: recorded
        // 1, 1 with a proposed 3 passes, while recorded 1, 2 with a proposed 2 does not.
        const std::size_t recorded_count = used.size();
        used.insert(used.end(), numbered.begin(), numbered.end());
        std::sort(used.begin() + static_cast<std::ptrdiff_t>(recorded_count), used.end());
        bool repeated =
            std::adjacent_find(used.begin() + static_cast<std::ptrdiff_t>(recorded_count), used.end()) != used.end();
        for (std::size_t i = recorded_count; i < used.size() && !repeated; ++i) {
            repeated =
                std::binary_search(used.begin(), used.begin() + static_cast<std::ptrdiff_t>(recorded_count), used[i]);
        }
        if (repeated) position.issues.emplace_back(DISTINCT_SEQUENCES);
        // The walk below needs one ascending list, so the two parts are now merged by sorting them
        // together.
        std::sort(used.begin(), used.end());
        // The numbers given out only grow, so one walk over the sorted used
        // numbers finds each lowest free one.
        std::int64_t next = 1;
        std::size_t place = 0;
        // With 1 and 3 in use, three rows without a number get 2, 4 and 5, in row order.
        for (PreparedTransaction* row : day_rows) {
            if (row->transaction.sequence) continue;
            for (;;) {
                while (place < used.size() && used[place] < next) ++place;
                if (place == used.size() || used[place] != next) break;
                ++next;
            }
            // Only the trade is changed; the copied statement row still shows that it had no
            // number.
            row->trade->sequence = next++;
        }
    }
}

// The income country takes precedence, an empty one counts as missing, and the result is empty
// when neither country is known.
std::string source_country_of(const portfolio::Instrument& instrument) {
    if (instrument.extras->income_country && !instrument.extras->income_country->empty()) return *instrument.extras->income_country;
    return instrument.extras->issuer_country.value_or("");
}

// The withheld tax of a statement row in cents of the listing currency.
Result<std::optional<std::string>, std::string> withheld_cents(const ImportTransaction& row, const Trade& trade) {
    // An absent amount stays absent here and does not become zero cents.
    if (!row.withheld) return std::optional<std::string>();
    auto withheld = portfolio::scaled(*row.withheld);
    if (!withheld) return fail(std::move(withheld).error());
    auto rate = portfolio::scaled(trade.execution_rate);
    if (!rate) return fail(std::move(rate).error());
    // Rounds twice, first to a scaled amount in the listing currency and then to whole cents: 12.5
    // withheld at a rate of 0.8 gives 10 and then "1000".
    const int128::i128 listing = portfolio::mul_div_round(*withheld, *rate, portfolio::SCALE);
    return std::optional<std::string>(int128::to_string(portfolio::mul_div_round(listing, 100, portfolio::SCALE)));
}

// Dereferences the position's broker and instrument, which replay_ledger has checked beforehand.
// The amounts of the event are whole cents written as text.
Result<tax::TaxSnapshot, std::string> imported_sale_tax(const portfolio::SaleRecord& sale, const ImportTransaction& row,
                                                        const PreparedPosition& position,
                                                        const DecryptedContext& context) {
    const portfolio::Broker& broker = *position.broker;
    const portfolio::Instrument& instrument = *position.instrument;
    const Currency currency = instrument.listing.currency;
    const tax::TaxInputs inputs =
        tax::tax_inputs(context.tax_settings, context.tax_residence, broker.id, source_country_of(instrument),
                        sale.trade->traded_on, tax::TaxEventKind::Sale, currency, broker.sale_periods,
                        broker.legal_entity, tax::TaxScope{instrument.id, instrument.asset_type});
    auto withheld = withheld_cents(row, *sale.trade);
    if (!withheld) return fail(std::move(withheld).error());
    tax::TaxEvent event;
    event.kind = tax::TaxEventKind::Sale;
    event.date = sale.trade->traded_on;
    event.currency = currency;
    // The realized result of the sale serves as both the tax base and the cash amount.
    event.base = int128::to_string(sale.realized_cents);
    event.cash = *event.base;
    event.withheld = std::move(*withheld);
    event.matches = sale.acquisitions;
    event.proceeds = int128::to_string(sale.proceeds_cents);
    event.cost = int128::to_string(sale.sold_basis_cents);
    event.fees = int128::to_string(sale.fee_cents);
    return tax::calculate_tax(event, inputs);
}

// False when the history cannot be replayed or an imported sale cannot be
// taxed; the snapshots made up to then stay.
bool replay(PreparedPosition& position, const DecryptedContext& context) {
    const std::vector<Trade>& recorded = position.holding->trades.vector();
    std::vector<Trade> trades;
    trades.reserve(recorded.size() + position.transactions.size());
    // Works on copies, so the replay list can own its trades while the recorded ones and those in
    // the position stay as they are.
    trades.insert(trades.end(), recorded.begin(), recorded.end());
    std::unordered_map<std::string_view, PreparedTransaction*> imported;
    imported.reserve(position.transactions.size());
    for (PreparedTransaction& row : position.transactions) {
        if (row.skipped || !row.trade) continue;
        trades.push_back(*row.trade);
        // The keys point into the ids held by the position's own rows, not into the copies, so
        // moving the copied list does not affect them.
        imported.emplace(row.trade->id, &row);
    }
    const portfolio::TradeList list(std::move(trades));
    auto ledger = portfolio::holding_ledger(list, position.instrument->extras->current_price);
    if (!ledger) return false;
    // Stored before any tax is calculated, so a position whose sale cannot be taxed still has its
    // ledger.
    position.ledger = std::move(*ledger);
    for (const portfolio::SaleRecord& sale : position.ledger->sales) {
        auto found = imported.find(sale.trade->id);
        // A sale that is not among the imported rows was recorded earlier. Its saved tax is left
        // alone, and a note is added when the new history has made it stale.
        if (found == imported.end()) {
            if (sale.tax_is_stale()) position.tax_notes.emplace_back(STALE_SALE_TAX);
            continue;
        }
        auto snapshot = imported_sale_tax(sale, found->second->transaction, position, context);
        if (!snapshot) return false;
        if (!snapshot->review.empty()) position.tax_notes.emplace_back(SALE_TAX_REVIEW);
        // The snapshot goes onto the position's trade, as the copy used for the replay is not kept
        // by the row.
        found->second->trade->tax_snapshot = std::move(*snapshot);
    }
    return true;
}

}  // namespace

bool is_security_type(std::string_view asset_type) {
    return std::find(std::begin(SECURITY_TYPES), std::end(SECURITY_TYPES), asset_type) != std::end(SECURITY_TYPES);
}

// Crypto and other are accepted for import but do not count as securities. Both functions compare
// the exact text, so "etf" is not accepted in place of "ETF".
bool is_accepted_asset_type(std::string_view asset_type) {
    return is_security_type(asset_type) || asset_type == "crypto" || asset_type == "other";
}

// The code must be spelled exactly as format::currency_code gives it; nothing is trimmed or
// changed in case first.
std::optional<Currency> currency_from_code(std::string_view code) {
    for (Currency currency : format::ALL_CURRENCIES) {
        if (format::currency_code(currency) == code) return currency;
    }
    return std::nullopt;
}

std::string listing_part(std::string_view text) { return text::to_upper(text::trim(text)); }

// Ticker and exchange are normalized but the currency is used as it stands: " abc ", "xyz" and
// "EUR" give "ABC/XYZ/EUR". Both overloads must build the same form, because the index is filled
// from listings and may be searched with a key made from an import.
std::string listing_key(const ImportInstrument& instrument) {
    return listing_part(instrument.ticker) + "/" + listing_part(instrument.exchange) + "/" + instrument.currency;
}

std::string listing_key(const portfolio::Listing& listing) {
    return listing_part(listing.ticker) + "/" + listing_part(listing.exchange) + "/" +
           std::string(format::currency_code(listing.currency));
}

// Stores pointers to the elements of the context, so the context must outlive the index and its
// lists must not be changed in the meantime.
ContextIndex::ContextIndex(const DecryptedContext& context) {
    for (const auto& broker : context.brokers) brokers_.emplace(broker.id, &broker);
    for (const auto& group : context.groups) groups_.emplace(group.id, &group);
    for (const auto& instrument : context.instruments) {
        instruments_.emplace(instrument.id, &instrument);
        listings_.emplace(listing_key(instrument.listing), &instrument);
    }
    for (const auto& holding : context.holdings) {
        holdings_.emplace(holding.id, &holding);
        // The line break keeps pairs apart that would otherwise join to the same text, such as "a"
        // with "bc" and "ab" with "c". holding_of has to build its key in the same way.
        pairs_.emplace(holding.broker_id + '\n' + holding.instrument_id, &holding);
    }
}

const portfolio::Instrument* ContextIndex::instrument_by_listing(const std::string& key) const {
    auto found = listings_.find(key);
    return found == listings_.end() ? nullptr : found->second;
}

const portfolio::PortfolioHolding* ContextIndex::holding_of(std::string_view broker_id,
                                                            std::string_view instrument_id) const {
    std::string key;
    key.reserve(broker_id.size() + instrument_id.size() + 1);
    key.append(broker_id).push_back('\n');
    key.append(instrument_id);
    auto found = pairs_.find(key);
    return found == pairs_.end() ? nullptr : found->second;
}

// Expects an instrument on the position, an empty transaction list and row numbers that lie within
// the proposal. Problems of a row are stored with it and the loop goes on; unreadable recorded
// amounts or a failed id end the whole call.
Result<void, std::string> prepare_rows(PreparedPosition& position, const ImportProposal& proposal,
                                       const std::vector<std::size_t>& rows, ImportChoices& choices,
                                       std::string_view date_limit) {
    const std::vector<Trade>& recorded = position.holding ? position.holding->trades.vector() : no_trades();
    DuplicateIndex index(recorded.size() + rows.size());
    if (auto added = index.add_recorded(recorded); !added) return added;
    const Currency listing = position.instrument->listing.currency;
    // Reserved up front: each row is prepared in its final place, so the
    // index may point into its trade.
    position.transactions.reserve(rows.size());
    for (std::size_t row_index : rows) {
        const ImportTransaction& row = proposal.transactions[row_index];
        PreparedTransaction& prepared = position.transactions.emplace_back();
        // The whole row is copied because the ordering and tax steps later read its original
        // sequence and withheld amount.
        prepared.transaction = row;
        prepared.ref = row.ref;
        // Issues already carried by the proposal come first and block the row just as newly found
        // ones do.
        if (row.issues) prepared.issues = *row.issues;
        check_dates(row, date_limit, prepared.issues);
        check_amounts(row, prepared.issues);
        RowTerms terms = check_currencies(row, listing, prepared.issues);
        check_rates_and_fees(row, listing, terms, prepared.issues);
        keep_distinct(prepared.issues);
        // The row stays in the list with its issues but without a trade, which is how the later
        // steps recognise that it cannot be saved.
        if (!prepared.issues.empty()) continue;
        auto id = stable_id(choices.ids, "trade/" + row.ref);
        if (!id) return fail(std::move(id).error());
        fill_trade(prepared.trade.emplace(), row, std::move(*id), std::move(terms));
        auto fingerprint = fingerprint_of(*prepared.trade);
        if (!fingerprint) return fail(std::move(fingerprint).error());
        apply_duplicate_decision(prepared, *fingerprint, index, choices);
    }
    // Both steps need the complete list, since a row's skip mark and duplicate state are settled
    // only in the loop above.
    summarise_rows(position);
    order_same_day(position);
    return {};
}

// Does nothing when the holding, broker or instrument is missing. A failed replay becomes an issue
// of the position, not an error for the caller.
void replay_ledger(PreparedPosition& position, const DecryptedContext& context) {
    if (!position.holding || !position.broker || !position.instrument) return;
    if (!replay(position, context)) position.issues.emplace_back(INCONSISTENT_HISTORY_MESSAGE);
}

// Converts the proposal to its JSON value first, so the check applies to its written form and not
// to the structure in memory.
Result<void, std::string> check_proposal_again(const ImportProposal& proposal) {
    return check_written_proposal(proposal.to_json_value());
}

}  // namespace norvex::imports::steps
