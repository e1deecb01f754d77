// One frame of the dashboard with the large sample account (2,000 holdings,
// 5,000 income entries of the year, 500 assets and debts): the whole window
// built, laid out and painted with the embedded fonts. The figures were
// computed when the data arrived; a frame only shows them, and the frame
// benchmark fails when one recomputes them. The computation itself is
// measured beside it, for what a frame would cost if it did.
// Goal: a frame under 8 ms (Release, one core).
//
// The large account's portfolio answer is about 77 MB, more than the client
// reads of one answer (64 MiB): the stand-in answers the rest of the account
// load on loopback HTTPS, and the stored portfolio is opened in process, as
// the load would open it, before the result reaches the view.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "api/jobs/account_data.h"
#include "main/desktop_assets.h"
#include "main/font_registration.h"
#include "main/norvex_view.h"
#include "pages/dashboard/dashboard_page.h"
#include "portfolio/decode.h"
#include "portfolio/wire.h"
#include "security/keychain.h"
#include "support/fake_norvex_server.h"
#include "support/job_testing.h"
#include "support/sample_account.h"
#include "tax/settings.h"
#include "testing/ui_testing.h"
#include "theme/theme.h"
#include "ui.h"

namespace norvex {
namespace {

const testing::FakeAccount& large_account() {
    static const testing::FakeAccount account = testing::sample_account(testing::SampleSize::Large);
    return account;
}

// The stored portfolio, its tax settings and brokers, opened as the load
// opens them.
Result<jobs::LoadedPortfolio, std::string> open_portfolio(const testing::FakeAccount& account,
                                                          const account::AccountSession& session,
                                                          const std::string& today) {
    auto positions = portfolio::decode_portfolio_positions(account.key, account.id, account.portfolio);
    if (!positions) return fail(positions.error());
    std::optional<std::string_view> stored_settings;
    if (session.tax_settings_encrypted) stored_settings = *session.tax_settings_encrypted;
    auto settings = tax::decode_tax_settings(account.key, account.id, stored_settings);
    if (!settings) return fail(settings.error());
    jobs::LoadedPortfolio loaded{std::move(*positions), std::move(*settings), {}};
    if (!session.tax_residence_encrypted) return loaded;
    std::optional<std::string> residence;
    if (const tax::Residence* current = tax::residence_on(loaded.tax_settings.periods, today)) {
        residence = current->country;
    }
    auto wire = portfolio::WireBroker::read_list_body(account.brokers_body);
    if (!wire) return fail(std::string("the stored brokers do not read"));
    auto brokers =
        portfolio::decode_brokers(account.key, account.id, *session.tax_residence_encrypted, residence, today, *wire);
    if (!brokers) return fail(brokers.error());
    loaded.brokers = std::move(*brokers);
    return loaded;
}

// The whole account load of the large sample, its portfolio opened in
// process.
Result<jobs::AccountData, std::string> load_large_account() {
    const testing::FakeAccount& account = large_account();
    testing::FakeNorvexServer server(account);
    // Too large for the client: answered here by opening the stored record.
    server.http().route("GET", "/api/v1/portfolio", testing::json_response(503, ""));
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto outcome = testing::run_job(jobs::load_account_data(server.client(), server.session(), account.key, cancelled),
                                    std::chrono::minutes(2));
    if (!outcome || !outcome->has_value()) return fail(std::string("the account did not load in time"));
    jobs::ApiResult<jobs::AccountData> loaded = std::move(outcome->value());
    if (!loaded) return fail(loaded.error().message);
    auto portfolio = open_portfolio(account, loaded->session, loaded->today_text);
    if (!portfolio) return fail(portfolio.error());
    loaded->portfolio = std::move(*portfolio);
    return std::move(*loaded);
}

// The unlocked workspace on the dashboard in a headless window of the
// program's size, with the large account's load applied as its callback
// applies it.
struct DashboardWindow {
    ui::testing::TestApp t{&ui::desktop_text_measurer()};
    ui::Entity<NorvexView> view;
    ui::Window* window = nullptr;
    std::string error;

    DashboardWindow() {
        t.app().set_asset_source(std::make_shared<DesktopAssets>());
        const FontPair fonts = register_fonts(t.app());
        theme::apply_ui_theme(t.app(), fonts.ui_font_family);
        auto environment = std::make_shared<ViewEnvironment>();
        environment->keychain = std::make_shared<keychain::MemoryStore>();
        Preferences preferences;
        preferences.locale = Locale::En;
        view = t.app().new_entity<NorvexView>(
            [&](NorvexView::Cx& cx) { return NorvexView::build_state(fonts, preferences, environment, cx); });
        window = &t.open_window(view);
        auto data = load_large_account();
        if (!data) {
            error = data.error();
            return;
        }
        TaskOutcome<jobs::AccountData> outcome{jobs::ApiResult<jobs::AccountData>(std::move(*data))};
        t.app().update(view, [&](NorvexView& v, NorvexView::Cx& cx) {
            v.session_phase = SessionPhase::Unlocked;
            v.page = Page::Dashboard;
            v.account = outcome.value()->session;
            v.personal_key = large_account().key;
            v.account_loading = true;
            v.on_load_account_data_done(std::move(outcome), v.account_generation, false, *window, cx);
        });
        window->draw();
        if (!view.read().dashboard_page->dashboard_view) error = "the dashboard shows no figures";
    }

    std::uint64_t figures_computed() const { return view.read().dashboard_page->figures_computed; }
};

DashboardWindow& shared_window() {
    static DashboardWindow window;
    return window;
}

void dashboard_page_frame(benchmark::State& state) {
    DashboardWindow& w = shared_window();
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    ui::OffscreenCanvas canvas(w.window->viewport());
    const std::uint64_t computed = w.figures_computed();
    for (auto _ : state) {
        w.window->draw();
        canvas.paint(w.window->scene());
    }
    if (w.figures_computed() != computed) state.SkipWithError("a frame computed the figures again");
    state.counters["commands"] = static_cast<double>(w.window->scene().commands.size());
}

// What the view computes when the data, the language, the currency or a
// scenario change: never in a frame.
void dashboard_figures(benchmark::State& state) {
    DashboardWindow& w = shared_window();
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    for (auto _ : state) {
        w.t.app().update(w.view, [](NorvexView& v, NorvexView::Cx&) {
            const DashboardPage& page = *v.dashboard_page;
            dashboard::DashboardView figures = v.dashboard->compute_view(v.preferences.locale, v.display_currency,
                                                                         page.runway_scenario, page.doomsday_draft);
            benchmark::DoNotOptimize(&figures);
        });
    }
}

BENCHMARK(dashboard_page_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(dashboard_figures)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace norvex
