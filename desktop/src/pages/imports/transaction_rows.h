#pragma once
// The heights behind the transactions step's windowed list. A proposal may
// hold a thousand positions and ten thousand transactions, so the step
// builds only the position cards and rows near the visible part of the page
// and stands empty space of the same height in for the others, as the other
// long lists of the workspace do. Its rows wrap their texts, so their heights
// are read from the layout of the frames that built them; a row not built
// yet takes the height last measured for a row that draws the same lines
// (its "shape"), or a guess before any was.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/locale.h"
#include "imports/preparation.h"
#include "ui.h"

namespace norvex {
struct ImportReview;
}

namespace norvex::views::imports {

struct RowRange {
    std::size_t first = 0;
    std::size_t last = 0;  // one past
};

class TransactionRowHeights {
public:
    // Reads the heights the last drawn frame laid out, then takes the review
    // this frame draws: new shapes after a new preparation or details
    // toggle (`rows_revision`), all heights forgotten for another language
    // or width.
    void update(const ImportReview& review, Locale locale, ui::Window& window);

    // The cards and, for each card of the range, the rows near the visible
    // part of the page.
    RowRange cards_in_view(ui::Window& window) const;
    RowRange rows_in_view(std::size_t card, ui::Window& window) const;

    // Where card `card` starts in the list, and the list's height (cards
    // and the gaps between them).
    float card_top(std::size_t card) const { return card_tops_[card]; }
    float list_height() const { return card_tops_.empty() ? 0 : card_tops_.back() - CARD_GAP; }
    // The height of the rows [first, last) of card `card`.
    float rows_height(std::size_t card, std::size_t first, std::size_t last) const;

    // The unprocessed source rows near the visible part, and the height of
    // the lines [first, last) with the gaps between them.
    RowRange lines_in_view(ui::Window& window) const;
    float lines_height(std::size_t first, std::size_t last) const;

    static constexpr float CARD_GAP = 20;
    static constexpr float LINE_GAP = 10;

private:
    struct Chrome {
        float head = -1;  // from the card's top to its first row
        float tail = -1;  // from its last row to its bottom
    };
    std::uint32_t shape_id(std::string key);
    void reshape(const norvex::imports::PreparedImport& prepared, const ImportReview& review);
    void reshape_lines(const ImportReview& review);
    void measure(const ui::Node& step, const ui::Node& page);
    void measure_lines(const ui::Node& lines, const ui::Node& page);
    float row_height(std::size_t row) const;
    Chrome chrome(std::size_t card) const;
    void rebuild_tops();
    void forget_heights();
    // Whether the held shapes have the prepared import's rows.
    bool fits(const norvex::imports::PreparedImport& prepared) const;
    // The part of the list to build: the visible part and a margin.
    std::pair<float, float> built_span(ui::Window& window) const;

    // What the heights were taken for.
    std::uint64_t revision_ = ~std::uint64_t{0};
    Locale locale_ = Locale::En;
    float width_ = -1;
    std::uint64_t measured_frame_ = ~std::uint64_t{0};

    // Per position, where its rows start in the flat row lists (one more
    // than positions: the row count last).
    std::vector<std::size_t> first_row_;
    std::vector<std::uint32_t> row_shape_;
    std::vector<float> row_measured_;  // < 0 while not measured
    std::vector<float> row_guess_;
    std::vector<std::uint32_t> card_shape_;
    std::vector<Chrome> card_measured_;
    std::vector<Chrome> card_guess_;
    std::unordered_map<std::string, std::uint32_t> shape_ids_;
    std::vector<float> shape_row_height_;  // by shape id, < 0 unknown
    std::vector<Chrome> shape_chrome_;

    // The unprocessed source rows: measured heights (< 0 while not), the
    // guesses from their lengths, and their tops in their list, one more than
    // lines (the list's end plus a gap).
    std::vector<float> line_measured_;
    std::vector<std::size_t> line_chars_;
    std::vector<float> line_tops_;
    float lines_top_ = -1;  // the lines' top in the page, as last laid out
    float lines_width_ = 600;

    float list_top_ = 0;  // the list's top in the page, as last laid out
    float viewport_ = 0;  // the scroll area's height, as last laid out
    std::vector<float> row_prefix_;  // the heights of the flat rows before each; one more than rows
    std::vector<float> card_tops_;  // one more than cards: the list's end plus a gap
    bool dirty_ = true;
};

}  // namespace norvex::views::imports
