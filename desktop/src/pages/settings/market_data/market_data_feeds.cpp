// The feed rows' actions: the provider, currency and scale choices, the test
// quote and the save of the edited mappings, with their results. Each action
// and result finds its row by the listing's instrument id.

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "api/jobs/market_data.h"
#include "base/text.h"
#include "main/input_updates.h"
#include "main/page_hooks.h"
#include "main/view_tasks.h"
#include "market/feed_venues.h"
#include "page_kit/navigation.h"
#include "pages/settings/market_data/market_data_page.h"
#include "runtime_job.h"

namespace norvex {

namespace {

namespace write = input_entity_update;
using FeedRevisions = std::map<std::string, std::uint64_t>;

// Waits for the test job and then hands the outcome to the page. The arguments are taken by value
// because they must last across the wait. The two generations are not used by the job; they return
// with the outcome so that the page can tell whether it still applies.
ui::Task test_price_feed_task(WeakView view, ui::App* app, portfolio::Listing listing,
                              price_feeds::InstrumentPriceFeed feed, std::string preferred_price, SecretString key,
                              std::optional<exchange_rates::DatedRates> rates, std::optional<api::NorvexClient> client,
                              price_feeds::ProviderEnvironment environment, std::uint64_t generation,
                              std::string instrument_id, std::uint64_t row_generation) {
    ui::JobOutcome<price_feeds::ListingQuotePreview> outcome = co_await ui::await_runtime(
        jobs::test_price_feed(std::move(listing), std::move(feed), std::move(preferred_price), std::move(key),
                              std::move(rates), std::move(client), std::move(environment)));
    // The outcome re-enters through the weak view, and the row is passed by id, not by pointer,
    // because rows may have changed while the job ran.
    reenter_with_window(
        view, *app, std::move(outcome),
        [generation, id = std::move(instrument_id), row_generation](
            NorvexView& v, ui::JobOutcome<price_feeds::ListingQuotePreview> o, ui::Window&, NorvexView::Cx& cx) {
            v.market_data_page->on_test_price_feed_done(v, std::move(o), generation, id, row_generation, cx);
        });
}

// Sends the rows and returns them to the page with the outcome. The feeds are the readable
// counterparts of the encrypted texts in the rows; they skip the job and are only carried along
// for the page to store on success.
ui::Task save_feed_mappings_task(WeakView view, ui::App* app, api::NorvexClient client, std::uint64_t account_id,
                                 std::vector<jobs::PriceFeedRow> rows,
                                 std::vector<std::optional<price_feeds::InstrumentPriceFeed>> feeds,
                                 std::uint64_t generation) {
    // The rows are passed without a move, since the result handler below still needs them.
    TaskOutcome<FeedRevisions> outcome =
        co_await ui::await_runtime(jobs::save_feed_mappings(std::move(client), account_id, rows));
    // The lambda is mutable so that it can move its captured vectors out, which means it can
    // deliver them only once.
    reenter_with_window(view, *app, std::move(outcome),
                        [generation, rows = std::move(rows), feeds = std::move(feeds)](
                            NorvexView& v, TaskOutcome<FeedRevisions> o, ui::Window&, NorvexView::Cx& cx) mutable {
                            v.market_data_page->on_save_feed_mappings_done(v, std::move(o), std::move(rows),
                                                                           std::move(feeds), generation, cx);
                        });
}

// Without a dashboard or its rates this gives nullopt, and the test is still started, just without
// rates.
std::optional<exchange_rates::DatedRates> loaded_rates(const NorvexView& view) {
    if (!view.dashboard || !view.dashboard->exchange_rates) return std::nullopt;
    return view.dashboard->exchange_rates->as_dated();
}

// The edited rows, in the order the page shows them.
std::vector<const FeedRow*> edited_rows_in_order(const NorvexView& view, const MarketDataState& md) {
    // Collects the edited rows by id, then walks the listing to put them in page order. An edited
    // row that the listing does not contain is left out. The returned pointers lead into
    // md.feed_rows and hold only while that map keeps its entries.
    std::vector<std::pair<std::size_t, const FeedRow*>> edited;
    std::unordered_map<std::string_view, const FeedRow*> by_id;
    // The loop binds by reference on purpose: by_id keeps views of the ids and pointers to the
    // rows, which would dangle if they were taken from copies.
    for (const auto& [id, row] : md.feed_rows) {
        if (row.edited()) by_id.emplace(id, &row);
    }
    // Ends as soon as each edited row is placed. With B and D edited in a listing A, B, C, D, E,
    // the walk stops after D.
    for (std::size_t place = 0; place < md.listing_count() && !by_id.empty(); ++place) {
        const auto found = by_id.find(md.listing_id_at(view, place));
        if (found == by_id.end()) continue;
        edited.emplace_back(place, found->second);
        // Taking the entry out lets the loop end early and keeps an id that is listed twice from
        // giving two rows.
        by_id.erase(found);
    }
    std::vector<const FeedRow*> rows;
    for (const auto& [place, row] : edited) rows.push_back(row);
    return rows;
}

// Finds the dashboard's own copy of an instrument, which is separate from the copy held in a feed
// row. Null means that no portfolio is loaded or that no instrument has this id.
portfolio::Instrument* loaded_instrument(NorvexView& view, std::string_view id) {
    if (!view.dashboard || !view.dashboard->portfolio) return nullptr;
    for (portfolio::Instrument& instrument : view.dashboard.edit().portfolio->portfolio.instruments) {
        if (instrument.id == id) return &instrument;
    }
    return nullptr;
}

}  // namespace

// ---- Choices -------------------------------------------------------------------

void MarketDataPage::toggle_row_popup(NorvexView& view, std::uint32_t select, std::string instrument_id,
                                      NorvexView::Cx& cx) {
    // The row may have gone since the click was set up. In that case whatever popup is open is
    // closed, as there is nothing to attach a new one to.
    const FeedRow* row = market_data.row(instrument_id);
    if (row == nullptr) {
        view.open_popup.reset();
        cx.notify();
        return;
    }
    // The popup is told apart by the select's number and the row's key, so two selects in one row,
    // or the same select in two rows, count as different popups.
    view.toggle_popup(OpenPopup::of(OpenPopup::MarketDataRow, select, row->key), cx);
}

void MarketDataPage::suggest_feed_symbol(NorvexView& view, std::string instrument_id,
                                         std::optional<ProviderId> provider, NorvexView::Cx& cx) {
    // Applies a provider choice and decides whether the typed symbol survives it. Text that merely
    // repeats the old provider's suggestion is replaced by the new one; text the user wrote
    // differently is kept.
    view.open_popup.reset();
    FeedRow* row = market_data.row(instrument_id);
    if (row == nullptr) {
        cx.notify();
        return;
    }
    // Has to be read before the next line overwrites it, because the decision below compares the
    // text with what the old provider would have suggested.
    const std::optional<ProviderId> previous = row->provider;
    row->provider = provider;
    row->search_open = false;
    row->reset();
    market_data.feed_notice.clear();
    market_data.feed_error.clear();
    const std::string typed(text::trim(row->symbol_text));
    const portfolio::Instrument& instrument = row->instrument;
    // Without a provider the row goes back to its listing: empty symbol, the listing's currency
    // and whole units.
    if (!provider) {
        set_row_text(view, *row, SYMBOL_SLOT, "", cx);
        row->quote_currency = instrument.listing.currency;
        row->hundredths = false;
    } else {
        // Old and new provider are asked with the same listing details, so their suggestions
        // differ only through the provider.
        auto suggest = [&](ProviderId p) {
            return price_feeds::suggest_provider_symbol(p, instrument.listing.ticker, instrument.listing.exchange,
                                                        instrument.listing.currency, instrument.extras->isin,
                                                        instrument.asset_type);
        };
        const price_feeds::SymbolSuggestion suggestion = suggest(*provider);
        // Empty text is never kept, nor is any text when Eulerpool is the old or the new provider.
        // With no previous provider, typed text stays as it is.
        bool keep = !typed.empty() && *provider != ProviderId::Eulerpool && previous != ProviderId::Eulerpool;
        // Case is ignored here. If the old provider suggests "ABC", then "abc" counts as its
        // suggestion and is replaced, while "ABC.X" counts as the user's own and stays.
        if (keep && previous) keep = !text::ascii_iequals(typed, suggest(*previous).symbol);
        if (!keep) {
            // Symbol, currency and scale are taken over together, since they describe one quote.
            // When the text is kept, the row's currency and scale are kept too.
            set_row_text(view, *row, SYMBOL_SLOT, suggestion.symbol, cx);
            row->quote_currency = suggestion.quote_currency;
            row->hundredths = suggestion.scale == price_feeds::PriceScale::Hundredth;
        }
    }
    cx.notify();
}

void MarketDataPage::choose_quote_currency(NorvexView& view, std::string instrument_id, format::Currency currency,
                                           NorvexView::Cx& cx) {
    view.open_popup.reset();
    // The row is reset only when the currency really changes. Choosing the current one again still
    // closes the popup and clears the messages.
    if (FeedRow* row = market_data.row(instrument_id); row != nullptr && row->quote_currency != currency) {
        row->quote_currency = currency;
        row->reset();
    }
    market_data.feed_notice.clear();
    market_data.feed_error.clear();
    cx.notify();
}

void MarketDataPage::choose_unit_scale(NorvexView& view, std::string instrument_id, bool hundredths,
                                       NorvexView::Cx& cx) {
    view.open_popup.reset();
    // Follows the same rule as the currency: the row is reset only if the scale differs from the
    // one it has.
    if (FeedRow* row = market_data.row(instrument_id); row != nullptr && row->hundredths != hundredths) {
        row->hundredths = hundredths;
        row->reset();
    }
    market_data.feed_notice.clear();
    market_data.feed_error.clear();
    cx.notify();
}

void MarketDataPage::on_symbol_input_changed(NorvexView&, std::string instrument_id, NorvexView::Cx& cx) {
    // Resets the edited row alone, but the two messages cleared next belong to the whole feed
    // section.
    if (FeedRow* row = market_data.row(instrument_id)) row->reset();
    market_data.feed_notice.clear();
    market_data.feed_error.clear();
    cx.notify();
}

void MarketDataPage::on_search_input_changed(NorvexView&, std::string instrument_id, NorvexView::Cx& cx) {
    // Search text is not part of the mapping, so only the row's search task is cancelled; the row
    // is not reset and the feed messages stay.
    if (FeedRow* row = market_data.row(instrument_id)) row->cancel_search_task();
    cx.notify();
}

void MarketDataPage::open_investments(NorvexView& view, NorvexView::Cx& cx) {
    page_kit::go_to_page(view, Page::Portfolio, cx);
}

// ---- The test quote ------------------------------------------------------------

void MarketDataPage::test_price_feed(NorvexView& view, std::string instrument_id, NorvexView::Cx& cx) {
    // Checks come in order: row present and idle, mapping complete, mapping valid, key present if
    // the provider needs one. The first two end silently, the others leave an error on the row.
    // Only after all of them does the row count as testing.
    FeedRow* row = market_data.row(instrument_id);
    if (row == nullptr || row->testing) return;
    std::optional<price_feeds::InstrumentPriceFeed> config = row->feed_config();
    if (!config) return;
    Result<price_feeds::InstrumentPriceFeed, std::string> feed = price_feeds::validate_instrument_price_feed(*config);
    if (!feed) {
        // The old preview is dropped together with setting the error, so the row does not show a
        // quote beside a failure of the current mapping.
        row->quote_preview.reset();
        row->test_error =
            price_feeds::PriceFeedError::make(price_feeds::PriceFeedErrorKind::UnexpectedResponse, feed.error());
        cx.notify();
        return;
    }
    SecretString key = market_data.typed_key(feed->provider);
    // An empty key stops the test only for providers that need one; for the others it is passed on
    // empty.
    if (key.empty() && price_feeds::provider_needs_key(feed->provider)) {
        row->quote_preview.reset();
        row->test_error =
            price_feeds::PriceFeedError::make(price_feeds::PriceFeedErrorKind::ApiKey, price_feeds::KEY_NEEDED_MESSAGE);
        cx.notify();
        return;
    }
    // Set before the task starts, so a second click on the same row ends at the guard above.
    row->testing = true;
    row->quote_preview.reset();
    row->test_error.reset();
    // A client that can't be made does not stop the test: the job then receives an empty optional.
    std::optional<api::NorvexClient> client;
    if (Result<api::NorvexClient, api::ApiError> made = view.make_client()) client = std::move(*made);
    cx.notify();
    // Records the page's and the row's generation as they are now. The result handler compares
    // both with the values it finds on arrival.
    view.track_task(cx.spawn(test_price_feed_task(cx.weak_entity(), &cx.app(), row->instrument.listing,
                                                  std::move(*feed), row->instrument.preferred_price, std::move(key),
                                                  loaded_rates(view), std::move(client), view.environment->providers,
                                                  market_data.generation, row->instrument.id, row->generation)));
}

void MarketDataPage::on_test_price_feed_done(NorvexView&, ui::JobOutcome<price_feeds::ListingQuotePreview> outcome,
                                             std::uint64_t generation, std::string instrument_id,
                                             std::uint64_t row_generation, NorvexView::Cx& cx) {
    // An outcome from an earlier generation of the page is dropped before any row is looked up.
    if (generation != market_data.generation) return;
    FeedRow* row = market_data.row(instrument_id);
    // The row may be gone or have a new generation since the test began. Its state then belongs to
    // something newer, so neither the testing flag nor the preview is touched.
    if (row == nullptr || row->generation != row_generation) {
        cx.notify();
        return;
    }
    row->testing = false;
    // Two levels of failure: the job itself may not have finished, which is shown as unreachable,
    // or it finished and the provider reported an error of its own.
    if (!outcome.succeeded()) {
        row->test_error = price_feeds::PriceFeedError::unreachable();
    } else if (auto* failure = std::get_if<price_feeds::ProviderFailure>(&outcome.value())) {
        row->test_error = std::move(failure->error);
    } else if (auto* rejected = std::get_if<price_feeds::RejectedQuote>(&outcome.value())) {
        // A rejected quote is still shown as a preview and not as an error, in the same field that
        // takes a priced one.
        row->quote_preview = std::move(*rejected);
    } else {
        row->quote_preview = std::move(std::get<price_feeds::PricedQuote>(outcome.value()));
    }
    cx.notify();
}

// ---- Saving the mappings ---------------------------------------------------------------

void MarketDataPage::save_feed_mappings(NorvexView& view, NorvexView::Cx& cx) {
    MarketDataState& md = market_data;
    // Nothing is sent while a save is running, while feeds still need testing or when no row is
    // edited.
    if (md.saving_feeds || md.feeds_need_testing() || !md.any_row_edited()) return;
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    // The personal key seals the mappings and the account id goes into both the sealing and the
    // request, so a save can't begin without them. The method then ends without a message.
    if (!client || !view.personal_key || !view.account) return;
    const std::uint64_t account_id = view.account->user.id;
    std::vector<jobs::PriceFeedRow> rows;
    std::vector<std::optional<price_feeds::InstrumentPriceFeed>> feeds;
    // All rows are prepared before anything is sent. If the second of three fails validation or
    // sealing, its error is shown and none of the three is saved.
    for (const FeedRow* edited : edited_rows_in_order(view, md)) {
        const FeedRow& row = *edited;
        // Starts out as a row without a feed: if feed_config gives nothing, the empty text and
        // provider are sent as they stand. The revisions are those the row holds at this moment.
        jobs::PriceFeedRow sent{.instrument_id = row.instrument.id,
                                .details_revision = row.instrument.details_revision,
                                .price_feed_revision = row.instrument.price_feed_revision,
                                .price_feed_encrypted = std::nullopt,
                                .provider = std::nullopt};
        std::optional<price_feeds::InstrumentPriceFeed> config = row.feed_config();
        if (config) {
            Result<price_feeds::InstrumentPriceFeed, std::string> valid =
                price_feeds::validate_instrument_price_feed(*config);
            // Sealing runs only on a valid feed; a validation error is turned into the same result
            // type, so one check below covers both.
            Result<std::string, std::string> sealed =
                valid ? price_feeds::encode_instrument_price_feed(*view.personal_key, account_id, row.instrument.id,
                                                                  *valid)
                      : fail(valid.error());
            if (!sealed) {
                md.feed_error = std::move(sealed).error();
                cx.notify();
                return;
            }
            // From here on the validated form replaces what the row gave, so the feed stored after
            // the save is the one that was sealed.
            config = std::move(*valid);
            sent.price_feed_encrypted = std::move(*sealed);
            sent.provider = config->provider;
        }
        // Rows and feeds grow in step, one entry each per edited row. The result handler relies on
        // this when it pairs them by index.
        rows.push_back(std::move(sent));
        feeds.push_back(std::move(config));
    }
    // Blocks a second save and, with the inputs disabled below, keeps the row texts as they were
    // sent until the outcome arrives.
    md.saving_feeds = true;
    md.feed_notice.clear();
    md.feed_error.clear();
    set_row_inputs_disabled(true, cx.app());
    cx.notify();
    view.track_task(cx.spawn(save_feed_mappings_task(cx.weak_entity(), &cx.app(), std::move(*client), account_id,
                                                     std::move(rows), std::move(feeds), md.generation)));
}

void MarketDataPage::on_save_feed_mappings_done(NorvexView& view, TaskOutcome<FeedRevisions> outcome,
                                                std::vector<jobs::PriceFeedRow> sent,
                                                std::vector<std::optional<price_feeds::InstrumentPriceFeed>> feeds,
                                                std::uint64_t generation, NorvexView::Cx& cx) {
    MarketDataState& md = market_data;
    if (generation != md.generation) return;
    md.saving_feeds = false;
    set_row_inputs_disabled(false, cx.app());
    // A job that did not finish gets the general message; one that finished with an API error
    // shows that error's own message.
    if (!outcome.succeeded()) {
        md.feed_error = std::string(SOMETHING_WENT_WRONG);
    } else if (!outcome.value()) {
        const api::ApiError& error = outcome.value().error();
        md.feed_error = error.message;
        // On a conflict the account data is loaded again, and force_rebuild is set before that
        // load begins.
        if (error.kind == api::ApiErrorKind::Conflict) {
            md.force_rebuild = true;
            view.load_account_data(false, cx);
        }
    } else {
        const FeedRevisions& revisions = *outcome.value();
        for (std::size_t i = 0; i < sent.size(); ++i) {
            const std::string& id = sent[i].instrument_id;
            auto found = revisions.find(id);
            // Uses the revision from the response if the id is in it, otherwise one more than was
            // sent: a row sent with 4 then holds 5. The next save sends this number.
            const std::uint64_t revision = found != revisions.end() ? found->second : sent[i].price_feed_revision + 1;
            // Page row and dashboard hold separate copies of the instrument, so feed and revision
            // are written to both. Either one may be missing without affecting the other.
            if (FeedRow* row = md.row(id)) {
                row->instrument.extras.edit().price_feed = feeds[i];
                row->instrument.price_feed_revision = revision;
            }
            if (portfolio::Instrument* instrument = loaded_instrument(view, id)) {
                instrument->extras.edit().price_feed = feeds[i];
                instrument->price_feed_revision = revision;
            }
        }
        // Runs once after the loop, when all saved instruments carry their new feed and revision.
        page_hooks::loaded_data_edited(view, cx);
        md.feed_notice = "Feed mappings saved.";
        view.show_notice(md.feed_notice, cx);
    }
    cx.notify();
}

}  // namespace norvex
