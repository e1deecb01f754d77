// The price synchronisation through the providers, started from the
// investments pages, and its refresh report.

#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "api/jobs/market_data.h"
#include "dialogs/portfolio_dialogs.h"
#include "dialogs/price_texts.h"
#include "main/listeners.h"
#include "main/page_hooks.h"
#include "main/view_tasks.h"
#include "page_kit/modal_frame.h"
#include "runtime_job.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

namespace {

using Cx = NorvexView::Cx;
namespace ts = theme::text_size;
using SyncOutcome = TaskOutcome<jobs::SyncedPrices>;
using price_feeds::ProviderRefreshResult;

// Brings the loaded portfolio up to date from the sync's own answer instead of loading it again.
// Retained listings count as changes too, so only an outcome with neither kind returns at once.
void apply_new_prices(NorvexView& view, const price_feeds::SyncPriceFeedsOutcome& outcome, Cx& cx) {
    if (outcome.updated.empty() && outcome.retained.empty()) return;
    if (!view.dashboard) return;
    if (view.dashboard->portfolio) {
        // The checks above read through the plain accessor; edit() is taken only once a portfolio
        // is known to be there to change.
        for (portfolio::Instrument& instrument : view.dashboard.edit().portfolio->portfolio.instruments) {
            outcome.apply_to(instrument);
        }
    }
    page_hooks::loaded_data_edited(view, cx);
}

void on_sync_prices_done(NorvexView& view, SyncOutcome outcome, const std::optional<std::string>& scope,
                         const price_feeds::SyncCancelToken& token, std::uint64_t account_id, Cx& cx) {
    // A reset, lock or sign-out cancelled it; another account may be open.
    if (token.is_cancelled() || !view.account || view.account->user.id != account_id || !view.personal_key) return;
    PriceWork& work = view.portfolio_dialogs->price_work;
    // The report takes over the scope of the sync, so render_price_report shows it on the page
    // that started the refresh and on no page with another scope.
    work.report_scope = scope;
    work.syncing = false;
    work.sync_scope.reset();
    // Three endings are told apart: the task did not complete, it completed with an error of its
    // own, or it brought results. The first two fill report_message and the last fills
    // report_results, never both.
    if (!outcome.succeeded()) {
        work.report_message = std::string(SOMETHING_WENT_WRONG);
    } else if (!outcome.value()) {
        work.report_message = outcome.value().error().message;
    } else {
        jobs::SyncedPrices& synced = *outcome.value();
        // Only the report is moved out; synced.outcome stays whole and is still read below.
        work.report_results = std::move(synced.report);
        // Copied rather than referenced, so the id stays valid through load_price_history whatever
        // that call does to the history state.
        const std::string shown = view.portfolio_dialogs->price_history.instrument_id;
        // The open history is loaded again only when this sync touched its listing and the page is
        // really showing it. A sync that updated other listings leaves it alone.
        if (!shown.empty() && (synced.outcome.updated.contains(shown) || synced.outcome.retained.contains(shown)) &&
            page_hooks::price_history_shown(view)) {
            load_price_history(view, shown, false, cx);
        }
        apply_new_prices(view, synced.outcome, cx);
    }
    cx.notify();
}

// Everything the worker needs is passed by value, the personal key included, so nothing it uses
// depends on the view staying as it was. The token goes both to the job and to the completion,
// which lets a cancel stop the work and also discard a late answer.
ui::Task sync_prices_task(WeakView view, ui::App* app, api::NorvexClient client,
                          std::vector<portfolio::Instrument> instruments,
                          std::optional<exchange_rates::DatedRates> rates, price_feeds::SyncCancelToken token,
                          crypto::PersonalKey key, std::uint64_t account_id,
                          price_feeds::ProviderEnvironment environment, std::optional<std::string> scope) {
    SyncOutcome outcome =
        co_await ui::await_runtime(jobs::sync_prices(std::move(client), std::move(instruments), std::move(rates), token,
                                                     std::move(key), account_id, std::move(environment)));
    reenter_with_window(view, *app, std::move(outcome),
                        [scope, token, account_id](NorvexView& v, SyncOutcome o, ui::Window&, Cx& cx) {
                            on_sync_prices_done(v, std::move(o), scope, token, account_id, cx);
                        });
}

// ---- the report ------------------------------------------------------------

struct Report {
    // Bundles what the report's builders need during one render. The work is held by reference, so
    // a Report must not outlive the call that made it; the click handlers are given the weak view
    // instead.
    const PriceWork& work;
    Locale locale;
    ui::WeakEntity<NorvexView> weak;
    ui::Window* window;
    ui::App& app;

    std::string tr(std::string_view key) const { return i18n::tr(locale, key); }
};

std::string summary_line(const Report& r) {
    std::size_t counts[4] = {0, 0, 0, 0};  // by status: updated, retained, failed, skipped
    std::size_t mapped = 0;
    for (const ProviderRefreshResult& result : r.work.report_results) {
        // The variant's index is used as the array position, so reordering the status alternatives
        // would silently swap the numbers in the summary.
        ++counts[result.status.index()];
        // Counted apart from the status. Five results with 3 updated, 1 failed and 1 skipped,
        // where only the skipped one has no provider, read "Assigned feeds 4/5 · updated 3 ·
        // retained 0 · failed 1 · skipped 1".
        if (result.provider) ++mapped;
    }
    const auto text = [](std::size_t n) { return std::to_string(n); };
    const std::string mapped_text = text(mapped);
    const std::string total_text = text(r.work.report_results.size());
    const std::string updated = text(counts[0]);
    const std::string retained = text(counts[1]);
    const std::string failed = text(counts[2]);
    const std::string skipped = text(counts[3]);
    return i18n::tr_params(r.locale,
                           "Assigned feeds {mapped}/{total} · updated {updated} · retained {retained} · failed "
                           "{failed} · skipped {skipped}",
                           {{"mapped", mapped_text},
                            {"total", total_text},
                            {"updated", updated},
                            {"retained", retained},
                            {"failed", failed},
                            {"skipped", skipped}});
}

// The first three failed listings, and how many more there are.
std::optional<std::string> failed_listings(const Report& r) {
    std::string listed;
    std::size_t failed = 0;
    for (const ProviderRefreshResult& result : r.work.report_results) {
        if (!std::holds_alternative<price_feeds::RefreshFailed>(result.status)) continue;
        if (failed < 3) {
            if (failed > 0) listed += ", ";
            listed += result.ticker + " / " + result.exchange;
        }
        // Counting goes on after the third name, which gives the remainder: five failures list
        // three as "ticker / exchange" and end in " (+2)". Exactly three get no suffix, and none
        // at all gives nullopt, so the panel leaves the line out.
        ++failed;
    }
    if (failed == 0) return std::nullopt;
    if (failed > 3) listed += " (+" + std::to_string(failed - 3) + ")";
    return r.tr("Failed listings") + " · " + listed;
}

// Explains one differing field. The configured flag picks the wording: the actual value either
// came from the listing's configuration or was received. An empty value becomes a dash in the
// first case and a translated "not reported" in the second, so the sentence never ends in a blank.
std::string mismatch_text(const Report& r, const price_feeds::QuoteDifference& difference) {
    std::string detail;
    if (difference.configured) {
        const std::string configured = difference.actual.empty() ? "—" : difference.actual;
        detail = i18n::tr_params(r.locale, "expected {expected}, configured {configured}",
                                 {{"expected", difference.expected}, {"configured", configured}});
    } else {
        const std::string received = difference.actual.empty() ? r.tr("not reported") : difference.actual;
        detail = i18n::tr_params(r.locale, "expected {expected}, received {received}",
                                 {{"expected", difference.expected}, {"received", received}});
    }
    return r.tr(difference.field) + " · " + detail;
}

std::string status_line(const Report& r, const ProviderRefreshResult& result) {
    return std::visit(
        [&](const auto& status) -> std::string {
            using S = std::decay_t<decltype(status)>;
            if constexpr (std::is_same_v<S, price_feeds::RefreshUpdated>) {
                return r.tr("Current price updated");
            } else if constexpr (std::is_same_v<S, price_feeds::RefreshRetained>) {
                return r.tr("Current price retained") + " · " + r.tr(status.message);
            } else if constexpr (std::is_same_v<S, price_feeds::RefreshFailed>) {
                return r.tr("Refresh failed") + " · " + r.tr(status.error.message);
            } else {
                // Takes every status not named above, which must then have a message member. A new
                // alternative with such a member would compile and be shown as skipped, so give it
                // a branch of its own.
                return r.tr("Refresh skipped") + " · " + r.tr(status.message);
            }
        },
        result.status);
}

ui::Div instrument_block(const Report& r, const ProviderRefreshResult& result) {
    std::string first = result.ticker;
    // An empty exchange or a missing provider is dropped along with its separator. A full heading
    // reads like "ABC · XYZ · BSE", and one with neither is just "ABC".
    if (!result.exchange.empty()) first += " · " + result.exchange;
    if (result.provider) first += " · " + std::string(price_texts::provider_display_name(*result.provider));
    // Null for every status but a failure, so the pointer both selects the error colour and guards
    // the list of differences below.
    const auto* failed = std::get_if<price_feeds::RefreshFailed>(&result.status);
    ui::Div block = ui::div()
                        .flex_col()
                        .gap(2)
                        .py(6)
                        .child(ui::div().font_weight(500).child(ui::text(std::move(first))))
                        .child(ui::div()
                                   .text_color(failed ? theme::error_text() : theme::muted())
                                   .child(ui::text(status_line(r, result))));
    if (failed) {
        for (const price_feeds::QuoteDifference& difference : failed->error.differences) {
            block = std::move(block).child(ui::div().child(ui::text(mismatch_text(r, difference))));
        }
    }
    return block;
}

ui::Element close_control(const Report& r) {
    return page_kit::close_glyph({.id = "close-price-report", .label = r.tr("close")},
                                 on_view(r.weak, &close_price_report));
}

ui::Div report_header(const Report& r) {
    return ui::div()
        .flex_row()
        .items_center()
        .gap(6)
        .child(ui::div().font_weight(500).child(ui::text(r.tr("Provider refresh results"))))
        .child(close_control(r));
}

ui::Div report_panel(const Report& r) {
    ui::Div panel =
        ui::div().id("price-report").w_full().min_w(0).flex_col().gap(5).text_size(ts::label).child(report_header(r));
    // A message means the sync as a whole gave no results, so it takes the place of the summary
    // and details, which would only show zeros.
    if (!r.work.report_message.empty()) {
        return std::move(panel).child(ui::div()
                                          .id("price-report-message")
                                          .text_color(theme::error_text())
                                          .child(ui::text(r.tr(r.work.report_message))));
    }
    panel = std::move(panel).child(ui::div().id("price-report-summary").child(ui::text(summary_line(r))));
    if (std::optional<std::string> failed = failed_listings(r)) {
        panel = std::move(panel).child(
            ui::div().id("price-report-failed").text_color(theme::error_text()).child(ui::text(std::move(*failed))));
    }
    panel = std::move(panel).child(ui::div().flex_row().items_start().child(theme::link_button(
        theme::link_label_tooltip({.id = "price-report-details", .label = r.tr("Results by instrument")}),
        on_view(r.weak, &toggle_price_report_details))));
    // The rows are built only while the details are open; the toggle above changes the flag and
    // the next render comes back here.
    if (!r.work.report_details_open) return panel;
    // The height is capped and the list scrolls inside itself, so a large portfolio does not push
    // the rest of the page away.
    ui::Div list = ui::div()
                       .id("price-report-instruments")
                       .max_h(288)
                       .overflow_y_scroll()
                       .rounded(theme::radius::lg)
                       .border(1)
                       .border_color(theme::line())
                       .px(12)
                       .flex_col();
    for (const ProviderRefreshResult& result : r.work.report_results) {
        list = std::move(list).child(instrument_block(r, result));
    }
    return std::move(panel).child(std::move(list));
}

}  // namespace

// Starts a refresh for one listing, or without an id for what price_update_instruments offers in
// that case. Each unmet precondition returns silently, before any state has changed.
void sync_prices(NorvexView& view, std::optional<std::string> instrument_id, Cx& cx) {
    PriceWork& work = view.portfolio_dialogs->price_work;
    // One sync runs at a time whatever its scope, because PriceWork holds a single token, scope
    // and report.
    if (work.syncing) return;
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client || !view.personal_key || !view.account) return;
    if (!view.dashboard || !view.dashboard->portfolio) return;
    const std::vector<const portfolio::Instrument*> offered =
        portfolio::price_update_instruments(view.dashboard->portfolio->portfolio, instrument_id);
    // One listing with a feed is enough to start. The others offered are still sent along, so they
    // too can appear in the report.
    const bool any_feed = std::any_of(offered.begin(), offered.end(), [](const portfolio::Instrument* instrument) {
        return instrument->extras->price_feed;
    });
    if (!any_feed) return;
    // The worker's own copy: the loaded data may change while it runs.
    std::vector<portfolio::Instrument> instruments;
    instruments.reserve(offered.size());
    for (const portfolio::Instrument* instrument : offered) instruments.push_back(*instrument);
    std::optional<exchange_rates::DatedRates> rates;
    if (view.dashboard->exchange_rates) rates = view.dashboard->exchange_rates->as_dated();

    // The shared dialogs' state holds the flag, so a session reset stops
    // the sync between two provider requests.
    price_feeds::SyncCancelToken token;
    // The view keeps one copy of the token and the task gets another; both refer to the same flag,
    // which is how a cancel on this side reaches the running job.
    work.sync_token = token;
    work.syncing = true;
    work.sync_scope = instrument_id;
    // The completion sets either the message or the results and does not empty the other, so
    // leftovers have to go now. An old message would otherwise hide the new results in
    // report_panel.
    work.clear_refresh_report();
    page_hooks::dialog_news(view, {}, cx);
    cx.notify();
    // Read now, because by completion view.account may be another user's; on_sync_prices_done
    // compares the two.
    const std::uint64_t account_id = view.account->user.id;
    view.track_task(cx.spawn(sync_prices_task(cx.weak_entity(), &cx.app(), std::move(*client), std::move(instruments),
                                              std::move(rates), token, *view.personal_key, account_id,
                                              view.environment->providers, std::move(instrument_id))));
}

// Closing works by emptying the report: with neither message nor results, render_price_report
// returns nothing.
void close_price_report(NorvexView& view, Cx& cx) {
    view.portfolio_dialogs->price_work.clear_refresh_report();
    cx.notify();
}

void toggle_price_report_details(NorvexView& view, Cx& cx) {
    bool& open = view.portfolio_dialogs->price_work.report_details_open;
    open = !open;
    cx.notify();
}

std::optional<ui::Element> render_price_report(NorvexView& view, const std::optional<std::string>& instrument_id,
                                               Cx& cx) {
    const PriceWork& work = view.portfolio_dialogs->price_work;
    const Locale locale = view.preferences.locale;
    // Tested before the report, so a running sync hides any result and the page that started it
    // shows the progress line alone.
    if (work.syncing) {
        // The refresh asks one provider after another; until it is done the
        // page it was started from says that it runs.
        if (work.sync_scope != instrument_id) return std::nullopt;
        return ui::Element(ui::div()
                               .id("price-report-syncing")
                               .text_size(ts::label)
                               .text_color(theme::muted())
                               .child(ui::text(i18n::tr(locale, "syncing prices…"))));
    }
    // Two absent ids compare equal, so a refresh started without an id is shown where the page
    // passes none. One started for listing "a" appears only where "a" is passed.
    if (work.report_scope != instrument_id) return std::nullopt;
    if (work.report_message.empty() && work.report_results.empty()) return std::nullopt;
    ui::App& app = cx.app();
    return ui::Element(report_panel(Report{work, locale, cx.weak_entity(), app.window_showing(cx.entity_id()), app}));
}

}  // namespace norvex
