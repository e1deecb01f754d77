// The providers card's actions: the enable switches, the key edits, the
// connection tests and the settings save, with their results.

#include <string>
#include <utility>

#include "api/jobs/market_data.h"
#include "base/text.h"
#include "main/view_tasks.h"
#include "page_kit/navigation.h"
#include "pages/settings/market_data/market_data_page.h"
#include "runtime_job.h"

namespace norvex {

namespace {

using ProviderTestOutcome =
    ui::JobOutcome<Result<std::optional<price_feeds::RawFeedQuote>, price_feeds::PriceFeedError>>;

// Parameters are taken by value because they must live in the coroutine across the wait.
// `settings` travels with the request so that the result handler gets exactly what was sent,
// whatever the inputs hold by then.
ui::Task save_price_providers_task(WeakView view, ui::App* app, api::NorvexClient client, std::uint64_t account_id,
                                   std::vector<price_feeds::ProviderRow> rows, std::uint64_t revision,
                                   std::uint64_t generation, price_feeds::PriceProviderSettings settings) {
    TaskOutcome<price_feeds::WirePriceProviders> outcome = co_await ui::await_runtime(
        jobs::save_price_providers(std::move(client), account_id, std::move(rows), revision));
    reenter_with_window(
        view, *app, std::move(outcome),
        [generation, settings = std::move(settings)](NorvexView& v, TaskOutcome<price_feeds::WirePriceProviders> o,
                                                     ui::Window&, NorvexView::Cx& cx) mutable {
            v.market_data_page->on_save_price_providers_done(v, std::move(o), generation, std::move(settings), cx);
        });
}

// The result lambda captures just the generation, provider and counter it uses; the key is moved
// into the job and does not come back with the result.
ui::Task test_price_provider_task(WeakView view, ui::App* app, ProviderId provider, SecretString key,
                                  std::optional<api::NorvexClient> client, price_feeds::ProviderEnvironment environment,
                                  std::uint64_t generation, std::uint64_t counter) {
    ProviderTestOutcome outcome = co_await ui::await_runtime(
        jobs::test_price_provider(provider, std::move(key), std::move(client), std::move(environment)));
    reenter_with_window(
        view, *app, std::move(outcome), [=](NorvexView& v, ProviderTestOutcome o, ui::Window&, NorvexView::Cx& cx) {
            v.market_data_page->on_test_price_provider_done(v, std::move(o), generation, provider, counter, cx);
        });
}

}  // namespace

void MarketDataPage::back_to_settings(NorvexView& view, NorvexView::Cx& cx) {
    page_kit::show_page(view, Page::Settings, cx);
}

// Ignored while a save runs. A provider without an entry starts as off, so its first toggle
// switches it on. The test counter is left alone, so a connection test already running still
// delivers its result.
void MarketDataPage::toggle_provider(NorvexView& view, ProviderId provider, NorvexView::Cx& cx) {
    (void)view;
    MarketDataState& md = market_data;
    if (md.saving_providers) return;
    bool& enabled = md.provider_enabled[provider];
    enabled = !enabled;
    if (provider == ProviderId::AlphaVantage) reset_rows_of(ProviderId::AlphaVantage);
    md.provider_notice.clear();
    md.provider_error.clear();
    cx.notify();
}

void MarketDataPage::on_key_input_changed(NorvexView&, ProviderId provider, NorvexView::Cx& cx) {
    MarketDataState& md = market_data;
    md.provider_notice.clear();
    md.provider_error.clear();
    ProviderTest& test = md.provider_tests[provider];
    // A result for the old key must not appear beside the new one: a test started at counter 3 is
    // dropped once this edit makes it 4. `testing` has to be cleared here, because a dropped
    // result returns before clearing it and further tests would be refused.
    test.outcome.reset();
    test.message.clear();
    ++test.counter;
    test.testing = false;
    reset_rows_of(provider);
    cx.notify();
}

void MarketDataPage::test_price_provider(NorvexView& view, ProviderId provider, NorvexView::Cx& cx) {
    MarketDataState& md = market_data;
    ProviderTest& test = md.provider_tests[provider];
    if (test.testing) return;
    auto input = md.provider_key_inputs.find(provider);
    // The key comes from the input, not from the saved settings, so an edit can be tested before
    // it is saved.
    SecretString key =
        input == md.provider_key_inputs.end() ? SecretString() : SecretString(text::trim(input->second.read().text()));
    if (key.empty() && price_feeds::provider_needs_key(provider)) {
        test.outcome.reset();
        test.message = std::string(price_feeds::KEY_NEEDED_MESSAGE);
        cx.notify();
        return;
    }
    // Raised before the task starts, so a second request returns at the check above until the
    // result or a key edit clears it.
    test.testing = true;
    test.outcome.reset();
    test.message.clear();
    // The exchange providers are reached through the product's server; a
    // client that cannot be made lets the job report the failure.
    std::optional<api::NorvexClient> client;
    if (Result<api::NorvexClient, api::ApiError> made = view.make_client()) client = std::move(*made);
    cx.notify();
    view.track_task(
        cx.spawn(test_price_provider_task(cx.weak_entity(), &cx.app(), provider, std::move(key), std::move(client),
                                          view.environment->providers, md.generation, test.counter)));
}

void MarketDataPage::on_test_price_provider_done(NorvexView&, ProviderTestOutcome outcome, std::uint64_t generation,
                                                 ProviderId provider, std::uint64_t counter, NorvexView::Cx& cx) {
    MarketDataState& md = market_data;
    // Checked before the map is touched, so a result from before a rebuild cannot add an entry to
    // the new page state.
    if (generation != md.generation) return;
    ProviderTest& test = md.provider_tests[provider];
    if (test.counter != counter) return;
    test.testing = false;
    if (!outcome.succeeded()) {
        test.message = std::string(price_feeds::UNREACHABLE_MESSAGE);
    } else if (!outcome.value()) {
        test.message = outcome.value().error().message;
    } else {
        // Assigning an empty quote still fills the outer optional: a provider that merely
        // confirmed the key counts as a success, distinct from no test at all.
        test.outcome = std::move(*outcome.value());
    }
    cx.notify();
}

void MarketDataPage::save_price_providers(NorvexView& view, NorvexView::Cx& cx) {
    MarketDataState& md = market_data;
    // A save also stops here when the stored settings could not be read, so they are not
    // overwritten.
    if (!view.dashboard || md.provider_settings_error || md.saving_providers || !md.providers_changed()) return;
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client || !view.personal_key || !view.account) return;
    price_feeds::PriceProviderSettings settings = md.collect_provider_settings();
    // The validated settings, not the collected ones, are encoded, sent and later taken as the
    // baseline.
    Result<price_feeds::PriceProviderSettings, std::string> valid =
        price_feeds::validate_price_provider_settings(settings);
    if (!valid) {
        md.provider_error = std::move(valid).error();
        cx.notify();
        return;
    }
    const std::uint64_t account_id = view.account->user.id;
    // The encoding and the save job must get the same account id, hence the one local value for
    // both.
    Result<std::vector<price_feeds::ProviderRow>, std::string> rows =
        price_feeds::encode_provider_rows(*view.personal_key, account_id, *valid);
    if (!rows) {
        md.provider_error = std::move(rows).error();
        cx.notify();
        return;
    }
    // Raised after the last early return, since those paths start no task whose result would lower
    // it again.
    md.saving_providers = true;
    md.provider_error.clear();
    md.provider_notice.clear();
    cx.notify();
    view.track_task(
        cx.spawn(save_price_providers_task(cx.weak_entity(), &cx.app(), std::move(*client), account_id,
                                           std::move(*rows), md.saved_revision, md.generation, std::move(*valid))));
}

void MarketDataPage::on_save_price_providers_done(NorvexView& view,
                                                  TaskOutcome<price_feeds::WirePriceProviders> outcome,
                                                  std::uint64_t generation, price_feeds::PriceProviderSettings settings,
                                                  NorvexView::Cx& cx) {
    MarketDataState& md = market_data;
    // After a rebuild the flag, baseline and messages belong to the new page state, so a late
    // result leaves them alone.
    if (generation != md.generation) return;
    md.saving_providers = false;
    if (!outcome.succeeded()) {
        md.provider_error = std::string(SOMETHING_WENT_WRONG);
    } else if (!outcome.value()) {
        const api::ApiError& error = outcome.value().error();
        md.provider_error = error.message;
        if (error.kind == api::ApiErrorKind::Conflict) {
            // On a conflict the held revision is no longer accepted. The flag must be up before
            // the load, so that the reloaded settings replace the unsaved edits and bring their
            // own revision.
            md.force_rebuild = true;
            view.load_account_data(false, cx);
        }
    } else {
        // The baseline becomes what was sent, so text that differs from it still counts as a
        // change. Its revision moves along: a save sent with 7 and answered with 8 makes the next
        // one send 8.
        const std::uint64_t revision = outcome.value()->revision;
        // Assignment wipes the keys it replaces.
        md.saved_settings = settings;
        md.saved_revision = revision;
        // Moves the settings out, so the copy into `saved_settings` has to come first.
        md.saved_providers = std::move(settings);
        md.providers_revision = revision;
        md.provider_settings_error.reset();
        md.provider_notice = "Price provider settings saved.";
        view.show_notice(md.provider_notice, cx);
    }
    cx.notify();
}

}  // namespace norvex
