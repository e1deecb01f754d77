// The price dialog's actions: opening it, the choices inside it, the
// provider quote of its one listing and its result (the save stands in
// price_save.cpp).

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

#include "api/jobs/market_data.h"
#include "api/jobs/portfolio.h"
#include "base/text.h"
#include "dialogs/portfolio_dialogs.h"
#include "main/input_updates.h"
#include "main/page_hooks.h"
#include "main/view_inputs.h"
#include "main/view_tasks.h"
#include "money/format.h"
#include "page_kit/navigation.h"
#include "portfolio/listing_order.h"
#include "runtime_job.h"
#include "settings/i18n.h"

namespace norvex {

namespace {

namespace write = input_entity_update;
using Cx = NorvexView::Cx;

// Shown when the job itself did not succeed. A provider that answered with an error or a rejected
// quote brings its own message.
constexpr std::string_view PROVIDER_UNREACHABLE = "Could not reach the price provider.";

// Dereferenced unchecked: the view must already have its portfolio dialogs.
PortfolioDialogs& dialogs_of(NorvexView& view) { return *view.portfolio_dialogs; }

// Counts rows by their trimmed text, so a price of blanks only is not filled, while a text that is
// no number still counts towards the save limit.
std::uint64_t filled_count(const PriceForm& form) {
    return static_cast<std::uint64_t>(std::count_if(
        form.rows.begin(), form.rows.end(), [](const PriceFormRow& row) { return !row.typed_price().empty(); }));
}

// The row a drawn input belongs to: inputs are named by their row's place.
std::size_t row_of_input(std::string_view key) {
    std::size_t row = 0;
    // Reads the key as a decimal number: "12" gives 1, then 1 * 10 + 2 = 12. The keys come from
    // std::to_string(row), so only digits are expected; other characters are not detected.
    for (char c : key) row = row * 10 + static_cast<std::size_t>(c - '0');
    return row;
}

void set_disabled(const NorvexView::Input& input, bool disabled, ui::App& app) {
    // refresh_price_inputs runs after every edit and visits every input made so far, so the ones
    // already in the right state are skipped.
    if (input.read().disabled() == disabled) return;
    input.update(app, [&](ui::TextInput& in, ui::Context<ui::TextInput>& cx) { in.set_disabled(disabled, cx); });
}

// Whether a new input of the row starts disabled, as refresh_price_inputs
// would leave it.
bool starts_disabled(const PortfolioDialogs& dialogs, const PriceFormRow& row) {
    // Needs an open form; it is dereferenced without a check.
    const PriceForm& form = *dialogs.price_form;
    const PriceWork& work = dialogs.price_work;
    // The same lock rule stands in refresh_price_inputs. Both must change together, or a row's
    // input would start in one state and jump to another at the next refresh.
    const bool locked = form.saving || work.quote_fetching || (form.single && work.fetched_quote);
    // At the limit only rows without a price are disabled. The filled ones stay editable, so
    // clearing one of them opens the empty rows again.
    return locked || (filled_count(form) >= PRICE_SAVE_LIMIT && row.typed_price().empty());
}

// A user's edit of a row or of the quote date removes the error line.
void on_price_input_event(NorvexView& view, const ui::InputEvent& event, Cx& cx) {
    switch (event.kind) {
    case ui::InputEvent::Kind::Change:
        // The code raises this flag around its own writes; such a change neither clears the error
        // nor refreshes the inputs.
        if (view.suppress_input_events) return;
        if (PriceForm* form = dialogs_of(view).price_form ? &*dialogs_of(view).price_form : nullptr) {
            form->error.clear();
            // This edit may have brought the number of filled rows to the limit or back below it,
            // which switches the empty rows.
            refresh_price_inputs(view, cx.app());
        }
        cx.notify();
        break;
    case ui::InputEvent::Kind::Enter: save_prices(view, cx); break;
    case ui::InputEvent::Kind::Focus:
    case ui::InputEvent::Kind::Blur: break;
    }
}

// Both texts of a new row start empty; its price type starts as the one the listing prefers.
PriceFormRow make_row(const portfolio::Instrument& instrument, std::uint32_t place, std::uint64_t holdings) {
    PriceFormRow row;
    row.instrument_id = instrument.id;
    row.place = place;
    row.observed_type = instrument.preferred_price;
    row.holdings_count = holdings;
    return row;
}

std::uint32_t place_of(const portfolio::Portfolio& portfolio, const portfolio::Instrument* instrument) {
    // Pointer arithmetic gives the index, so `instrument` must point into this portfolio's own
    // `instruments`. The address of a copy would give a meaningless place.
    return static_cast<std::uint32_t>(instrument - portfolio.instruments.data());
}

// How many holdings refer to each listing.
std::unordered_map<std::string_view, std::uint64_t> holdings_by_listing(const portfolio::Portfolio& portfolio) {
    // The keys are views of the ids inside `portfolio`, so the map must not outlive it or survive
    // a change of its holdings.
    std::unordered_map<std::string_view, std::uint64_t> counts;
    for (const portfolio::PortfolioHolding& holding : portfolio.holdings) ++counts[holding.instrument_id];
    return counts;
}

std::uint64_t count_in(const std::unordered_map<std::string_view, std::uint64_t>& counts, std::string_view id) {
    // A listing without holdings has no entry and counts as 0.
    const auto counted = counts.find(id);
    return counted == counts.end() ? 0 : counted->second;
}

PriceListings make_price_listings(const portfolio::Portfolio& portfolio, std::uint64_t data_version) {
    std::vector<const portfolio::Instrument*> sorted = portfolio::price_update_instruments(portfolio, std::nullopt);
    // Stable, so listings that compare equal keep the order price_update_instruments gave them.
    std::stable_sort(sorted.begin(), sorted.end(), [](const portfolio::Instrument* a, const portfolio::Instrument* b) {
        return listing_order::cmp_listing_case_insensitive(*a, *b);
    });
    const std::unordered_map<std::string_view, std::uint64_t> counts = holdings_by_listing(portfolio);
    PriceListings made;
    // Records which loaded data the places belong to; price_rows compares it before using the list
    // again.
    made.data_version = data_version;
    made.places.reserve(sorted.size());
    made.holdings.reserve(sorted.size());
    for (const portfolio::Instrument* instrument : sorted) {
        // `places` and `holdings` run in parallel: if the listing at index 7 of the portfolio has
        // 2 holdings and sorts first, places[0] is 7 and holdings[0] is 2.
        made.places.push_back(place_of(portfolio, instrument));
        made.holdings.push_back(count_in(counts, instrument->id));
    }
    return made;
}

// The rows of the dialog: the one listing asked for, or every listing of
// the kept list, made again only when the loaded data changed.
std::vector<PriceFormRow> price_rows(NorvexView& view, const std::optional<std::string>& instrument_id) {
    // The caller must have checked that the dashboard and its portfolio are loaded, as
    // open_price_modal does.
    const portfolio::Portfolio& portfolio = view.dashboard->portfolio->portfolio;
    std::vector<PriceFormRow> rows;
    if (instrument_id) {
        for (const portfolio::Instrument* one : portfolio::price_update_instruments(portfolio, instrument_id)) {
            // For a single listing one pass over the holdings is enough; the map of all counts and
            // the kept list are left alone.
            const auto holdings = std::count_if(
                portfolio.holdings.begin(), portfolio.holdings.end(),
                [&](const portfolio::PortfolioHolding& holding) { return holding.instrument_id == one->id; });
            rows.push_back(make_row(*one, place_of(portfolio, one), static_cast<std::uint64_t>(holdings)));
        }
        return rows;
    }
    std::optional<PriceListings>& kept = dialogs_of(view).price_listings;
    // The kept places are indexes into one version of the data. After a reload they could point at
    // other listings or past the end, so the list is made again.
    if (!kept || kept->data_version != view.dashboard.version()) {
        kept = make_price_listings(portfolio, view.dashboard.version());
    }
    rows.reserve(kept->places.size());
    for (std::size_t k = 0; k < kept->places.size(); ++k) {
        const std::uint32_t place = kept->places[k];
        // Indexing needs no check here, because the version test above ties the places to this
        // very portfolio.
        rows.push_back(make_row(portfolio.instruments[place], place, kept->holdings[k]));
    }
    return rows;
}

std::optional<exchange_rates::DatedRates> loaded_rates(const NorvexView& view) {
    // Missing rates are no obstacle to a fetch: the job is then started with an empty value.
    if (!view.dashboard || !view.dashboard->exchange_rates) return std::nullopt;
    return view.dashboard->exchange_rates->as_dated();
}

portfolio::FetchedQuote fetched_quote_of(const price_feeds::PricedQuote& priced) {
    portfolio::FetchedQuote quote;
    quote.raw_currency = priced.raw_currency;
    quote.raw_price = priced.raw_price;
    quote.price = priced.price;
    quote.quoted_on = priced.quoted_on;
    quote.fetched_at = priced.fetched_at;
    quote.source_url = priced.source_url;
    quote.quoted_at = priced.quoted_at;
    quote.provider_updated_at = priced.provider_updated_at;
    quote.price_type = priced.price_type;
    // Only the Hundredth scale is carried over, as a yes or no; any other scale gives false.
    quote.hundredths = priced.raw_scale == price_feeds::PriceScale::Hundredth;
    quote.provider = priced.provider;
    return quote;
}

using QuoteOutcome = ui::JobOutcome<Result<price_feeds::ListingQuotePreview, std::string>>;

void on_fetch_feed_quote_done(NorvexView& view, QuoteOutcome outcome, std::uint64_t instance,
                              const std::string& instrument_id, Cx& cx) {
    PortfolioDialogs& dialogs = dialogs_of(view);
    PriceWork& work = dialogs.price_work;
    // Only the opening that asked takes the quote.
    if (!dialogs.price_form || !dialogs.price_form->single || dialogs.price_form->rows.empty() ||
        dialogs.price_form->instance != instance || dialogs.price_form->rows.front().instrument_id != instrument_id) {
        return;
    }
    PriceForm& form = *dialogs.price_form;
    // Cleared for every outcome, so a failed fetch also unlocks the inputs at the refresh below.
    work.quote_fetching = false;
    // This runs inside the very task the handle belongs to. It is detached before the reset,
    // because dropping the handle alone is how cancel_quote_fetch stops a fetch.
    if (work.quote_fetch_task) work.quote_fetch_task->detach();
    work.quote_fetch_task.reset();
    form.error.clear();
    // The failures are told apart from the outside in: the job did not succeed, it returned an
    // error, or the provider's quote was rejected. Each leaves the typed row as it was and only
    // sets the message.
    if (!outcome.succeeded()) {
        work.quote_error = std::string(PROVIDER_UNREACHABLE);
    } else if (!outcome.value()) {
        work.quote_error = outcome.value().error();
    } else if (auto* rejected = std::get_if<price_feeds::RejectedQuote>(&*outcome.value())) {
        work.quote_error = rejected->error.message;
    } else if (auto* priced = std::get_if<price_feeds::PricedQuote>(&*outcome.value())) {
        portfolio::FetchedQuote quote = fetched_quote_of(*priced);
        PriceFormRow& row = form.rows.front();
        ui::App& app = cx.app();
        row.observed_type = quote.price_type;
        set_price_row_text(view, 0, PRICE_SLOT, format::editable_decimal(quote.price, view.preferences.locale), cx);
        // A quote without a time writes an empty text, which removes a time typed earlier.
        set_price_row_text(view, 0, MARKET_TIME_SLOT, quote.quoted_at.value_or(""), cx);
        // Raised for this one write and lowered at once. Left up, later typing in the rows would
        // no longer clear the error or refresh the inputs.
        view.suppress_input_events = true;
        write::set_text(dialogs.quote_date_input, quote.quoted_on, app);
        view.suppress_input_events = false;
        // Moved last, since the lines above still read the quote. From now on the single form
        // counts as locked, which the refresh below applies to its inputs.
        work.fetched_quote = std::move(quote);
    }
    refresh_price_inputs(view, cx.app());
    cx.notify();
}

// The parameters are taken by value so that they live in the coroutine across the wait, whatever
// happens to the loaded data meanwhile.
ui::Task fetch_feed_quote_task(WeakView view, ui::App* app, api::NorvexClient client, crypto::PersonalKey key,
                               std::uint64_t account_id, portfolio::Instrument instrument,
                               std::optional<exchange_rates::DatedRates> rates,
                               price_feeds::ProviderEnvironment environment, std::uint64_t instance) {
    // Copied before the instrument is moved into the job; the result handler needs the id to
    // recognise its row.
    std::string instrument_id = instrument.id;
    QuoteOutcome outcome = co_await ui::await_runtime(jobs::fetch_feed_quote(std::move(client), std::move(key),
                                                                             account_id, std::move(instrument),
                                                                             std::move(rates), std::move(environment)));
    // The form's number travels with the result, so on_fetch_feed_quote_done can drop a quote that
    // an earlier opening asked for.
    reenter_with_window(view, *app, std::move(outcome),
                        [instance, instrument_id](NorvexView& v, QuoteOutcome o, ui::Window&, Cx& cx) {
                            on_fetch_feed_quote_done(v, std::move(o), instance, instrument_id, cx);
                        });
}

}  // namespace

// The inputs follow the form's state: all of them while it saves, fetches or
// holds a provider quote; the empty rows once the save is full.
void refresh_price_inputs(NorvexView& view, ui::App& app) {
    PortfolioDialogs& dialogs = dialogs_of(view);
    // Without a form nothing is switched, not even the date input; close_price_modal therefore
    // enables that one itself.
    if (!dialogs.price_form) return;
    const PriceForm& form = *dialogs.price_form;
    const PriceWork& work = dialogs.price_work;
    const bool locked = form.saving || work.quote_fetching || (form.single && work.fetched_quote);
    const bool full = filled_count(form) >= PRICE_SAVE_LIMIT;
    set_disabled(dialogs.quote_date_input, locked, app);
    // Reaches only inputs already made. A row that has none yet gets its state from
    // starts_disabled when its input is built.
    form.inputs.each([&](std::string_view key, std::size_t, const NorvexView::Input& input) {
        const std::size_t row = row_of_input(key);
        // An input whose row no longer exists is treated as empty, so the rows are never read past
        // their end.
        const bool empty = row >= form.rows.size() || form.rows[row].typed_price().empty();
        set_disabled(input, locked || (full && empty), app);
    });
}

void PriceWork::cancel_quote_fetch() {
    // Dropping the handle stops the fetch, so its result handler will not clear the flag; that has
    // to happen here too, or the form would stay locked. Switching the inputs is left to the
    // caller.
    quote_fetch_task.reset();
    quote_fetching = false;
}

void PriceWork::clear_refresh_report() {
    report_message.clear();
    report_results.clear();
    report_scope.reset();
    report_details_open = false;
}

void PortfolioDialogs::on_quote_date_changed(NorvexView&, Cx&) {
    // The date does not count as a filled row, so no refresh of the inputs is needed here.
    if (price_form) price_form->error.clear();
}

void PortfolioDialogs::on_quote_date_enter(NorvexView& view, Cx& cx) { save_prices(view, cx); }

void PortfolioDialogs::locale_changed(NorvexView& view, Cx& cx) {
    // The row inputs belong to the form and exist only with it; the dialog's other placeholders
    // are translated even while it is closed.
    if (price_form) price_form->inputs.translate(view.preferences.locale, cx.app());
    dialog_placeholders.apply(view.preferences.locale, cx.app());
}

void open_price_modal(NorvexView& view, std::optional<std::string> instrument_id, Cx& cx) {
    if (!view.dashboard || !view.dashboard->portfolio) return;
    PriceForm form;
    form.rows = price_rows(view, instrument_id);
    // An id that matches no listing ends here too. Up to this point no state of the dialog has
    // been touched, so a refused opening leaves everything as it was.
    if (form.rows.empty()) return;

    PortfolioDialogs& dialogs = dialogs_of(view);
    ui::App& app = cx.app();
    view.suppress_input_events = true;
    write::set_text(dialogs.quote_date_input, price_feeds::today_local_str(), app);
    view.suppress_input_events = false;

    // Stored beside the rows because their places are valid only for this version; listing and
    // follow_loaded compare against it.
    form.data_version = view.dashboard.version();
    form.single = instrument_id.has_value();
    PriceWork& work = dialogs.price_work;
    // Each opening gets its own number. If opening 3 asked for a quote and opening 4 now shows the
    // same listing, a result marked 3 is ignored.
    form.instance = ++work.form_instances;

    page_hooks::dialog_news(view, {}, cx);
    // Remains of the previous opening go before the new form is installed; a leftover fetched
    // quote would lock a single form from the start.
    work.clear_refresh_report();
    work.cancel_quote_fetch();
    work.quote_error.clear();
    work.fetched_quote.reset();
    view.open_popup.reset();

    ui::Window* window = app.window_showing(cx.entity_id());
    // Must stand before the two calls below: refresh_price_inputs does nothing without a form, and
    // price_row_input dereferences it. `form` is empty after the move.
    dialogs.price_form = std::move(form);
    refresh_price_inputs(view, app);
    // The first price is typed at once, by whoever opened the dialog: its
    // row is the first the list shows and builds.
    if (window != nullptr) window->focus(price_row_input(view, 0, PRICE_SLOT, cx).read().focus_handle());
    cx.notify();
}

// Trims a copy; the row keeps the text exactly as typed, blanks included.
std::string PriceFormRow::typed_price() const { return std::string(text::trim(price_text)); }

// The pointer leads into the loaded data, so it must not be kept across a reload. Callers have to
// handle null: no data, a row out of range, or a listing no longer at its place.
const portfolio::Instrument* PriceForm::listing(const NorvexView& view, std::size_t row) const {
    if (!view.dashboard || !view.dashboard->portfolio || row >= rows.size()) return nullptr;
    const std::vector<portfolio::Instrument>& loaded = view.dashboard->portfolio->portfolio.instruments;
    const PriceFormRow& shown = rows[row];
    // Reloaded data may hold fewer listings than the place was taken from, so the range is tested
    // before the id is read.
    if (shown.place >= loaded.size()) return nullptr;
    // Found in these data, the place holds; else only where the id agrees.
    const bool found_here = data_version == view.dashboard.version();
    if (!found_here && loaded[shown.place].id != shown.instrument_id) return nullptr;
    return &loaded[shown.place];
}

void PriceForm::follow_loaded(const NorvexView& view) {
    // Cheap to call repeatedly: once the form has caught up with the loaded version, it returns at
    // once.
    if (!view.dashboard || !view.dashboard->portfolio || data_version == view.dashboard.version()) return;
    data_version = view.dashboard.version();
    const std::vector<portfolio::Instrument>& loaded = view.dashboard->portfolio->portfolio.instruments;
    // The keys are views of the loaded ids and are used only within this call.
    std::unordered_map<std::string_view, std::uint32_t> places;
    places.reserve(loaded.size());
    for (std::size_t place = 0; place < loaded.size(); ++place) {
        places.emplace(loaded[place].id, static_cast<std::uint32_t>(place));
    }
    const std::size_t before = rows.size();
    // Rows keep their order and typed texts. With rows A, B, C and reloaded listings C, A, row B
    // is erased, A gets place 1 and C gets place 0.
    std::erase_if(rows, [&](PriceFormRow& row) {
        const auto found = places.find(row.instrument_id);
        if (found == places.end()) return true;
        row.place = found->second;
        return false;
    });
    // The same count means no row was erased, so each row kept its index and the inputs, which are
    // keyed by that index and not by `place`, still fit.
    if (rows.size() == before) return;
    // The inputs are named by their rows' places, which moved: the rows
    // drawn next make theirs again from what was typed.
    inputs.clear();
    drawn_rows.clear();
}

// Needs an open form. The lambda describes the input's first state and its event handler.
const NorvexView::Input& price_row_input(NorvexView& view, std::size_t row, std::size_t slot, Cx& cx) {
    PortfolioDialogs& dialogs = dialogs_of(view);
    PriceForm& form = *dialogs.price_form;
    return form.inputs.input(
        std::to_string(row), slot,
        [&]() {
            // `at` throws for a row out of range instead of reading past the end.
            const PriceFormRow& shown = form.rows.at(row);
            const bool price = slot == PRICE_SLOT;
            ShownInputs::Start start;
            start.options = price ? InputOptions{.placeholder = "enter price", .translated = true}
                                  : InputOptions{.placeholder = "YYYY-MM-DDTHH:MMZ"};
            // Starts from the row's stored text, so an input that is built again shows what was
            // typed before.
            start.text = price ? shown.price_text : shown.market_time_text;
            start.disabled = starts_disabled(dialogs, shown);
            // Captures only the two indexes and looks up the form at each event, since the form
            // may have been closed or replaced since the input was made.
            start.on_event = [row, slot](NorvexView& v, const ui::InputEvent& event, Cx& vcx) {
                PortfolioDialogs& owner = *v.portfolio_dialogs;
                // The row's text is copied even while suppress_input_events is set; only
                // on_price_input_event below looks at that flag.
                if (event.kind == ui::InputEvent::Kind::Change && owner.price_form &&
                    row < owner.price_form->rows.size()) {
                    if (const NorvexView::Input* input = owner.price_form->inputs.find(std::to_string(row), slot)) {
                        PriceFormRow& edited = owner.price_form->rows[row];
                        (slot == PRICE_SLOT ? edited.price_text : edited.market_time_text) =
                            std::string(input->read().text());
                    }
                }
                // Comes after the text was stored, because the refresh and the save read the rows,
                // not the inputs.
                on_price_input_event(v, event, vcx);
            };
            return start;
        },
        view, cx);
}

void set_price_row_text(NorvexView& view, std::size_t row, std::size_t slot, std::string text, Cx& cx) {
    PortfolioDialogs& dialogs = dialogs_of(view);
    if (!dialogs.price_form || row >= dialogs.price_form->rows.size()) return;
    PriceForm& form = *dialogs.price_form;
    PriceFormRow& edited = form.rows[row];
    // A row that was not drawn yet has no input, so its text is also written directly below; the
    // input picks it up when it is made.
    if (const NorvexView::Input* input = form.inputs.find(std::to_string(row), slot)) {
        // The input's change event writes the row and reacts as to typing.
        write::set_text(*input, text, cx.app());
    }
    (slot == PRICE_SLOT ? edited.price_text : edited.market_time_text) = std::move(text);
    // Filling or emptying a row by code can cross the save limit just as typing does.
    refresh_price_inputs(view, cx.app());
    cx.notify();
}

void set_price_row_type(NorvexView& view, std::size_t row, std::string code, Cx& cx) {
    PortfolioDialogs& dialogs = dialogs_of(view);
    // While a quote is held or on its way the price type belongs to that quote and cannot be
    // chosen by hand.
    if (dialogs.price_work.fetched_quote || dialogs.price_work.quote_fetching || !dialogs.price_form) return;
    if (row >= dialogs.price_form->rows.size() || dialogs.price_form->rows[row].observed_type == code) return;
    dialogs.price_form->rows[row].observed_type = std::move(code);
    cx.notify();
}

void close_price_modal(NorvexView& view, Cx& cx) {
    PortfolioDialogs& dialogs = dialogs_of(view);
    // Stopped before the form goes, so that no fetch goes on for a closed dialog.
    dialogs.price_work.cancel_quote_fetch();
    dialogs.price_work.fetched_quote.reset();
    dialogs.price_form.reset();
    // The date input outlives the form. It may still be locked by a save or a quote, and
    // refresh_price_inputs no longer reaches it once the form is gone.
    set_disabled(dialogs.quote_date_input, false, cx.app());
    cx.notify();
}

void dismiss_price_modal(NorvexView& view, Cx& cx) {
    // Dismissing goes one layer at a time: the first call only closes an open menu, the next one
    // closes the dialog.
    if (view.open_popup) {
        view.open_popup.reset();
        cx.notify();
        return;
    }
    close_price_modal(view, cx);
}

void configure_price_feeds(NorvexView& view, Cx& cx) {
    // A running save keeps the dialog and the page where they are.
    if (dialogs_of(view).price_form && dialogs_of(view).price_form->saving) return;
    close_price_modal(view, cx);
    page_kit::show_page(view, Page::MarketData, cx);
}

void enter_price_manually(NorvexView& view, Cx& cx) {
    PortfolioDialogs& dialogs = dialogs_of(view);
    if (!dialogs.price_form || dialogs.price_form->rows.empty()) return;
    PriceFormRow& row = dialogs.price_form->rows.front();
    // The quote had replaced the row's price type; this restores the listing's preferred one. If
    // the listing is not found, the type stays as it is.
    if (const portfolio::Instrument* listing = dialogs.price_form->listing(view, 0)) {
        row.observed_type = listing->preferred_price;
    }
    // Released before the texts are emptied, so that the refresh inside set_price_row_text already
    // finds the form unlocked.
    dialogs.price_work.fetched_quote.reset();
    ui::App& app = cx.app();
    set_price_row_text(view, 0, PRICE_SLOT, "", cx);
    set_price_row_text(view, 0, MARKET_TIME_SLOT, "", cx);
    view.suppress_input_events = true;
    write::set_text(dialogs.quote_date_input, price_feeds::today_local_str(), app);
    view.suppress_input_events = false;
    refresh_price_inputs(view, app);
    cx.notify();
}

void fetch_feed_quote(NorvexView& view, Cx& cx) {
    PortfolioDialogs& dialogs = dialogs_of(view);
    PriceWork& work = dialogs.price_work;
    // One fetch at a time: a second request would replace the handle of the running task.
    if (work.quote_fetching) return;
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client || !dialogs.price_form || !dialogs.price_form->single || dialogs.price_form->rows.empty()) return;
    const PriceForm& form = *dialogs.price_form;
    const portfolio::Instrument* instrument = form.listing(view, 0);
    // All conditions are tested before `quote_fetching` is set. An early return after that point
    // would leave the inputs locked with no result to release them.
    if (!instrument || !instrument->extras->price_feed || form.saving || !view.personal_key || !view.account) return;

    // Set before the refresh, which reads it to lock the row and the date until the result
    // arrives.
    work.quote_fetching = true;
    work.quote_error.clear();
    refresh_price_inputs(view, cx.app());
    cx.notify();
    // The listing, the key and the rates are passed as copies, so a reload during the fetch does
    // not pull them away. The handle is kept so that closing or reopening the dialog can stop the
    // task.
    work.quote_fetch_task = cx.spawn(fetch_feed_quote_task(
        cx.weak_entity(), &cx.app(), std::move(*client), *view.personal_key, view.account->user.id, *instrument,
        loaded_rates(view), view.environment->providers, form.instance));
}

}  // namespace norvex
