// The income page's list of the year's lines: the classification filter,
// the note on receipt-date rates, and one row per kept line with its amount
// in its own currency and in the display currency. A year can hold
// thousands of lines, so only the rows near the visible part of the page are
// built; empty space of the same height stands in for the others.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "main/listeners.h"
#include "money/format.h"
#include "money/format_dates.h"
#include "pages/income/income_parts.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex::income_parts {

namespace {

using P = IncomePage;
using Weak = ui::WeakEntity<NorvexView>;
namespace ts = theme::text_size;

// The ECB data portal's page of its exchange-rate dataset.
constexpr std::string_view ECB_DATASET_URL = "https://data.ecb.europa.eu/data/datasets/EXR";
// The workspace's scroll area while the income page is shown.
constexpr std::string_view PAGE_SCROLL_ID = "workspace-main-scroll-5";
// Rows built beyond each edge of the visible part, so a short scroll or a
// change above the list never shows a gap.
constexpr float BUILT_MARGIN = 600;

// One filter button: key is both its label's message key and the end of its element id, and
// empty_text is what the list says when the filter keeps no line.
struct FilterChip {
    IncomeEntryFilter filter;
    std::string_view key;
    std::string_view empty_text;
};
// The order must follow the values of IncomeEntryFilter, because render_income_entries finds the
// empty text by using the filter as an index. The buttons are also drawn in this order.
constexpr std::array<FilterChip, 4> FILTERS{{
    {IncomeEntryFilter::All, "all", "No income entries in {year}."},
    {IncomeEntryFilter::Active, "active", "No active income entries in {year}."},
    {IncomeEntryFilter::Passive, "passive", "No passive income entries in {year}."},
    {IncomeEntryFilter::Realized, "realized", "No realized gains from portfolio sales in this year."},
}};

// A column's width is its share of the weights, not a fixed size.
struct Column {
    float weight;
    std::string_view heading;
    bool at_end;
};
// Headings and rows refer to these columns by position, so a column that is moved or added must be
// changed in heading_row and list_row too. The weights add up to 9.5, so the source column takes
// 2.2 of 9.5, about 23 percent of the width left after padding and gaps.
constexpr std::array<Column, 7> COLUMNS{{
    {1.15f, "date", false},
    {2.2f, "source", false},
    {1.35f, "type", false},
    {1.0f, "", false},
    {1.3f, "amount", true},
    {1.5f, "", true},  // "in {currency}"
    {1.0f, "manage", true},
}};

// What the helpers share during one render. The references end with it, so click handlers are
// given weak instead.
struct List {
    const NorvexView& view;
    const IncomeFigures& figures;
    Weak weak;

    Locale locale() const { return view.preferences.locale; }
    std::string tr(std::string_view key) const { return i18n::tr(locale(), key); }
};

void open_ecb_dataset(const ui::ClickEvent&, ui::Window&, ui::App& app) {
    // Without a service for opening links the click does nothing, and a failure to open is ignored
    // on purpose.
    if (auto& urls = app.services().urls) (void)urls->open(ECB_DATASET_URL);
}

// Both parts are needed: a line already in the display currency needs no rate, and a converted one
// without a rate date has nothing to name. row_height and list_row ask this same function, so the
// space reserved and the lines drawn agree.
bool has_rate_note(const income::ValuedReportEntry& row, format::Currency display) {
    return row.entry.currency != display && row.conversion.rates_date.has_value();
}

// Shared with row_height for the same reason. Only realized gains show their detail, so a detail
// on another kind of line does not make its row taller.
bool has_detail_line(const income::ReportEntry& entry) {
    return entry.classification == income::IncomeClassification::Realized && !entry.detail.empty();
}

// A zero basis makes the weights alone decide the width, and a zero minimum lets a long text
// shrink instead of pushing the columns out of line with the heading.
ui::Div cell(std::size_t column) {
    ui::Div c = ui::div().flex_grow(COLUMNS[column].weight).flex_basis(0).min_w(0).flex_row().items_center();
    if (COLUMNS[column].at_end) c = std::move(c).justify_end();
    return c;
}

ui::Div chip(const List& l, const FilterChip& chip, IncomeEntryFilter current) {
    // The page holds a single filter, so one button at a time is drawn as chosen.
    const bool chosen = chip.filter == current;
    ui::Div drawn = ui::div()
                        .id("inc-filter-" + std::string(chip.key))
                        .py(4)
                        .px(11)
                        .rounded(theme::radius::pill)
                        .border(1)
                        .border_color(theme::line())
                        .bg(chosen ? theme::sand() : theme::paper())
                        .text_size(ts::small)
                        .font_weight(chosen ? 500 : 400)
                        .text_color(theme::ink())
                        .hover(ui::HoverStyle().bg(theme::sand()))
                        .cursor_pointer()
                        .on_click(on_view(l.weak, &P::set_income_filter, chip.filter))
                        .child(ui::text(l.tr(chip.key)));
    return theme::chip_choice(std::move(drawn), {.chosen = chosen});
}

ui::Div entries_header_row(const List& l, IncomeEntryFilter current) {
    ui::Div chips = theme::chip_group(l.tr("filter income entries")).flex_row().flex_wrap().gap(8);
    for (const FilterChip& c : FILTERS) chips = std::move(chips).child(chip(l, c, current));
    return ui::div()
        .w_full()
        .flex_row()
        .flex_wrap()
        .items_center()
        .justify_between()
        .gap(12)
        .child(ui::div()
                   .role(ui::Role::Heading)
                   .text_size(ts::heading)
                   .font_weight(500)
                   .text_color(theme::ink())
                   .child(ui::text(l.tr("entries"))))
        .child(std::move(chips));
}

ui::Div rate_note(const List& l) {
    return ui::div()
        .w_full()
        .min_w(0)
        .my(14)
        .flex_col()
        .items_start()
        .gap(4)
        .child(ui::div()
                   .w_full()
                   .min_w(0)
                   .text_size(ts::label)
                   .line_height(20)
                   .text_color(theme::muted())
                   .child(ui::text(l.tr("Annual totals use the ECB rate on each receipt date. On weekends and "
                                        "market holidays we use the last published rate."))))
        .child(
            theme::link_button({.id = "inc-ecb-dataset-link", .label = l.tr("ECB reference rate")}, open_ecb_dataset));
}

ui::Div heading_row(const List& l) {
    ui::Div row = ui::div()
                      .id("inc-entries-head")
                      .w_full()
                      .py(12)
                      .px(6)
                      .border_b(1)
                      .border_color(theme::line())
                      .flex_row()
                      .items_center()
                      .gap(10)
                      .text_size(ts::label)
                      .text_color(theme::muted());
    for (std::size_t i = 0; i < COLUMNS.size(); ++i) {
        // Position 5 is the converted amount, whose heading depends on the display currency and so
        // cannot stand in the table. An empty heading is passed on as it is and not looked up as a
        // message key.
        std::string heading = i == 5 ? l.tr("in") + " " + std::string(format::currency_sign(l.view.display_currency))
                              : COLUMNS[i].heading.empty() ? std::string()
                                                           : l.tr(COLUMNS[i].heading);
        row = std::move(row).child(cell(i).child(ui::text(std::move(heading))));
    }
    return row;
}

// Used for lines that are opened in the portfolio and not edited here; the icon and text form one
// click target.
ui::Div open_link(std::string id, std::string label, Weak weak) {
    return ui::div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .gap(5)
        .cursor_pointer()
        .text_color(theme::ink())
        .on_click(on_view(weak, &P::open_portfolio_from_income))
        .child(ui::div().underline().child(ui::text(std::move(label))))
        .child(theme::icon("norvex/arrow-right.svg", theme::ink(), 13, 13));
}

// Realized gains and dividends lead to the portfolio, while other lines open the dialog on the
// entry itself. Realized is tested first, so a realized line gets "open asset" whatever its type
// says.
ui::Div action(const List& l, const income::ReportEntry& e) {
    if (e.classification == income::IncomeClassification::Realized) {
        return open_link("inc-open-asset-" + e.id, l.tr("open asset"), l.weak);
    }
    if (e.type == "dividend") return open_link("inc-open-div-" + e.id, l.tr("open dividend"), l.weak);
    return theme::link_button({.id = "inc-edit-entry-" + e.id, .label = l.tr("edit")},
                              on_view(l.weak, &P::edit_income_entry, e));
}

std::string_view classification_key(income::IncomeClassification classification) {
    switch (classification) {
    case income::IncomeClassification::Active: return "active";
    case income::IncomeClassification::Passive: return "passive";
    case income::IncomeClassification::Realized: return "realized";
    }
    // Reached only by a value outside the three cases; it keeps the function returning a usable
    // message key.
    return "active";
}

// Builds one line whose content has to fit the height row_height gives it. A second line of text
// added here under another condition must be added there too, or the positions in tops no longer
// match what is drawn.
ui::Div list_row(const List& l, const income::ValuedReportEntry& row) {
    const Locale locale = l.locale();
    const income::ReportEntry& e = row.entry;
    const format::Currency display = l.view.display_currency;

    ui::Div source = ui::div().flex_col().gap(2).min_w(0).child(
        ui::div().font_weight(500).line_height(20).text_color(theme::ink()).child(ui::text(e.source)));
    if (has_detail_line(e)) {
        std::string detail = e.before_tax ? e.detail + " · " + l.tr("before tax") : e.detail;
        source = std::move(source).child(ui::div()
                                             .text_size(ts::small)
                                             .line_height(17)
                                             .text_color(theme::muted())
                                             .child(ui::text(std::move(detail))));
    }
    ui::Div converted = ui::div().flex_col().items_end().gap(2).child(
        ui::div()
            .line_height(20)
            .text_color(theme::ink())
            .child(ui::text(format::money(locale, row.conversion.value, display))));
    // has_rate_note has checked that the rate date is present, which is what permits reading it
    // without another test.
    if (has_rate_note(row, display)) {
        std::string note = l.tr("ECB ·") + " " + format::format_date(locale, *row.conversion.rates_date);
        if (row.conversion.provisional) note += " · " + l.tr("provisional");
        converted = std::move(converted).child(
            ui::div().text_size(ts::tiny).line_height(16).text_color(theme::muted()).child(ui::text(std::move(note))));
    }
    ui::Div pill = ui::div()
                       .py(2)
                       .px(10)
                       .rounded(theme::radius::pill)
                       .border(1)
                       .border_color(theme::line())
                       .text_size(ts::small)
                       .line_height(17)
                       .text_color(theme::ink())
                       .child(ui::text(l.tr(classification_key(e.classification))));
    // The height is set, not left to the content, and may not shrink: the rows that are not built
    // are replaced by space computed from these same heights.
    return ui::div()
        .id("inc-entry-row-" + e.id)
        .role(ui::Role::ListItem)
        .w_full()
        .h(row_height(row, display))
        .flex_shrink(0)
        .px(6)
        .border_b(1)
        .border_color(theme::line())
        .hover(ui::HoverStyle().bg(theme::sand()))
        .flex_row()
        .items_center()
        .gap(10)
        .text_size(ts::label)
        .child(cell(0).text_color(theme::ink()).child(ui::text(format::format_date(locale, e.received_on))))
        .child(cell(1).child(std::move(source)))
        .child(cell(2).text_color(theme::ink()).child(ui::text(l.tr(e.type == "pension" ? "pension income" : e.type))))
        .child(cell(3).child(std::move(pill)))
        .child(cell(4).text_color(theme::ink()).child(ui::text(format::money(locale, e.amount_cents, e.currency))))
        .child(cell(5).child(std::move(converted)))
        .child(cell(6).child(action(l, e)));
}

// The kept rows [first, last) that lie near the visible part of the page.
std::pair<std::size_t, std::size_t> rows_near_view(const std::vector<float>& tops, ui::Window& window) {
    // Where the rows begin on the page, as the last frame laid it out.
    float list_top = 0;
    // Either box can be missing, for instance before the list was first laid out; list_top then
    // stays 0. Scrolling moves both boxes alike, so their difference holds: rows at -100 and a
    // page at -500 give 400.
    const std::optional<ui::Bounds> rows_box = window.bounds_of("inc-entries-rows");
    const std::optional<ui::Bounds> page_box = window.bounds_of("income-page");
    if (rows_box && page_box) list_top = rows_box->y - page_box->y;
    const std::optional<ui::Bounds> area = window.bounds_of(PAGE_SCROLL_ID);
    // Before the scroll area has been laid out, the window's height stands in for it.
    const float viewport = area ? area->height : window.viewport().height;
    // A list that just got shorter (another filter, fewer lines) is
    // scrolled back by the layout; its last rows are what shows then.
    const float height = tops.back();
    // The scroll position counted from the top of the list. With list_top 400, an offset of 1000,
    // a viewport of 800 and rows 10000 high, it is the smaller of 600 and 9200, thus 600, and the
    // range built runs from 0 to 2000. It is negative while the list begins below the top of the
    // visible part.
    const float scrolled =
        std::min(window.scroll_offset(PAGE_SCROLL_ID).y - list_top, std::max(0.0f, height - viewport));
    const float from = scrolled - BUILT_MARGIN;
    const float to = scrolled + viewport + BUILT_MARGIN;
    // tops holds the start of each row and, as one more element, the total height, so it must not
    // be empty. For tops 0, 50, 100, 150 with from 50 and to 100, the search among the row ends
    // gives first 1 and the search among the row starts gives last 2: just the row from 50 to 100.
    const std::size_t count = tops.size() - 1;
    // The first row that ends below `from`, and the first that begins at or after `to`.
    const std::size_t first =
        static_cast<std::size_t>(std::upper_bound(tops.begin() + 1, tops.end(), from) - (tops.begin() + 1));
    const std::size_t last =
        static_cast<std::size_t>(std::lower_bound(tops.begin(), tops.end() - 1, to) - tops.begin());
    // Keeps first <= last <= count, so the caller can use both as indexes into tops. If the list
    // lies far below the visible part, both are 0 and no row is built.
    return {std::min(first, count), std::max(std::min(last, count), std::min(first, count))};
}

}  // namespace

// Heights come from the data alone, so a row's place is known without building it. The display
// currency takes part: changing it can add or remove rate notes and with them change the heights.
float row_height(const income::ValuedReportEntry& row, format::Currency display) {
    return has_detail_line(row.entry) || has_rate_note(row, display) ? TALL_ROW_HEIGHT : ROW_HEIGHT;
}

// The heading, filter and rate note are always drawn; below them comes the loading text, the empty
// text or the rows.
ui::Div render_income_entries(const NorvexView& view, IncomePage& page, const IncomeFigures& figures,
                              ui::Window& window, Weak weak) {
    const List l{view, figures, weak};
    ui::Div card = theme::card()
                       .id("inc-entries")
                       .accessible_label(l.tr("entries"))
                       .w_full()
                       .flex_col()
                       .child(entries_header_row(l, page.income_filter))
                       .child(rate_note(l));
    // Must come before listed_rows and the figures are used, as there are no lines to show until
    // the year is ready. A failed year gets the sign for an absent value in place of the loading
    // text.
    if (!figures.year_ready) {
        // A failed year says so once, in the summary with its retry.
        const bool failed = page.year_failed(figures);
        return std::move(card).child(
            ui::div()
                .id("inc-entries-loading")
                .py(28)
                .text_size(ts::label)
                .text_color(theme::muted())
                .child(ui::text(failed ? std::string(format::ABSENT) : l.tr("loading income…"))));
    }
    // The kept rows are indexes into figures.rows, with tops measured for exactly these rows; the
    // two have to describe the same lines, or the lookup below would draw wrong ones.
    const IncomePage::ListedRows& listed = page.listed_rows(view);
    if (listed.rows.empty()) {
        // The filter's value is the index into FILTERS. A text without {year} simply has no place
        // for the parameter.
        const FilterChip& chosen = FILTERS[static_cast<std::size_t>(page.income_filter)];
        return std::move(card).child(
            ui::div()
                .id("inc-entries-empty")
                .py(28)
                .text_size(ts::label)
                .text_color(theme::muted())
                .child(ui::text(
                    i18n::tr_params(l.locale(), chosen.empty_text, {{"year", std::to_string(figures.chosen_year)}}))));
    }
    // The range is a half-open one: last is the first row after the built part, and tops[last] is
    // where the space below begins.
    const auto [first, last] = rows_near_view(listed.tops, window);
    ui::Div rows =
        ui::div().id("inc-entries-rows").role(ui::Role::List).accessible_label(l.tr("entries")).w_full().flex_col();
    // Stands in for the rows above. With 100 rows of 50 each and the range 20 to 50, it is 1000
    // high, the built rows take 1500 and the space below 2500. The sum stays 5000, so the scroll
    // position does not jump as the range moves.
    if (first > 0) rows = std::move(rows).child(ui::div().w_full().h(listed.tops[first]).flex_shrink(0));
    for (std::size_t i = first; i < last; ++i) rows = std::move(rows).child(list_row(l, figures.rows[listed.rows[i]]));
    // Zero when the last row is built, since tops[last] is then the total height; no spacer is
    // added in that case.
    const float below = listed.tops.back() - listed.tops[last];
    if (below > 0) rows = std::move(rows).child(ui::div().w_full().h(below).flex_shrink(0));
    // The column headings appear only together with rows, not above the loading or the empty text.
    return std::move(card).child(heading_row(l)).child(std::move(rows));
}

}  // namespace norvex::income_parts
