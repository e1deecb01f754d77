// The account load of the large sample account, from the answers' JSON text
// to the dashboard's figures, on one thread: the answers are fetched from the
// stand-in server once, then every iteration reads them (size, UTF-8 and
// typed read), opens every encrypted field, builds the portfolio's ledger,
// and computes the dashboard (valuation and figures). Each stage is also a
// benchmark of its own, to show where the time goes.
// Goal: the whole load under 150 ms on one core.
//
// BM_SignInByStage signs in through the program's own view as a user does
// (the login and personal-key screens, then the dashboard's first frame with
// its figures), in a headless window with the embedded fonts, against the
// demo's stand-in server in a process of its own (plain HTTP on loopback, as
// scripts/demo runs it), and reports each stage's wall time: the sign-in,
// the key, the load on the workers (fetch, read, decode), the view taking
// the loaded data into its pages, the dashboard's figures, and the frame
// that shows them. For the load it also reports where the CPU went: the UI
// thread, the program's other threads (the workers), and the server.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "api/jobs/account_data.h"
#include "demo_server_process.h"
#include "api/jobs/dashboard_loads.h"
#include "json/body.h"
#include "main/desktop_assets.h"
#include "main/font_registration.h"
#include "main/norvex_view.h"
#include "pages/dashboard/dashboard_page.h"
#include "planning/dashboard.h"
#include "planning/income_report.h"
#include "planning/inventory.h"
#include "portfolio/decode.h"
#include "portfolio/wire.h"
#include "security/keychain.h"
#include "support/fake_norvex_server.h"
#include "support/job_testing.h"
#include "support/sample_account.h"
#include "tax/calculator.h"
#include "tax/settings.h"
#include "testing/ui_testing.h"
#include "theme/theme.h"
#include "thread_clock.h"
#include "ui.h"

namespace norvex {
namespace {

// The year is asked of the server in the income and rate history paths and handed to the decoder,
// so requests and decoding have to use this one value.
constexpr std::int32_t YEAR = 2026;
constexpr std::string_view TODAY = testing::SAMPLE_AS_OF;

const testing::FakeAccount& account() {
    static const testing::FakeAccount sample = testing::sample_account(testing::SampleSize::Large);
    return sample;
}

// The bodies the account load receives.
struct Answers {
    std::vector<std::string> asset_pages;
    std::vector<std::string> debt_pages;
    std::string portfolio;
    std::string income;
    std::string exchange_rates;
    std::string rate_history;
    std::string brokers;
    // Sums the text of every answer, all pages included. The read benchmark turns the sum into a
    // throughput, and the whole-load benchmark reports it as a counter.
    std::size_t bytes() const {
        std::size_t total =
            portfolio.size() + income.size() + exchange_rates.size() + rate_history.size() + brokers.size();
        for (const auto& page : asset_pages) total += page.size();
        for (const auto& page : debt_pages) total += page.size();
        return total;
    }
};

// The client lives in the job's frame until the answer is in.
asio::awaitable<Result<SecretString, api::ApiError>> get_body(api::NorvexClient client, std::string path) {
    co_return co_await client.send(api::Method::Get, std::move(path), std::nullopt);
}

// Runs one request to its end on the calling thread and copies the body out of the secret string.
// No error leaves here: a failed request becomes an empty string, so the failure shows up only
// when the text is read.
std::string fetch(const testing::FakeNorvexServer& server, std::string path) {
    auto outcome = testing::run_job(get_body(server.client(), std::move(path)));
    // Three layers can fail separately: the job may give no outcome, the outcome may hold no
    // result, and the result may be an API error. Each must be checked before the next is opened.
    if (!outcome || !outcome->has_value() || !outcome->value().has_value()) return {};
    return std::string(outcome->value()->view());
}

// Follows the cursors until a page names no next one, keeping the raw text of each page. The pages
// are parsed here just to find the cursor, outside any timed loop; the timed read parses them
// again.
std::vector<std::string> fetch_pages(const testing::FakeNorvexServer& server, std::string path) {
    std::vector<std::string> pages;
    std::optional<std::string> cursor;
    do {
        // The first request has no cursor. Later ones carry the previous page's cursor, encoded
        // because it goes into a query string.
        pages.push_back(fetch(server, cursor ? path + "?cursor=" + api::url_encode(*cursor) : path));
        auto page = inventory::WireCollectionPage::read_body(pages.back());
        // A page that does not read ends the loop as a last page would. Its text is already in the
        // list, so read_pages meets it again and reports the failure.
        cursor = page ? page->next : std::nullopt;
    } while (cursor);
    return pages;
}

const Answers& answers() {
    // The static's initializer runs once, so all benchmarks work on the same texts. The server
    // lives only inside it and is gone afterwards, which is fine because the answers own their
    // strings.
    static const Answers fetched = [] {
        testing::FakeNorvexServer server(account());
        Answers a;
        a.asset_pages = fetch_pages(server, "/api/v1/assets");
        a.debt_pages = fetch_pages(server, "/api/v1/debts");
        a.income = fetch(server, "/api/v1/income?year=" + std::to_string(YEAR) + "&include_realized=1");
        a.exchange_rates = fetch(server, "/api/v1/market-data/exchange-rates");
        a.rate_history = fetch(server, "/api/v1/market-data/exchange-rates/history/" + std::to_string(YEAR));
        a.brokers = fetch(server, "/api/v1/brokers");
        a.portfolio = fetch(server, "/api/v1/portfolio?include_dividends=1");
        return a;
    }();
    return fetched;
}

// Stage 1: the answers' text into the wire records.
struct WireRecords {
    std::vector<inventory::WireItem> assets;
    std::vector<inventory::WireItem> debts;
    portfolio::WirePortfolio portfolio;
    income::WireIncomeResponse income;
    exchange_rates::ExchangeRates exchange_rates;
    exchange_rates::RateHistory rate_history;
    std::vector<portfolio::WireBroker> brokers;
};

// Moves a successful read into its record and turns the result into a bool, so that reads can be
// chained with &&. On failure the target keeps what it had.
template <class T>
bool take(json::JsonResult<T> read, T& into) {
    if (!read) return false;
    into = std::move(*read);
    return true;
}

// Appends the records of all pages in page order. A page that fails stops the work and leaves the
// earlier pages' records in place, so a caller has to drop the target after false.
bool read_pages(const std::vector<std::string>& pages, std::vector<inventory::WireItem>& into) {
    for (const std::string& body : pages) {
        auto page = inventory::WireCollectionPage::read_body(body);
        if (!page) return false;
        for (auto& record : page->records) into.push_back(std::move(record));
    }
    return true;
}

// Reads in a fixed order and stops at the first answer that fails. The item lists are appended to,
// not replaced, so `out` must be fresh: a second read into the same object would hold every asset
// and debt twice.
bool read_answers(const Answers& a, WireRecords& out) {
    return read_pages(a.asset_pages, out.assets) && read_pages(a.debt_pages, out.debts) &&
           take(portfolio::WirePortfolio::read_body(a.portfolio), out.portfolio) &&
           take(income::WireIncomeResponse::read_body(a.income), out.income) &&
           take(exchange_rates::ExchangeRates::read_body(a.exchange_rates), out.exchange_rates) &&
           take(exchange_rates::RateHistory::read_body(a.rate_history), out.rate_history) &&
           take(portfolio::WireBroker::read_list_body(a.brokers), out.brokers);
}

// Stage 2: every field opened and decoded, the portfolio's ledger built.
bool decode_items(inventory::ItemKind kind, const std::vector<inventory::WireItem>& records,
                  std::vector<inventory::Item>& into) {
    // One record that cannot be decoded fails the whole list, so a benchmark cannot report a fast
    // time for an account it opened only in part.
    for (const auto& record : records) {
        auto item = inventory::decode_item(account().key, account().id, kind, record);
        if (!item) return false;
        into.push_back(std::move(*item));
    }
    return true;
}

// Takes the wire records as const and leaves them intact, so one set can be decoded again in each
// iteration. The snapshot must be fresh, since the items are appended to it. On false it is filled
// in part and must not be used.
bool decode_records(const WireRecords& wire, dashboard::DashboardSnapshot& snapshot) {
    const testing::FakeAccount& a = account();
    if (!decode_items(inventory::ItemKind::Asset, wire.assets, snapshot.assets) ||
        !decode_items(inventory::ItemKind::Debt, wire.debts, snapshot.debts)) {
        return false;
    }
    auto positions = portfolio::decode_portfolio_positions(a.key, a.id, wire.portfolio);
    if (!positions) return false;
    std::optional<std::string_view> stored_settings;
    // A view into the account's own string, valid because the account lives to the end of the run.
    // Without stored settings the decoder is still called, with an empty optional.
    if (a.tax_settings_encrypted) stored_settings = *a.tax_settings_encrypted;
    auto settings = tax::decode_tax_settings(a.key, a.id, stored_settings);
    if (!settings) return false;
    auto report = income::decode_income(a.key, a.id, YEAR, wire.income);
    if (!report) return false;
    portfolio::ValuationInputs inputs;
    // Brokers are decoded only for an account with a stored tax residence, because their decoding
    // takes that encrypted field as an input. Otherwise the inputs keep their default brokers.
    if (a.tax_residence_encrypted) {
        std::optional<std::string> residence;
        // The country is copied into its own string. With no residence period covering the day,
        // the optional stays empty and the decoder is told so.
        if (const tax::Residence* current = tax::residence_on(settings->periods, TODAY)) residence = current->country;
        auto brokers =
            portfolio::decode_brokers(a.key, a.id, *a.tax_residence_encrypted, residence, TODAY, wire.brokers);
        if (!brokers) return false;
        inputs.brokers = std::move(*brokers);
        // Unlike the steps above, a residence field that does not open is no failure: the
        // profile's residence just stays unset.
        auto profile = crypto::decrypt_field(a.key, a.id, tax::TAX_RESIDENCE_PATH, *a.tax_residence_encrypted);
        if (profile) inputs.profile_residence = std::string(profile->view());
    }
    // The moves come last because the tax settings are still needed above, to find the residence
    // for the brokers.
    inputs.portfolio = std::move(*positions);
    inputs.tax_settings = std::move(*settings);
    snapshot.portfolio = std::move(inputs);
    snapshot.entries = std::move(report->entries);
    snapshot.spending = std::move(report->spending);
    snapshot.today = std::string(TODAY);
    // The same day as a calendar date, written out by hand and not derived from TODAY. A change of
    // the sample's date has to be made here as well.
    snapshot.today_date =
        std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{1}};
    snapshot.year = YEAR;
    // Copied, not moved, because the wire records are const and serve the next iteration too. The
    // copy is part of the decode stage's time.
    snapshot.exchange_rates = wire.exchange_rates;
    snapshot.rate_history = wire.rate_history;
    return true;
}

// Stage 3: the dashboard's figures (valuation included).
dashboard::DashboardView figures(const dashboard::DashboardSnapshot& snapshot) {
    // The currency is suggested by the snapshot itself, and the same one goes into the view and
    // the default doomsday scenario, so both are computed in one currency.
    const format::Currency display = snapshot.suggest_currency();
    return snapshot.compute_view(Locale::En, display, income::RunwayScenario{},
                                 snapshot.default_doomsday_scenario(display));
}

void BM_AccountLoadRead(benchmark::State& state) {
    const Answers& a = answers();
    for (auto _ : state) {
        // A new object for each iteration, as read_answers appends to its lists. Freeing the
        // previous records therefore counts in the measured time.
        WireRecords wire;
        if (!read_answers(a, wire)) {
            state.SkipWithError("an answer did not read");
            return;
        }
        benchmark::DoNotOptimize(wire);
    }
    // Iterations times the bytes of one full set of answers, from which the library prints bytes
    // per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * a.bytes()));
}
BENCHMARK(BM_AccountLoadRead)->Unit(benchmark::kMillisecond);

void BM_AccountLoadDecode(benchmark::State& state) {
    WireRecords wire;
    // The read happens once, before the loop, so its cost stays out of the decode figure.
    if (!read_answers(answers(), wire)) {
        state.SkipWithError("an answer did not read");
        return;
    }
    for (auto _ : state) {
        dashboard::DashboardSnapshot snapshot;
        if (!decode_records(wire, snapshot)) {
            state.SkipWithError("a record did not decode");
            return;
        }
        benchmark::DoNotOptimize(snapshot);
    }
}
BENCHMARK(BM_AccountLoadDecode)->Unit(benchmark::kMillisecond);

void BM_AccountLoadFigures(benchmark::State& state) {
    WireRecords wire;
    dashboard::DashboardSnapshot snapshot;
    // Both earlier stages run before the loop; the timed part is the computation alone, on a
    // snapshot that figures takes as const.
    if (!read_answers(answers(), wire) || !decode_records(wire, snapshot)) {
        state.SkipWithError("the account did not load");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(figures(snapshot));
}
BENCHMARK(BM_AccountLoadFigures)->Unit(benchmark::kMillisecond);

// All three stages run inside the timed loop, each time from text to figures. This is the
// benchmark to hold against the goal for the whole load.
void BM_AccountLoadFromJsonText(benchmark::State& state) {
    const Answers& a = answers();
    for (auto _ : state) {
        WireRecords wire;
        dashboard::DashboardSnapshot snapshot;
        if (!read_answers(a, wire) || !decode_records(wire, snapshot)) {
            state.SkipWithError("the account did not load");
            return;
        }
        benchmark::DoNotOptimize(figures(snapshot));
    }
    // A plain counter, neither summed over iterations nor divided by time: the size of one load's
    // answers.
    state.counters["answer_bytes"] = static_cast<double>(a.bytes());
}
BENCHMARK(BM_AccountLoadFromJsonText)->Unit(benchmark::kMillisecond);

// ---- the sign-in through the view, by stage ----------------------------------

using SignInClock = std::chrono::steady_clock;

// Reads the steady clock, which a change of the system's time does not move, and keeps fractions
// of a millisecond.
double elapsed_ms(SignInClock::time_point since) {
    return std::chrono::duration<double, std::milli>(SignInClock::now() - since).count();
}

// A sign-in as a user goes through it, timed at the view's state changes.
class TimedSignIn {
public:
    // The order matters: the assets and fonts are registered first, since the theme takes its font
    // family from the registered fonts and the view is created with them. Running until idle at
    // the end leaves the first screen ready for type and click.
    explicit TimedSignIn(const std::string& server_url) {
        t_.app().set_asset_source(std::make_shared<DesktopAssets>());
        fonts_ = register_fonts(t_.app());
        theme::apply_ui_theme(t_.app(), fonts_.ui_font_family);
        ViewEnvironment environment;
        environment.server_url = server_url;
        // Each sign-in gets a keychain object of its own, so nothing an earlier one stored there
        // carries over.
        environment.keychain = std::make_shared<keychain::MemoryStore>();
        view_ = t_.app().new_entity<NorvexView>(
            [&](NorvexView::Cx& cx) { return NorvexView::create(fonts_, environment, cx); });
        window_ = &t_.open_window(view_);
        t_.run_until_idle();
    }

    const NorvexView& view() const { return view_.read(); }

    // Clicks the field to put the input there, then types. When the click finds no target, nothing
    // is typed and nothing is reported here; the caller notices when a later stage misses its
    // state.
    void type(std::string_view id, std::string_view text) {
        if (!ui::testing::click(*window_, id)) return;
        ui::testing::type(*window_, text);
        t_.run_until_idle();
    }
    bool click(std::string_view id) { return ui::testing::click(*window_, id); }

    // Runs the view's turns and frames until `done` holds (false after two
    // minutes); the turn in which `flips` changes is timed into `turn_ms`.
    template <class Done, class Flips>
    bool run_until(Done done, Flips flips, double* turn_ms) {
        // The limit is checked only when a pass had nothing to run and nothing to draw, so a busy
        // pass is never cut short by it.
        const auto give_up = SignInClock::now() + std::chrono::minutes(2);
        while (!done()) {
            // The value is taken before and after a single turn. With `account_loading` as
            // `flips`, true before and false after marks the turn that took the data in, and that
            // turn's length goes to `turn_ms`. If no turn changes the value, `turn_ms` keeps what
            // it held.
            const bool before = flips();
            const auto turn_start = SignInClock::now();
            const std::size_t ran = t_.app().run_turn();
            if (turn_ms != nullptr && flips() != before) *turn_ms = elapsed_ms(turn_start);
            // Drawing comes after the turn's time is taken, so a frame caused by the change is not
            // counted in `turn_ms`.
            const bool drew = t_.draw_pending();
            if (ran > 0 || drew) continue;
            if (SignInClock::now() > give_up) return false;
            // Reached only when idle. The thread sleeps until something is posted, with a limit of
            // 20 ms, so waiting on the workers does not burn CPU that would show up as the UI
            // thread's.
            t_.app().executor().wait_for_post(std::chrono::milliseconds(20));
        }
        return true;
    }
    template <class Done>
    bool run_until(Done done) {
        // The plain form: `flips` never changes and there is no place for a turn's time, so it
        // only waits for `done`.
        return run_until(
            done, [] { return false; }, nullptr);
    }

    // Paints the scene of the last draw, so the window has to be drawn first for the canvas to
    // show the current state.
    void paint() { canvas_.paint(window_->scene(), t_.app().assets()); }
    ui::Window& window() { return *window_; }

private:
    // Declared first and so destroyed last: the view handle below belongs to this app, and
    // `window_` is a plain pointer to a window that the app opened and owns.
    ui::testing::TestApp t_{&ui::desktop_text_measurer()};
    FontPair fonts_{"Figtree", "Rubik"};
    ui::Entity<NorvexView> view_;
    ui::Window* window_ = nullptr;
    ui::OffscreenCanvas canvas_{ui::Size{1320, 880}};
};

// Starts the server process once and shares it between calls. A failed start gives a null pointer,
// which is kept as well: later calls return it without another try.
const bench::DemoServerProcess* sign_in_server() {
    static const bench::DemoServerProcess* server = [] {
        // The process id in the name gives each run a configuration folder of its own; process
        // 4242 uses norvex-bench-signin-4242. The variable is set before the server starts and
        // before a view exists, so neither picks up the user's own configuration.
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("norvex-bench-signin-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        return bench::DemoServerProcess::large();
    }();
    return server;
}

// The CPU each side spent over a stage: the UI thread, the program's other
// threads, the server's process.
struct CpuSpent {
    double ui = 0, workers = 0, server = 0;
};

// Takes three CPU readings when built and gives the differences in spent. It must be built and
// read on the thread that runs the view's turns, because one reading is of the calling thread.
class CpuClock {
public:
    explicit CpuClock(const bench::DemoServerProcess& server)
        : server_(server), ui_(bench::thread_cpu_ms()), process_(bench::process_cpu_ms()), served_(server.cpu_ms()) {}
    CpuSpent spent() const {
        const double ui = bench::thread_cpu_ms() - ui_;
        // The workers' share is what the process spent beyond this thread: with 300 ms for the
        // process and 100 ms for the UI thread, 200 ms are the workers'. The server is a separate
        // process and is not in either.
        return {ui, bench::process_cpu_ms() - process_ - ui, server_.cpu_ms() - served_};
    }

private:
    const bench::DemoServerProcess& server_;
    double ui_, process_, served_;
};

// Drives one sign-in through its stages. `ok` chains them: after a failure the remaining waits are
// skipped, and the times taken meanwhile are dropped because the benchmark ends with an error.
void BM_SignInByStage(benchmark::State& state) {
    const bench::DemoServerProcess* server = sign_in_server();
    if (server == nullptr) {
        state.SkipWithError("the demo server did not start");
        return;
    }
    double login = 0, key = 0, load = 0, take = 0, dashboard_figures = 0, frame = 0;
    CpuSpent load_cpu;
    for (auto _ : state) {
        // Building the window and typing are kept out of the benchmark's own time. The stage
        // figures come from a separate clock, restarted at each stage.
        state.PauseTiming();
        TimedSignIn sign_in(server->base_url());
        sign_in.type("login-email", testing::SAMPLE_EMAIL);
        sign_in.type("login-password", testing::SAMPLE_PASSWORD);
        state.ResumeTiming();

        auto start = SignInClock::now();
        // The login is over when the view has left the signed-out phase and is no longer busy. A
        // refused login never leaves that phase, so it ends at the time limit.
        bool ok = sign_in.click("submit-login-btn") && sign_in.run_until([&] {
            return sign_in.view().session_phase != SessionPhase::SignedOut && !sign_in.view().auth_busy;
        });
        login = elapsed_ms(start);
        state.PauseTiming();
        ok = ok && sign_in.view().session_phase == SessionPhase::NeedsPersonalKey;
        if (ok) sign_in.type("personal-key-input", testing::SAMPLE_PERSONAL_KEY);
        state.ResumeTiming();

        start = SignInClock::now();
        // The key stage ends when the account starts loading, or when an error appears. In the
        // error case the next wait returns at once, and the check for the dashboard's data below
        // turns it into a failure.
        ok = ok && sign_in.click("submit-key-btn") &&
             sign_in.run_until([&] { return sign_in.view().account_loading || !sign_in.view().auth_error.empty(); });
        key = elapsed_ms(start);
        start = SignInClock::now();
        const CpuClock cpu(*server);
        // Waits for the loading to end and has the turn that ends it timed into `take`.
        ok = ok && sign_in.run_until([&] { return !sign_in.view().account_loading; },
                                     [&] { return sign_in.view().account_loading; }, &take);
        // The wait includes the turn that took the data in, so that turn is subtracted: 120 ms in
        // all with a turn of 15 ms gives 105 ms of load. The CPU figures cover the entire wait,
        // that turn included.
        load = elapsed_ms(start) - take;
        load_cpu = cpu.spent();
        start = SignInClock::now();
        // The loaded data must be there before the page is asked for its figures; without it the
        // wait is not entered.
        ok = ok && sign_in.view().dashboard.has_value() &&
             sign_in.run_until([&] { return sign_in.view().dashboard_page->dashboard_view.has_value(); });
        dashboard_figures = elapsed_ms(start);
        start = SignInClock::now();
        // Draws the window once more, explicitly, then paints that scene. The stage therefore
        // measures one full frame even if the waits above have already drawn the figures.
        sign_in.window().draw();
        sign_in.paint();
        frame = elapsed_ms(start);
        if (!ok) {
            state.SkipWithError("the sign-in did not reach the dashboard's figures");
            return;
        }
    }
    // The library lists counters sorted by name, so the leading digits keep the stages in the
    // order they ran.
    state.counters["1_login_ms"] = login;
    state.counters["2_key_ms"] = key;
    state.counters["3_load_ms"] = load;
    state.counters["4_take_ms"] = take;
    state.counters["5_figures_ms"] = dashboard_figures;
    state.counters["6_frame_ms"] = frame;
    state.counters["3_load_cpu_ui_ms"] = load_cpu.ui;
    state.counters["3_load_cpu_workers_ms"] = load_cpu.workers;
    state.counters["3_load_cpu_server_ms"] = load_cpu.server;
}
// Exactly one iteration: the counters hold the values of a single sign-in, not an average.
BENCHMARK(BM_SignInByStage)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace norvex
