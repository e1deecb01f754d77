// The instrument price feeds card: one row per listing with its provider,
// symbol, quote currency and unit scale, its test quote button, the Alpha
// Vantage symbol search, the removal of an unused listing, and the save bar
// (the row's hints and quote preview are in market_data_preview.cpp). Only
// the rows near the view are built (market_data_window.cpp). Element ids
// carry the row's place; every listener names the row's instrument id.

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "dialogs/price_texts.h"
#include "main/listeners.h"
#include "market/feed_venues.h"
#include "money/format.h"
#include "pages/settings/market_data/market_data_render.h"
#include "pages/settings/market_data/quote_texts.h"
#include "theme/theme.h"

namespace norvex::market_data_views {

namespace {

namespace ts = theme::text_size;
using P = MarketDataPage;
using format::Currency;
// Equal to CONTENT_WIDTH in market_data_render.cpp, which keeps this card as wide as the providers
// card above it.
constexpr float ROWS_CONTENT_WIDTH = 920;
// The least width of the provider select; a longer choice ("Alpha Vantage
// (disabled)", "manual / assistant only" in Hungarian) widens it to fit.
constexpr float PROVIDER_SELECT_WIDTH = 210;
// What the symbol field keeps when the line is full, so that the test
// button stays on it.
constexpr float SYMBOL_LEAST_WIDTH = 120;
// Serves twice in currency_select: as the menu's order and as the table that turns a picked code
// back into a currency. A row may show a quote currency that is not listed here, but the user
// cannot pick it again.
constexpr std::array<Currency, 6> CURRENCIES = {Currency::EUR, Currency::RON, Currency::USD,
                                                Currency::GBP, Currency::CHF, Currency::HUF};
// Tells a row's three menus apart. The number goes into toggle_row_popup and into the OpenPopup
// value that Row::open compares, so the values must stay distinct.
enum Select : std::uint32_t { ProviderSelect = 0, CurrencySelect = 1, ScaleSelect = 2 };

// Bundles what the builders of one row need. Frame and feed row are borrowed and only the prefix
// is owned, so a Row serves a single feed_row call and must not be captured by a listener.
struct Row {
    const Frame& f;
    const FeedRow& row;
    std::string prefix;  // "md-row-{place}"
    // The view holds one open popup, and it must match in kind, select and row key at once.
    // Opening one menu therefore closes any other, in this row or another.
    bool open(Select select) const {
        return f.view.open_popup == OpenPopup::of(OpenPopup::MarketDataRow, select, row.key);
    }
    // Looks at the feed save only; a running save of the providers does not lock the rows.
    bool saving() const { return f.md.saving_feeds; }
};

std::string rows_mark(Currency currency) { return std::string(price_texts::currency_mark(currency)); }

// Display text only; the menu works with the separate ids "1" and "0.01". Hundredths suit London
// prices quoted in pence: 1250 GBX is 12.50 GBP.
std::string scale_label(const Frame& f, bool hundredths) {
    return f.tr(hundredths ? "0.01 · GBp / GBX" : "1 · standard unit");
}

// A column at least `width` wide, and wider where its label or its choice
// needs it: a label stays on one line, level with the row's other labels.
// Its select is told by the label and the row's ticker, as each row repeats
// the labels.
ui::Div labeled_select(const Row& r, std::string label_id, std::string label, ui::Div popup, float width) {
    // Must come first: the label and the popup are both moved into the column below, and after
    // that neither the text nor the node could be read here.
    ui::label_first_control(popup.node_ref(), label + " · " + r.row.instrument.listing.ticker);
    return ui::div()
        .min_w(width)
        .max_w(ui::pct(100))
        .flex_col()
        .gap(6)
        .child(ui::div()
                   .id(std::move(label_id))
                   .text_size(ts::note)
                   .font_weight(500)
                   .text_color(theme::ink())
                   .child(ui::text(std::move(label))))
        .child(std::move(popup));
}

using Choose = void (*)(NorvexView&, const std::string& instrument_id, const std::string& value, NorvexView::Cx&);

// Shared by the three selects: a field showing the current choice, and the menu that opens from
// it. The choose argument is a plain function pointer, so its lambda cannot capture anything and
// gets the view, the instrument id and the picked value as arguments.
ui::Div row_select(const Row& r, Select select, std::string base, std::string shown,
                   std::vector<theme::ChoiceOption> options, std::string chosen, Choose choose) {
    // A save hides an open menu at once, even if the view still names it as the open popup.
    const bool open = r.open(select) && !r.saving();
    // A copy, because the listeners below run after the frame, when the reference to the feed row
    // may no longer hold.
    const std::string id = r.row.instrument.id;
    // The field's id, base plus "-trig", has to equal the menu's box_id below, which ties the menu
    // to this field.
    ui::Div box =
        theme::select_field({.id = base + "-trig", .value = std::move(shown), .open = open, .disabled = r.saving()},
                            on_view(r.f.weak, &P::toggle_row_popup, std::uint32_t(select), id));
    return theme::choice_menu(
        {.id = base,
         .options = std::move(options),
         .chosen = std::move(chosen),
         .open = open,
         .disabled = r.saving(),
         .full_width = false,
         .box_id = base + "-trig",
         .min_width = 210,
         .max_height = 260},
        std::move(box),
        [weak = r.f.weak, id, choose](std::string value, ui::Window&, ui::App& app) {
            // The inner lambda may capture by reference because it is used within this call; the
            // outer one lives on with the menu and so holds copies and a weak handle to the view.
            weak.update(app, [&](NorvexView& v, NorvexView::Cx& cx) { choose(v, id, value, cx); });
        },
        on_view(r.f.weak, &NorvexView::close_popup, OpenPopup::MarketDataRow));
}

// The first option stands for no provider, and is also what the field shows while the row has none
// set.
ui::Div provider_select(const Row& r) {
    std::vector<theme::ChoiceOption> options{{.id = "", .label = r.f.tr("manual / assistant only")}};
    for (ProviderId provider : price_feeds::ALL_PROVIDERS) {
        // The labels come from the settings collected for this frame, so a switch flipped or a key
        // typed above shows here before it is saved. A provider marked "(disabled)" can still be
        // chosen.
        options.push_back({.id = std::string(price_feeds::provider_code(provider)),
                           .label = provider_status_text(r.f.locale(), r.f.collected, provider)});
    }
    // Built by the same function as the option labels, so the field and the menu entry cannot
    // differ in wording.
    const std::string shown = r.row.provider ? provider_status_text(r.f.locale(), r.f.collected, *r.row.provider)
                                             : r.f.tr("manual / assistant only");
    const std::string chosen = r.row.provider ? std::string(price_feeds::provider_code(*r.row.provider)) : "";
    return labeled_select(
        r, r.prefix + "-prov-label", r.f.tr("provider"),
        row_select(r, ProviderSelect, r.prefix + "-prov", shown, std::move(options), chosen,
                   [](NorvexView& v, const std::string& id, const std::string& value, NorvexView::Cx& cx) {
                       // Turns the option id back into a provider and hands it to
                       // suggest_feed_symbol, so a choice here goes through that step and not
                       // straight into the row.
                       v.market_data_page->suggest_feed_symbol(v, id, price_feeds::provider_from_code(value), cx);
                   }),
        PROVIDER_SELECT_WIDTH);
}

// Options carry the currency code as id and its mark as label. The id goes back to the listener,
// so the mark can change freely while the code cannot.
ui::Div currency_select(const Row& r) {
    std::vector<theme::ChoiceOption> options;
    for (Currency currency : CURRENCIES) {
        options.push_back({.id = std::string(format::currency_code(currency)), .label = rows_mark(currency)});
    }
    return labeled_select(
        r, r.prefix + "-curr-label", r.f.tr("quote currency"),
        row_select(r, CurrencySelect, r.prefix + "-curr", rows_mark(r.row.quote_currency), std::move(options),
                   std::string(format::currency_code(r.row.quote_currency)),
                   [](NorvexView& v, const std::string& id, const std::string& value, NorvexView::Cx& cx) {
                       // Finds the currency whose code was picked. A value that matches no listed
                       // code changes nothing.
                       for (Currency currency : CURRENCIES) {
                           if (format::currency_code(currency) == value)
                               v.market_data_page->choose_quote_currency(v, id, currency, cx);
                       }
                   }),
        124);
}

// The row stores the scale as a yes or no, while the menu works with text. The exact string "0.01"
// has to agree in three places: the option id, the current choice and the comparison in the
// listener. Any other value means the standard unit.
ui::Div scale_select(const Row& r) {
    std::vector<theme::ChoiceOption> options{{.id = "1", .label = scale_label(r.f, false)},
                                             {.id = "0.01", .label = scale_label(r.f, true)}};
    return labeled_select(
        r, r.prefix + "-scale-label", r.f.tr("unit scale"),
        row_select(r, ScaleSelect, r.prefix + "-scale", scale_label(r.f, r.row.hundredths), std::move(options),
                   r.row.hundredths ? "0.01" : "1",
                   [](NorvexView& v, const std::string& id, const std::string& value, NorvexView::Cx& cx) {
                       v.market_data_page->choose_unit_scale(v, id, value == "0.01", cx);
                   }),
        195);
}

// Left side: ticker and name, the listing's details and, if known, its current price. Right side:
// the removal link, only for a listing without holdings.
ui::Div row_header(const Row& r) {
    const portfolio::Instrument& instrument = r.row.instrument;
    ui::Div title =
        ui::div().flex_row().flex_wrap().items_baseline().gap(6).child(ui::div()
                                                                           .text_size(ts::rule_title)
                                                                           .font_weight(500)
                                                                           .text_color(theme::ink())
                                                                           .child(ui::text(instrument.listing.ticker)));
    // A name made of spaces only is treated as missing, so no lone "·" follows the ticker.
    if (!text::trim(instrument.name).empty()) {
        title = std::move(title).child(text_line("· " + instrument.name, ts::label, theme::ink()));
    }
    const std::string preferred =
        i18n::tr_params(r.f.locale(), "preferred price: {type}",
                        {{"type", r.f.tr(price_texts::price_type_label(instrument.preferred_price))}});
    // The last part is text only for a listing without holdings and empty otherwise; join_present
    // receives it either way.
    std::string details = text::join_present(
        {instrument.listing.exchange, rows_mark(instrument.listing.currency), r.f.tr(instrument.asset_type), preferred,
         instrument.holdings_count == 0 ? r.f.tr("no holdings") : std::string()},
        " · ");
    ui::Div lines = ui::div()
                        .flex_1()
                        .min_w(0)
                        .flex_col()
                        .gap(3)
                        .child(std::move(title))
                        .child(text_line(std::move(details), ts::hint, theme::muted()).id(r.prefix + "-details"));
    // The price is marked with the listing's own currency, not with the quote currency chosen in
    // the row, which describes what the provider sends.
    if (instrument.extras->current_price) {
        lines = std::move(lines).child(
            text_line(rows_mark(instrument.listing.currency) + " " +
                          format::format_decimal(r.f.locale(), format::display_decimal_raw(*instrument.extras->current_price)) +
                          " · " + price_texts::quote_caption(r.f.locale(), instrument),
                      ts::hint, theme::muted()));
    }
    ui::Div header = ui::div().w_full().flex_row().items_start().justify_between().gap(12).child(std::move(lines));
    // The link gives way once this listing is the one awaiting confirmation, since
    // removal_confirmation then draws the real button. It is disabled while any listing is being
    // removed, not just this one.
    if (instrument.holdings_count == 0 && r.f.md.confirm_remove != instrument.id) {
        header =
            std::move(header).child(theme::link_button({.id = r.prefix + "-remove-btn",
                                                        .label = r.f.tr("remove listing"),
                                                        .font_size = ts::hint,
                                                        .disabled = r.f.md.removing_listing.has_value() || r.saving()},
                                                       on_view(r.f.weak, &P::ask_remove_listing, instrument.id)));
    }
    return header;
}

// Draws the provider select alone while no provider is set, as symbol, currency, scale and test
// mean nothing without one.
ui::Div controls_line(const Row& r) {
    ui::Div line = ui::div().w_full().flex_row().flex_wrap().items_end().gap(12).child(provider_select(r));
    if (!r.row.provider) return line;
    // Trimmed first, so a symbol of spaces only also keeps the test button disabled.
    const bool symbol_empty = text::trim(r.row.symbol_text).empty();
    const NorvexView::Input* symbol = r.f.md.symbol_input(r.row.instrument.id);
    // The remaining controls need the row's text input; until it exists the row keeps just its
    // provider select.
    if (symbol == nullptr) return line;
    return std::move(line)
        .child(ui::div()
                   .flex_1()
                   .min_w(SYMBOL_LEAST_WIDTH)
                   .flex_col()
                   .gap(6)
                   .child(ui::div()
                              .id(r.prefix + "-sym-label")
                              .text_size(ts::note)
                              .font_weight(500)
                              .text_color(theme::ink())
                              .child(ui::text(r.f.tr("provider symbol"))))
                   .child(ui::text_field(*symbol, r.prefix + "-sym-inp", r.f.window, r.f.app)
                              .w_full()
                              .h(46)
                              .px(13)
                              .text_size(ts::field)))
        .child(currency_select(r))
        .child(scale_select(r))
        .child(theme::secondary_button({.id = r.prefix + "-test-btn",
                                        .label = r.f.tr(r.row.testing ? "testing…" : "test quote"),
                                        .compact = true,
                                        .disabled = r.row.testing || r.saving() || symbol_empty},
                                       on_view(r.f.weak, &P::test_price_feed, r.row.instrument.id)));
}

// Mirrors the condition in row_header, so an unused listing shows either the link or this
// question, never both. Without holdings, the question appears when confirm_remove names the
// listing; with 2 holdings neither appears, even if confirm_remove still names it.
std::optional<ui::Div> removal_confirmation(const Row& r) {
    const portfolio::Instrument& instrument = r.row.instrument;
    if (instrument.holdings_count != 0 || r.f.md.confirm_remove != instrument.id) return std::nullopt;
    // Compares an optional with an id: when no removal is running it is empty and equals nothing.
    // A feed save blocks the confirming button but leaves cancel usable; once this removal has
    // started both are blocked.
    const bool removing = r.f.md.removing_listing == instrument.id;
    return ui::div()
        .w_full()
        .flex_row()
        .flex_wrap()
        .items_center()
        .gap(12)
        .child(text_line(r.f.tr("Remove this unused listing and its price history?"), ts::note, theme::ink()))
        .child(theme::secondary_button({.id = r.prefix + "-confirm-remove-btn",
                                        .label = r.f.tr(removing ? "removing…" : "remove listing"),
                                        .compact = true,
                                        .disabled = r.saving() || removing},
                                       on_view(r.f.weak, &P::remove_listing, instrument.id)))
        .child(theme::link_button({.id = r.prefix + "-cancel-remove-btn",
                                   .label = r.f.tr("cancel"),
                                   .font_size = ts::note,
                                   .disabled = removing},
                                  on_view(r.f.weak, &P::cancel_remove_listing)));
}

// Empty parts are skipped together with their separator: a name, type "ETF", no region and
// currency "EUR" give the name, then " · ETF · EUR". The loop goes over pointers so the strings
// are not copied.
std::string match_details(const price_feeds::AlphaVantageSymbolMatch& match) {
    std::string out;
    for (const std::string* part : {&match.name, &match.type, &match.region, &match.currency}) {
        if (part->empty()) continue;
        if (!out.empty()) out += " · ";
        out += *part;
    }
    return out;
}

// The row's search result holds an error text, a list of matches or neither. With neither, as
// before a first search, the list comes back empty but keeps its id.
ui::Div search_results(const Row& r) {
    ui::Div list = ui::div().w_full().flex_col().gap(8).id(r.prefix + "-symbol-results");
    if (const auto* error = std::get_if<std::string>(&r.row.search_result)) {
        return std::move(list).child(text_line(r.f.tr(*error), ts::note, theme::error_text()));
    }
    const auto* matches = std::get_if<std::vector<price_feeds::AlphaVantageSymbolMatch>>(&r.row.search_result);
    if (matches == nullptr) return list;
    // An empty list of matches is a finished search that found nothing, which differs from no
    // search at all and so gets its own sentence.
    if (matches->empty()) {
        return std::move(list).child(
            text_line(r.f.tr("No symbols found. Try the fund name or another ticker."), ts::note, theme::muted()));
    }
    for (std::size_t k = 0; k < matches->size(); ++k) {
        const price_feeds::AlphaVantageSymbolMatch& match = (*matches)[k];
        // Grades the match against the row's listing. 0 shows no remark and can be used; 1 reads
        // "Listing not verified" and can still be used; 2 reads "Other listing" and gets no link,
        // so a symbol from another listing cannot be taken over by a click.
        const std::uint8_t fit = match.fit(r.row.instrument.listing);
        ui::Div entry = ui::div()
                            .flex_col()
                            .items_start()
                            .gap(2)
                            .child(text_line(match.symbol, ts::note, theme::ink()).font_weight(500))
                            .child(text_line(match_details(match), ts::note, theme::muted()));
        if (fit != 0) {
            entry = std::move(entry).child(
                text_line(r.f.tr(fit == 2 ? "Other listing" : "Listing not verified"), ts::note, theme::muted()));
        }
        if (fit <= 1) {
            // The listener names the match by its position k in this result, so k must keep
            // counting all matches, including those that get no link.
            entry = std::move(entry).child(
                theme::link_button({.id = r.prefix + "-use-symbol-" + std::to_string(k),
                                    .label = r.f.tr("Use symbol"),
                                    .font_size = ts::note,
                                    .disabled = r.saving()},
                                   on_view(r.f.weak, &P::use_symbol_match, r.row.instrument.id, k)));
        }
        list = std::move(list).child(std::move(entry));
    }
    return list;
}

// Compares the row's optional provider directly, so a row without a provider also gets no panel.
std::optional<ui::Div> search_panel(const Row& r) {
    if (r.row.provider != ProviderId::AlphaVantage) return std::nullopt;
    ui::Div panel = ui::div().w_full().flex_col().gap(10).child(ui::div().flex_row().child(
        theme::link_button({.id = r.prefix + "-symbol-search-toggle",
                            .label = r.f.tr(r.row.search_open ? "close" : "Search Alpha Vantage"),
                            .font_size = ts::note,
                            .disabled = r.saving()},
                           on_view(r.f.weak, &P::toggle_symbol_search, r.row.instrument.id))));
    const NorvexView::Input* query = r.f.md.search_input(r.row.instrument.id);
    // Closed, or still without its query input, the panel is just the toggle link, which remains
    // the way to open it.
    if (!r.row.search_open || query == nullptr) return panel;
    // A held task means a search is running. It blocks only the search button: the field stays
    // editable and whatever result the row holds is still drawn below.
    const bool searching = r.row.search_task.has_value();
    return std::move(panel)
        .child(ui::div()
                   .w_full()
                   .flex_row()
                   .items_center()
                   .gap(10)
                   .child(ui::text_field(*query, r.prefix + "-symbol-query", r.f.window, r.f.app)
                              .flex_1()
                              .min_w(0)
                              .max_w(420)
                              .h(38)
                              .px(12)
                              .text_size(ts::menu))
                   .child(theme::secondary_button({.id = r.prefix + "-symbol-search",
                                                   .label = r.f.tr(searching ? "Searching…" : "Search"),
                                                   .compact = true,
                                                   .disabled = searching || r.saving()},
                                                  on_view(r.f.weak, &P::search_symbols, r.row.instrument.id))))
        .child(search_results(r));
}

// Puts one row together from top to bottom: header, controls, removal question, symbol search,
// hints. The question and the search are left out when their builders return nothing.
ui::Div feed_row(const Frame& f, const FeedRow& row, std::size_t place) {
    const Row r{f, row, row_element_id(place)};
    ui::Div block = ui::div()
                        .id(r.prefix)
                        .w_full()
                        .flex_col()
                        .gap(12)
                        .border_t(1)
                        .border_color(theme::line())
                        .pt(16)
                        .child(row_header(r))
                        .child(controls_line(r));
    if (std::optional<ui::Div> confirm = removal_confirmation(r)) block = std::move(block).child(std::move(*confirm));
    if (std::optional<ui::Div> panel = search_panel(r)) block = std::move(block).child(std::move(*panel));
    // The gap is padding inside the row's own box, so it is part of the row's height. As a margin
    // or list gap it would fall outside that height.
    return ui::div().w_full().pt(ROW_GAP).child(std::move(block).child(row_hints(f, row, r.prefix)));
}

// Only the rows near the view; the list's own gap above is taken by the
// first row's.
ui::Div feed_rows(const Frame& f) {
    // A cursor into drawn_rows, whose entries pair a place with a key into feed_rows. It only
    // moves forward, so both drawn_rows and the requested places must ascend. With entries for
    // places 4, 5 and 6, a request for 5 steps over 4 and matches; asking for 4 afterwards would
    // give an empty element.
    std::size_t drawn = 0;
    // The callback borrows the cursor and the Frame by reference, so it must not be kept beyond
    // this frame.
    return ui::rows_list(std::string(FEED_ROWS_ID), f.rows,
                         [&](std::size_t place) -> ui::Element {
                             while (drawn < f.md.drawn_rows.size() && f.md.drawn_rows[drawn].first < place) ++drawn;
                             // A place without a prepared entry gets an empty element, so the list
                             // still receives one for each place it asks about.
                             if (drawn == f.md.drawn_rows.size() || f.md.drawn_rows[drawn].first != place)
                                 return ui::div();
                             const auto made = f.md.feed_rows.find(f.md.drawn_rows[drawn].second);
                             // The entry may name a row that is no longer in the map; it is then
                             // drawn empty as well, and the end iterator is not dereferenced.
                             if (made == f.md.feed_rows.end()) return ui::div();
                             return feed_row(f, made->second, place);
                         })
        .mt(-ROW_GAP);
}

// Error and notice are checked separately and can both show, so the code that sets one has to
// clear the other when it no longer applies.
ui::Div save_bar(const Frame& f) {
    ui::Div bar = ui::div().w_full().flex_col().items_start().gap(10).border_t(1).border_color(theme::line()).pt(16);
    if (!f.md.feed_error.empty()) {
        bar = std::move(bar).child(text_line(f.tr(f.md.feed_error), ts::note, theme::error_text()).id("md-feed-error"));
    }
    if (!f.md.feed_notice.empty()) {
        bar = std::move(bar).child(text_line(f.tr(f.md.feed_notice), ts::note, theme::success()).id("md-feed-notice"));
    }
    // Saving needs at least one edited row, no save in progress, and no feed that still has to be
    // tested. This one button covers all rows, so a single untested feed holds back the others
    // too.
    const bool disabled = f.md.saving_feeds || !f.md.any_row_edited() || f.md.feeds_need_testing();
    return std::move(bar).child(
        theme::primary_button({.id = "md-save-feeds-btn",
                               .label = f.tr(f.md.saving_feeds ? "saving…" : "save feed mappings"),
                               .compact = true,
                               .disabled = disabled},
                              on_view(f.weak, &P::save_feed_mappings)));
}

}  // namespace

// Without listings the card ends with a link to the investments page; rows and save bar are left
// out, since there would be nothing to map or save.
ui::Div feeds_card(const Frame& f) {
    ui::Div card = section_card("md-feeds-card", ROWS_CONTENT_WIDTH, f.tr("instrument price feeds"),
                                f.tr("Choose a provider and symbol for each listing you want to refresh."));
    if (f.md.listing_order.empty()) {
        return std::move(card).child(
            ui::div()
                .flex_col()
                .items_start()
                .gap(8)
                .child(text_line(f.tr("Add a holding to connect a price provider."), ts::label, theme::ink()))
                .child(ui::div()
                           .id("md-empty-investments-link")
                           .flex_row()
                           .items_center()
                           .gap(5)
                           .text_size(ts::label)
                           .text_color(theme::ink())
                           .cursor_pointer()
                           .on_click(on_view(f.weak, &P::open_investments))
                           .child(ui::div().underline().child(ui::text(f.tr("investments"))))
                           .child(theme::icon("norvex/arrow-right.svg", theme::ink(), 13, 13))));
    }
    return std::move(card).child(feed_rows(f)).child(save_bar(f));
}

// The single source of row ids: place 3 gives "md-row-3", and the row's parts extend it, as in
// "md-row-3-prov-trig". It sits outside the unnamed namespace because the header offers it to
// other files.
std::string row_element_id(std::size_t place) { return "md-row-" + std::to_string(place); }

}  // namespace norvex::market_data_views
