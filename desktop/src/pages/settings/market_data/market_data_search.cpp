// The feed rows' symbol search (Alpha Vantage) with the taking of a match,
// and the removal of a listing no holding uses, with their results. Each
// action and result finds its row by the listing's instrument id.

#include <string>
#include <utility>

#include "api/jobs/market_data.h"
#include "api/jobs/portfolio.h"
#include "base/text.h"
#include "main/input_updates.h"
#include "main/page_hooks.h"
#include "main/view_tasks.h"
#include "pages/settings/market_data/market_data_page.h"
#include "runtime_job.h"

namespace norvex {

namespace {

namespace write = input_entity_update;
using SearchOutcome =
    ui::JobOutcome<Result<std::vector<price_feeds::AlphaVantageSymbolMatch>, price_feeds::PriceFeedError>>;

// Parameters come by value because the coroutine outlives the call that starts it. The serial
// travels with the result so that on_search_symbols_done can tell this search from a later one on
// the same row.
ui::Task search_symbols_task(WeakView view, ui::App* app, SecretString key, std::string query,
                             price_feeds::ProviderEnvironment environment, std::string instrument_id,
                             std::uint64_t serial) {
    SearchOutcome outcome =
        co_await ui::await_runtime(jobs::search_symbols(std::move(key), std::move(query), std::move(environment)));
    reenter_with_window(
        view, *app, std::move(outcome),
        [id = std::move(instrument_id), serial](NorvexView& v, SearchOutcome o, ui::Window&, NorvexView::Cx& cx) {
            v.market_data_page->on_search_symbols_done(v, std::move(o), id, serial, cx);
        });
}

// Carries the two revisions the row showed when the removal was asked for, and hands the outcome
// to on_remove_listing_done together with the page generation it started under.
ui::Task remove_listing_task(WeakView view, ui::App* app, api::NorvexClient client, std::uint64_t account_id,
                             std::string instrument_id, std::uint64_t details_revision,
                             std::uint64_t price_feed_revision, std::uint64_t generation) {
    // The id is copied into the job, not moved, because the callback below still needs it.
    TaskOutcome<void> outcome = co_await ui::await_runtime(
        jobs::remove_listing(std::move(client), account_id, instrument_id, details_revision, price_feed_revision));
    reenter_with_window(view, *app, std::move(outcome),
                        [generation, id = std::move(instrument_id)](NorvexView& v, TaskOutcome<void> o, ui::Window&,
                                                                    NorvexView::Cx& cx) {
                            v.market_data_page->on_remove_listing_done(v, std::move(o), id, generation, cx);
                        });
}

// "GBp" and "GBX" are prices in pence; "GBP" keeps the row's scale.
bool pence_flag_for_currency(std::string_view code, bool current) {
    // The match is case-sensitive: only the last letter tells "GBp" from "GBP", so the code must
    // not be folded to one case before this call.
    if (code == "GBp" || code == "GBX") return true;
    if (code == "GBP") return current;
    // Any other currency clears the flag, so a row set to hundredths that takes a "USD" match goes
    // back to whole units.
    return false;
}

}  // namespace

// ---- The symbol search -----------------------------------------------------------

void MarketDataPage::toggle_symbol_search(NorvexView& view, std::string instrument_id, NorvexView::Cx& cx) {
    FeedRow* row = market_data.row(instrument_id);
    if (row == nullptr || market_data.saving_feeds) return;
    row->search_open = !row->search_open;
    // Runs on opening as well as closing, so a panel never opens with matches or a message from an
    // earlier search.
    row->cancel_search_task();
    if (row->search_open) {
        // Without a window showing the view, the panel still opens, only without keyboard focus.
        if (ui::Window* window = cx.app().window_showing(cx.entity_id())) {
            row_input(view, instrument_id, SEARCH_SLOT, cx)
                .update(cx.app(), [&](ui::TextInput& in, ui::Context<ui::TextInput>& icx) { in.focus(*window, icx); });
        }
    }
    cx.notify();
}

// Enter in the search input also leads here, so the method checks every condition itself. A call
// made while the row's search is still running is ignored, not queued.
void MarketDataPage::search_symbols(NorvexView& view, std::string instrument_id, NorvexView::Cx& cx) {
    FeedRow* row = market_data.row(instrument_id);
    if (!view.personal_key || market_data.saving_feeds || row == nullptr) return;
    if (row->provider != ProviderId::AlphaVantage || !row->search_open || row->search_task) return;
    std::string query(text::trim(row->search_text));
    SecretString key = market_data.typed_key(ProviderId::AlphaVantage);
    // Both problems are shown in the place of the matches, and no task starts. If the query and
    // the key are both missing, the message about the keywords wins.
    if (query.empty() || key.empty()) {
        row->search_result =
            std::string(query.empty() ? jobs::ENTER_KEYWORDS_MESSAGE : price_feeds::KEY_NEEDED_MESSAGE);
        cx.notify();
        return;
    }
    // Old matches go before the new search starts, so use_symbol_match finds nothing to take while
    // it runs.
    row->search_result = std::monostate{};
    // A cancelled search followed by a new one leaves search_task set again, so the task alone
    // can't identify a result. If search 4 is cancelled and 5 is started, a late result with
    // serial 4 fails the comparison.
    const std::uint64_t serial = ++row->search_serial;
    row->search_task = cx.spawn(search_symbols_task(cx.weak_entity(), &cx.app(), std::move(key), std::move(query),
                                                    view.environment->providers, row->instrument.id, serial));
    cx.notify();
}

// Stores the result on the row, or drops it if the row is gone, its search was cancelled or a
// newer search has taken over.
void MarketDataPage::on_search_symbols_done(NorvexView&, SearchOutcome outcome, std::string instrument_id,
                                            std::uint64_t serial, NorvexView::Cx& cx) {
    FeedRow* row = market_data.row(instrument_id);
    if (row == nullptr || !row->search_task || row->search_serial != serial) return;
    // The task that delivers this is the one running now: let it end.
    row->search_task->detach();
    row->search_task.reset();
    // There are two layers of failure: the job may not have completed, which gives a fixed
    // message, or it completed with a feed error, which brings its own. An empty list of matches
    // still counts as success.
    if (!outcome.succeeded()) {
        row->search_result = std::string(price_feeds::UNREACHABLE_MESSAGE);
    } else if (!outcome.value()) {
        row->search_result = outcome.value().error().message;
    } else {
        row->search_result = std::move(*outcome.value());
    }
    cx.notify();
}

// Turns a match into unsaved edits of the row; nothing is saved here. The index refers to the
// matches now held in search_result, so it is checked against their current number.
void MarketDataPage::use_symbol_match(NorvexView& view, std::string instrument_id, std::size_t match,
                                      NorvexView::Cx& cx) {
    FeedRow* row = market_data.row(instrument_id);
    if (market_data.saving_feeds || row == nullptr) return;
    // Null while the result holds a message or nothing at all.
    const auto* matches = std::get_if<std::vector<price_feeds::AlphaVantageSymbolMatch>>(&row->search_result);
    if (matches == nullptr || match >= matches->size() || !row->search_open ||
        row->provider != ProviderId::AlphaVantage) {
        return;
    }
    // This must be a copy: matches points into search_result, which row->reset() clears below,
    // before the symbol is written.
    const price_feeds::AlphaVantageSymbolMatch chosen = (*matches)[match];
    // Only a fit of 0 or 1 may be taken for this listing.
    if (chosen.fit(row->instrument.listing) > 1) return;
    // The feed is quoted in the listing's own currency, and pence are expressed by the flag alone.
    // For a listing in "GBP", a "GBX" match leaves "GBP" here and sets hundredths.
    row->quote_currency = row->instrument.listing.currency;
    row->hundredths = pence_flag_for_currency(chosen.currency, row->hundredths);
    row->search_open = false;
    // An earlier price check belonged to the previous symbol. set_row_text suppresses the input's
    // change handling, so the reset has to be made here.
    row->reset();
    set_row_text(view, *row, SYMBOL_SLOT, chosen.symbol, cx);
    market_data.feed_notice.clear();
    market_data.feed_error.clear();
    cx.notify();
}

// ---- Removing a listing --------------------------------------------------------------

void MarketDataPage::ask_remove_listing(NorvexView&, std::string instrument_id, NorvexView::Cx& cx) {
    if (market_data.row(instrument_id) == nullptr) return;
    // Holds one id, so asking about another listing replaces the earlier question.
    market_data.confirm_remove = std::move(instrument_id);
    cx.notify();
}

void MarketDataPage::cancel_remove_listing(NorvexView&, NorvexView::Cx& cx) {
    market_data.confirm_remove.reset();
    cx.notify();
}

void MarketDataPage::remove_listing(NorvexView& view, std::string instrument_id, NorvexView::Cx& cx) {
    MarketDataState& md = market_data;
    // One removal runs at a time, and none while feeds are being saved.
    if (md.saving_feeds || md.removing_listing) return;
    const FeedRow* row = md.row(instrument_id);
    if (row == nullptr || row->instrument.holdings_count != 0) return;
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client || !view.account) return;
    // Set before the task is spawned, so that a second call stops at the check above.
    md.removing_listing = instrument_id;
    md.feed_notice.clear();
    md.feed_error.clear();
    cx.notify();
    view.track_task(cx.spawn(remove_listing_task(cx.weak_entity(), &cx.app(), std::move(*client), view.account->user.id,
                                                 instrument_id, row->instrument.details_revision,
                                                 row->instrument.price_feed_revision, md.generation)));
}

void MarketDataPage::on_remove_listing_done(NorvexView& view, TaskOutcome<void> outcome, std::string instrument_id,
                                            std::uint64_t generation, NorvexView::Cx& cx) {
    MarketDataState& md = market_data;
    if (generation != md.generation) return;
    md.removing_listing.reset();
    // The first test says the job completed, the second that the request was accepted; both are
    // needed before any local data is removed.
    if (outcome.succeeded() && outcome.value()) {
        if (FeedRow* row = md.row(instrument_id)) {
            row->cancel_search_task();
            md.feed_rows.erase(instrument_id);
        }
        if (view.dashboard && view.dashboard->portfolio) {
            // The listing is also taken out of the loaded portfolio, so it disappears without a
            // new account load. The hook then runs because that shared data has changed.
            std::erase_if(view.dashboard.edit().portfolio->portfolio.instruments,
                          [&](const portfolio::Instrument& instrument) { return instrument.id == instrument_id; });
            page_hooks::loaded_data_edited(view, cx);
        }
        // The question may have moved to another listing while the request ran; that one must stay
        // open.
        if (md.confirm_remove == instrument_id) md.confirm_remove.reset();
        md.feed_notice = "Listing removed.";
        view.show_notice("Listing removed.", cx);
    } else {
        md.feed_error = failure_message(outcome);
        if (outcome.succeeded()) {
            const api::ApiErrorKind kind = outcome.value().error().kind;
            // Either kind means the loaded data no longer matches the server, so it is fetched
            // again. The flag is set before the load because rebuild_after_load would otherwise
            // keep the old rows when there are unsaved edits; the forced path also carries
            // feed_error across the rebuild.
            if (kind == api::ApiErrorKind::Conflict || kind == api::ApiErrorKind::NotFound) {
                md.confirm_remove.reset();
                md.force_rebuild = true;
                view.load_account_data(false, cx);
            }
        }
    }
    cx.notify();
}

}  // namespace norvex
