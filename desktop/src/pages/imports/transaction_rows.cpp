// The heights of the transactions step's cards and rows: read from the last
// laid-out frame, shared by rows that draw the same lines, and summed into
// the places the windowed list needs.

#include "pages/imports/transaction_rows.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "pages/imports/imports_page.h"

namespace norvex::views::imports {

namespace {

using norvex::imports::PreparedImport;
using norvex::imports::PreparedPosition;
using norvex::imports::PreparedTransaction;

// The workspace's scroll area while the imports page is shown.
constexpr std::string_view SCROLL_ID = "workspace-main-scroll-11";
constexpr std::string_view PAGE_ID = "imports-page";
// measure() finds the step, its cards and its lines by these ids, so they have to match the ids
// the step's builders set. If one side is renamed, nothing is found and the heights stay at their
// guesses.
constexpr std::string_view STEP_ID = "imports-transactions-step";
constexpr std::string_view CARDS_ID = "imp-tx-cards";
constexpr std::string_view CARD_PREFIX = "imp-tx-card-";
constexpr std::string_view ROWS_PREFIX = "imp-tx-rows-";
constexpr std::string_view ROW_PREFIX = "imp-tx-row-";
constexpr std::string_view LINES_ID = "imp-unproc-rows";
constexpr std::string_view LINE_PREFIX = "imp-unproc-";
// An unprocessed row's line: its height and the width of an average
// character, for the guess of a row not measured yet.
constexpr float UNPROCESSED_LINE_HEIGHT = 20;
constexpr float AVERAGE_CHAR_WIDTH = 7.5f;
// Built beyond each edge of the visible part, so that a short scroll or a
// height that differs from its guess never shows a gap.
constexpr float BUILT_MARGIN = 600;

// Searches depth first and gives the first match, the node itself included, or null. update()
// narrows the search step by step, from the scroll area to the page to the step.
const ui::Node* find(const ui::Node& node, std::string_view id) {
    if (node.id && *node.id == id) return &node;
    for (const auto& child : node.children) {
        if (const ui::Node* found = find(*child, id)) return found;
    }
    return nullptr;
}

// False for a node without an id. The two index readers below dereference the id unchecked, so
// their callers test the prefix with this first.
bool has_prefix(const ui::Node& node, std::string_view prefix) {
    return node.id && std::string_view(*node.id).substr(0, prefix.size()) == prefix;
}

// The number after `prefix` in the node's id, up to a dash or the end.
std::optional<std::size_t> index_after(const ui::Node& node, std::string_view prefix) {
    const std::string_view id = std::string_view(*node.id).substr(prefix.size());
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), value);
    if (error != std::errc() || end == id.data()) return std::nullopt;
    return value;
}

// The last index in an id "…-i-k".
std::optional<std::size_t> last_index(const ui::Node& node) {
    // "imp-tx-row-3-17" gives 17, the row's place within its card. Unlike index_after(), the
    // digits must run to the end of the id, so an id with more text after the number gives
    // nothing.
    const std::string_view id = *node.id;
    const std::size_t dash = id.rfind('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(id.data() + dash + 1, id.data() + id.size(), value);
    if (error != std::errc() || end != id.data() + id.size()) return std::nullopt;
    return value;
}

// The same rule as step_counting() in the transactions step, which decides whether a card draws
// its result line. The two must agree, or cards with and without that line would share one shape
// and one height.
bool counting(const PreparedPosition& p) {
    if (p.excluded || !p.issues.empty()) return false;
    return std::any_of(p.transactions.begin(), p.transactions.end(),
                       [](const PreparedTransaction& t) { return t.importable(); });
}

// What decides a row's height beyond its one-line cells: the duplicate
// decision, each problem line, the state line and the open details.
std::string row_shape(const PreparedPosition& p, const PreparedTransaction& t, bool expanded) {
    // A skipped, expanded sale with a duplicate match gets the key "rdpxs". The leading "r" keeps
    // row keys apart from card keys, which begin with "c" and live in the same map.
    std::string key = "r";
    if (!t.matches.empty()) key += 'd';
    if (t.skipped || p.excluded || !p.issues.empty()) key += 'p';
    if (expanded) {
        const norvex::imports::ImportTransaction& tx = t.transaction;
        key += 'x';
        if (tx.type == portfolio::TradeType::Sell) key += 's';
        if (tx.extra_fee_currency && !tx.extra_fee_currency->empty()) key += 'f';
        if (t.trade && t.trade->tax_snapshot) key += 't';
    }
    // The whole text goes into the key because a longer problem may wrap onto more lines. The
    // separator keeps the issues "ab" and "c" from giving the same key as "a" and "bc".
    for (const std::string& issue : t.issues) {
        key += '\x1f';
        key += issue;
    }
    return key;
}

// A row with a match, two issues and open details is guessed at 68 + 50 + 80 + 110 = 308. The
// guess holds until this row, or one of the same shape, has been measured.
float row_guess(const PreparedTransaction& t, bool expanded) {
    float height = 68;
    if (!t.matches.empty()) height += 50;
    height += 40 * static_cast<float>(t.issues.size());
    if (expanded) height += 110;
    return height;
}

// "cr" marks a card with a result line at its bottom. The \x1e between the two lists keeps a text
// shown as an issue from sharing a key with the same text shown as a tax note.
std::string card_shape(const PreparedPosition& p) {
    std::string key = counting(p) && p.ledger ? "cr" : "c";
    for (const std::string& issue : p.issues) {
        key += '\x1f';
        key += issue;
    }
    key += '\x1e';
    for (const std::string& note : p.tax_notes) {
        key += '\x1f';
        key += note;
    }
    return key;
}

// The tolerance keeps tiny float differences from marking the tops dirty after each frame. The -1
// of an unmeasured height still differs from any real height.
bool differs(float a, float b) { return std::fabs(a - b) > 0.001f; }

}  // namespace

std::uint32_t TransactionRowHeights::shape_id(std::string key) {
    // The size is read before the insertion, so a new key gets the next free number: 0, 1, 2 and
    // so on. That number is also its index in both shape vectors, which therefore have to grow
    // together, right below. Keys are not removed, so a shape that comes back finds the height
    // last measured for it.
    const auto [found, added] = shape_ids_.try_emplace(std::move(key), static_cast<std::uint32_t>(shape_ids_.size()));
    if (added) {
        shape_row_height_.push_back(-1);
        shape_chrome_.push_back({});
    }
    return found->second;
}

void TransactionRowHeights::update(const ImportReview& review, Locale locale, ui::Window& window) {
    // Measuring comes before reshaping because the last frame was built from the shapes still held
    // here. After reshape() the same index could mean another row, and a height would be stored
    // for the wrong one. A second call within the same frame skips the measuring.
    if (window.frame_count() != measured_frame_) {
        measured_frame_ = window.frame_count();
        const ui::Node* root = window.root();
        const ui::Node* area = root ? find(*root, SCROLL_ID) : nullptr;
        const ui::Node* page = area ? find(*area, PAGE_ID) : nullptr;
        const ui::Node* step = page ? find(*page, STEP_ID) : nullptr;
        // Taken even when the step is not in the tree yet. While it is 0, the range methods use
        // the window's own height instead.
        if (area) viewport_ = area->layout.bounds.height;
        if (step) measure(*step, *page);
    }
    // Runs after measure(), so the heights just read from a frame in the old language are dropped
    // too.
    if (locale != locale_) {
        locale_ = locale;
        forget_heights();
    }
    // The revision alone is not enough: if the counts of cards or rows differ while the revision
    // is the same, the flat lists would be indexed with the wrong offsets. fits() catches that.
    if (review.prepared && (review.rows_revision != revision_ || !fits(*review.prepared))) {
        revision_ = review.rows_revision;
        reshape(*review.prepared, review);
    }
    reshape_lines(review);
    // Comes last so that one pass takes in the changes of all the steps above. The range and
    // height methods read the arrays filled here, so update() has to run before them in a frame.
    if (dirty_) rebuild_tops();
}

void TransactionRowHeights::reshape_lines(const ImportReview& review) {
    // Gives the reference something to bind to when there is no proposal, which then reads as an
    // empty list without copying the rows.
    static const std::vector<norvex::imports::ImportUnprocessed> NONE;
    const std::vector<norvex::imports::ImportUnprocessed>& rows = review.proposal ? review.proposal->unprocessed : NONE;
    std::vector<std::size_t> chars;
    chars.reserve(rows.size());
    for (const norvex::imports::ImportUnprocessed& row : rows)
        chars.push_back(row.source_row.size() + row.event_type.size() + row.reason.size() + 8);
    // Rows count as unchanged when their lengths are the same in the same order, and they keep
    // their measured heights. If other texts of equal length take their place, measure_lines()
    // corrects the built ones after the next frame.
    if (chars == line_chars_) return;
    line_chars_ = std::move(chars);
    // Sized together with line_chars_, since rebuild_tops() walks both with one index.
    line_measured_.assign(line_chars_.size(), -1.0f);
    dirty_ = true;
}

// With first_row_ at {0, 3, 5}, card 1 must have 5 - 3 = 2 transactions. The card count is
// compared first, because the loop reads first_row_[c + 1].
bool TransactionRowHeights::fits(const PreparedImport& prepared) const {
    if (prepared.positions.size() != card_shape_.size()) return false;
    for (std::size_t c = 0; c < prepared.positions.size(); ++c) {
        if (prepared.positions[c].transactions.size() != first_row_[c + 1] - first_row_[c]) return false;
    }
    return true;
}

// Drops the measured heights, both per item and per shape, but keeps the shapes, their ids and the
// guesses. Until a new frame is measured, the list is laid out from guesses.
void TransactionRowHeights::forget_heights() {
    std::fill(row_measured_.begin(), row_measured_.end(), -1.0f);
    std::fill(card_measured_.begin(), card_measured_.end(), Chrome{});
    std::fill(shape_row_height_.begin(), shape_row_height_.end(), -1.0f);
    std::fill(shape_chrome_.begin(), shape_chrome_.end(), Chrome{});
    std::fill(line_measured_.begin(), line_measured_.end(), -1.0f);
    dirty_ = true;
}

void TransactionRowHeights::measure(const ui::Node& step, const ui::Node& page) {
    // The forgetting has to come before the reading below: texts wrap differently at the new
    // width, and the heights this frame laid out at that width must survive.
    if (differs(step.layout.bounds.width, width_)) {
        width_ = step.layout.bounds.width;
        forget_heights();
    }
    const ui::Node* cards = nullptr;
    // Stays -1 unless this frame holds the unprocessed lines. lines_in_view() then estimates their
    // place from the height of the list.
    lines_top_ = -1;
    for (const auto& child : step.children) {
        if (!child->id) continue;
        if (*child->id == CARDS_ID) cards = child.get();
        if (*child->id != "imp-unprocessed") continue;
        if (const ui::Node* lines = find(*child, LINES_ID)) measure_lines(*lines, page);
    }
    // With no positions the step leaves the cards out. The unprocessed lines have been measured by
    // then, as the loop above goes through all the children.
    if (!cards) return;
    // Both bounds are taken in the same frame, so the difference gives the list's place within the
    // page, which can be set against the scroll offset.
    list_top_ = cards->layout.bounds.y - page.layout.bounds.y;
    const std::size_t card_count = card_measured_.size();
    for (const auto& card : cards->children) {
        if (!has_prefix(*card, CARD_PREFIX)) continue;
        const std::optional<std::size_t> i = index_after(*card, CARD_PREFIX);
        if (!i || *i >= card_count) continue;
        const ui::Node* rows = nullptr;
        for (const auto& part : card->children) {
            if (has_prefix(*part, ROWS_PREFIX)) rows = part.get();
        }
        if (!rows) continue;
        // Edges are rounded to whole pixels where they are placed; the sizes
        // before rounding sum to the places a full build would give.
        const float head = rows->layout.bounds.y - card->layout.bounds.y;
        const Chrome measured{head, card->layout.size.height - rows->layout.size.height - head};
        Chrome& held = card_measured_[*i];
        if (differs(held.head, measured.head) || differs(held.tail, measured.tail)) {
            held = measured;
            // Also kept by shape, so that cards not built yet take it over if they draw the same
            // lines. The last one measured wins.
            shape_chrome_[card_shape_[*i]] = measured;
            dirty_ = true;
        }
        const std::size_t first = first_row_[*i];
        // Bounds the row index below. In the flat lists an index past this card's rows would land
        // on the next card's.
        const std::size_t count = first_row_[*i + 1] - first;
        for (const auto& row : rows->children) {
            if (!has_prefix(*row, ROW_PREFIX)) continue;
            const std::optional<std::size_t> k = last_index(*row);
            if (!k || *k >= count) continue;
            const float height = row->layout.size.height;
            float& held_row = row_measured_[first + *k];
            if (differs(held_row, height)) {
                held_row = height;
                shape_row_height_[row_shape_[first + *k]] = height;
                dirty_ = true;
            }
        }
    }
}

void TransactionRowHeights::measure_lines(const ui::Node& lines, const ui::Node& page) {
    // Relative to the page, as list_top_ is.
    lines_top_ = lines.layout.bounds.y - page.layout.bounds.y;
    // The floor keeps the division in rebuild_tops() away from zero and from a width that would
    // guess a huge number of wrapped lines.
    lines_width_ = std::max(lines.layout.bounds.width, 100.0f);
    for (const auto& line : lines.children) {
        if (!has_prefix(*line, LINE_PREFIX)) continue;
        const std::optional<std::size_t> k = index_after(*line, LINE_PREFIX);
        if (!k || *k >= line_measured_.size()) continue;
        if (differs(line_measured_[*k], line->layout.size.height)) {
            line_measured_[*k] = line->layout.size.height;
            dirty_ = true;
        }
    }
}

void TransactionRowHeights::reshape(const PreparedImport& prepared, const ImportReview& review) {
    // Built beside the old lists, which are still needed below to see what changed. Positions with
    // 3 and 2 rows give {0, 3, 5}.
    std::vector<std::size_t> first_row{0};
    std::vector<std::uint32_t> row_shape_ids;
    std::vector<std::uint32_t> card_shape_ids;
    row_guess_.clear();
    card_guess_.clear();
    for (const PreparedPosition& p : prepared.positions) {
        card_shape_ids.push_back(shape_id(card_shape(p)));
        // The 28 matches the notes block's padding of 14 above and below, and 36 is the guess for
        // a line. One issue and two tax notes make 28 + 108 = 136, so the head is guessed at 276.
        const float notes = p.issues.empty() && p.tax_notes.empty()
                                ? 0
                                : 28 + 36 * static_cast<float>(p.issues.size() + p.tax_notes.size());
        card_guess_.push_back({140 + notes, counting(p) && p.ledger ? 50.0f : 1.0f});
        for (const PreparedTransaction& t : p.transactions) {
            const bool expanded = review.expanded_transactions.contains(t.ref);
            row_shape_ids.push_back(shape_id(row_shape(p, t, expanded)));
            row_guess_.push_back(row_guess(t, expanded));
        }
        first_row.push_back(row_shape_ids.size());
    }
    // A row or card keeps its measured height while it draws the same lines.
    if (first_row != first_row_) {
        // With other counts the same index may mean another row, so the measured heights go. Those
        // held by shape stay, and rows with a known shape do not fall back to a guess.
        row_measured_.assign(row_shape_ids.size(), -1.0f);
        card_measured_.assign(card_shape_ids.size(), Chrome{});
    } else {
        // Equal offsets mean equal numbers of rows and cards, so old and new ids can be compared
        // one by one. Opening a row's details thus resets that row and leaves the others measured.
        for (std::size_t r = 0; r < row_shape_ids.size(); ++r) {
            if (row_shape_ids[r] != row_shape_[r]) row_measured_[r] = -1;
        }
        for (std::size_t c = 0; c < card_shape_ids.size(); ++c) {
            if (card_shape_ids[c] != card_shape_[c]) card_measured_[c] = Chrome{};
        }
    }
    // Replaced together and only after the comparison, as the three lists index each other.
    first_row_ = std::move(first_row);
    row_shape_ = std::move(row_shape_ids);
    card_shape_ = std::move(card_shape_ids);
    dirty_ = true;
}

float TransactionRowHeights::row_height(std::size_t row) const {
    // The row's own height comes first, then the last one measured for its shape, then the guess.
    // A negative value stands for unknown, so a measured height of 0 counts.
    if (row_measured_[row] >= 0) return row_measured_[row];
    const float shared = shape_row_height_[row_shape_[row]];
    return shared >= 0 ? shared : row_guess_[row];
}

TransactionRowHeights::Chrome TransactionRowHeights::chrome(std::size_t card) const {
    // Testing the head is enough, since head and tail are written together.
    if (card_measured_[card].head >= 0) return card_measured_[card];
    const Chrome& shared = shape_chrome_[card_shape_[card]];
    return shared.head >= 0 ? shared : card_guess_[card];
}

void TransactionRowHeights::rebuild_tops() {
    dirty_ = false;
    // Rows of 68, 118 and 68 give {0, 68, 186, 254}, so the height of any run is one subtraction.
    // It has to be filled before the card tops, which call rows_height().
    row_prefix_.assign(row_shape_.size() + 1, 0.0f);
    for (std::size_t r = 0; r < row_shape_.size(); ++r) row_prefix_[r + 1] = row_prefix_[r] + row_height(r);
    const std::size_t cards = card_shape_.size();
    // Cards 300 and 200 high give {0, 320, 540}: each entry includes the gap after its card, the
    // last one too. list_height() takes that gap off again and gives 520.
    card_tops_.assign(cards + 1, 0.0f);
    for (std::size_t c = 0; c < cards; ++c) {
        const Chrome parts = chrome(c);
        card_tops_[c + 1] =
            card_tops_[c] + parts.head + rows_height(c, 0, first_row_[c + 1] - first_row_[c]) + parts.tail + CARD_GAP;
    }
    line_tops_.assign(line_chars_.size() + 1, 0.0f);
    for (std::size_t k = 0; k < line_chars_.size(); ++k) {
        // 100 bytes at 7.5 each need 750; in a width of 600 that is 1.25 lines, rounded up to 2,
        // so the guess is 40.
        const float guess =
            UNPROCESSED_LINE_HEIGHT *
            std::max(1.0f, std::ceil(static_cast<float>(line_chars_[k]) * AVERAGE_CHAR_WIDTH / lines_width_));
        line_tops_[k + 1] = line_tops_[k] + (line_measured_[k] >= 0 ? line_measured_[k] : guess) + LINE_GAP;
    }
}

float TransactionRowHeights::lines_height(std::size_t first, std::size_t last) const {
    // Three lines of 20 have the tops {0, 30, 60, 90}. The first two span 60 - 0 - 10 = 50: the
    // gap after the last one is left out, because the column puts it in itself.
    return last > first ? line_tops_[last] - line_tops_[first] - LINE_GAP : 0.0f;
}

RowRange TransactionRowHeights::lines_in_view(ui::Window& window) const {
    const std::size_t count = line_chars_.size();
    if (count == 0) return {};
    // Before a frame laid the lines out: below the cards and the title of
    // their card.
    const float top = lines_top_ >= 0 ? lines_top_ : list_top_ + list_height() + CARD_GAP + 70;
    const float viewport = viewport_ > 0 ? viewport_ : window.viewport().height;
    // Capped at the end of the lines, so that a scroll offset from a longer page still builds the
    // last lines.
    const float scrolled = std::min(window.scroll_offset(SCROLL_ID).y - top, line_tops_.back());
    const float from = scrolled - BUILT_MARGIN;
    const float to = scrolled + viewport + BUILT_MARGIN;
    const auto begin = line_tops_.begin();
    // The search starts at the second entry, since a line's end is the next line's top less the
    // gap. Its result is the number of lines that end at or above `from`.
    const std::size_t first = static_cast<std::size_t>(
        std::partition_point(begin + 1, line_tops_.end(), [&](float next) { return next - LINE_GAP <= from; }) -
        (begin + 1));
    // Leaves out the last entry, which is the end of the list and not a line's top.
    const std::size_t last = static_cast<std::size_t>(
        std::partition_point(begin, line_tops_.end() - 1, [&](float at) { return at < to; }) - begin);
    return {std::min(first, count), std::max(std::min(last, count), std::min(first, count))};
}

float TransactionRowHeights::rows_height(std::size_t card, std::size_t first, std::size_t last) const {
    // `first` and `last` count within the card, and `last` may equal its row count because the
    // prefix list has one entry more. No gap is taken off, as the rows lie directly below each
    // other.
    const std::size_t base = first_row_[card];
    return row_prefix_[base + last] - row_prefix_[base + first];
}

std::pair<float, float> TransactionRowHeights::built_span(ui::Window& window) const {
    const float viewport = viewport_ > 0 ? viewport_ : window.viewport().height;
    // A list that just got shorter is scrolled back by the layout; its last
    // cards are what shows then.
    const float top = std::min(window.scroll_offset(SCROLL_ID).y - list_top_, list_height());
    // With the list 200 down the page, a scroll offset of 1000 and a viewport of 800, the span is
    // 200 to 2200. It starts below zero near the top of the page, which the searches turn into
    // index 0.
    return {top - BUILT_MARGIN, top + viewport + BUILT_MARGIN};
}

RowRange TransactionRowHeights::cards_in_view(ui::Window& window) const {
    const std::size_t cards = card_shape_.size();
    if (cards == 0) return {};
    const auto [from, to] = built_span(window);
    // The first card that ends below `from`, and the first that starts at or after `to`.
    const auto begin = card_tops_.begin();
    // The binary search relies on the tops not decreasing. With tops {0, 320, 540} the first card
    // ends at 300, so it is left out once `from` reaches 300.
    const std::size_t first = static_cast<std::size_t>(
        std::partition_point(begin + 1, card_tops_.end(), [&](float next) { return next - CARD_GAP <= from; }) -
        (begin + 1));
    const std::size_t last = static_cast<std::size_t>(
        std::partition_point(begin, card_tops_.end() - 1, [&](float top) { return top < to; }) - begin);
    return {std::min(first, cards), std::max(std::min(last, cards), std::min(first, cards))};
}

RowRange TransactionRowHeights::rows_in_view(std::size_t card, ui::Window& window) const {
    const auto [list_from, list_to] = built_span(window);
    // Moves the span into the coordinates of the card's rows. A card at 5000 with a head of 140
    // turns a `from` of 5500 into 360; with rows of 68, five end by 340, so row 5 is the first one
    // built.
    const float start = card_tops_[card] + chrome(card).head;
    const float from = list_from - start;
    const float to = list_to - start;
    const std::size_t base = first_row_[card];
    const std::size_t count = first_row_[card + 1] - base;
    const auto begin = row_prefix_.begin() + static_cast<std::ptrdiff_t>(base);
    // The prefix list runs over all cards, so the height of the rows before this card is taken off
    // each entry in the searches.
    const float origin = row_prefix_[base];
    // The first row that ends below `from`, and the first that starts at or after `to`.
    const std::size_t first =
        static_cast<std::size_t>(std::partition_point(begin + 1, begin + 1 + static_cast<std::ptrdiff_t>(count),
                                                      [&](float end) { return end - origin <= from; }) -
                                 (begin + 1));
    const std::size_t last =
        static_cast<std::size_t>(std::partition_point(begin, begin + static_cast<std::ptrdiff_t>(count),
                                                      [&](float top) { return top - origin < to; }) -
                                 begin);
    // Both ends count within the card. The range is empty when just the card's head or tail is
    // near the visible part.
    return {std::min(first, count), std::max(std::min(last, count), std::min(first, count))};
}

}  // namespace norvex::views::imports
