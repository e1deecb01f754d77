/*
 * Settles how wide the holdings table's columns and how tall its rows must be before the rows are
 * built. measure_holdings measures every group's texts and keeps the results by group key and
 * holding id; table_columns widens the table's floor by the needs of the groups given and caches
 * the result on the page. Heights take a second path: ticker_lines_height wraps a holding's texts
 * at a column width, and MeasuredRows keeps those heights for a few recent widths and tells when
 * one more frame is needed. Texts, sizes and weights measured here must stay those the rows draw.
 */
#include "pages/portfolio/holdings_layout.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/text.h"
#include "money/format.h"
#include "settings/i18n.h"

namespace norvex::investments {

namespace {

namespace ts = theme::text_size;

// With three positions of which two have a sale tax, sum.count is 2 against a count of 3. An empty
// group passes, as 0 equals 0.
bool complete(const portfolio::CentSum& sum, std::size_t count) { return sum.count == count; }

// Has to match the test in holding_row that adds the review pop-over. With no sale tax and no
// causes the row shows the note alone and keeps the ordinary least height.
bool shows_review(const Position& position) { return !position.sale_tax && !position.review_causes.empty(); }

// A figure steps down as far as least_table_figure, then wraps as a text
// does.
ui::TextStyle cell_text(const std::string& family, float size, int weight, bool figure) {
    ui::TextStyle style;
    style.family = family;
    style.size = size;
    style.weight = weight;
    style.white_space = ui::WhiteSpace::Normal;
    if (figure) style.least_size = ts::least_table_figure;
    return style;
}

// The price cell's room beside its text: the gap and the circled "i".
constexpr float PRICE_MARK_ROOM = 4 + 13;

// What each column needs for the group's subtotals and every holding of
// it, folded or not: the texts its cells show, measured as the layout
// measures them.
void measure_group(ui::ColumnNeeds& needs, const std::string& family, Locale locale, Currency display,
                   const PortfolioGroupRow& group) {
    // These styles repeat the sizes and weights of group_row and holding_row; a change there
    // without one here would measure a text other than the one drawn.
    const ui::TextStyle figure = cell_text(family, ts::note, 400, true);
    const ui::TextStyle strong = cell_text(family, ts::note, 500, true);
    // The price beside its mark and the sale tax above its note keep to one line.
    ui::TextStyle figure_line = figure;
    figure_line.white_space = ui::WhiteSpace::NoWrap;
    const ui::TextStyle title = cell_text(family, TITLE_SIZE, 500, false);
    const ui::TextStyle subtitle = cell_text(family, SUBTITLE_SIZE, 400, false);
    const ui::TextStyle note = cell_text(family, ts::micro, 400, false);
    const ui::TextStyle link = cell_text(family, ts::tiny, 400, false);
    const std::size_t n = group.positions.size();
    const portfolio::PositionTotals totals = portfolio::position_totals(group.positions);
    const std::optional<i128> profit = group_profit(totals, n);
    // Subtotals go in the columns that group_row fills: its label spans 0 to 2, and 4 and 10 stay
    // empty there.
    needs.text(3, figure, table_cash(locale, shown_total(totals.investment, n), display));
    needs.text(5, figure, table_cash(locale, profit, display));
    needs.text(6, figure, format::gain_percent(locale, profit, totals.market_investment.cents.value_or(0)));
    needs.text(7, figure, table_cash(locale, shown_total(totals.sale_tax, n), display));
    needs.text(8, figure, table_cash(locale, shown_total(totals.sale_fee, n), display));
    needs.text(9, strong, table_cash(locale, shown_total(totals.net_value, n), display));
    bool review = false;
    for (const Position* position : group.positions) {
        const Currency currency = position->currency;
        const portfolio::PositionSummary& summary = position->ledger->summary;
        const TickerTexts texts = ticker_texts(locale, *position);
        needs.text(0, title, texts.title);
        needs.text(0, subtitle, texts.subtitle);
        needs.text(1, figure, format::format_units(locale, position->units.text(), position->instrument.asset_type));
        if (position->current_price) {
            needs.text(2, figure_line, price_text(locale, currency, position->current_price), PRICE_MARK_ROOM);
        }
        needs.text(3, figure, table_cash(locale, summary.basis_cents, currency));
        needs.text(4, figure, table_cash(locale, summary.market_value_cents, currency));
        needs.text(5, figure, table_cash(locale, summary.unrealized_cents, currency));
        needs.text(6, figure, format::gain_percent(locale, summary.unrealized_cents, summary.basis_cents));
        needs.text(7, figure_line, cash(locale, position->sale_tax, currency));
        review = review || !position->sale_tax;
        needs.text(8, figure, table_cash(locale, position->sale_fee, currency));
        needs.text(9, strong, table_cash(locale, position->display_net_value, display));
        needs.text(10, figure, average_price_text(locale, *position));
    }
    // One holding without a sale tax is enough. Both texts are asked for even where that holding
    // has no review causes and so shows no link.
    if (review) {
        needs.text(7, note, tr(locale, "not calculable"));
        needs.text(7, link, tr(locale, "details"));
    }
}

// The ticker cell's two lines' widths, unwrapped.
HoldingsMeasures::OneLine one_line_widths(ui::TextMeasurer& measurer, const std::string& family, Locale locale,
                                          const Position& position) {
    const TickerTexts texts = ticker_texts(locale, position);
    return {ui::max_content_width(measurer, cell_text(family, TITLE_SIZE, 500, false), texts.title),
            ui::max_content_width(measurer, cell_text(family, SUBTITLE_SIZE, 400, false), texts.subtitle)};
}

// A holding's ticker lines, each on one line, with the room above and below.
float one_line_height(const std::string& family) {
    // The same sum as in ticker_lines_height, for texts that do not wrap. Line heights of, say,
    // 18.2 and 15.6 make a content of 35.8; the room above and below makes it 49.8, which rounds
    // up to 50, and the border gives 51.
    float content = TICKER_GAP;
    for (const auto& [size, weight] : {std::pair{TITLE_SIZE, 500}, {SUBTITLE_SIZE, 400}}) {
        content += cell_text(family, size, weight, false).line_height_px();
    }
    return std::ceil(content + 2 * ROW_ROOM) + ROW_BORDER;
}

}  // namespace

float least_width(std::size_t first, std::size_t span) {
    float total = 0;
    for (float share : SHARES) total += share;
    // The shares add up to 11.5. Of the 900 px the row padding takes 16 and the ten gaps 80, which
    // leaves 804 to share. Column 0 gets 804 * 1.9 / 11.5 = 132.8, floored to 132; columns 0 to 2
    // get 251.7 and two gaps, floored to 267.
    const float shared = LEAST_TABLE_WIDTH - 2 * ROW_PADDING - CELL_GAP * static_cast<float>(SHARES.size() - 1);
    // A spanning cell also covers the gaps between its columns. The span must be at least 1, as
    // span - 1 is unsigned, and first + span at most SHARES.size().
    float width = CELL_GAP * static_cast<float>(span - 1);
    for (std::size_t i = first; i < first + span; ++i) width += shared * SHARES[i] / total;
    return std::floor(width);
}

std::optional<i128> shown_total(const portfolio::CentSum& sum, std::size_t count) {
    return complete(sum, count) ? sum.cents : std::nullopt;
}

std::optional<i128> group_profit(const portfolio::PositionTotals& totals, std::size_t count) {
    // Without the count check, a group with one unpriced holding would show a profit that leaves
    // that holding's value out.
    if (!complete(totals.market_value, count) || !totals.market_value.cents || !totals.market_investment.cents) {
        return std::nullopt;
    }
    return int128::checked_sub(*totals.market_value.cents, *totals.market_investment.cents);
}

TickerTexts ticker_texts(Locale locale, const Position& position) {
    const portfolio::Instrument& instrument = position.instrument;
    TickerTexts texts{instrument.listing.ticker, {}};
    // A name of blanks counts as none and leaves the ticker alone, with no dangling dot. Ticker
    // EXF and the name " Example Fund " give "EXF · Example Fund".
    if (const std::string_view name = text::trim(instrument.name); !name.empty())
        texts.title += " · " + std::string(name);
    texts.subtitle = text::join_present(
        {tr(locale, instrument.asset_type), position.broker_label, instrument.listing.exchange}, " · ");
    return texts;
}

float least_row_height(const Position& position) {
    return shows_review(position) ? REVIEW_ROW_HEIGHT : HOLDING_ROW_HEIGHT;
}

float ticker_lines_height(ui::TextMeasurer& measurer, const std::string& family, Locale locale,
                          const Position& position, float width, const HoldingsMeasures::OneLine* one_line) {
    // Widths that differ by rounding alone still fit, as the layout has it.
    constexpr float FIT_SLACK = 0.01f;
    // The quick path needs both lines to fit: a title of 200.005 passes in a width of 200, one of
    // 200.02 does not. Without stored widths the texts are laid out.
    if (one_line != nullptr && one_line->title <= width + FIT_SLACK && one_line->subtitle <= width + FIT_SLACK) {
        return one_line_height(family);
    }
    const TickerTexts texts = ticker_texts(locale, position);
    float content = TICKER_GAP;
    for (const auto& [text, size, weight] :
         {std::tuple{&texts.title, TITLE_SIZE, 500}, {&texts.subtitle, SUBTITLE_SIZE, 400}}) {
        const ui::TextLayout lines = ui::layout_text(measurer, cell_text(family, size, weight, false), *text, width);
        content += lines.height();
    }
    return std::ceil(content + 2 * ROW_ROOM) + ROW_BORDER;
}

float holding_row_height(ui::TextMeasurer& measurer, const std::string& family, Locale locale, const Position& position,
                         float width, const HoldingsMeasures::OneLine* one_line) {
    // The larger wins: ticker lines that ask for 51 still give a row of 58, or 84 with the review
    // link, while 97 stays 97.
    return std::max(least_row_height(position),
                    ticker_lines_height(measurer, family, locale, position, width, one_line));
}

PortfolioPage::MeasuredRows::Heights measure_ticker_lines(ui::TextMeasurer& measurer, const std::string& family,
                                                          Locale locale, const std::vector<Position>& positions,
                                                          const HoldingsMeasures::OneLines& one_line, float width) {
    PortfolioPage::MeasuredRows::Heights heights;
    heights.reserve(positions.size());
    for (const Position& position : positions) {
        const auto widths = one_line.find(position.holding.id);
        // Leaves out the least row height, which render_holdings_table applies when it reads
        // these, so the kept lines depend on texts and width alone.
        heights[position.holding.id] = ticker_lines_height(measurer, family, locale, position, width,
                                                           widths != one_line.end() ? &widths->second : nullptr);
    }
    return heights;
}

HoldingsMeasures measure_holdings(ui::TextMeasurer& measurer, const std::string& family, Locale locale,
                                  Currency display, const std::vector<PortfolioGroupRow>& groups) {
    HoldingsMeasures made;
    ui::ColumnNeeds needs(measurer, SHARES.size());
    HoldingsMeasures::OneLines one_line;
    for (const PortfolioGroupRow& group : groups) {
        measure_group(needs, family, locale, display, group);
        made.group_needs[group.key] = needs.take_widths();
        made.group_fits[group.key] = needs.take_fits();
        for (const Position* position : group.positions) {
            one_line[position->holding.id] = one_line_widths(measurer, family, locale, *position);
        }
    }
    // Shared and const, so a worker measuring ticker lines can hold on to these widths while the
    // page moves on to other figures.
    made.one_line = std::make_shared<const HoldingsMeasures::OneLines>(std::move(one_line));
    for (std::size_t column = 0; column < SHARES.size(); ++column) needs.at_least(column, least_width(column));
    // Room for the rows without a price, which measure_group skips.
    needs.text(2, cell_text(family, ts::note, 400, true), std::string(format::ABSENT));
    made.table_needs = needs.take_widths();
    return made;
}

float card_inner_width(float window_width, bool sidebar_collapsed) {
    const float sidebar =
        sidebar_collapsed ? theme::page_layout::sidebar_collapsed_width : theme::page_layout::sidebar_width;
    // The page padding takes 80, the card's padding and borders 34. A very narrow window can give
    // a negative result, which ticker_room treats as zero.
    return window_width - sidebar - 2 * PAGE_PADDING_X - 2 * (CARD_PADDING_X + 1);
}

float ticker_room(float card_inner) {
    if (card_inner >= LEAST_TABLE_WIDTH) return 0;
    // A card 600 wide gives 300, one 899 wide gives 449.
    return std::floor(std::max(0.0f, card_inner) / 2);
}

namespace {

// The widest one-line title or subtitle of the groups' holdings, no wider
// than `room`.
float one_line_ticker(const OverviewFigures& overview, const std::vector<PortfolioGroupRow>& groups, float room) {
    float widest = 0;
    for (const PortfolioGroupRow& group : groups) {
        for (const Position* position : group.positions) {
            const auto found = overview.measures.one_line->find(position->holding.id);
            if (found == overview.measures.one_line->end()) continue;
            widest = std::max({widest, found->second.title, found->second.subtitle});
            if (widest >= room) return room;
        }
    }
    // Rounding up cannot pass the room, as ticker_room floors it to a whole number. Holdings of
    // folded groups count as well, so folding does not move the column.
    return std::ceil(widest);
}

}  // namespace

ui::TableColumns table_columns(PortfolioPage& page, const OverviewFigures& overview,
                               const std::vector<PortfolioGroupRow>& groups, float ticker_room) {
    std::string group_keys;
    // The separator keeps apart lists that would otherwise join alike, such as "ab", "c" and "a",
    // "bc".
    for (const PortfolioGroupRow& group : groups) group_keys += group.key + '\x1f';
    std::optional<PortfolioPage::ColumnNeedsCache>& kept = page.column_needs;
    // The card's width is no part of the key, just the ticker room derived from it: from 900 px up
    // the room is 0, and resizing reuses the cache.
    if (!kept || kept->overview_revision != overview.revision || kept->groups != group_keys ||
        kept->ticker_room != ticker_room) {
        std::vector<float> needs = overview.measures.table_needs;
        std::vector<float> fits(SHARES.size(), 0);
        const auto widen = [](std::vector<float>& to, const std::vector<float>& by) {
            for (std::size_t column = 0; column < to.size() && column < by.size(); ++column)
                to[column] = std::max(to[column], by[column]);
        };
        for (const PortfolioGroupRow& group : groups) {
            const auto found = overview.measures.group_needs.find(group.key);
            if (found != overview.measures.group_needs.end()) widen(needs, found->second);
            const auto fit = overview.measures.group_fits.find(group.key);
            if (fit != overview.measures.group_fits.end()) widen(fits, fit->second);
        }
        if (ticker_room > 0 && !needs.empty())
            needs[0] = std::max(needs[0], one_line_ticker(overview, groups, ticker_room));
        kept = PortfolioPage::ColumnNeedsCache{overview.revision, group_keys, ticker_room, std::move(needs),
                                               std::move(fits)};
    }
    // Where the card has room, each column holds its figures on one line at
    // the least size they step down to, rather than wrap them.
    std::vector<float> one_line(kept->fits.size());
    // A fit is a width per unit of text size: 6.3 at a least size of 10 would need 63.
    for (std::size_t column = 0; column < one_line.size(); ++column)
        one_line[column] = std::ceil(kept->fits[column] * ts::least_table_figure);
    return ui::TableColumns({SHARES.begin(), SHARES.end()}, CELL_GAP, kept->needs, kept->fits, std::move(one_line));
}

}  // namespace norvex::investments

namespace norvex {

PortfolioPage::MeasuredRows::Remeasure PortfolioPage::MeasuredRows::remeasure(const FrameKey& frame,
                                                                              float ticker_width) {
    Remeasure again;
    // An unchanged frame keeps its heights. Otherwise they are cleared below, and the caller must
    // fill them again.
    if (!stale && figures_revision == frame.figures_revision && locale == frame.locale && width == ticker_width) {
        return again;
    }
    stale = false;
    again.heights = true;
    // Has to be worked out before width takes its new value. A negative width means nothing was
    // measured yet, so no earlier layout needs correcting. Remembering the frame stops a column
    // width that keeps shifting from asking for frames without end.
    again.extra_frame = width >= 0 && width != ticker_width && extra_frame_for != frame;
    if (again.extra_frame) extra_frame_for = frame;
    figures_revision = frame.figures_revision;
    locale = frame.locale;
    width = ticker_width;
    heights.clear();
    return again;
}

bool PortfolioPage::MeasuredRows::frame_for_drawn_width(const FrameKey& frame, float drawn_width) {
    // Shares extra_frame_for with remeasure, so for one key in a row the two together ask for one
    // more frame at most. A new revision, language or table width makes a new key.
    if (drawn_width == width || extra_frame_for == frame) return false;
    extra_frame_for = frame;
    return true;
}

const PortfolioPage::MeasuredRows::Heights* PortfolioPage::MeasuredRows::lines_of(const LinesKey& key) {
    const auto at =
        std::find_if(lines_at.begin(), lines_at.end(), [&](const LinesAt& lines) { return lines.key == key; });
    if (at == lines_at.end()) return nullptr;
    // Moves the entry to the end, the place of the most recently used: looking up A in A, B, C
    // leaves B, C, A. The pointer returned holds until the list changes again.
    std::rotate(at, at + 1, lines_at.end());
    return &lines_at.back().heights;
}

const PortfolioPage::MeasuredRows::Heights* PortfolioPage::MeasuredRows::stand_in(Locale in) const {
    // From the most recently used back. Width and data may differ, so holdings can be missing from
    // what it returns; another language is ruled out, as its texts wrap differently.
    for (auto it = lines_at.rbegin(); it != lines_at.rend(); ++it) {
        if (it->key.locale == in) return &it->heights;
    }
    return nullptr;
}

void PortfolioPage::MeasuredRows::keep_lines(LinesKey key, Heights heights) {
    constexpr std::size_t WIDTHS_KEPT = 4;
    // An entry with the same key goes first, so replacing it does not push out another width.
    std::erase_if(lines_at, [&](const LinesAt& lines) { return lines.key == key; });
    // The front is the least recently used, as lines_of moves what it finds to the back.
    if (lines_at.size() >= WIDTHS_KEPT) lines_at.erase(lines_at.begin());
    lines_at.push_back({key, std::move(heights)});
}

}  // namespace norvex
