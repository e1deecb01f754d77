// The dark totals bar under the overview: what the shown positions add up
// to in the display currency, with the net value review when a net figure
// cannot be completed. Narrow windows set its six tiles in two grids of
// three sharing one column width.

#include <cmath>
#include <unordered_set>

#include "money/format.h"
#include "pages/portfolio/portfolio_parts.h"
#include "theme/theme.h"

namespace norvex::investments {

namespace {

namespace ts = theme::text_size;

// Draws the totals of the shown positions as a summary and six tiles, where a tile gets its sum
// only if every shown position contributed to it. The groups, sums and count come from the page's
// overview groups; they fill a list of tiles in a fixed order, which are then turned into
// elements. In a narrow window that step also measures each tile and widens one shared column
// width, so all six must be rendered before the two grids are sized. When net figures are
// incomplete, the causes are gathered from the positions and hung as a popover under the sale tax.
constexpr float NARROW_WIDTH = 1100;
// Used both as the gap between tiles and in the grid's computed width; the two must stay equal for
// three columns to fit exactly.
constexpr float GRID_GAP = 12;

struct Tile {
    std::string id;
    std::string label;
    std::string value;
    // Also the size the value is measured at in a narrow window, so drawing and measuring agree.
    float size = ts::base;
    ui::Hsla colour;
    // A second text with its own colour, set beside the value in a narrow window and under it
    // otherwise.
    std::optional<std::pair<std::string, ui::Hsla>> note;
    std::optional<ui::Div> extra;
};

// Family, size and weight must match those the text is drawn with, or the column width comes out
// wrong.
float text_width(ui::Window& window, const std::string& family, std::string_view text, float size, int weight) {
    return window.app().text_measurer().width(ui::FontRef{family, size, weight}, text);
}

// The widest word of `text` at the label size.
float widest_word(ui::Window& window, const std::string& family, std::string_view text) {
    float widest = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        // Two spaces in a row give an empty word, which is not measured.
        if (end > start)
            widest = std::max(widest, text_width(window, family, text.substr(start, end - start), 12, 400));
        // After the last word this passes the end of the text and stops the loop.
        start = end + 1;
    }
    return widest;
}

// The least width that sets `text` on two lines, broken after one of its
// " · ": the tiles beside the caption leave it that, never a word a line.
float two_line_width(ui::Window& window, const std::string& family, std::string_view text) {
    const auto width = [&](std::string_view part) { return text_width(window, family, part, ts::tiny, 400); };
    // The width on one line is the starting point, so a text without a separator simply returns
    // that.
    float least = width(text);
    // The separator takes four bytes in UTF-8, the dot being two, so at + 3 cuts right after the
    // dot and leaves the last space to the second part. Each cut costs its wider part and the
    // cheapest cut wins: parts of 60 and 90 need 90, parts of 110 and 25 need 110, so the result
    // is 90.
    for (std::size_t at = text.find(" · "); at != std::string_view::npos; at = text.find(" · ", at + 1)) {
        least = std::min(least, std::max(width(text.substr(0, at + 3)), width(text.substr(at + 3))));
    }
    // Rounded up with one to spare, so that a fraction lost in layout does not force a third line:
    // 90.2 becomes 92.
    return std::ceil(least) + 1;
}

ui::Div note_line(std::pair<std::string, ui::Hsla> note, float line_height) {
    return ui::div()
        .text_size(ts::tiny)
        .line_height(line_height)
        .text_color(note.second)
        .child(ui::text(std::move(note.first)));
}

// In a narrow window the bar stands over a short page: its labels take
// tighter lines and a note follows its figure on the same line, so that the
// bar keeps to a fifth of the smallest window.
ui::Div render_total_tile(Tile tile, bool narrow, float& shared_width, ui::Window& window, const std::string& family) {
    const float label_line = narrow ? 14 : 16;
    if (narrow) {
        // Measured before the strings are moved into elements below. The value never wraps, so its
        // full width counts, while label and note may break between words and need only their
        // widest word. The width only grows, from tile to tile.
        shared_width = std::max({shared_width, text_width(window, family, tile.value, tile.size, 500),
                                 widest_word(window, family, tile.label),
                                 tile.note ? widest_word(window, family, tile.note->first) : 0.0f});
    }
    ui::Div value = ui::div()
                        .whitespace_nowrap()
                        .text_size(tile.size)
                        .line_height(20)
                        .font_weight(500)
                        .text_color(tile.colour)
                        .child(ui::text(std::move(tile.value)));
    // Growing from a basis of zero gives tiles in one row equal widths whatever their texts.
    ui::Div box = ui::div()
                      .id(std::move(tile.id))
                      .flex_grow(1)
                      .flex_shrink(1)
                      .flex_basis(ui::pct(0))
                      .flex_col()
                      .items_end()
                      .gap(2)
                      .child(ui::div()
                                 .w_full()
                                 .whitespace_normal()
                                 .text_right()
                                 .text_size(ts::tiny)
                                 .line_height(label_line)
                                 .text_color(theme::on_ink_muted())
                                 .child(ui::text(std::move(tile.label))));
    // The row may wrap, so a note that does not fit beside its figure drops under it instead of
    // being cut.
    if (narrow && tile.note) {
        box = std::move(box).child(ui::div()
                                       .max_w(ui::pct(100))
                                       .flex_row()
                                       .flex_wrap()
                                       .justify_end()
                                       .items_baseline()
                                       .gap_x(6)
                                       .child(std::move(value))
                                       .child(note_line(std::move(*tile.note), label_line)));
    } else {
        box = std::move(box).child(std::move(value));
        if (tile.note) box = std::move(box).child(note_line(std::move(*tile.note), 16));
    }
    if (tile.extra) box = std::move(box).child(std::move(*tile.extra));
    return box;
}

// The basis is three columns and the two gaps between them: a shared width of 100.4 gives 24 +
// 301.2, rounded up to 326. Both grids get the same basis and growth, which keeps their columns
// equally wide.
ui::Div total_tile_grid(float shared_width, std::vector<ui::Div> tiles) {
    ui::Div grid = ui::div()
                       .flex_grow(1)
                       .flex_basis(std::ceil(2 * GRID_GAP + 3 * shared_width))
                       .min_w(0)
                       .flex_row()
                       .items_center()
                       .gap_x(GRID_GAP);
    for (ui::Div& tile : tiles) grid = std::move(grid).child(std::move(tile));
    return grid;
}

// The causes of the shown positions whose net figures are missing, each
// shared list once, and "Check exchange rates." for a value that could not
// be converted.
std::vector<portfolio::LiquidationReviewCause> review_items(const std::vector<PortfolioGroupRow>& groups) {
    std::vector<portfolio::LiquidationReviewCause> items;
    // A shared list is told by the one vector its holders point at.
    std::unordered_set<const void*> taken;
    for (const PortfolioGroupRow& group : groups) {
        for (const Position* position : group.positions) {
            const portfolio::ReviewCauses& causes = position->review_causes;
            // The list's address is its identity, so three positions sharing one list of two
            // causes yield two items, not six. The empty check comes first, which keeps empty
            // lists out of the set.
            if (!causes.empty() && taken.insert(&causes.list()).second) {
                items.insert(items.end(), causes.begin(), causes.end());
            } else if (position->net_value && !position->display_net_value) {
                // The net value is known in its own currency but not in the display currency. The
                // reason has no entry in the review's table, so it is shown as its own text
                // without a link. A position whose causes were just added does not get this line
                // too.
                items.push_back({position->holding.id, position->instrument.listing.ticker, "Check exchange rates."});
            }
        }
    }
    return items;
}

}  // namespace

ui::Element render_totals_bar(NorvexView& view, PortfolioPage& page, const OverviewFigures& overview,
                              ui::Window& window, NorvexView::Cx& cx) {
    const Locale locale = view.preferences.locale;
    const Currency display = overview.key.display;
    const PortfolioPage::OverviewGroups& shown = page.overview_groups(view, overview);
    const std::vector<PortfolioGroupRow>& groups = shown.groups;
    const portfolio::PositionTotals& totals = shown.shown_totals;
    // The yardstick for every sum below: a sum whose count differs from it lacks at least one
    // position.
    const std::size_t total = shown.shown_count;
    // Inclusive: a window exactly 1100 wide is narrow.
    const bool narrow = window.viewport().width <= NARROW_WIDTH;
    // A short window keeps the bar's lines closer, for one more row above it.
    const bool packed = window.viewport().height < theme::page_layout::short_height;
    const float line_gap = packed ? 4 : 6;
    // Shortness wins over width: a window both short and narrow gets 6, not 10.
    const float padding_y = packed ? 6 : (narrow ? 10 : 14);
    // A partial sum is withheld rather than shown as a total: with 12 positions shown and 11
    // counted, cash receives no value.
    const auto amount = [&](const portfolio::CentSum& sum) {
        return cash(locale, sum.count == total ? sum.cents : std::nullopt, display);
    };
    const auto not_calculable = [&](const portfolio::CentSum& sum) -> std::optional<std::pair<std::string, ui::Hsla>> {
        if (sum.count == total) return std::nullopt;
        return std::pair{tr(locale, "not calculable"), theme::on_ink_muted()};
    };

    std::optional<ui::Div> review;
    if (totals.net_count() != total) {
        std::vector<portfolio::LiquidationReviewCause> items = review_items(groups);
        // Net figures can be incomplete without any recorded cause; then there is no link, as its
        // popover would be empty.
        if (!items.empty())
            review = render_total_tax_review(std::move(items), locale, cx.weak_entity(), window, cx.app());
    }
    // Starts out as the absent figure and is filled in below only when the profit of every shown
    // position is known.
    Tile net_profit{"port-total-net-profit",
                    tr(locale, "net unrealized profit"),
                    std::string(format::ABSENT),
                    ts::base,
                    theme::paper(),
                    std::pair{format::gain_percent(locale, std::nullopt, 0), theme::paper()},
                    std::nullopt};
    if (totals.net_profit.count == total) {
        const std::optional<i128> sum = totals.net_profit.cents;
        // A missing invested sum counts as zero, which the note's colour below treats like nothing
        // invested.
        const i128 invested = totals.investment.cents.value_or(0);
        net_profit.value = cash(locale, sum, display);
        net_profit.colour = sign_colour_on_ink(sum);
        // The percentage takes the colour of the profit only when something was invested;
        // otherwise it stays neutral while the figure keeps its sign's colour.
        net_profit.note = std::pair{format::gain_percent(locale, sum, invested),
                                    invested <= 0 ? theme::paper() : sign_colour_on_ink(sum)};
    }
    std::vector<Tile> tiles;
    // The order matters: in a narrow window the first three tiles form the first grid and the last
    // three the second.
    tiles.push_back(
        {"port-total-invested", tr(locale, "invested"), amount(totals.investment), ts::base, theme::paper(), {}, {}});
    tiles.push_back({"port-total-market-value",
                     tr(locale, "gross market value"),
                     amount(totals.market_value),
                     ts::base,
                     theme::paper(),
                     {},
                     {}});
    // The review is moved into this tile, so it must not be used after this point.
    tiles.push_back({"port-total-sale-tax", tr(locale, "estimated sale tax"), amount(totals.sale_tax), ts::total_figure,
                     theme::paper(), not_calculable(totals.sale_tax), std::move(review)});
    tiles.push_back({"port-total-sale-fee",
                     tr(locale, "estimated sale fee"),
                     amount(totals.sale_fee),
                     ts::base,
                     theme::paper(),
                     not_calculable(totals.sale_fee),
                     {}});
    tiles.push_back({"port-total-net-value",
                     tr(locale, "net liquidation value"),
                     amount(totals.net_value),
                     ts::total_figure,
                     theme::paper(),
                     {},
                     {}});
    tiles.push_back(std::move(net_profit));

    ui::Div summary = ui::div().child(
        ui::div()
            .text_size(ts::base)
            .line_height(18)
            .font_weight(500)
            .text_color(theme::paper())
            .child(ui::text(tr(locale, page.portfolio_group_filter.empty() ? "total" : "filtered total"))));
    // Narrow, the summary is a full-width line above the tiles; wide, it is a column beside them
    // that grows 1.25 times as fast as a tile.
    summary = narrow ? std::move(summary).flex_none().w_full().flex_row().flex_wrap().items_baseline().gap_x(8)
                     : std::move(summary).flex_grow(1.25f).flex_basis(0).min_w(0).flex_col().gap(2);
    const auto counts_line = [&](std::string text) {
        return ui::div()
            .when(!narrow, [](ui::Div& d) { d.w_full(); })
            .min_w(0)
            .text_size(ts::tiny)
            .line_height(16)
            .text_color(theme::on_ink_muted())
            .child(ui::text(std::move(text)));
    };
    // The key "· in" brings its own dot and follows a space, so the text reads like "12 positions
    // · 4 groups · in €" and offers two places to break.
    std::string counts = tr_count(locale, "{count} positions", total) + " · " +
                         tr_count(locale, "{count} groups", groups.size()) + " " + tr(locale, "· in") + " " +
                         std::string(format::currency_sign(display));
    // Replaces the zero minimum set above, and has to measure the counts before the next line
    // moves them away.
    if (!narrow) summary = std::move(summary).min_w(two_line_width(window, view.ui_font_family, counts));
    summary = std::move(summary).child(counts_line(std::move(counts)).id("port-totals-counts"));
    // Tells how many positions have a market value, for instance 9/12, which explains why the
    // gross value is withheld.
    if (totals.market_value.count != total) {
        summary = std::move(summary).child(counts_line(count_text(locale, totals.market_value.count) + "/" +
                                                       count_text(locale, total) + " " +
                                                       tr(locale, "valued · price or FX missing")));
    }

    ui::Div bar = ui::div()
                      .id("portfolio-totals-bar")
                      .w_full()
                      .min_w(0)
                      .flex_shrink_0()
                      .px(narrow ? 28 : 40)
                      .py(padding_y)
                      .bg(theme::ink())
                      .flex()
                      .gap(14)
                      .child(std::move(summary));
    // Passed by reference through all the tiles; it stays 0 in a wide window, where no grid reads
    // it.
    float shared_width = 0;
    std::vector<ui::Div> built;
    for (Tile& tile : tiles)
        built.push_back(render_total_tile(std::move(tile), narrow, shared_width, window, view.ui_font_family));
    if (!narrow) {
        bar = std::move(bar).flex_row().flex_wrap().items_center();
        // Here the tiles are direct children of the bar, sharing one row with the summary.
        for (ui::Div& tile : built) bar = std::move(bar).child(std::move(tile));
        return bar;
    }
    std::vector<ui::Div> first, second;
    for (std::size_t i = 0; i < built.size(); ++i) (i < 3 ? first : second).push_back(std::move(built[i]));
    // The grids stand side by side while both fit and wrap to two rows otherwise, and line_gap
    // then separates those rows as it separates the summary from the tiles.
    return std::move(bar).flex_col().items_stretch().gap(line_gap).child(
        ui::div()
            .w_full()
            .flex_row()
            .flex_wrap()
            .gap_x(12)
            .gap_y(line_gap)
            .child(total_tile_grid(shared_width, std::move(first)))
            .child(total_tile_grid(shared_width, std::move(second))));
}

}  // namespace norvex::investments
