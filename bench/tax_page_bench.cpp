// The annual tax page on a large account: 2,000 holdings of 50 trades each,
// every fifth trade a sale, half of the sales with a saved calculation.
//
// - AnnualTaxFigures/fresh: what every frame would cost without the page's
//   cache (the records collected from every ledger, the year chosen, the
//   groups totalled).
// - AnnualTaxFrame: one frame of the page in the window (1320 × 880) with
//   the figures kept: building, laying out and drawing the element tree.
// - AnnualTaxYearChangeFrames: another year chosen, the frame that follows
//   (the loading card: the figures are computed on a worker, not timed) and
//   the frame that shows them, each timed on its own; the slower counts.
//   Goal: every frame under 8.33 ms (120 Hz) on one core.

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "main/norvex_view.h"
#include "pages/tax/tax_page.h"
#include "portfolio/ledger.h"
#include "portfolio/tax_records.h"
#include "security/keychain.h"
#include "tax/calculator.h"
#include "testing/ui_testing.h"
#include "thread_clock.h"

namespace norvex {
namespace {

// Builds one large made-up account and times the yearly tax figures on it, first as a bare
// computation and then through a real window. The account is made once and shared as a constant,
// so its cost falls outside the timed loops. The two window benchmarks each open a window of their
// own, load the account into the view, wait until the app is idle and draw once before timing
// begins. Both the bare computation and the opened page use 2024 and the RO/RON profile, so their
// times concern the same figures.
constexpr int HOLDINGS = 2000;
constexpr int TRADES = 50;

// Month and day advance together and wrap separately, at 12 and at 28, so every result is a valid
// date: 4 gives 2024-05-05 and 30 gives 2024-07-03. The pair repeats only after 84 steps, so the
// 50 trades of a holding get distinct days. The dates do not rise with the index: 12 gives
// 2024-01-13, earlier than 4.
std::string day_of(int index) {
    const int month = 1 + index % 12;
    const int day = 1 + index % 28;
    std::string text = "2024-";
    text += (month < 10 ? "0" : "") + std::to_string(month) + "-" + (day < 10 ? "0" : "") + std::to_string(day);
    return text;
}

// The amounts agree with each other: 10% of the base 2000 is 200, no credit lowers it, and 12000
// less 200 leaves 11800. They are fixed and not derived from the trade that carries the snapshot.
// Only residence, filing currency and source vary with the index: 4 gives RO, RON and IE, while 9
// gives HU, HUF and US.
tax::TaxSnapshot snapshot_on(const std::string& date, int index) {
    tax::TaxSnapshot snapshot;
    snapshot.inputs.residence = index % 3 == 0 ? "HU" : "RO";
    snapshot.inputs.filing = index % 3 == 0 ? format::Currency::HUF : format::Currency::RON;
    snapshot.inputs.source = index % 2 == 0 ? "IE" : "US";
    snapshot.inputs.fx = "4.975";
    snapshot.inputs.policy.rate = "10";
    snapshot.event.kind = tax::TaxEventKind::Sale;
    snapshot.event.date = date;
    snapshot.event.currency = format::Currency::EUR;
    snapshot.event.base = "2000";
    snapshot.event.cash = "12000";
    snapshot.event.withheld = "0";
    snapshot.base = "2000";
    snapshot.calculated = "200";
    snapshot.credit = "0";
    snapshot.domestic = "0";
    snapshot.due = "200";
    snapshot.income = "11800";
    return snapshot;
}

portfolio::ValuationInputs large_account() {
    portfolio::ValuationInputs data;
    portfolio::Broker broker;
    broker.id = "b1";
    broker.display_name = "Lakeside Securities";
    data.brokers.push_back(broker);
    // The second period is dated in the middle of 2024, and the sales fall on both sides of it
    // (2024-05-05 for trade 4, 2024-10-10 for trade 9), so the year measured involves both
    // residences.
    data.tax_settings.periods = {{"2020-01-01", "HU", format::Currency::HUF, "15", "15"},
                                 {"2024-07-01", "RO", format::Currency::RON, "10", "10"}};
    for (int h = 0; h < HOLDINGS; ++h) {
        portfolio::Instrument instrument;
        instrument.id = "i" + std::to_string(h);
        instrument.listing = {"T" + std::to_string(h), "XETR", format::Currency::EUR};
        instrument.asset_type = "share";
        data.portfolio.instruments.push_back(instrument);
        portfolio::PortfolioHolding holding;
        holding.id = "h" + std::to_string(h);
        holding.broker_id = "b1";
        holding.instrument_id = instrument.id;
        std::vector<portfolio::Trade> trades;
        for (int t = 0; t < TRADES; ++t) {
            portfolio::Trade trade;
            trade.id = holding.id + "-t" + std::to_string(t);
            const bool sale = t % 5 == 4;
            trade.type = sale ? portfolio::TradeType::Sell : portfolio::TradeType::Buy;
            trade.traded_on = day_of(t);
            trade.sequence = t + 1;
            // A holding buys 40 single units and sells 10 times 2, which leaves 20.
            trade.units = sale ? "2" : "1";
            trade.unit_price = sale ? "110" : "100";
            trade.commission = "0";
            // Of the ten sales, those at 4, 14, 24, 34 and 44 carry a snapshot; those at 9, 19,
            // 29, 39 and 49 do not. Adding the holding's number varies the residence and source
            // between holdings too.
            if (sale && t % 10 == 4) trade.tax_snapshot = snapshot_on(trade.traded_on, h + t);
            trades.push_back(std::move(trade));
        }
        holding.trades = std::move(trades);
        data.portfolio.holdings.push_back(std::move(holding));
    }
    return data;
}

// The first call builds the account and later calls return the same object. Callers ask for it
// before their timed loop, and must keep doing so, or the first iteration would include the
// building.
const portfolio::ValuationInputs& account() {
    static const portfolio::ValuationInputs data = large_account();
    return data;
}

void AnnualTaxFiguresFresh(benchmark::State& state) {
    const portfolio::ValuationInputs& data = account();
    for (auto _ : state) {
        // Collecting belongs inside the loop, since the cost wanted is that of starting from the
        // raw ledgers each time.
        const tax::CollectedTaxRecords collected = tax::collect_tax_records(data.portfolio, data.brokers);
        AnnualTaxFigures figures =
            compute_annual_tax_figures(collected, data.tax_settings.periods, 2026, 2024, std::string("RO/RON"));
        benchmark::DoNotOptimize(figures);
    }
}
BENCHMARK(AnnualTaxFiguresFresh)->Name("AnnualTaxFigures/fresh")->Unit(benchmark::kMillisecond);

// The app is declared first and so destroyed last, after the view handle. The window pointer
// refers to what the app's open_window returned and is not deleted here, so it must not be used
// once this struct is gone.
struct TaxWindow {
    ui::testing::TestApp t;
    ui::Entity<NorvexView> view;
    ui::Window* window = nullptr;
};

// Expects a fresh TaxWindow and leaves it unlocked on the tax page, with the background work run
// and one frame drawn.
void open_tax_window(TaxWindow& w) {
    ui::testing::TestApp& t = w.t;
    auto environment = std::make_shared<ViewEnvironment>();
    environment->keychain = std::make_shared<keychain::MemoryStore>();
    Preferences preferences;
    preferences.locale = Locale::En;
    ui::Entity<NorvexView> view = t.app().new_entity<NorvexView>([&](NorvexView::Cx& cx) {
        return NorvexView::build_state(FontPair{"Figtree", "Rubik"}, preferences, environment, cx);
    });
    ui::Window& window = t.open_window(view);
    w.view = view;
    w.window = &window;
    t.app().update(view, [&](NorvexView& v, NorvexView::Cx& cx) {
        v.session_phase = SessionPhase::Unlocked;
        dashboard::DashboardSnapshot snapshot;
        // A fixed day keeps the run independent of the machine's clock. The text and the date must
        // name the same day.
        snapshot.today = "2026-12-15";
        snapshot.today_date =
            std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{15}};
        snapshot.portfolio = account();
        v.dashboard = std::move(snapshot);
        // Year and profile are set before the load is announced below, because that call starts
        // the computation.
        v.tax_page->tax_year = 2024;
        v.tax_page->tax_profile = "RO/RON";
        v.page = Page::Tax;
        // As a load hands its data to the pages: the figures start here.
        jobs::AccountData loaded;
        // The load passed in is empty; the account itself is in the dashboard snapshot set above,
        // which therefore has to come first.
        v.tax_page->account_data_loaded(v, loaded, cx);
        cx.notify();
    });
    // The frames measured keep the figures.
    t.run_until_idle(std::chrono::minutes(1));
    // The first frame is drawn here so that its one-time costs stay out of the measurements.
    window.draw();
}

void AnnualTaxFrame(benchmark::State& state) {
    TaxWindow w;
    open_tax_window(w);
    // Without this check a missing result would go unnoticed and the loop would time a page
    // without figures.
    if (w.view.read().tax_page->figures(w.view.read()) == nullptr) {
        state.SkipWithError("the figures did not come");
        return;
    }
    for (auto _ : state) w.window->draw();
}
BENCHMARK(AnnualTaxFrame)->Unit(benchmark::kMillisecond);

void AnnualTaxYearChangeFrames(benchmark::State& state) {
    TaxWindow w;
    open_tax_window(w);
    using Clock = std::chrono::steady_clock;
    int changes = 0;
    double loading_cpu = 0;
    double shown_cpu = 0;
    for (auto _ : state) {
        // The window opens on 2024, so starting with 2026 makes every iteration a real change. All
        // trades are dated 2024, so the iterations alternate between a year without trades and the
        // full one.
        const std::int32_t year = changes++ % 2 == 0 ? 2026 : 2024;
        const auto start = Clock::now();
        const double start_cpu = bench::thread_cpu_ms();
        // Handling the choice counts towards the loading frame, as both clocks are already
        // running.
        w.t.app().update(w.view, [&](NorvexView& v, NorvexView::Cx& cx) { v.tax_page->choose_year(v, year, cx); });
        w.window->draw();
        loading_cpu += bench::thread_cpu_ms() - start_cpu;
        const auto loading = Clock::now() - start;
        if (!w.t.run_until_idle(std::chrono::minutes(1))) state.SkipWithError("the figures did not come");
        // Both clocks are read anew, so the wait for the worker belongs to neither frame.
        const auto shown_start = Clock::now();
        const double shown_start_cpu = bench::thread_cpu_ms();
        w.window->draw();
        shown_cpu += bench::thread_cpu_ms() - shown_start_cpu;
        const auto shown = Clock::now() - shown_start;
        // The slower frame is recorded, in seconds: 3 ms and 5 ms give 0.005.
        state.SetIterationTime(std::chrono::duration<double>(std::max(loading, shown)).count());
    }
    const double frames = static_cast<double>(state.iterations());
    // The counters are means over all iterations for each frame separately, unlike the reported
    // time, which takes the slower of the two.
    state.counters["loading_frame_cpu_ms"] = loading_cpu / frames;
    state.counters["figures_frame_cpu_ms"] = shown_cpu / frames;
}
// Manual time makes the recorded value count; otherwise the wait between the frames would be
// included.
BENCHMARK(AnnualTaxYearChangeFrames)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace norvex
