// The holding detail page: the back button, the header with its actions,
// the fourteen summary tiles beside the facts of the listing, then the
// sections of the tax estimate, dividends, positions and activity.

#include "forms/options.h"
#include "main/listeners.h"
#include "money/format.h"
#include "money/format_dates.h"
#include "page_kit/currency_menu.h"
#include "page_kit/exchange_rate_note.h"
#include "pages/portfolio/portfolio_dialog_links.h"
#include "pages/portfolio/portfolio_parts.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex::investments {

namespace {

namespace ts = theme::text_size;
using P = PortfolioPage;

// True for empty text as well as for text of nothing but ASCII white space, because in both cases
// no other character is found.
bool blank(std::string_view text) { return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos; }

// The page's first control: it takes the focus when the page opens from a
// row of the holdings table, which goes with the table.
ui::Div back_button(Locale locale, Weak weak) {
    return ui::div()
        .id("holding-back-btn")
        .initial_focus()
        .flex_row()
        .items_center()
        .gap(6)
        .text_size(ts::label)
        .text_color(theme::ink())
        .cursor_pointer()
        .on_click(on_view(weak, &P::close_holding))
        .child(theme::icon("norvex/arrow-left.svg", theme::ink(), 14, 14))
        .child(ui::div().underline().child(ui::text(tr(locale, "investments"))));
}

// This and add_trade adapt the dialog openers to the argument order on_view calls with. They take
// their arguments by value, since the click comes after the render in which they were bound.
void edit_details(NorvexView& view, portfolio::PortfolioHolding holding, NorvexView::Cx& cx) {
    open_holding_dialog(view, std::move(holding), cx);
}
void add_trade(NorvexView& view, std::string holding_id, NorvexView::Cx& cx) {
    open_new_trade(view, std::move(holding_id), cx);
}

// Builds the title block with the ticker and subtitle on one side and the actions on the other;
// the actions wrap below when the width runs out.
ui::Div header(NorvexView& view, const Position& position, ui::Window& window, Weak weak) {
    const Locale locale = view.preferences.locale;
    const portfolio::Instrument& instrument = position.instrument;
    std::string subtitle;
    for (const std::string_view part : {instrument.name.view(), std::string_view(position.broker_label),
                                        instrument.listing.exchange.view()}) {
        // Blank parts are skipped before the separator is considered. With a name, no broker label
        // and an exchange, the subtitle becomes "name · exchange", without a doubled or leading
        // dot.
        if (blank(part)) continue;
        if (!subtitle.empty()) subtitle += " · ";
        subtitle += part;
    }
    // Editing binds a copy of the whole holding, while adding a transaction binds only its id. The
    // update button is told whether the instrument has a price feed.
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
                       .child(page_kit::display_currency_menu("hold-currency-select", view, weak)))
            .child(theme::secondary_button(
                theme::label_tooltip(
                    {.id = "hold-edit-details-btn", .label = tr(locale, "edit details"), .compact = true}),
                on_view(weak, edit_details, position.holding)))
            .child(render_update_prices_button({.syncing = prices_syncing(view),
                                                .instrument_id = instrument.id,
                                                .has_listing = true,
                                                .has_feed = instrument.extras->price_feed.has_value()},
                                               locale, weak, window, window.app()))
            .child(theme::primary_button(
                theme::label_tooltip(
                    {.id = "hold-add-tx-btn", .label = tr(locale, "add transaction"), .compact = true}),
                on_view(weak, add_trade, position.holding.id)));
    return ui::div()
        .w_full()
        .flex_row()
        .flex_wrap()
        .items_center()
        .justify_between()
        .gap(16)
        .child(theme::page_title_block("page-title-2", instrument.listing.ticker, std::move(subtitle)))
        .child(std::move(actions));
}

// ---- summary tiles -------------------------------------------------------------------

struct SummaryTile {
    // The untranslated key. summary_tile compares it with fixed words to pick emphasis, note
    // colour and the extra links, so rewording a label in summary_panel must be matched there or
    // the tile silently loses its special treatment.
    std::string_view label;
    std::string value;
    // The small line below the value, already translated.
    std::string note;
    // Colours the value. The note takes it over only in the two unrealized profit tiles, under the
    // conditions of coloured_note.
    ui::Hsla colour = theme::ink();
};

// What the tiles have in common. It refers to the position without owning it and is meant for one
// render, so a click handler must copy what it needs from it.
struct TileContext {
    const Position& position;
    Locale locale;
    // A translation key and the timestamp it describes, as price_time returns them; empty when no
    // time is recorded.
    std::optional<std::pair<std::string_view, std::string>> price_time;
    Weak view;
};

void open_source(const std::string& url, ui::App& app) {
    // Only web addresses are handed to the browser: the address comes with
    // the data.
    if (!url.starts_with("https:") && !url.starts_with("http:")) return;
    // Without a URL service the click does nothing. The result of open is dropped on purpose by
    // the cast, so a failure to open is not reported here.
    if (auto& urls = app.services().urls) (void)urls->open(url);
}

void show_price_history(NorvexView& view, std::string instrument_id, NorvexView::Cx& cx) {
    // An open popup is closed before the history opens, and the redraw is requested last so that
    // it covers both changes.
    view.open_popup.reset();
    open_price_history(view, std::move(instrument_id), cx);
    cx.notify();
}

// Draws one tile: label and value in the head, the note below, and for the unit price alone a
// time, a source link and the history link.
ui::Div summary_tile(const TileContext& context, SummaryTile tile, bool narrow) {
    const Position& position = context.position;
    const bool trading = tile.label == "trading result";
    const bool unit_price = tile.label == "current unit price";
    ui::Hsla note_colour = theme::muted();
    // The note takes the value's colour only for a known, non-zero profit on a positive basis. A
    // profit of 500 on a basis of 10000 colours it; the same profit on a basis of 0 leaves it
    // muted, since no percentage can be formed.
    const auto coloured_note = [&](std::optional<i128> profit) {
        if (profit && *profit != 0 && position.ledger->summary.basis_cents > 0) note_colour = tile.colour;
    };
    if (tile.label == "net unrealized profit") coloured_note(position.net_profit);
    if (tile.label == "gross unrealized profit") coloured_note(position.ledger->summary.unrealized_cents);

    ui::Div head = ui::div().w_full().min_w(0);
    // Narrow tiles stack the value under the label; the others put both on one line and let them
    // wrap.
    head = narrow ? std::move(head).flex_col().items_start().gap(2)
                  : std::move(head).flex_row().flex_wrap().items_baseline().justify_between().gap(8);
    head = std::move(head)
               .child(ui::div()
                          .text_size(ts::small)
                          .text_color(trading ? theme::ink() : theme::muted())
                          .font_weight(trading ? 500 : 400)
                          .child(ui::text(tr(context.locale, tile.label))))
               .child(ui::div()
                          .text_size(ts::heading)
                          .font_weight(trading ? 600 : 500)
                          .text_color(tile.colour)
                          .child(ui::text(std::move(tile.value))));
    // Each tile paints its own background, because the containers behind are filled with the line
    // colour and show through the gaps as separators.
    ui::Div box = ui::div()
                      .flex_grow(1)
                      .min_w(0)
                      .px(14)
                      .py(10)
                      .bg(trading ? theme::group_row_fill() : theme::paper())
                      .flex_col()
                      .gap(2)
                      .child(std::move(head))
                      .child(ui::div()
                                 .w_full()
                                 .min_w(0)
                                 .text_size(ts::tiny)
                                 .line_height(16)
                                 .text_color(note_colour)
                                 .child(ui::text(std::move(tile.note))));
    // The other tiles end here; what follows belongs to the unit price.
    if (!unit_price) return box;
    // Needs the price as well as a time, so a timestamp without a price is not shown.
    if (position.current_price && context.price_time) {
        box = std::move(box).child(
            ui::div()
                .text_size(ts::tiny)
                .text_color(theme::muted())
                .child(ui::text(tr(context.locale, context.price_time->first) + " " +
                                format::format_timestamp(context.locale, context.price_time->second, "%H:%M:%S"))));
    }
    if (position.price_source_url && !position.price_source_url->empty()) {
        // Copied so that the handler owns its address: the click can come after the position has
        // been rebuilt.
        const std::string url = *position.price_source_url;
        box = std::move(box).child(ui::div().flex().items_start().child(theme::link_button(
            theme::link_label_tooltip(
                {.id = "hold-agent-quote-src-link",
                 .label = tr(context.locale, position.price_source == "feed" ? "price source ↗" : "agent source ↗"),
                 .font_size = ts::tiny}),
            [url](const ui::ClickEvent&, ui::Window&, ui::App& app) { open_source(url, app); })));
    }
    // Added whether or not there is a current price, so the history can still be reached when the
    // price is missing.
    return std::move(box).child(ui::div().flex().items_start().child(theme::link_button(
        theme::link_label_tooltip(
            {.id = "holding-price-history", .label = tr(context.locale, "price history"), .font_size = ts::tiny}),
        on_view(context.view, show_price_history, position.instrument.id))));
}

// The sum of the dividends after tax in the position's currency; absent
// (incomplete) at the first dividend whose tax is still pending.
std::optional<i128> dividend_sum(const Position& position) {
    // Starts at zero, so a holding without dividends has a known sum of 0 and its trading result
    // can still be calculated.
    i128 sum = 0;
    for (const portfolio::Dividend& dividend : position.holding.dividends) {
        if (!dividend.listing_income_cents) return std::nullopt;
        // An overflow also gives an absent sum, which the tiles then show in the same way as a
        // pending dividend.
        auto next = int128::checked_add(sum, *dividend.listing_income_cents);
        if (!next) return std::nullopt;
        sum = *next;
    }
    return sum;
}

// Adds unrealized and realized gains, takes off the tax withheld on past sales and adds the
// dividends. In cents, 5000 + 2000 − 300 + 450 gives 7150. The estimated tax and fee of a future
// sale play no part. Without an unrealized gain or a dividend sum there is no result, because a
// partial total would look complete.
std::optional<i128> trading_result(const Position& position, std::optional<i128> dividends) {
    const std::optional<i128> gross = position.ledger->summary.unrealized_cents;
    if (!gross || !dividends) return std::nullopt;
    // Each later step runs only while the sum still has a value, so an overflow at one step leaves
    // the result absent and not wrapped around.
    auto sum = int128::checked_add(*gross, position.ledger->realized_cents);
    if (sum) sum = int128::checked_sub(*sum, position.ledger->withheld_cents);
    if (sum) sum = int128::checked_add(*sum, *dividends);
    return sum;
}

// The columns are filled with the line colour and spaced by 1, which draws the rules between
// tiles. With a basis of 236 each, two columns stay side by side from a width of 236 + 1 + 236 =
// 473.
ui::Div summary_column() { return ui::div().min_w(0).flex_grow(1).flex_basis(236).flex_col().bg(theme::line()).gap(1); }

// Works out all the values first and then draws two columns with a band below. Tile values are in
// the position's currency; several notes repeat an amount in the display currency.
ui::Div summary_panel(const TileContext& c, Currency display) {
    const Position& p = c.position;
    const Locale l = c.locale;
    const Currency cur = p.currency;
    const portfolio::PositionSummary& s = p.ledger->summary;
    const auto m = [&](std::optional<i128> cents) { return cash(l, cents, cur); };
    // For notes, where a missing amount is explained in words; m leaves the handling of a missing
    // amount to cash.
    const auto display_or_not = [&](std::optional<i128> amount) {
        return amount ? cash(l, amount, display) : tr(l, "not calculable");
    };
    // Calculated once and used twice, for the dividend tile and inside the trading result, so the
    // two cannot disagree.
    const std::optional<i128> dividends = dividend_sum(p);
    const std::optional<i128> result = trading_result(p, dividends);

    std::vector<SummaryTile> first = {
        {"units", format::format_units(l, p.units.text(), p.instrument.asset_type),
         tr_count(l, "{count} open positions", p.ledger->open_lots.size())},
        {"current unit price", price_text(l, cur, p.current_price),
         p.current_price ? quote_caption(l, p.instrument) : tr(l, "no price yet")},
        {"investment", m(s.basis_cents),
         i18n::tr_params(l, "Includes {amount} in commission", {{"amount", m(s.fee_cents)}})},
        {"avg. purchase price", average_price_text(l, p), tr(l, "per unit, with commission")},
        {"total current value", m(s.market_value_cents), cash(l, p.display_market_value, display)},
        {"trading commissions", m(p.ledger->fees_paid_cents), tr(l, "already included in gains")},
    };
    // Both profit percentages are taken over the same basis, so the gross and net figures can be
    // compared directly. A missing sale tax changes the note as well as the value.
    std::vector<SummaryTile> second = {
        {"gross unrealized profit", m(s.unrealized_cents), format::gain_percent(l, s.unrealized_cents, s.basis_cents),
         sign_colour(s.unrealized_cents)},
        {"estimated sale fee", m(p.sale_fee), display_or_not(p.display_sale_fee)},
        {"estimated sale tax", m(p.sale_tax),
         p.sale_tax ? tr(l, "Includes broker withholding and tax payable by you") : tr(l, "not calculable")},
        {"net unrealized profit", m(p.net_profit), format::gain_percent(l, p.net_profit, s.basis_cents),
         sign_colour(p.net_profit)},
        {"net liquidation value", m(p.net_value), display_or_not(p.display_net_value)},
    };
    // When the dividend sum is absent the note says the tax details are incomplete and the value
    // keeps the plain ink colour, as there is no sign to show.
    std::vector<SummaryTile> lower = {
        {"realized gain", m(p.ledger->realized_cents), tr(l, "after trading commissions, before tax"),
         sign_colour(p.ledger->realized_cents)},
        {"dividends after tax", m(dividends),
         dividends ? tr(l, "net to Income · all time") : tr(l, "dividend tax details incomplete"),
         dividends ? sign_colour(dividends) : theme::ink()},
        {"trading result", m(result), tr(l, "unrealized + realized gains − recorded sale tax + dividends after tax"),
         sign_colour(result)},
    };
    ui::Div left = summary_column();
    // The tiles are moved out of their vectors here and below, so the vectors must not be read
    // again afterwards.
    for (SummaryTile& tile : first) left = std::move(left).child(summary_tile(c, std::move(tile), false));
    ui::Div right = summary_column();
    for (SummaryTile& tile : second) right = std::move(right).child(summary_tile(c, std::move(tile), false));
    ui::Div band = ui::div().w_full().flex_row().flex_wrap().gap(1);
    // The band uses the narrow form, and its basis is set here because only these tiles lie side
    // by side in a wrapping row.
    for (SummaryTile& tile : lower)
        band = std::move(band).child(summary_tile(c, std::move(tile), true).flex_basis(184));
    // The line-coloured fill and the gaps of 1 draw the separators between the parts; clipping the
    // overflow keeps the square tiles inside the rounded corners.
    return ui::div()
        .id("hold-summary")
        .w_full()
        .min_w(0)
        .rounded(theme::radius::xl)
        .border(1)
        .border_color(theme::line())
        .bg(theme::line())
        .overflow_hidden()
        .flex_col()
        .gap(1)
        .child(ui::div().w_full().flex_row().flex_wrap().gap(1).child(std::move(left)).child(std::move(right)))
        .child(std::move(band));
}

// ---- facts ---------------------------------------------------------------------------

std::string country_text(Locale locale, const std::string& code) {
    // A code without a known name is shown as it is, so the fact is not lost.
    if (auto name = format::country_name(locale, code)) return std::string(*name);
    return code;
}

// Lists the label and value pairs in display order. The first six are always present; countries
// and ISIN appear only when they hold something.
Lines facts(const NorvexView& view, const Position& p) {
    const Locale l = view.preferences.locale;
    const portfolio::Instrument& i = p.instrument;
    Lines lines;
    // A name that is empty or only white space is replaced by the ticker, so the first row is
    // never blank.
    lines.emplace_back(tr(l, "name"), blank(i.name) ? i.listing.ticker : i.name);
    lines.emplace_back(tr(l, "exchange"), i.listing.exchange);
    lines.emplace_back(tr(l, "broker account"), p.broker_label);
    lines.emplace_back(tr(l, "currency"), std::string(format::currency_sign(p.currency)));
    // This default also stands when the holding names a group that is not in the list, for
    // instance one that no longer exists.
    std::string group = tr(l, "ungrouped");
    if (p.holding.group_id) {
        // Reached only for a grouped holding, and relies on the dashboard and its portfolio being
        // loaded by then.
        for (const portfolio::PortfolioGroup& candidate : view.dashboard->portfolio->portfolio.groups) {
            if (candidate.id == *p.holding.group_id) {
                group = candidate.name;
                break;
            }
        }
    }
    lines.emplace_back(tr(l, "group"), std::move(group));
    lines.emplace_back(tr(l, "asset type"), tr(l, i.asset_type));
    // The optional may be set and still hold empty text, so both are tested here and for the two
    // fields below.
    if (i.extras->issuer_country && !i.extras->issuer_country->empty()) {
        lines.emplace_back(tr(l, "issuer domicile"), country_text(l, *i.extras->issuer_country));
    }
    if (i.extras->income_country && !i.extras->income_country->empty()) {
        lines.emplace_back(tr(l, "income source country"), country_text(l, *i.extras->income_country));
    }
    if (i.extras->isin && !i.extras->isin->empty()) lines.emplace_back("ISIN", *i.extras->isin);
    lines.emplace_back(tr(l, "preferred price"), tr(l, forms::price_kind_key(i.preferred_price)));
    return lines;
}

// The value is right-aligned, each of its lines when it wraps.
ui::Div fact_row(std::string label, ui::Div value, bool last) {
    // Every row but the last draws a bottom border, which separates the rows without adding a line
    // at the panel's end.
    return ui::div()
        .w_full()
        .min_w(0)
        .py(8)
        .when(!last, [](ui::Div& d) { d.border_b(1).border_color(theme::line()); })
        .flex_row()
        .items_baseline()
        .justify_between()
        .gap(12)
        .child(ui::div().text_size(ts::small).text_color(theme::muted()).child(ui::text(std::move(label))))
        .child(std::move(value).text_right());
}

// Shows the facts and then the price feed row, which is built apart because its value is a link
// and not plain text.
ui::Div details_panel(const NorvexView& view, const Position& p, Weak weak) {
    const Locale l = view.preferences.locale;
    ui::Div panel = ui::div()
                        .id("hold-details")
                        .w_full()
                        .min_w(0)
                        .px(18)
                        .py(14)
                        .rounded(theme::radius::xl)
                        .border(1)
                        .border_color(theme::line())
                        .bg(theme::paper())
                        .flex_col()
                        .child(ui::div()
                                   .pb(10)
                                   .border_b(1)
                                   .border_color(theme::line())
                                   .text_size(ts::heading)
                                   .font_weight(500)
                                   .child(ui::text(tr(l, "details"))));
    // The list returned by facts lives until the loop ends, so its strings can be moved out. No
    // row here is marked last, since the price feed row always follows.
    for (auto& [label, value] : facts(view, p)) {
        panel = std::move(panel).child(fact_row(
            std::move(label),
            ui::div().min_w(0).text_size(ts::label).text_color(theme::ink()).child(ui::text(std::move(value))), false));
    }
    // The link text invites the user to connect a feed until one is set, then becomes provider and
    // symbol. Either way the link leads to the market data page.
    std::string feed = tr(l, "connect price feed");
    if (p.instrument.extras->price_feed) {
        feed = std::string(provider_display_name(p.instrument.extras->price_feed->provider)) + " · " +
               p.instrument.extras->price_feed->symbol;
    }
    return std::move(panel).child(
        fact_row(tr(l, "price feed"),
                 theme::link_button(theme::link_label_tooltip({.id = "hold-facts-price-feed-btn", .label = feed}),
                                    on_view(weak, &P::show_market_data)),
                 true));
}

// Chooses which time stands under the unit price. A price from the feed prefers its fetch time;
// without one, or with another source, the saved time is used. If that is missing or empty too, no
// time is shown.
std::optional<std::pair<std::string_view, std::string>> price_time(const Position& p) {
    const portfolio::Instrument& i = p.instrument;
    if (p.price_source == "feed" && i.extras->current_price_fetched_at && !i.extras->current_price_fetched_at->empty()) {
        // The first half is a view of a literal and a translation key; the timestamp is copied
        // into the pair.
        return std::pair{std::string_view("Fetched"), *i.extras->current_price_fetched_at};
    }
    if (i.extras->current_price_updated_at && !i.extras->current_price_updated_at->empty()) {
        return std::pair{std::string_view("Saved"), *i.extras->current_price_updated_at};
    }
    return std::nullopt;
}

// Keeps the back button, so the user can still leave the page when the holding is gone.
ui::Element not_found(Locale locale, Weak weak) {
    return ui::div()
        .id("holding-not-found")
        .w_full()
        .px(40)
        .py(32)
        .flex_col()
        .items_start()
        .gap(16)
        .child(back_button(locale, weak))
        .child(theme::card()
                   .w_full()
                   .py(28)
                   .text_size(ts::base)
                   .text_color(theme::muted())
                   .child(ui::text(tr(locale, "Holding not found."))));
}

}  // namespace

// Finds the selected holding among the page's figures and hands that one position to every
// section. A holding must be selected before this is called, because the selection is read without
// a test.
ui::Element render_holding_detail(NorvexView& view, PortfolioPage& page, ui::Window& window, NorvexView::Cx& cx) {
    const Locale locale = view.preferences.locale;
    const Weak weak = cx.weak_entity();
    const PortfolioFigures& figures = page.figures(view);
    // Points into figures.positions, so the figures must not be rebuilt while this render still
    // uses it.
    const Position* position = nullptr;
    for (const Position& candidate : figures.positions) {
        if (candidate.holding.id == *page.selected_holding) {
            position = &candidate;
            break;
        }
    }
    // Covers a selection that outlived its holding, whose id then matches none of the positions.
    if (position == nullptr) return not_found(locale, weak);

    ui::Div column = ui::div()
                         .id("holding-detail")
                         .w_full()
                         .min_w(0)
                         .px(40)
                         .pt(28)
                         .pb(36)
                         .flex_col()
                         .gap(16)
                         .child(ui::div().flex().items_start().child(back_button(locale, weak)))
                         .child(header(view, *position, window, weak));
    column = with_status_and_report(std::move(column), view, page, position->instrument.id, cx);
    // The flag belongs to the page's figures as a whole and not to this position, so the note can
    // appear for a holding that needs no conversion itself.
    if (figures.conversion_involved) {
        column =
            std::move(column).child(page_kit::exchange_rate_note(locale, "", *view.dashboard, "hold-fx-retry", weak));
    }
    // The time is chosen once here; the weak reference goes along for the click handlers.
    const TileContext context{*position, locale, price_time(*position), weak};
    // Both panels fit side by side from a width of 560 + 14 + 240 = 814 and wrap below that. Spare
    // width is shared 1.8 to 1: at 1094 the 280 left over goes 180 to the summary and 100 to the
    // details, giving 740 and 340.
    column = std::move(column).child(
        ui::div()
            .w_full()
            .min_w(0)
            .flex_row()
            .flex_wrap()
            .items_start()
            .gap(14)
            .child(
                ui::div().flex_grow(1.8f).flex_basis(560).min_w(0).child(summary_panel(context, view.display_currency)))
            .child(ui::div().flex_grow(1).flex_basis(240).min_w(0).child(details_panel(view, *position, weak))));
    // These sections read the same position as the tiles above, so their figures rest on one
    // ledger.
    return std::move(column)
        .child(render_holding_positions(view, page, *position, window, weak))
        .child(render_holding_activity(view, page, *position, window, weak))
        .child(render_page_footer(view, "hold", "hold-zbr-credit"));
}

}  // namespace norvex::investments
