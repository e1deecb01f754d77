// Frames of the investments page at 1320 × 880, each built, laid out and
// painted with the real fonts: the overview of a large account (2,000
// holdings in 20 groups), the same while scrolling (every frame brings rows
// into view that the one before did not show), and the detail of a holding
// with 5,000 trades whose whole activity is unfolded, also while scrolling.
// Goal: every frame under 8 ms (Release, one core). The valuation runs on
// the first frame only, as the page keeps it until its inputs change.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "main/desktop_assets.h"
#include "main/font_registration.h"
#include "main/norvex_view.h"
#include "pages/portfolio/portfolio_page.h"
#include "security/keychain.h"
#include "testing/ui_testing.h"
#include "theme/theme.h"
#include "ui.h"

namespace norvex {
namespace {

using portfolio::Trade;

// Price and commission are the same for each trade, and fields not set here, such as the revision
// and the sequence, keep their defaults.
Trade trade(std::string id, portfolio::TradeType type, std::string date, std::string units) {
    Trade made;
    made.id = std::move(id);
    made.type = type;
    made.traded_on = std::move(date);
    made.units = std::move(units);
    made.unit_price = "100.5";
    made.commission = "1";
    return made;
}

// Months of 28 days and years of 336 keep each date valid and later than the one before. Day 4999,
// the last trade of the long holding, gives 2000 + 14, month 1 + 178 % 12 = 11 and day 16:
// 2014-11-16.
std::string date_of(int day) {
    const int year = 2000 + day / 336, month = 1 + (day / 28) % 12, dom = 1 + day % 28;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, dom);
    return text;
}

// Only holding h0 gets `trades_of_first` trades; the others get two each. With 2,000 holdings and
// 5,000 trades that makes 5,000 + 1,999 * 2 = 8,998 trades, so the overview is heavy in rows and
// the detail of h0 heavy in activity.
portfolio::ValuationInputs large_account(int holdings, int trades_of_first) {
    portfolio::ValuationInputs inputs;
    inputs.profile_residence = "DE";
    inputs.tax_settings.periods = {tax::Residence{"2000-01-01", "DE", format::Currency::EUR, "25", "25"}};
    portfolio::Broker broker;
    broker.id = "b1";
    broker.display_name = "Broker One";
    broker.sale_fee_rate = "0.25";
    inputs.brokers = {broker};
    for (int g = 0; g < 20; ++g)
        inputs.portfolio.groups.push_back({"g" + std::to_string(g), "Group " + std::to_string(g), 1, g});
    for (int i = 0; i < holdings; ++i) {
        const std::string n = std::to_string(i);
        portfolio::Instrument instrument;
        instrument.id = "i" + n;
        instrument.listing = {"T" + n, "XETR", i % 3 == 0 ? format::Currency::USD : format::Currency::EUR};
        instrument.asset_type = "ETF";
        instrument.name = "Instrument " + n;
        instrument.preferred_price = "last_trade";
        instrument.extras.edit().income_country = "IE";
        instrument.extras.edit().current_price = "101.25";
        instrument.extras.edit().current_price_quoted_on = "2026-03-02";
        inputs.portfolio.instruments.push_back(instrument);
        portfolio::PortfolioHolding holding;
        holding.id = "h" + n;
        holding.broker_id = "b1";
        holding.instrument_id = instrument.id;
        // Deals the holdings out in turn, 100 to each of the 20 groups when there are 2,000. The
        // id must match one pushed above.
        holding.group_id = "g" + std::to_string(i % 20);
        std::vector<Trade> trades;
        const int count = i == 0 ? trades_of_first : 2;
        for (int t = 0; t < count; ++t) {
            const bool buy = t % 2 == 0;
            // Buys of 2 alternate with sales of 1, starting with a buy, so the units held never go
            // below zero; h0 ends with 2,500. Ids such as b0 and s1 are unique within a holding
            // but recur in the others.
            trades.push_back(trade((buy ? "b" : "s") + std::to_string(t),
                                   buy ? portfolio::TradeType::Buy : portfolio::TradeType::Sell, date_of(t),
                                   buy ? "2" : "1"));
        }
        holding.trades = std::move(trades);
        inputs.portfolio.holdings.push_back(std::move(holding));
    }
    return inputs;
}

// Holds an unlocked window on the investments page, filled with the large account. The constructor
// and open_first_holding each draw once, so the first build of a page happens before the timed
// loop; after that a benchmark calls frame, with scroll before it where the content should move.
class PageBench {
public:
    PageBench() : t_(&ui::desktop_text_measurer()) {
        t_.app().set_asset_source(std::make_shared<DesktopAssets>());
        // Replaces the default pair with the registered fonts. This has to come before the theme
        // and the view, as both are given the result.
        fonts_ = register_fonts(t_.app());
        theme::apply_ui_theme(t_.app(), fonts_.ui_font_family);
        auto environment = std::make_shared<ViewEnvironment>();
        // Keeps the keys in memory, so a run does not touch the keychain of the system.
        environment->keychain = std::make_shared<keychain::MemoryStore>();
        view_ = t_.app().new_entity<NorvexView>(
            [&](NorvexView::Cx& cx) { return NorvexView::build_state(fonts_, Preferences{}, environment, cx); });
        window_ = &t_.open_window(view_);
        t_.app().update(view_, [](NorvexView& v, NorvexView::Cx& cx) {
            // Sets the state that a sign-in and an account load would leave behind, so no server
            // is needed and the page has its data on the first draw.
            v.session_phase = SessionPhase::Unlocked;
            v.page = Page::Portfolio;
            account::AccountSession session;
            session.user.id = 7;
            v.account = session;
            dashboard::DashboardSnapshot data;
            // The same day as the rates below and the prices in large_account.
            data.today = "2026-03-02";
            data.exchange_rates = exchange_rates::ExchangeRates{
                "ECB", "EUR", "2026-03-02", {{format::Currency::EUR, "1"}, {format::Currency::USD, "1.08"}}};
            data.portfolio = large_account(2000, 5000);
            v.dashboard = std::move(data);
            // Tells the view that its state changed, so the draw below builds it with the new
            // data.
            cx.notify();
        });
        // This first frame carries the valuation, which keeps that cost out of the measured
        // frames.
        window_->draw();
    }

    void open_first_holding() {
        t_.app().update(view_, [](NorvexView& v, NorvexView::Cx& cx) {
            // h0 is the one holding with 5,000 trades.
            v.portfolio_page->open_holding(v, "h0", cx);
            // Unfolds the whole activity; this has to be set before the draw below for the timed
            // frames to start from the long list.
            v.portfolio_page->show_all_activity = true;
        });
        window_->draw();
    }

    // Drawing builds the scene and painting puts it on the canvas in memory. Both are needed for
    // the time to cover a whole frame.
    void frame() {
        window_->draw();
        canvas_.paint(window_->scene());
    }

    // Scrolls by `dy`, back to the top once the end is reached.
    void scroll(const std::string& area, float dy) {
        // Kept to notice the end: a wheel step that leaves the offset where it was means there is
        // nothing further down. A last step shorter than `dy` still counts as movement, so the
        // jump back comes one call later.
        const float before = window_->scroll_offset(area).y;
        if (!ui::testing::wheel(*window_, area, 0, dy) || window_->scroll_offset(area).y == before) {
            // A distance far beyond the length of the content, so one step reaches the top from
            // anywhere.
            const bool back = ui::testing::wheel(*window_, area, 0, -1e7f);
            benchmark::DoNotOptimize(back);
        }
    }

private:
    // Declared first and so destroyed last, after the view handle and the canvas.
    ui::testing::TestApp t_;
    FontPair fonts_{"Figtree", "Rubik"};
    ui::Entity<NorvexView> view_;
    // Points at the window returned by open_window; this class does not free it.
    ui::Window* window_ = nullptr;
    ui::OffscreenCanvas canvas_{{1320, 880}};
};

// Nothing changes between these frames, so this is the cost of repeating the same overview. The
// page is set up again whenever the library calls the function to find its iteration count,
// outside the timing.
void overview_frame(benchmark::State& state) {
    PageBench bench;
    for (auto _ : state) bench.frame();
}

void overview_scrolling(benchmark::State& state) {
    PageBench bench;
    for (auto _ : state) {
        // The scroll step is part of the measured time, as is the frame it leads to.
        bench.scroll("investments-overview-scroll", 700);
        bench.frame();
    }
}

void holding_frame(benchmark::State& state) {
    PageBench bench;
    bench.open_first_holding();
    for (auto _ : state) bench.frame();
}

void holding_scrolling(benchmark::State& state) {
    PageBench bench;
    bench.open_first_holding();
    for (auto _ : state) {
        // The id of the area ends in the id of the open holding, so it has to change along with
        // the one in open_first_holding.
        bench.scroll("holding-scroll-h0", 700);
        bench.frame();
    }
}

BENCHMARK(overview_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(overview_scrolling)->Unit(benchmark::kMillisecond);
BENCHMARK(holding_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(holding_scrolling)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace norvex
