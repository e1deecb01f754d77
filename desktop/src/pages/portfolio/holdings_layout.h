#pragma once
// The holdings table's measures, shared by its rows and its layout: the
// columns' shares and least widths, the rows' heights, the ticker cell's
// texts, and the columns every row shares, measured over the whole table.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pages/portfolio/portfolio_parts.h"
#include "theme/theme.h"

namespace norvex::investments {

constexpr std::array<float, 11> SHARES = {1.9f, 0.75f, 0.95f, 1.05f, 1.05f, 1.05f, 0.75f, 0.95f, 0.9f, 1.15f, 1.0f};
constexpr float GROUP_ROW_HEIGHT = 44;
// A holding row whose title and subtitle take one line each; each further
// line of them adds its height.
constexpr float HOLDING_ROW_HEIGHT = 58;
// A row whose sale tax shows "not calculable" and the review link.
constexpr float REVIEW_ROW_HEIGHT = 84;
constexpr float TITLE_SIZE = theme::text_size::note;
constexpr float TICKER_GAP = 2;  // between the title and the subtitle
// Above and below a holding's lines: what a one-line row leaves them.
constexpr float ROW_ROOM = 7;
// The line under every row of the table, part of its height.
constexpr float ROW_BORDER = 1;
constexpr float SUBTITLE_SIZE = theme::text_size::tiny;

// Beside the overview's column, and inside the holdings card (within its
// 1 px border).
constexpr float PAGE_PADDING_X = 40;
constexpr float CARD_PADDING_X = 16;

constexpr float CELL_GAP = 8;
constexpr float ROW_PADDING = 8;
constexpr float LEAST_TABLE_WIDTH = 900;

// What `span` columns from `first` have in the narrowest table: the least
// they take, however wide their figures are elsewhere (the ticker keeps its
// room when amounts in forints widen the others).
float least_width(std::size_t first, std::size_t span = 1);

// A total of `count` positions, when every one of them has it.
std::optional<i128> shown_total(const portfolio::CentSum& sum, std::size_t count);
// A group's unrealized profit, when its market value is complete.
std::optional<i128> group_profit(const portfolio::PositionTotals& totals, std::size_t count);

// The ticker cell's two texts: the ticker and name, then the asset type,
// the broker account and the exchange.
struct TickerTexts {
    std::string title;
    std::string subtitle;
};
TickerTexts ticker_texts(Locale locale, const Position& position);

// A row's least height: one line of title and subtitle, or the sale tax's
// "not calculable" and review link.
float least_row_height(const Position& position);
// The height of the position's row when its ticker cell is `width` wide:
// the whole name and exchange are read, on as many lines as they take. Where
// both fit on one line (`one_line` holds their widths), nothing is measured.
float holding_row_height(ui::TextMeasurer& measurer, const std::string& family, Locale locale, const Position& position,
                         float width, const HoldingsMeasures::OneLine* one_line = nullptr);
// What the position's ticker lines alone ask of its row's height at `width`
// (its texts, not its figures: the same in every display currency).
float ticker_lines_height(ui::TextMeasurer& measurer, const std::string& family, Locale locale,
                          const Position& position, float width, const HoldingsMeasures::OneLine* one_line = nullptr);

// The ticker lines' heights of every position at `width`, by holding id.
PortfolioPage::MeasuredRows::Heights measure_ticker_lines(ui::TextMeasurer& measurer, const std::string& family,
                                                          Locale locale, const std::vector<Position>& positions,
                                                          const HoldingsMeasures::OneLines& one_line, float width);

// What the table needs of every group's rows and of its holdings' ticker
// texts, in `display` and `locale`.
HoldingsMeasures measure_holdings(ui::TextMeasurer& measurer, const std::string& family, Locale locale,
                                  Currency display, const std::vector<PortfolioGroupRow>& groups);

// The holdings card's inner width in a window `window_width` wide, beside
// the sidebar, open or collapsed.
float card_inner_width(float window_width, bool sidebar_collapsed);
// The most the ticker column takes to keep each holding's title and
// subtitle on one line, in a card `card_inner` wide: none while the table
// fits its card; where the card is narrower than the narrowest table, and
// the table scrolls sideways anyway, up to half the card, so that a row
// keeps to a line or two of each instead of five or six.
float ticker_room(float card_inner);

// The columns every row of the table shares: each takes its share, and no
// less than its widest text over the whole table, the ticker column no less
// than its shown holdings' one-line texts up to `ticker_room`; kept on the
// page while its figures, groups and room stay.
ui::TableColumns table_columns(PortfolioPage& page, const OverviewFigures& overview,
                               const std::vector<PortfolioGroupRow>& groups, float ticker_room);

}  // namespace norvex::investments
