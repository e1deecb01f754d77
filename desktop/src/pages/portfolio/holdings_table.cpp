// The holdings table: the header, one row per shown group with its
// subtotals (folding on a click, remembered per account), and the rows of
// the holdings of unfolded groups. Only the rows near the visible part are
// built; the others are counted at their heights, a holding's measured from
// its wrapped title and subtitle. The columns' widths come from every row,
// built or not.

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <unordered_map>

#include "main/listeners.h"
#include "main/view_tasks.h"
#include "measurer_twin.h"
#include "money/format.h"
#include "pages/portfolio/holdings_layout.h"
#include "pages/portfolio/portfolio_parts.h"
#include "runtime_job.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex::investments {

namespace {

namespace ts = theme::text_size;
using P = PortfolioPage;

// The floor is the column's width in the narrowest table. Header and rows take their cells from
// the same shared columns, which keeps them lined up.
ui::Div cell(const ui::TableColumns& columns, std::size_t column) {
    return ui::div().in_columns(columns, column).min_w(least_width(column));
}
ui::Div end_cell(const ui::TableColumns& columns, std::size_t column) {
    return cell(columns, column).flex_row().justify_end().text_right();
}
// An amount steps down in size where its column would push the table past
// its card, and then wraps after its currency's sign ("HUF" over the
// number); its column widens for it beyond.
ui::Div figure_cell(const ui::TableColumns& columns, std::size_t column) {
    return end_cell(columns, column).text_fit(ts::least_table_figure);
}

ui::Div table_row() {
    // The gap and padding are those that least_width takes off the 900 px before sharing out the
    // rest, and the border is the one the measured heights add. Header, groups and holdings share
    // this base, so their columns start at the same place.
    return ui::div().w_full().flex_row().gap(CELL_GAP).px(ROW_PADDING).border_b(ROW_BORDER).border_color(theme::line());
}

ui::Div header_row(const ui::TableColumns& columns, Locale locale, Currency display) {
    // Indexed by column, in the order of SHARES. Column 9 does not read its entry: the loop builds
    // that label with the display currency's sign, as its amounts are in that currency even where
    // the holding's others are not.
    static constexpr std::array<std::string_view, 11> KEYS = {
        "ticker / broker",         "units",      "current unit price", "investment",         "total current value",
        "gross unrealized profit", "profit (%)", "estimated sale tax", "estimated sale fee", "",
        "avg. purchase price"};
    ui::Div row = table_row()
                      .id("holdings-table-header")
                      .py(10)
                      .bg(theme::paper())
                      .items_end()
                      .text_size(ts::tiny)
                      .line_height(16)
                      .text_color(theme::muted());
    for (std::size_t column = 0; column < KEYS.size(); ++column) {
        std::string label =
            column == 9 ? tr(locale, "net liquidation value") + " " + std::string(format::currency_sign(display))
                        : tr(locale, KEYS[column]);
        // The ticker column's width, which the rows' titles wrap at, is read
        // from this cell of the last frame.
        row = std::move(row).child(
            (column == 0 ? cell(columns, column).id("holdings-table-head-ticker") : end_cell(columns, column))
                .child(ui::text(std::move(label))));
    }
    return row;
}

ui::Div group_row(const ui::TableColumns& columns, Locale locale, Currency display, const PortfolioGroupRow& group,
                  const portfolio::PositionTotals& totals, bool folded, Weak weak) {
    const std::size_t n = group.positions.size();
    const std::optional<i128> profit = group_profit(totals, n);
    const i128 cost = totals.market_investment.cents.value_or(0);
    // A percentage of nothing has no sign to colour: a profit of 500 cents on a cost of 0 stays in
    // the ink colour, while 500 on 10000 takes the colour of its sign. An absent cost reads as 0
    // and ends the same way.
    const ui::Hsla percent_colour = profit && cost >= 1 ? sign_colour(profit) : theme::ink();
    const auto amount = [&](std::optional<i128> cents) { return ui::text(table_cash(locale, cents, display)); };
    // The fixed height is the one render_holdings_table counts for a group's line, so a long label
    // is truncated rather than wrapped. Columns 4 and 10 get empty cells that hold their place. A
    // click on the row toggles the group by its key.
    return table_row()
        .id("port-grp-row-" + group.key)
        .h(GROUP_ROW_HEIGHT)
        .flex_shrink_0()
        .items_center()
        .bg(theme::group_row_fill())
        .hover(ui::HoverStyle().bg(theme::group_row_hover()))
        .cursor_pointer()
        .text_size(ts::note)
        .on_click(on_view(weak, &P::toggle_group_folded, group.key))
        .child(ui::div()
                   .in_columns(columns, 0, 3)
                   .min_w(least_width(0, 3))
                   .flex_row()
                   .items_baseline()
                   .gap(6)
                   .child(ui::div()
                              .font_weight(500)
                              .text_color(theme::ink())
                              .truncate()
                              .child(ui::text(std::string(folded ? "▸" : "▾") + " " + group.label)))
                   .child(ui::div()
                              .flex_shrink_0()
                              .text_size(ts::hint)
                              .text_color(theme::muted())
                              .child(ui::text("· " + tr_count(locale, "{count} holdings", n)))))
        .child(figure_cell(columns, 3).text_color(theme::ink()).child(amount(shown_total(totals.investment, n))))
        .child(cell(columns, 4))
        .child(figure_cell(columns, 5).text_color(sign_colour(profit)).child(amount(profit)))
        .child(figure_cell(columns, 6)
                   .text_color(percent_colour)
                   .child(ui::text(format::gain_percent(locale, profit, cost))))
        .child(figure_cell(columns, 7).text_color(theme::ink()).child(amount(shown_total(totals.sale_tax, n))))
        .child(figure_cell(columns, 8).text_color(theme::ink()).child(amount(shown_total(totals.sale_fee, n))))
        .child(figure_cell(columns, 9)
                   .font_weight(500)
                   .text_color(theme::ink())
                   .child(amount(shown_total(totals.net_value, n))))
        .child(cell(columns, 10));
}

// The circled "i" after a price: drawn, as the fonts have no such glyph.
ui::Div info_mark() {
    // Its 13 px and the button's gap of 4 make up PRICE_MARK_ROOM in the layout; changing one side
    // alone would give the price column the wrong room. The 1 px border leaves 11 px inside, which
    // the line height fills.
    return ui::div()
        .size(13)
        .flex_shrink_0()
        .rounded(theme::radius::pill)
        .border(1)
        .border_color(theme::muted())
        .flex_row()
        .items_center()
        .justify_center()
        .text_size(ts::micro - 2)
        .line_height(11)
        .font_weight(600)
        .text_color(theme::muted())
        .child(ui::text("i"));
}

ui::Element price_cell(const ui::TableColumns& columns, Locale locale, const Position& position, ui::Window& window,
                       ui::App& app) {
    // Without a price there is nothing to explain, so the cell holds the placeholder with no
    // button, mark or pop-over.
    if (!position.current_price)
        return end_cell(columns, 2).text_color(theme::ink()).child(ui::text(std::string(format::ABSENT)));
    const std::string& id = position.holding.id;
    const std::string price = price_text(locale, position.currency, position.current_price);
    const std::string caption = quote_caption(locale, position.instrument);
    ui::Div button = ui::div()
                         .id("quote-details-button-" + id)
                         .flex_row()
                         .items_center()
                         .gap(4)
                         .text_size(ts::note)
                         .text_color(theme::ink())
                         .cursor_pointer()
                         .whitespace_nowrap()
                         .text_fit(ts::least_table_figure)
                         .child(ui::text(price))
                         .child(info_mark());
    // The caption serves as this tooltip, as the pop-over's text and as the accessible
    // description, so all three give the same words.
    ui::Div trigger = std::move(button).relative().tooltip(caption);
    // Holds its own copy of the caption, as the local string is gone once this function returns
    // and the pop-over may open later.
    auto content = [caption](ui::Window&, ui::App&) -> ui::Element {
        return ui::div().max_w(270).text_size(ts::small).child(ui::text(caption));
    };
    // The pop-over's own element takes the click, so it is the control
    // assistive technology presses.
    ui::Div control = ui::div()
                          .role(ui::Role::Button)
                          .accessible_label(price + " · " +
                                            i18n::tr_params(locale, "Price details for {ticker}",
                                                            {{"ticker", position.instrument.listing.ticker}}))
                          .accessible_description(caption)
                          .child(std::move(trigger));
    return end_cell(columns, 2)
        .child(ui::popover("quote-details-" + id, std::move(control), content, window, app,
                           {ui::Corner::BottomRight, {0, 4}}));
}

ui::Div holding_row(const ui::TableColumns& columns, Locale locale, Currency display, const Position& position,
                    ui::Window& window, Weak weak) {
    const Currency currency = position.currency;
    const portfolio::Instrument& instrument = position.instrument;
    const std::string& id = position.holding.id;
    // The ledger must be set: it is read without a check, here and in measure_group.
    const portfolio::PositionSummary& summary = position.ledger->summary;

    auto [title, subtitle] = ticker_texts(locale, position);
    // Title and subtitle wrap at the cell's full width, as ticker_lines_height lays out the same
    // two strings. Sizes, weights and gap must change in both places together, or the counted
    // height of an unbuilt row drifts from its drawn one. The click that opens the holding is on
    // the title, not on the whole row.
    ui::Div ticker = cell(columns, 0)
                         .flex_col()
                         .items_start()
                         .gap(TICKER_GAP)
                         .child(ui::div()
                                    .id("open-holding-" + id)
                                    .max_w(ui::pct(100))
                                    .text_size(TITLE_SIZE)
                                    .font_weight(500)
                                    .text_color(theme::ink())
                                    .cursor_pointer()
                                    .hover(ui::HoverStyle().opacity(0.75f))
                                    .on_click(on_view(weak, &P::open_holding, id))
                                    .child(ui::text(std::move(title))));
    ticker = std::move(ticker).child(ui::div()
                                         .max_w(ui::pct(100))
                                         .text_size(SUBTITLE_SIZE)
                                         .text_color(theme::muted())
                                         .child(ui::text(std::move(subtitle))));

    // The review's pop-over opens from this cell, so only the amount keeps to one line.
    ui::Div sale_tax = cell(columns, 7)
                           .flex_col()
                           .items_end()
                           .text_color(theme::ink())
                           .child(ui::div()
                                      .whitespace_nowrap()
                                      .text_fit(ts::least_table_figure)
                                      .child(ui::text(cash(locale, position.sale_tax, currency))));
    // The cell has three states: the amount alone; with no sale tax, the note below it; and with
    // causes to show as well, the review pop-over below the note.
    if (!position.sale_tax) {
        sale_tax = std::move(sale_tax).child(
            ui::div().text_size(ts::micro).text_color(theme::muted()).child(ui::text(tr(locale, "not calculable"))));
        // The same test as shows_review in the layout. If the two parted, a row could be counted
        // at 58 px and drawn taller, and the rows below it would shift as it came into view.
        if (!position.review_causes.empty()) {
            sale_tax = std::move(sale_tax).child(render_net_value_popover(
                "holding-tax-review-" + id, locale, position.review_causes, false, weak, window, window.app()));
        }
    }
    const i128 investment = summary.basis_cents;
    // The rule of group_row again: colour needs a known profit and a basis of at least one cent.
    const ui::Hsla percent_colour =
        summary.unrealized_cents && investment >= 1 ? sign_colour(summary.unrealized_cents) : theme::ink();
    // The row takes what its lines need; the measured height stands in for
    // it while the row is not built.
    return table_row()
        .id("port-hold-row-" + id)
        .min_h(least_row_height(position))
        .py(ROW_ROOM)
        .flex_shrink_0()
        .items_center()
        .hover(ui::HoverStyle().bg(theme::sand()))
        .text_size(ts::note)
        .child(std::move(ticker))
        .child(figure_cell(columns, 1)
                   .text_color(theme::ink())
                   .child(ui::text(format::format_units(locale, position.units.text(), instrument.asset_type))))
        .child(price_cell(columns, locale, position, window, window.app()))
        .child(
            figure_cell(columns, 3).text_color(theme::ink()).child(ui::text(table_cash(locale, investment, currency))))
        .child(figure_cell(columns, 4)
                   .text_color(theme::ink())
                   .child(ui::text(table_cash(locale, summary.market_value_cents, currency))))
        .child(figure_cell(columns, 5)
                   .text_color(sign_colour(summary.unrealized_cents))
                   .child(ui::text(table_cash(locale, summary.unrealized_cents, currency))))
        .child(figure_cell(columns, 6)
                   .text_color(percent_colour)
                   .child(ui::text(format::gain_percent(locale, summary.unrealized_cents, investment))))
        .child(std::move(sale_tax))
        .child(figure_cell(columns, 8)
                   .text_color(theme::ink())
                   .child(ui::text(table_cash(locale, position.sale_fee, currency))))
        .child(figure_cell(columns, 9)
                   .font_weight(500)
                   .text_color(theme::ink())
                   .child(ui::text(table_cash(locale, position.display_net_value, display))))
        .child(figure_cell(columns, 10).text_color(theme::ink()).child(ui::text(average_price_text(locale, position))));
}

// One line of the table below its header: a group, or a holding of it.
struct TableLine {
    // Set on a holding's line too. It points into the shown groups, and its distance from the
    // first gives the index of the group's totals.
    const PortfolioGroupRow* group = nullptr;
    // Null marks the group's own line.
    const Position* position = nullptr;
};

}  // namespace

namespace {

using Rows = PortfolioPage::MeasuredRows;

// Takes everything by value: the shared pointers keep the figures and widths alive in the
// coroutine while it runs apart from the view. There is no co_await inside, so once started it
// measures all the positions in one go.
asio::awaitable<Rows::Heights> ticker_lines_job(std::shared_ptr<const PortfolioFigures> figures,
                                                std::shared_ptr<const HoldingsMeasures::OneLines> one_line,
                                                Rows::LinesKey key, std::shared_ptr<ui::TextMeasurer> measurer,
                                                std::string family) {
    co_return measure_ticker_lines(*measurer, family, key.locale, figures->positions, *one_line, key.width);
}

ui::Task ticker_lines_task(Weak view, ui::App* app, std::shared_ptr<const PortfolioFigures> figures,
                           std::shared_ptr<const HoldingsMeasures::OneLines> one_line, Rows::LinesKey key,
                           std::shared_ptr<ui::TextMeasurer> measurer, std::string family) {
    // The key is copied into the job, not moved, as it is needed again below to tell the page
    // which data, language and width the heights belong to.
    ui::JobOutcome<Rows::Heights> outcome = co_await ui::await_runtime(
        ticker_lines_job(std::move(figures), std::move(one_line), key, std::move(measurer), std::move(family)));
    // Goes back through the weak handle, as the job may outlast the view. The outcome is passed on
    // unopened, for the page to deal with.
    view.update(*app, [&](NorvexView& v, NorvexView::Cx& cx) {
        v.portfolio_page->on_ticker_lines(key, std::move(outcome), cx);
    });
}

// The ticker lines' heights of every holding at `width`, measured once for
// each width while the loaded data and the language stay; and whether they
// are those of this width, or others standing in for them (none: no lines
// kept yet) while a worker measures them.
struct TickerLines {
    // Points into the page's kept lines, so it must be read before they change. When null, the
    // caller counts each row at its least height.
    const Rows::Heights* heights = nullptr;
    bool exact = false;
};
// Tries the cheapest way first: heights kept for this key. Failing that, a measurer with no twin
// has to measure here and hold up the frame, while one with a twin leaves the work to a task and
// the frame goes on with what is at hand.
TickerLines ticker_lines_at(NorvexView& view, PortfolioPage& page, const OverviewFigures& overview, float width,
                            ui::Window& window, NorvexView::Cx& cx) {
    Rows& measured = page.measured_rows;
    const Locale locale = view.preferences.locale;
    // The display currency is no part of the key, so changing it alone finds the lines already
    // kept.
    const Rows::LinesKey key{overview.key.data, locale, width};
    if (const Rows::Heights* kept = measured.lines_of(key)) return {kept, true};
    ui::TextMeasurer& measurer = window.app().text_measurer();
    std::shared_ptr<ui::TextMeasurer> twin = ui::twin_of(measurer);
    if (!twin) {
        // A measurer bound to this thread: measured here, at once.
        measured.keep_lines(key, measure_ticker_lines(measurer, view.ui_font_family, locale,
                                                      overview.figures->positions, *overview.measures.one_line, width));
        // Looked up again because keep_lines took the heights over; the entry just added is sure
        // to be found.
        return {measured.lines_of(key), true};
    }
    // One task at a time: while one is pending another width starts none, so dragging the window's
    // edge does not queue a job for each width it passes.
    if (!measured.lines_pending) {
        measured.lines_pending = key;
        view.track_task(
            cx.spawn(ticker_lines_task(cx.weak_entity(), &cx.app(), overview.figures, overview.measures.one_line, key,
                                       std::move(twin), view.ui_font_family)));
    }
    return {measured.stand_in(locale), false};
}

}  // namespace

ui::Div render_holdings_table(NorvexView& view, PortfolioPage& page, const OverviewFigures& overview,
                              const PortfolioPage::OverviewGroups& shown, ui::Window& window, NorvexView::Cx& cx) {
    const std::vector<PortfolioGroupRow>& groups = shown.groups;
    const Locale locale = view.preferences.locale;
    const Currency display = overview.key.display;
    const Weak weak = cx.weak_entity();
    ui::Div card = ui::div()
                       .id("holdings-table")
                       .w_full()
                       .min_w(0)
                       .px(CARD_PADDING_X)
                       .py(12)
                       .rounded(theme::radius::xl)
                       .border(1)
                       .border_color(theme::line())
                       .bg(theme::paper())
                       .flex_col();
    // Returns before the header is drawn and the heights are looked at, so an empty table asks for
    // no measuring and no extra frame.
    if (overview.figures->positions.empty()) {
        return std::move(card).child(
            ui::div()
                .py(28)
                .px(8)
                .text_size(ts::menu)
                .text_color(theme::muted())
                .child(ui::text(tr(locale, "No holdings yet. Add a holding to record your first purchase."))));
    }
    // Without an account there are no remembered folds, and every group shows its holdings.
    const std::set<std::string>* collapsed =
        view.account ? view.preferences.collapsed_groups(view.account->user.id) : nullptr;
    const auto folded = [&](const std::string& key) { return collapsed != nullptr && collapsed->contains(key); };

    // These bounds come from the last frame. Where the header has not been drawn yet there are
    // none, and the least width of column 0, 132 px, stands in.
    const std::optional<ui::Bounds> ticker_column = window.bounds_of("holdings-table-head-ticker");
    const float ticker_width = ticker_column ? ticker_column->width : least_width(0);
    const std::optional<ui::Bounds> table_box = window.bounds_of("holdings-table");
    PortfolioPage::MeasuredRows& measured = page.measured_rows;
    // The first frame at a new width lays the rows out with the width of
    // the last; one more frame measures them at their own.
    const PortfolioPage::MeasuredRows::FrameKey frame{overview.revision, locale, table_box ? table_box->width : -1};
    // Also records the key and width it is given, so a second call in the same frame would report
    // nothing to do.
    const PortfolioPage::MeasuredRows::Remeasure again = measured.remeasure(frame, ticker_width);
    if (again.extra_frame) window.invalidate();
    // New figures may move the columns in this very frame, with no other
    // frame to follow: one more measures the rows at the width they give.
    card = std::move(card).on_drawn([weak, frame](ui::Window& drawn, ui::App& app) {
        // Here the frame has been drawn, so these are its own bounds, where ticker_width above was
        // the last one's. With 150 measured and 170 drawn, another frame is asked for, whose
        // remeasure then sees 170.
        const std::optional<ui::Bounds> ticker = drawn.bounds_of("holdings-table-head-ticker");
        if (!ticker) return;
        weak.update(app, [&](NorvexView& v, NorvexView::Cx&) {
            if (v.portfolio_page->measured_rows.frame_for_drawn_width(frame, ticker->width)) drawn.invalidate();
        });
    });
    // Every position gets a height, those in folded groups too, so unfolding a group needs no new
    // measuring. While nothing changes, the earlier frame's heights stay in use.
    if (again.heights) {
        const TickerLines lines = ticker_lines_at(view, page, overview, ticker_width, window, cx);
        // Borrowed heights are flagged, as remeasure sees no change once they are filled in: the
        // exact ones are taken up when stale is set or the frame's figures, language or width
        // change.
        measured.standing_in = !lines.exact;
        for (const Position& position : overview.figures->positions) {
            // Stands for a holding that the lines at hand do not know, such as one added since
            // they were measured.
            float ticker = HOLDING_ROW_HEIGHT;
            if (lines.heights != nullptr) {
                const auto found = lines.heights->find(position.holding.id);
                if (found != lines.heights->end()) ticker = found->second;
            }
            // The kept lines leave out the room for the review link, so it is applied here: ticker
            // lines of 65 give 84 with the link and 65 without.
            measured.heights[position.holding.id] = std::max(least_row_height(position), ticker);
        }
    }

    // The two lists run in step: height i belongs to line i, and the windowed list asks for rows
    // by that same index. A push to one needs its push to the other.
    std::vector<TableLine> lines;
    std::vector<float> heights;
    for (const PortfolioGroupRow& group : groups) {
        lines.push_back({&group, nullptr});
        heights.push_back(GROUP_ROW_HEIGHT);
        // A folded group adds its own line alone. Its holdings still count in the columns' widths,
        // so folding does not shift the figures.
        if (folded(group.key)) continue;
        for (const Position* position : group.positions) {
            lines.push_back({&group, position});
            const auto kept = measured.heights.find(position->holding.id);
            heights.push_back(kept != measured.heights.end() ? kept->second : HOLDING_ROW_HEIGHT);
        }
    }
    // Taken from the window, not from the last frame's card: the columns of
    // the first frame at a new width are already its own.
    const float card_inner = card_inner_width(window.viewport().width, view.preferences.sidebar_collapsed);
    const ui::TableColumns columns = table_columns(page, overview, groups, ticker_room(card_inner));
    // Needs the height of every line, as the rows that are not built take up their place by height
    // alone.
    const RowWindow rows = rows_in_view(page, window, page_scroll_id(page), "holdings-table-rows", heights);
    ui::Div list = windowed_list("holdings-table-rows", rows, [&](std::size_t i) -> ui::Element {
        const TableLine& line = lines[i];
        if (line.position == nullptr) {
            // The totals are in the order of the groups, so the third group, two places from
            // groups.data(), reads entry 2. This holds because each line's pointer was taken from
            // this same vector.
            const portfolio::PositionTotals& totals = shown.group_totals[line.group - groups.data()];
            return group_row(columns, locale, display, *line.group, totals, folded(line.group->key), weak);
        }
        return holding_row(columns, locale, display, *line.position, window, weak);
    });
    // As wide as the card, or as the columns' needs where they take more:
    // the scroll area then scrolls sideways.
    ui::Div table = ui::div()
                        .min_w(LEAST_TABLE_WIDTH)
                        .flex_grow(1)
                        .flex_shrink_0()
                        .flex_col()
                        .child(header_row(columns, locale, display))
                        .child(std::move(list));
    // The scroll area is as wide as the card, and the table inside does not shrink: a card with
    // 700 px inside scrolls over a table of at least 900, while a wider one lets the table grow to
    // fill it.
    return std::move(card).child(
        ui::div().id("holdings-table-scroll").w_full().flex_row().overflow_x_scroll().child(std::move(table)));
}

}  // namespace norvex::investments
