// The price dialog's actions: opening it, the choices inside it, the
// provider quote of its one listing and its result (the save stands in
// price_save.cpp).

#include <algorithm>
#include <numeric>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

#include "api/jobs/market_data.h"
#include "api/jobs/portfolio.h"
#include "base/text.h"
#include "dialogs/portfolio_dialogs.h"
#include "main/input_updates.h"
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

constexpr std::string_view PROVIDER_UNREACHABLE = "Could not reach the price provider.";

PortfolioDialogs& dialogs_of(NorvexView& view) { return *view.portfolio_dialogs; }

std::uint64_t filled_count(const PriceForm& form) {
    return static_cast<std::uint64_t>(std::count_if(
        form.rows.begin(), form.rows.end(), [](const PriceFormRow& row) { return !row.typed_price().empty(); }));
}

// The row a drawn input belongs to: inputs are named by their row's place.
std::size_t row_of_input(std::string_view key) {
    std::size_t row = 0;
    for (char c : key) row = row * 10 + static_cast<std::size_t>(c - '0');
    return row;
}

void set_disabled(const NorvexView::Input& input, bool disabled, ui::App& app) {
    if (input.read().disabled() == disabled) return;
    input.update(app, [&](ui::TextInput& in, ui::Context<ui::TextInput>& cx) { in.set_disabled(disabled, cx); });
}

// Whether a new input of the row starts disabled, as refresh_price_inputs
// would leave it.
bool starts_disabled(const PortfolioDialogs& dialogs, const PriceFormRow& row) {
    const PriceForm& form = *dialogs.price_form;
    const PriceWork& work = dialogs.price_work;
    const bool locked = form.saving || work.quote_fetching || (form.single && work.fetched_quote);
    return locked || (filled_count(form) >= PRICE_SAVE_LIMIT && row.typed_price().empty());
}

// A user's edit of a row or of the quote date removes the error line.
void on_price_input_event(NorvexView& view, const ui::InputEvent& event, Cx& cx) {
    switch (event.kind) {
    case ui::InputEvent::Kind::Change:
        if (view.suppress_input_events) return;
        if (PriceForm* form = dialogs_of(view).price_form ? &*dialogs_of(view).price_form : nullptr) {
            form->error.clear();
            refresh_price_inputs(view, cx.app());
        }
        cx.notify();
        break;
    case ui::InputEvent::Kind::Enter: save_prices(view, cx); break;
    case ui::InputEvent::Kind::Focus:
    case ui::InputEvent::Kind::Blur: break;
    }
}

PriceFormRow make_row(portfolio::Instrument instrument, std::uint64_t holdings) {
    PriceFormRow row;
    row.observed_type = instrument.preferred_price;
    row.instrument = std::move(instrument);
    row.holdings_count = holdings;
    return row;
}

// How many holdings refer to each listing.
std::unordered_map<std::string_view, std::uint64_t> holdings_by_listing(const portfolio::Portfolio& portfolio) {
    std::unordered_map<std::string_view, std::uint64_t> counts;
    for (const portfolio::PortfolioHolding& holding : portfolio.holdings) ++counts[holding.instrument_id];
    return counts;
}

std::optional<exchange_rates::DatedRates> loaded_rates(const NorvexView& view) {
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
        dialogs.price_form->instance != instance || dialogs.price_form->rows.front().instrument.id != instrument_id) {
        return;
    }
    PriceForm& form = *dialogs.price_form;
    work.quote_fetching = false;
    if (work.quote_fetch_task) work.quote_fetch_task->detach();
    work.quote_fetch_task.reset();
    form.error.clear();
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
        set_price_row_text(view, 0, MARKET_TIME_SLOT, quote.quoted_at.value_or(""), cx);
        view.suppress_input_events = true;
        write::set_text(dialogs.quote_date_input, quote.quoted_on, app);
        view.suppress_input_events = false;
        work.fetched_quote = std::move(quote);
    }
    refresh_price_inputs(view, cx.app());
    cx.notify();
}

ui::Task fetch_feed_quote_task(WeakView view, ui::App* app, api::NorvexClient client, crypto::PersonalKey key,
                               std::uint64_t account_id, portfolio::Instrument instrument,
                               std::optional<exchange_rates::DatedRates> rates,
                               price_feeds::ProviderEnvironment environment, std::uint64_t instance) {
    std::string instrument_id = instrument.id;
    QuoteOutcome outcome = co_await ui::await_runtime(jobs::fetch_feed_quote(std::move(client), std::move(key),
                                                                             account_id, std::move(instrument),
                                                                             std::move(rates), std::move(environment)));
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
    if (!dialogs.price_form) return;
    const PriceForm& form = *dialogs.price_form;
    const PriceWork& work = dialogs.price_work;
    const bool locked = form.saving || work.quote_fetching || (form.single && work.fetched_quote);
    const bool full = filled_count(form) >= PRICE_SAVE_LIMIT;
    set_disabled(dialogs.quote_date_input, locked, app);
    form.inputs.each([&](std::string_view key, std::size_t, const NorvexView::Input& input) {
        const std::size_t row = row_of_input(key);
        const bool empty = row >= form.rows.size() || form.rows[row].typed_price().empty();
        set_disabled(input, locked || (full && empty), app);
    });
}

void PriceWork::cancel_quote_fetch() {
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
    if (price_form) price_form->error.clear();
}

void PortfolioDialogs::on_quote_date_enter(NorvexView& view, Cx& cx) { save_prices(view, cx); }

void PortfolioDialogs::locale_changed(NorvexView& view, Cx& cx) {
    if (price_form) price_form->inputs.translate(view.preferences.locale, cx.app());
}

void open_price_modal(NorvexView& view, std::optional<std::string> instrument_id, Cx& cx) {
    if (!view.dashboard || !view.dashboard->portfolio) return;
    const portfolio::Portfolio& portfolio = view.dashboard->portfolio->portfolio;
    std::vector<portfolio::Instrument> instruments = portfolio::price_update_instruments(portfolio, instrument_id);
    if (instruments.empty()) return;
    // Sorted by place: moving whole listings about costs more than the sort.
    std::vector<std::size_t> order(instruments.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return listing_order::cmp_listing_case_insensitive(instruments[a], instruments[b]);
    });

    PortfolioDialogs& dialogs = dialogs_of(view);
    ui::App& app = cx.app();
    view.suppress_input_events = true;
    write::set_text(dialogs.quote_date_input, price_feeds::today_local_str(), app);
    view.suppress_input_events = false;

    PriceForm form;
    const std::unordered_map<std::string_view, std::uint64_t> holdings = holdings_by_listing(portfolio);
    form.rows.reserve(instruments.size());
    for (std::size_t place : order) {
        const auto counted = holdings.find(instruments[place].id);
        const std::uint64_t count = counted == holdings.end() ? 0 : counted->second;
        form.rows.push_back(make_row(std::move(instruments[place]), count));
    }
    form.single = instrument_id.has_value();
    PriceWork& work = dialogs.price_work;
    form.instance = ++work.form_instances;

    work.clear_refresh_report();
    work.cancel_quote_fetch();
    work.quote_error.clear();
    work.fetched_quote.reset();
    view.open_popup.reset();

    ui::Window* window = app.window_showing(cx.entity_id());
    dialogs.price_form = std::move(form);
    refresh_price_inputs(view, app);
    if (window != nullptr) {
        // A single listing's price is typed at once; with many rows none is
        // chosen for the user.
        if (instrument_id) {
            window->focus(price_row_input(view, 0, PRICE_SLOT, cx).read().focus_handle());
        } else {
            window->focus(view.modal_focus);
        }
    }
    cx.notify();
}

std::string PriceFormRow::typed_price() const { return std::string(text::trim(price_text)); }

const NorvexView::Input& price_row_input(NorvexView& view, std::size_t row, std::size_t slot, Cx& cx) {
    PortfolioDialogs& dialogs = dialogs_of(view);
    PriceForm& form = *dialogs.price_form;
    return form.inputs.input(
        std::to_string(row), slot,
        [&]() {
            const PriceFormRow& shown = form.rows.at(row);
            const bool price = slot == PRICE_SLOT;
            ShownInputs::Start start;
            start.options = price ? InputOptions{.placeholder = "enter price", .translated = true}
                                  : InputOptions{.placeholder = "YYYY-MM-DDTHH:MMZ"};
            start.text = price ? shown.price_text : shown.market_time_text;
            start.disabled = starts_disabled(dialogs, shown);
            start.on_event = [row, slot](NorvexView& v, const ui::InputEvent& event, Cx& vcx) {
                PortfolioDialogs& owner = *v.portfolio_dialogs;
                if (event.kind == ui::InputEvent::Kind::Change && owner.price_form &&
                    row < owner.price_form->rows.size()) {
                    if (const NorvexView::Input* input = owner.price_form->inputs.find(std::to_string(row), slot)) {
                        PriceFormRow& edited = owner.price_form->rows[row];
                        (slot == PRICE_SLOT ? edited.price_text : edited.market_time_text) =
                            std::string(input->read().text());
                    }
                }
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
    if (const NorvexView::Input* input = form.inputs.find(std::to_string(row), slot)) {
        // The input's change event writes the row and reacts as to typing.
        write::set_text(*input, text, cx.app());
    }
    (slot == PRICE_SLOT ? edited.price_text : edited.market_time_text) = std::move(text);
    refresh_price_inputs(view, cx.app());
    cx.notify();
}

void set_price_row_type(NorvexView& view, std::size_t row, std::string code, Cx& cx) {
    PortfolioDialogs& dialogs = dialogs_of(view);
    if (dialogs.price_work.fetched_quote || dialogs.price_work.quote_fetching || !dialogs.price_form) return;
    if (row >= dialogs.price_form->rows.size() || dialogs.price_form->rows[row].observed_type == code) return;
    dialogs.price_form->rows[row].observed_type = std::move(code);
    cx.notify();
}

void close_price_modal(NorvexView& view, Cx& cx) {
    PortfolioDialogs& dialogs = dialogs_of(view);
    dialogs.price_work.cancel_quote_fetch();
    dialogs.price_work.fetched_quote.reset();
    dialogs.price_form.reset();
    set_disabled(dialogs.quote_date_input, false, cx.app());
    cx.notify();
}

void dismiss_price_modal(NorvexView& view, Cx& cx) {
    if (view.open_popup) {
        view.open_popup.reset();
        cx.notify();
        return;
    }
    close_price_modal(view, cx);
}

void configure_price_feeds(NorvexView& view, Cx& cx) {
    if (dialogs_of(view).price_form && dialogs_of(view).price_form->saving) return;
    close_price_modal(view, cx);
    page_kit::show_page(view, Page::MarketData, cx);
}

void enter_price_manually(NorvexView& view, Cx& cx) {
    PortfolioDialogs& dialogs = dialogs_of(view);
    if (!dialogs.price_form || dialogs.price_form->rows.empty()) return;
    PriceFormRow& row = dialogs.price_form->rows.front();
    row.observed_type = row.instrument.preferred_price;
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
    if (work.quote_fetching) return;
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client || !dialogs.price_form || !dialogs.price_form->single || dialogs.price_form->rows.empty()) return;
    const PriceForm& form = *dialogs.price_form;
    const portfolio::Instrument& instrument = form.rows.front().instrument;
    if (!instrument.extras->price_feed || form.saving || !view.personal_key || !view.account) return;

    work.quote_fetching = true;
    work.quote_error.clear();
    refresh_price_inputs(view, cx.app());
    cx.notify();
    work.quote_fetch_task = cx.spawn(fetch_feed_quote_task(
        cx.weak_entity(), &cx.app(), std::move(*client), *view.personal_key, view.account->user.id, instrument,
        loaded_rates(view), view.environment->providers, form.instance));
}

}  // namespace norvex
