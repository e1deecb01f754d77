// The portfolio overview: the header with its actions, the message, the
// exchange-rate note, the broker hint, the group chips, the totals
// explanation, the missing-country note, the holdings table and the footer.

#include <algorithm>

#include "main/listeners.h"
#include "page_kit/currency_menu.h"
#include "page_kit/exchange_rate_note.h"
#include "pages/portfolio/holdings_layout.h"
#include "pages/portfolio/portfolio_dialog_links.h"
#include "pages/portfolio/portfolio_parts.h"
#include "theme/theme.h"

namespace norvex::investments {

namespace {

namespace ts = theme::text_size;
using P = PortfolioPage;

// These three have the plain view and context arguments that on_view calls a handler with, so the
// header buttons can name them directly. The two that add something pass nullopt, as no holding is
// chosen on the overview.
void open_groups(NorvexView& view, NorvexView::Cx& cx) { open_groups_dialog(view, cx); }
void add_holding(NorvexView& view, NorvexView::Cx& cx) { open_holding_dialog(view, std::nullopt, cx); }
void add_transaction(NorvexView& view, NorvexView::Cx& cx) { open_new_trade(view, std::nullopt, cx); }

// A window shorter than this packs the overview's head tighter.
bool short_window(ui::Window& window) { return window.viewport().height < theme::page_layout::short_height; }

// Reads view.dashboard->portfolio without a check, so the dashboard and its portfolio must be
// loaded before the overview is drawn. The title and the actions are two blocks in one wrapping
// row: when both don't fit, the actions move below the title.
ui::Div overview_header(NorvexView& view, const PortfolioFigures& figures, ui::Window& window, Weak weak) {
    const Locale locale = view.preferences.locale;
    const portfolio::ValuationInputs& inputs = *view.dashboard->portfolio;
    // Without a broker account the two add buttons are disabled, while groups, prices and the
    // currency menu stay usable. render_overview shows the broker hint on the same condition,
    // which tells the user why.
    const bool no_brokers = inputs.brokers.empty();
    // The header tells what the portfolio holds, whatever the chips show:
    // the groups the user made ("ungrouped" is none of them) and every
    // holding. The totals bar counts the sections it sums instead.
    std::string subtitle = tr_count(locale, "{count} groups", inputs.portfolio.groups.size()) + " · " +
                           tr_count(locale, "{count} holdings", figures.positions.size());
    ui::Div actions =
        ui::div()
            .flex_row()
            .flex_wrap()
            .items_center()
            .gap(8)
            .child(ui::div()
                       .flex_row()
                       .items_center()
                       .gap(6)
                       .child(ui::div().text_size(ts::label).font_weight(500).child(ui::text(tr(locale, "show in"))))
                       .child(page_kit::display_currency_menu("port-currency-select", view, weak)))
            .child(render_update_prices_button({.syncing = prices_syncing(view),
                                                .has_listing = figures.has_held_listing,
                                                .has_feed = figures.held_listing_has_feed},
                                               locale, weak, window, window.app()))
            .child(theme::secondary_button(
                theme::label_tooltip(
                    {.id = "port-manage-groups-btn", .label = tr(locale, "manage groups"), .compact = true}),
                on_view(weak, open_groups)))
            .child(theme::secondary_button(theme::label_tooltip({.id = "port-add-holding-btn",
                                                                 .label = tr(locale, "add holding"),
                                                                 .compact = true,
                                                                 .disabled = no_brokers}),
                                           on_view(weak, add_holding)))
            .child(theme::primary_button(theme::label_tooltip({.id = "port-add-tx-btn",
                                                               .label = tr(locale, "add transaction"),
                                                               .compact = true,
                                                               .disabled = no_brokers}),
                                         on_view(weak, add_transaction)));
    // A packed header puts title and subtitle in the one-line form and drops its lower margin.
    // render_overview tightens its own spacing by the same test, so both change at the same window
    // height.
    const bool packed = short_window(window);
    std::string title = tr(locale, "investment portfolio");
    return ui::div()
        .w_full()
        .flex_row()
        .flex_wrap()
        .items_center()
        .justify_between()
        .gap(packed ? 12 : 16)
        .mb(packed ? 0 : 8)
        .child(packed ? theme::page_title_line("page-title-2", std::move(title), std::move(subtitle))
                      : theme::page_title_block("page-title-2", std::move(title), std::move(subtitle)))
        .child(std::move(actions));
}

// An underlined text with an arrow, leading to the brokers page.
ui::Div arrow_link(std::string id, std::string label, Weak weak) {
    // The click target is fixed and only the id and the label vary. The hint and the chip row may
    // both show such a link at once, so their ids must differ. The underline sits on the inner
    // text alone, which leaves the arrow without one.
    return ui::div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .gap(5)
        .text_size(ts::label)
        .text_color(theme::ink())
        .cursor_pointer()
        .on_click(on_view(weak, &P::show_brokers))
        .child(ui::div().underline().child(ui::text(std::move(label))))
        .child(theme::icon("norvex/arrow-right.svg", theme::ink(), 13, 13));
}

ui::Div broker_hint(Locale locale, Weak weak) {
    return ui::div()
        .w_full()
        .min_w(0)
        .flex_col()
        .items_start()
        .gap(4)
        .text_size(ts::label)
        .child(ui::div()
                   .w_full()
                   .min_w(0)
                   .text_color(theme::ink())
                   .child(ui::text(tr(locale, "Add a broker account before entering your first holding."))))
        .child(arrow_link("port-add-broker-link", tr(locale, "add a broker"), weak));
}

// Several groups may be shown together: each chip is told as a check box.
ui::Div chip(std::string id, std::string label, bool active, ui::ClickHandler on_click) {
    // An active chip swaps the two colours, paper text on an ink fill, and its border turns to ink
    // as well.
    ui::Div drawn = ui::div()
                        .id(std::move(id))
                        .px(12)
                        .py(5)
                        .rounded(30)
                        .border(1)
                        .border_color(active ? theme::ink() : theme::line())
                        .bg(active ? theme::ink() : theme::paper())
                        .text_color(active ? theme::paper() : theme::ink())
                        .text_size(ts::label)
                        .cursor_pointer()
                        .on_click(std::move(on_click))
                        .child(ui::text(std::move(label)));
    return theme::chip_choice(std::move(drawn), {.choice = theme::ChipChoice::Several, .chosen = active});
}

// An empty filter means all groups, so no separate flag is kept for that. With "a" and "b" in the
// filter those two chips are active and the first one is not; once the filter is empty, only the
// first is.
ui::Div chip_row(const NorvexView& view, PortfolioPage& page, const PortfolioPage::OverviewGroups& shown, Weak weak) {
    const Locale locale = view.preferences.locale;
    const std::vector<std::string>& filter = page.portfolio_group_filter;
    // The chips and the link after them wrap as one row, which therefore
    // is the chips' group too.
    ui::Div row =
        theme::chip_group(tr(locale, "filter by group"))
            .w_full()
            .min_w(0)
            .flex_row()
            .flex_wrap()
            .items_center()
            .gap(8)
            .child(chip("port-chip-all", tr(locale, "all groups"), filter.empty(), on_view(weak, &P::show_all_groups)));
    for (const auto& [key, label] : shown.choices) {
        const bool active = std::find(filter.begin(), filter.end(), key) != filter.end();
        // The key both completes the element id and is handed to toggle_group_chip, so keys must
        // be unique among the choices. The label is only shown.
        row = std::move(row).child(chip("port-chip-" + key, label, active, on_view(weak, &P::toggle_group_chip, key)));
    }
    // The empty stretching element takes up the free width and so pushes the brokers link to the
    // right end of its row.
    return std::move(row)
        .child(ui::div().flex_1())
        .child(arrow_link("port-open-brokers-top", tr(locale, "brokers"), weak));
}

// Must not be called with an empty list, because the link reads the first entry. The heading
// counts all the holdings, but the link opens only that first one. The list is built anew for each
// drawing, so once that holding no longer needs a country the link leads to the next.
ui::Div missing_country_note(Locale locale, const std::vector<const Position*>& missing, Weak weak) {
    return ui::div()
        .w_full()
        .min_w(0)
        .p(16)
        .rounded(theme::radius::lg)
        .border(1)
        .border_color(theme::amber_border())
        .bg(theme::amber_fill())
        .flex_col()
        .items_start()
        .gap(4)
        .text_size(ts::label)
        .text_color(theme::amber_text())
        .child(ui::div().w_full().min_w(0).font_weight(500).child(
            ui::text(tr_count(locale, "{count} holdings need a source country.", missing.size()))))
        .child(ui::div().w_full().min_w(0).child(
            ui::text(tr(locale,
                        "When annual loss offsetting applies, holdings without a source country are estimated "
                        "separately. Tax may be overstated."))))
        .child(theme::link_button(theme::link_label_tooltip({.id = "port-missing-country-open",
                                                             .label = tr(locale, "complete source country"),
                                                             .font_size = ts::note}),
                                  on_view(weak, &P::open_holding, missing.front()->holding.id)));
}

}  // namespace

// Builds the page from top to bottom in one column, each part added by moving the column through a
// call and assigning it back. The optional notes are added only when their condition holds, so the
// order of the statements is the order on screen.
ui::Element render_overview(NorvexView& view, PortfolioPage& page, const OverviewFigures& overview, ui::Window& window,
                            NorvexView::Cx& cx) {
    const Locale locale = view.preferences.locale;
    const Weak weak = cx.weak_entity();
    // overview.figures is read without a check and must be set by the caller.
    const PortfolioFigures& figures = *overview.figures;
    // The groups are worked out once here and then shared by the chips, the country note and the
    // table, so the three can't disagree. groups below refers into this result and is not a copy.
    const PortfolioPage::OverviewGroups& shown = page.overview_groups(view, overview);
    const std::vector<PortfolioGroupRow>& groups = shown.groups;

    // In a short window the top padding falls from 32 to 20 and the gap between the parts from 16
    // to 10, which leaves more height for the table.
    ui::Div column = ui::div()
                         .id("port-overview")
                         .w_full()
                         .min_w(0)
                         .px(PAGE_PADDING_X)
                         .pt(short_window(window) ? 20 : 32)
                         .pb(28)
                         .flex_col()
                         .gap(short_window(window) ? 10 : 16)
                         .child(overview_header(view, figures, window, weak));
    // Comes right after the header, so what it adds stands above the notes and the table.
    column = with_status_and_report(std::move(column), view, page, std::nullopt, cx);
    // The rate note matters only when some figure was converted; otherwise it is left out,
    // together with its retry button.
    if (figures.conversion_involved) {
        column =
            std::move(column).child(page_kit::exchange_rate_note(locale, "", *view.dashboard, "port-fx-retry", weak));
    }
    if (view.dashboard->portfolio->brokers.empty()) column = std::move(column).child(broker_hint(locale, weak));
    column = std::move(column).child(chip_row(view, page, shown, weak));
    column = std::move(column).child(
        ui::div()
            .w_full()
            .min_w(0)
            .text_size(ts::label)
            .line_height(20)
            .text_color(theme::muted())
            .child(ui::text(tr(locale,
                               "Estimated tax and broker fees for selling all open holdings today at the latest "
                               "prices. Net value deducts both."))));
    // Goes through the groups handed to the table and not through figures.positions, so the note
    // speaks of the same sections as the table, while the header counts every holding. The
    // pointers refer to positions owned elsewhere and serve only for this drawing.
    std::vector<const Position*> missing;
    for (const PortfolioGroupRow& group : groups) {
        for (const Position* position : group.positions) {
            if (position->needs_source_country) missing.push_back(position);
        }
    }
    // This test also protects missing_country_note, which takes the first entry without looking.
    if (!missing.empty()) column = std::move(column).child(missing_country_note(locale, missing, weak));
    // The table gets the same shown groups as the chips, and the footer closes the column, so it
    // scrolls with the content.
    return std::move(column)
        .child(render_holdings_table(view, page, overview, shown, window, cx))
        .child(render_page_footer(view, "port", "port-zbr-credit"));
}

}  // namespace norvex::investments
