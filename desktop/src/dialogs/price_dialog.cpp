// The price dialog: one row a listing with its observed price type, price
// and market time, the listing's feed box with its provider quote, the quote
// date and the save.

#include "dialogs/price_dialog.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "dialogs/portfolio_dialogs.h"
#include "dialogs/price_texts.h"
#include "main/input_updates.h"
#include "main/listeners.h"
#include "money/format.h"
#include "money/format_dates.h"
#include "page_kit/modal_frame.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

namespace {

using Cx = NorvexView::Cx;
namespace ts = theme::text_size;

// Each pair is a price type code and the English key its chip is translated from. The code is
// compared with a row's observed_type and handed to set_price_row_type, so a changed code leaves
// rows that hold the old one with no chip chosen. The chips are drawn in this order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> PRICE_CHIPS{{
    {"bid", "bid"},
    {"ask", "ask"},
    {"last_trade", "last trade"},
    {"close", "closing price"},
    {"reference", "reference price"},
    {"provider_price", "provider price"},
}};
constexpr std::string_view LIMIT_MESSAGE = "You can change up to {limit} prices per save.";
// Above every row, its border included in its height.
constexpr float ROW_GAP = 18;
// prepare_rows_in_view measures by this id and price_body gives it to the list it draws, so both
// must go on using the same one.
constexpr std::string_view PRICE_ROWS_ID = "price-rows";
// Until a row of its kind is drawn, a row is expected to be this high.
constexpr float EXPECTED_ROW_HEIGHT = 170;

// With several listings the field appears only once a price other than white space is typed.
// Typing the first digit therefore changes the row's kind and its height, and clearing the price
// takes the field away again.
bool shows_market_time(const PriceForm& form, const PriceFormRow& row) {
    return form.single || !row.typed_price().empty();
}

// 0 to 3: with the current price line, with the market time field.
std::size_t row_kind(const NorvexView& view, const PriceForm& form, std::size_t row) {
    // A row whose listing the loaded data no longer hold counts as one without a current price
    // line.
    const portfolio::Instrument* listing = form.listing(view, row);
    const bool current_price = listing != nullptr && listing->extras->current_price;
    // The two bits make an index into the four kind_heights. A row with a current price whose
    // price was just typed gives 1 + 2 = 3; an untouched row without a current price in the dialog
    // of several listings gives 0.
    return (current_price ? 1 : 0) + (shows_market_time(form, form.rows[row]) ? 2 : 0);
}

// Before a frame: the heights the last frame drew the rows at, the rows
// near the view with their inputs; the others' inputs are let go.
ui::RowRange prepare_rows_in_view(NorvexView& view, PriceForm& form, ui::Window& window, NorvexView::Cx& cx) {
    // drawn_rows still names the rows of the last frame here, which are the ones the window can
    // have bounds for. It must be read before it is rebuilt below.
    for (std::size_t i : form.drawn_rows) {
        // Rows can leave the form between two frames, so an index kept from the last one may lie
        // past the end.
        if (i >= form.rows.size()) continue;
        if (const std::optional<ui::Bounds> drawn = window.bounds_of("price-row-" + std::to_string(i))) {
            // The id sits on the inner block of price_row, without the padding above it, so the
            // gap is added back: a block drawn 150 high takes 168 in the list.
            form.rows[i].height = drawn->height + ROW_GAP;
            // The tallest drawn of its kind: rows of a kind that differ by a
            // pixel would else move the rows not drawn by turns, and with
            // them which rows a frame draws, frame after frame.
            float& kind = form.kind_heights[row_kind(view, form, i)];
            kind = std::max(kind, form.rows[i].height);
        }
    }
    // One entry more than there are rows: tops[i] is where row i starts and the last entry is the
    // height of the whole list. Heights of 170 and 200 give 0, 170 and 370.
    std::vector<float> tops(form.rows.size() + 1, 0.0f);
    for (std::size_t i = 0; i < form.rows.size(); ++i) {
        const float kind = form.kind_heights[row_kind(view, form, i)];
        // A row's own measured height comes first, then the tallest seen of its kind, then the
        // fixed estimate; zero means not measured yet. With no row of kind 2 drawn so far such a
        // row counts 170, and once one measured 230 the undrawn ones count 230.
        const float height = form.rows[i].height > 0 ? form.rows[i].height : kind > 0 ? kind : EXPECTED_ROW_HEIGHT;
        tops[i + 1] = tops[i] + height;
    }
    const ui::RowRange rows = ui::rows_near_view(window, "price-modal-scroll", PRICE_ROWS_ID, tops);
    // Filled again in ascending order, which the forward search in price_body depends on.
    form.drawn_rows.clear();
    for (std::size_t i = rows.first; i < rows.last; ++i) {
        form.drawn_rows.push_back(i);
        // Called for its effect: it makes the input where the row has none. The builders later
        // only look inputs up through PriceDialog::input, so an input not made here would leave
        // its field out of the frame.
        price_row_input(view, i, PRICE_SLOT, cx);
        if (shows_market_time(form, form.rows[i])) price_row_input(view, i, MARKET_TIME_SLOT, cx);
    }
    // Comes after the loop, once the inputs this frame needs have been asked for. What was typed
    // outlives its input in the row's price_text and market_time_text.
    form.inputs.sweep();
    return rows;
}
constexpr std::string_view TIME_FORMAT = "%H:%M:%S";

// What the builders below share while one frame is made. It holds references, so it must not
// outlive render_price_dialog; click handlers are given the weak handle instead. The members from
// rows on start at their defaults and are set before the footer and the body are built.
struct PriceDialog {
    const NorvexView& view;
    const PriceForm& form;
    const PriceWork& work;
    ui::Window& window;
    Cx& cx;
    ui::WeakEntity<NorvexView> weak;
    Locale locale;
    // The rows this frame builds.
    ui::RowRange rows{};
    // Derived once a frame from the form and the quote.
    std::size_t filled = 0;
    bool busy = false;
    bool quote_in_use = false;
    bool locked = false;

    std::string tr(std::string_view key) const { return i18n::tr(locale, key); }
    // Form errors go through here as well as LIMIT_MESSAGE, so an error key may contain {limit}
    // too.
    std::string limit_text(std::string_view key) const {
        return i18n::tr_params(locale, key, {{"limit", std::to_string(PRICE_SAVE_LIMIT)}});
    }
    // Once the save is full, only the rows without a price are closed. A row that already has one
    // stays open, so its type can still be changed and the price can be cleared to make room for
    // another. A busy dialog or a quote in use closes every row.
    bool row_disabled(const PriceFormRow& row) const {
        return locked || (filled >= PRICE_SAVE_LIMIT && row.typed_price().empty());
    }
    // Gives null for a row whose input was not made for this frame; callers then draw the label
    // without a field. The key is the row's index as text, together with the slot.
    const NorvexView::Input* input(std::size_t row, std::size_t slot) const {
        return form.inputs.find(std::to_string(row), slot);
    }
    // Tests busy and not locked, so a quote in use does not block the save by itself. At least one
    // row must hold a price, and exactly PRICE_SAVE_LIMIT of them is still allowed.
    bool save_enabled() const { return !busy && filled >= 1 && filled <= PRICE_SAVE_LIMIT; }
};

std::string holdings_text(const PriceDialog& d, std::uint64_t count) {
    return i18n::tr_count(d.locale, "{count} holdings", std::to_string(count), static_cast<double>(count));
}

std::string_view symbol_of(const portfolio::Instrument& listing) {
    return price_texts::currency_mark(listing.listing.currency);
}

ui::Div text_input(const PriceDialog& d, const NorvexView::Input& input, std::string id) {
    return theme::form_input(input, std::move(id), d.window, d.cx.app());
}

ui::Div label(std::string text) {
    return ui::div().text_size(ts::label).font_weight(500).text_color(theme::ink()).child(ui::text(std::move(text)));
}

ui::Div small_muted(std::string text) {
    return ui::div().text_size(ts::hint).text_color(theme::muted()).child(ui::text(std::move(text)));
}

// Names the listing only in a dialog opened for one, and only while the loaded data still hold it;
// otherwise the general sentence stands in.
ui::Div subtitle(const PriceDialog& d) {
    std::string text;
    const portfolio::Instrument* first = d.form.listing(d.view, 0);
    if (d.form.single && first != nullptr) {
        text = first->listing.ticker + " · " + first->listing.exchange + " · " + std::string(symbol_of(*first)) +
               " · " + holdings_text(d, d.form.rows.front().holdings_count);
    } else {
        text = d.tr("One price per listing, shared across your broker holdings.");
    }
    return ui::div()
        .id("price-modal-subtitle")
        .w_full()
        .text_size(ts::label)
        .line_height(20)
        .text_color(theme::muted())
        .child(ui::text(std::move(text)));
}

// Off only during a save: the market-data settings can still be reached while a quote is being
// fetched.
ui::Div configure_link(const PriceDialog& d) {
    return theme::link_button(theme::link_label_tooltip({.id = "price-modal-cfg-feeds-btn",
                                                         .label = d.tr("configure price feeds"),
                                                         .font_size = ts::note,
                                                         .disabled = d.form.saving}),
                              on_view(d.weak, &configure_price_feeds));
}

// The box with the feed's name and the quote links needs a dialog for one listing that has a price
// feed. In the other cases only the link to the feed settings is left, so a feed can still be set
// up from here.
ui::Div feed_section(const PriceDialog& d) {
    const portfolio::Instrument* listing = d.form.listing(d.view, 0);
    if (!d.form.single || listing == nullptr || !listing->extras->price_feed) {
        return ui::div().flex_row().items_start().child(configure_link(d));
    }
    const portfolio::Instrument& first = *listing;
    // The label follows the fetch and the disabled state follows busy, so during a save the link
    // is off but keeps its usual label.
    ui::Div links = ui::div().flex_row().flex_wrap().items_center().gap(14).child(theme::link_button(
        theme::link_label_tooltip({.id = "price-modal-fetch-feed-btn",
                                   .label = d.tr(d.work.quote_fetching ? "fetching…" : "fetch latest quote"),
                                   .font_size = ts::note,
                                   .disabled = d.busy}),
        on_view(d.weak, &fetch_feed_quote)));
    // Offered only while a quote is held. Once the quote is left, quote_in_use turns false and the
    // next frame draws the type chips and the market time field in place of the quote lines.
    if (d.work.fetched_quote) {
        links = std::move(links).child(theme::link_button(theme::link_label_tooltip({.id = "price-modal-enter-manually",
                                                                                     .label = d.tr("enter manually"),
                                                                                     .font_size = ts::note,
                                                                                     .disabled = d.busy}),
                                                          on_view(d.weak, &enter_price_manually)));
    }
    links = std::move(links).child(configure_link(d));
    const std::string feed_line =
        std::string(price_texts::provider_display_name(first.extras->price_feed->provider)) + " · " + first.extras->price_feed->symbol;
    return ui::div()
        .id("price-modal-feed")
        .w_full()
        .px(14)
        .py(10)
        .rounded(theme::radius::lg)
        .border(1)
        .border_color(theme::line())
        .bg(theme::sand())
        .flex_row()
        .flex_wrap()
        .items_center()
        .justify_between()
        .gap(10)
        .text_size(ts::note)
        .child(ui::div().id("price-modal-feed-name").text_color(theme::ink()).child(ui::text(feed_line)))
        .child(std::move(links));
}

// One input for the whole dialog, owned by the shared dialogs and not by a row, so the date is
// entered once however many listings are priced.
ui::Div quote_date_field(const PriceDialog& d) {
    return ui::div()
        .w(210)
        .flex_col()
        .gap(7)
        .child(label(d.tr("quote date")))
        .child(text_input(d, d.view.portfolio_dialogs->quote_date_input, "price-modal-date"));
}

// The id joins the row's index and the code, such as price-kind-2-close, because the same six
// codes recur in each row drawn.
ui::Div price_chip(const PriceDialog& d, std::size_t index, const PriceFormRow& row, std::string_view code,
                   std::string_view key) {
    const bool chosen = row.observed_type == code;
    ui::Div chip = ui::div()
                       .id("price-kind-" + std::to_string(index) + "-" + std::string(code))
                       .px(14)
                       .py(7)
                       .rounded(theme::radius::md)
                       .border(1)
                       .border_color(chosen ? theme::ink() : theme::line())
                       .bg(chosen ? theme::ink() : theme::paper())
                       .text_size(ts::label)
                       .text_color(chosen ? theme::paper() : theme::ink())
                       .child(ui::text(d.tr(key)));
    const bool disabled = d.row_disabled(row);
    chip = theme::chip_choice(std::move(chip), {.chosen = chosen, .disabled = disabled});
    // A disabled chip is returned before any click handler is attached, so a click on it cannot
    // change the row's type.
    if (disabled) return chip;
    return std::move(chip).cursor_pointer().on_click(on_view(d.weak, &set_price_row_type, index, std::string(code)));
}

// The heading shows the listing's own preferred price type while the chips show the type chosen
// for this new price; the two may differ.
ui::Div price_type_section(const PriceDialog& d, std::size_t index, const PriceFormRow& row,
                           const portfolio::Instrument& listing) {
    // One type of six.
    ui::Div chips = theme::chip_group(d.tr("observed price type")).flex_row().flex_wrap().gap(6);
    for (const auto& [code, key] : PRICE_CHIPS) chips = std::move(chips).child(price_chip(d, index, row, code, key));
    const std::optional<std::string> preferred = listing.preferred_price;
    return ui::div()
        .flex_col()
        .gap(6)
        .child(label(i18n::tr_params(d.locale, "observed price type · preferred price {type}",
                                     {{"type", d.tr(price_texts::price_type_label(preferred))}}))
                   .id("price-kind-label-" + std::to_string(index)))
        .child(std::move(chips));
}

ui::Div market_time_field(const PriceDialog& d, std::size_t index) {
    ui::Div field =
        ui::div().w(210).flex_col().gap(6).child(ui::div().child(ui::text(d.tr("market time (UTC, optional)"))));
    const NorvexView::Input* input = d.input(index, MARKET_TIME_SLOT);
    if (input == nullptr) return field;
    return std::move(field).child(text_input(d, *input, "price-market-time-" + std::to_string(index)));
}

// Stands in for the type chips and the market time field while a quote is in use, since the quote
// brings its own type and time. The line on the provider's record is left out when the quote has
// no such time; the fetch time is always shown.
ui::Div quote_lines(const PriceDialog& d, const portfolio::FetchedQuote& quote) {
    const std::optional<std::string> type = quote.price_type;
    const std::string time = format::format_quote_time(
        d.locale, quote.quoted_on, quote.quoted_at ? std::optional<std::string_view>(*quote.quoted_at) : std::nullopt);
    ui::Div lines =
        ui::div()
            .id("price-modal-quote")
            .flex_col()
            .gap(4)
            .child(ui::text(d.tr("Provider quote") + " · " + d.tr(price_texts::quote_type_label(type)) + " · " + time));
    if (quote.provider_updated_at) {
        lines = std::move(lines).child(
            small_muted(d.tr("Provider record updated") + " · " +
                        format::format_timestamp(d.locale, *quote.provider_updated_at, TIME_FORMAT)));
    }
    return std::move(lines).child(small_muted(d.tr("Fetched") + " " +
                                              format::format_timestamp(d.locale, quote.fetched_at, TIME_FORMAT) +
                                              " · " + std::string(price_texts::provider_display_name(quote.provider))));
}

ui::Div price_column(const PriceDialog& d, std::size_t index, const portfolio::Instrument& listing) {
    ui::Div column = ui::div().flex_grow(1).flex_basis(0).min_w(0).flex_col().gap(6).child(
        label(d.tr("unit price") + " · " + std::string(symbol_of(listing))));
    const NorvexView::Input* input = d.input(index, PRICE_SLOT);
    if (input == nullptr) return column;
    // One field a listing: told with the listing it prices.
    ui::Div field = text_input(d, *input, "price-row-inp-" + std::to_string(index));
    // The control is labelled through the field's node, so this has to come before the field is
    // moved into the column.
    ui::label_first_control(field.node_ref(),
                            i18n::tr_params(d.locale, "unit price of {ticker}", {{"ticker", listing.listing.ticker}}));
    return std::move(column).child(std::move(field));
}

ui::Div listing_header(const PriceDialog& d, std::size_t index, const PriceFormRow& row,
                       const portfolio::Instrument& instrument) {
    const portfolio::InstrumentListing& listing = instrument.listing;
    // With a basis of 0 the two columns share the free width by their grow factors, 1.4 here to 1
    // in price_column: 240 free are split into 140 and 100. A minimum width of 0 lets either
    // shrink below its content.
    ui::Div left =
        ui::div()
            .flex_grow(1.4f)
            .flex_basis(0)
            .min_w(0)
            .flex_col()
            .gap(2)
            .child(
                ui::div().text_size(ts::base).font_weight(500).text_color(theme::ink()).child(ui::text(listing.ticker)))
            .child(small_muted(listing.exchange + " · " + std::string(symbol_of(instrument)) + " · " +
                               holdings_text(d, row.holdings_count)));
    return ui::div()
        .w_full()
        .flex_row()
        .items_center()
        .gap(16)
        .child(std::move(left))
        .child(price_column(d, index, instrument));
}

// The gap above is padding of an outer element and the id is on the block inside it.
// prepare_rows_in_view counts on this: it measures the block and adds ROW_GAP itself, so moving
// the id outward would count the gap twice.
ui::Div price_row(const PriceDialog& d, std::size_t index, const PriceFormRow& row,
                  const portfolio::Instrument& instrument) {
    ui::Div block = ui::div()
                        .id("price-row-" + std::to_string(index))
                        .w_full()
                        .pt(14)
                        .border_t(1)
                        .border_color(theme::line())
                        .flex_col()
                        .gap(10);
    if (instrument.extras->current_price) {
        block = std::move(block).child(
            small_muted(
                d.tr("Current observation") + " · " +
                format::format_decimal(d.locale, format::display_decimal_raw(*instrument.extras->current_price)) + " " +
                std::string(symbol_of(instrument)) + " · " + price_texts::quote_caption(d.locale, instrument))
                .id("price-row-current-" + std::to_string(index)));
    }
    // quote_in_use is true only for a dialog of one listing with a quote held, so row 0 is the row
    // it belongs to and the quote can be dereferenced below.
    const bool quote_here = d.quote_in_use && index == 0;
    if (quote_here) {
        block = std::move(block).child(quote_lines(d, *d.work.fetched_quote));
    } else {
        block = std::move(block).child(price_type_section(d, index, row, instrument));
        // The same test decides in prepare_rows_in_view whether the input is made, and in row_kind
        // which height is expected. A different condition here would leave a field without its
        // input or put the row under the wrong kind.
        if (shows_market_time(d.form, row)) block = std::move(block).child(market_time_field(d, index));
    }
    // In a dialog for one listing the subtitle already names it, so the row holds just the price
    // field. With several, each row puts its ticker, exchange and holdings beside the price.
    block = std::move(block).child(d.form.single ? price_column(d, index, instrument)
                                                 : listing_header(d, index, row, instrument));
    return ui::div().w_full().pt(ROW_GAP).child(std::move(block));
}

ui::Div price_body(const PriceDialog& d) {
    ui::Div column =
        ui::div().w_full().px(31).pt(18).pb(24).flex_col().gap(18).child(subtitle(d)).child(feed_section(d));
    // The hint appears only when there are more rows than one save takes; with exactly the limit
    // the whole list can be filled and nothing is said.
    if (d.form.rows.size() > PRICE_SAVE_LIMIT) {
        column = std::move(column).child(
            ui::div().id("price-modal-limit").text_size(ts::note).child(ui::text(d.limit_text(LIMIT_MESSAGE))));
    }
    if (!d.work.quote_error.empty()) {
        column = std::move(column).child(ui::div()
                                             .id("price-modal-quote-error")
                                             .text_size(ts::note)
                                             .text_color(theme::error_text())
                                             .child(ui::text(d.tr(d.work.quote_error))));
    }
    column = std::move(column).child(quote_date_field(d));
    // A cursor into the rows made for this frame. It only moves forward, so the rows must be asked
    // for in ascending order: with 4, 5 and 6 made, asking for 5 moves it from 0 to 1. The lambda
    // holds it by reference and is valid only until this function returns.
    std::size_t drawn = 0;
    const std::vector<std::size_t>& made = d.form.drawn_rows;
    // The list's own gap above is taken by the first row's.
    return std::move(column).child(ui::rows_list(std::string(PRICE_ROWS_ID), d.rows, [&](std::size_t i) -> ui::Element {
                                       while (drawn < made.size() && made[drawn] < i) ++drawn;
                                       // A row in the range that was not prepared has no input to
                                       // show, so an empty element takes its place.
                                       if (drawn == made.size() || made[drawn] != i) return ui::div();
                                       const portfolio::Instrument* listing = d.form.listing(d.view, i);
                                       // The row can still be in the form after its listing has
                                       // left the loaded data; it is then drawn empty.
                                       if (listing == nullptr) return ui::div();
                                       return price_row(d, i, d.form.rows[i], *listing);
                                   }).mt(-ROW_GAP));
}

// Cancel is off only during a save, so the dialog can be closed while a quote is being fetched.
// The saving label takes precedence over the labels for one or several prices.
ui::Div price_footer(const PriceDialog& d) {
    const std::string save_label = d.form.saving ? "saving…" : d.form.single ? "save price" : "save prices";
    return ui::div()
        .w_full()
        .px(24)
        .py(18)
        .border_t(1)
        .border_color(theme::line())
        .flex_row()
        .items_center()
        .justify_end()
        .gap(10)
        .child(theme::secondary_button(
            theme::label_tooltip({.id = "price-modal-cancel", .label = d.tr("cancel"), .disabled = d.form.saving}),
            on_view(d.weak, &close_price_modal)))
        .child(theme::primary_button(
            theme::label_tooltip({.id = "price-modal-save", .label = d.tr(save_label), .disabled = !d.save_enabled()}),
            on_view(d.weak, &save_prices)));
}

}  // namespace

// Prepares the rows first, then derives the counts and locks, and only then builds footer and
// body, which read both. The order matters, because the builders see the form as const and cannot
// make a missing input themselves.
ui::Element render_price_dialog(NorvexView& view, Cx& cx) {
    ui::Window* window = cx.app().window_showing(cx.entity_id());
    // Without a window there is nothing to measure the rows in, and without a form the dialog is
    // closed; either way an empty element is drawn.
    if (window == nullptr || !view.portfolio_dialogs->price_form) return ui::div();
    const PriceForm& form = *view.portfolio_dialogs->price_form;
    // The values are matched to the members by position, so this list must keep the order in which
    // PriceDialog declares them.
    PriceDialog d{
        view, form, view.portfolio_dialogs->price_work, *window, cx, cx.weak_entity(), view.preferences.locale};
    // Goes through the view for a form it may change. d.form refers to the same object, so the new
    // drawn_rows and inputs are visible through it.
    d.rows = prepare_rows_in_view(view, *view.portfolio_dialogs->price_form, *window, cx);
    // Counts the whole form and not only the drawn rows, so prices scrolled out of view still
    // count toward the save limit.
    for (const PriceFormRow& row : form.rows) {
        if (!row.typed_price().empty()) ++d.filled;
    }
    d.busy = form.saving || d.work.quote_fetching;
    // A quote held while several listings are shown is not used, as it could not be tied to one
    // row.
    d.quote_in_use = form.single && d.work.fetched_quote.has_value();
    d.locked = d.busy || d.quote_in_use;
    const float width = form.single ? 576 : 720;
    // form.error is a message key, translated here with the limit filled in; an empty one passes
    // no error on.
    return page_kit::modal_frame({.footer = price_footer(d),
                                  .title = d.tr(form.single ? "update price" : "update prices"),
                                  .error = form.error.empty() ? "" : d.limit_text(form.error),
                                  .id = "price-modal",
                                  .instance = form.instance,
                                  .width = width,
                                  .close_on_backdrop = true},
                                 price_body(d), &close_price_modal, view, cx);
}

}  // namespace norvex
