// Saving the price dialog's typed prices (or its provider quote) in one
// request, and what its answer does to the dialog that sent it.

#include <string>
#include <string_view>

#include "api/jobs/portfolio.h"
#include "base/text.h"
#include "dialogs/portfolio_dialogs.h"
#include "dialogs/price_dialog.h"
#include "main/input_updates.h"
#include "main/page_hooks.h"
#include "main/view_inputs.h"
#include "main/view_tasks.h"
#include "money/format.h"
#include "runtime_job.h"

namespace norvex {

namespace {

using Cx = NorvexView::Cx;

// The message of a save: the prices became current, or some stayed in the
// history only because the server holds a more recent quote.
std::string_view saved_message(const price_history::SavedPrices& saved, std::size_t sent, bool single) {
    // A replayed id counts as confirmed just like a newly saved price. With 3 prices sent, 1 saved
    // and 1 replayed, confirmed is 2, so the message says the current price was kept; with 2
    // replayed it reaches 3 and the save reads as complete.
    const std::size_t confirmed = saved.saved + saved.replayed_ids.size();
    if (confirmed < sent) return "Added to price history. The current price was kept.";
    return single ? "Price saved." : "Prices saved.";
}

// Runs back on the view once the request has ended. The dialog may have been closed or opened anew
// meanwhile, so the instance number captured at the start decides whether the form on screen is
// the one that sent this save.
void on_save_prices_done(NorvexView& view, TaskOutcome<price_history::SavedPrices> outcome, std::size_t sent,
                         bool single, std::uint64_t instance, Cx& cx) {
    PortfolioDialogs& dialogs = *view.portfolio_dialogs;
    const bool started_here = dialogs.price_form && dialogs.price_form->instance == instance;
    // Two layers have to hold here: the task itself succeeded, and the result it carries has a
    // value rather than an error.
    if (outcome.succeeded() && outcome.value().has_value()) {
        // The prices are on the server whatever the dialog shows now: say so
        // and reload, but close only the dialog that saved them.
        if (started_here) {
            dialogs.price_work.cancel_quote_fetch();
            dialogs.price_work.fetched_quote.reset();
            dialogs.price_form.reset();
        }
        const std::string_view message = saved_message(*outcome.value(), sent, single);
        view.show_notice(message, cx);
        view.load_account_data(false, cx);
        page_hooks::dialog_news(view, {.saved = std::string(message)}, cx);
        cx.notify();
        return;
    }
    // Checked before the dialog test, so an expired session is handled even when the form that
    // sent the request is gone.
    if (view.end_session_if_unauthorized(outcome, cx)) return;
    if (!started_here) {
        cx.notify();
        return;
    }
    // Clearing the flag lets save_prices run again; the form stays open with its rows, and the
    // error appears in it.
    dialogs.price_form->saving = false;
    dialogs.price_form->error = failure_message(outcome);
    refresh_price_inputs(view, cx.app());
    cx.notify();
}

// The client, payload and numbers are taken by value because the coroutine outlives the call that
// spawned it. The view is held weakly, so a pending save does not own it.
ui::Task save_prices_task(WeakView view, ui::App* app, api::NorvexClient client, json::Value payload, std::size_t sent,
                          bool single, std::uint64_t instance) {
    TaskOutcome<price_history::SavedPrices> outcome =
        co_await ui::await_runtime(jobs::save_prices(std::move(client), std::move(payload)));
    reenter_with_window(view, *app, std::move(outcome),
                        [=](NorvexView& v, TaskOutcome<price_history::SavedPrices> o, ui::Window&, Cx& cx) {
                            on_save_prices_done(v, std::move(o), sent, single, instance, cx);
                        });
}

}  // namespace

void save_prices(NorvexView& view, Cx& cx) {
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    PortfolioDialogs& dialogs = *view.portfolio_dialogs;
    if (!client || !view.account || !dialogs.price_form) return;
    PriceForm& form = *dialogs.price_form;
    // A second press while a save runs stops here, as does one during a quote fetch, whose result
    // could still replace fetched_quote.
    if (form.saving || dialogs.price_work.quote_fetching) return;

    const Locale locale = view.preferences.locale;
    const std::string quote_date = read_input_text(dialogs.quote_date_input);
    std::vector<portfolio::PriceQuoteSubmission> submissions;
    for (std::size_t k = 0; k < form.rows.size(); ++k) {
        const PriceFormRow& row = form.rows[k];
        const std::string price = row.typed_price();
        const portfolio::Instrument* listing = form.listing(view, k);
        // Rows without a price or a resolvable listing are left out, so the count passed on as
        // sent is the number of submissions, not of rows.
        if (price.empty() || listing == nullptr) continue;
        Result<std::optional<std::string>, std::string> market_time =
            portfolio::quote_time_utc(quote_date, std::string(text::trim(row.market_time_text)));
        // The first bad time ends the whole save. No request has gone out and saving is still
        // false, so the user can correct the text and try again.
        if (!market_time) {
            form.error = market_time.error();
            cx.notify();
            return;
        }
        // Only the single-listing form attaches the fetched quote; in a form of several rows each
        // submission goes without one.
        const std::optional<portfolio::FetchedQuote> quote =
            form.single ? dialogs.price_work.fetched_quote : std::optional<portfolio::FetchedQuote>();
        submissions.push_back(portfolio::PriceQuoteSubmission::from_edit(
            *listing, row.observed_type, format::canonical_decimal(price, locale), quote_date, *market_time, quote));
    }
    Result<json::Value, std::string> payload =
        form.submission_attempts.encode(view.account->user.id, quote_date, submissions, true);
    if (!payload) {
        form.error = payload.error();
        cx.notify();
        return;
    }
    // Set before the task is spawned, so that the guard above already holds while the request is
    // pending.
    form.saving = true;
    form.error.clear();
    refresh_price_inputs(view, cx.app());
    cx.notify();
    view.track_task(cx.spawn(save_prices_task(cx.weak_entity(), &cx.app(), std::move(*client), std::move(*payload),
                                              submissions.size(), form.single, form.instance)));
}

}  // namespace norvex
