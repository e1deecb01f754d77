// One frame of the income page for a year of 5,000 income lines (build,
// layout and scene of the whole window, then painting it), with the year's
// figures already computed; and the computation of those figures, which
// runs only when the loaded data, the year, the language or the display
// currency change. Goal: a frame under 8 ms on one core.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "main/desktop_assets.h"
#include "main/font_registration.h"
#include "main/norvex_view.h"
#include "pages/income/income_page.h"
#include "security/keychain.h"
#include "testing/ui_testing.h"
#include "theme/theme.h"
#include "ui.h"

namespace norvex {
namespace {

constexpr int LINES = 5000;
constexpr std::int32_t INCOME_YEAR = 2025;

exchange_rates::RateMap rates() {
    return {{format::Currency::EUR, "1"},
            {format::Currency::RON, "4.9700"},
            {format::Currency::USD, "1.1000"},
            {format::Currency::HUF, "400"}};
}

std::string date_of(int line) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", INCOME_YEAR, 1 + line % 12, 1 + line % 28);
    return text;
}

// A year of salaries, interest and realized sales in three currencies,
// with a rate for every day the lines fall on.
dashboard::DashboardSnapshot large_year() {
    dashboard::DashboardSnapshot data;
    data.year = INCOME_YEAR;
    data.today = std::to_string(INCOME_YEAR) + "-12-31";
    data.exchange_rates = exchange_rates::ExchangeRates{"ECB", "EUR", data.today, rates()};
    exchange_rates::RateHistory history{INCOME_YEAR, data.today, std::nullopt, {}, false};
    for (int month = 12; month >= 1; --month) {
        for (int day = 28; day >= 1; --day) {
            char text[32];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", INCOME_YEAR, month, day);
            history.days.push_back({text, rates()});
        }
    }
    data.rate_history = std::move(history);
    data.spending = income::MonthlySpending{"1850.00", 1, format::Currency::EUR};
    for (int i = 0; i < LINES; ++i) {
        income::ReportEntry entry;
        char id[40];
        std::snprintf(id, sizeof id, "%08x-0000-4000-8000-000000000000", i);
        entry.id = id;
        entry.received_on = date_of(i);
        entry.amount_cents = 10000 + i;
        entry.amount = format::decimal_amount(entry.amount_cents);
        entry.currency = i % 3 == 0 ? format::Currency::RON : format::Currency::EUR;
        entry.revision = 1;
        if (i % 7 == 0) {
            entry.type = "capital gain";
            entry.classification = income::IncomeClassification::Realized;
            entry.source = "VWCE · XETR";
            entry.detail = "Broker · account";
        } else if (i % 2 == 0) {
            entry.type = "bank interest";
            entry.classification = income::IncomeClassification::Passive;
            entry.source = "Savings bank";
        } else {
            entry.type = "salary";
            entry.source = "Employer";
        }
        data.entries.push_back(std::move(entry));
    }
    std::sort(data.entries.begin(), data.entries.end(), [](const auto& a, const auto& b) {
        return a.received_on != b.received_on ? a.received_on > b.received_on : a.id < b.id;
    });
    return data;
}

// The unlocked workspace on the income page, in a headless window of the
// program's size with the embedded fonts.
struct IncomeWindow {
    ui::testing::TestApp t{&ui::desktop_text_measurer()};
    ui::Entity<NorvexView> view;
    ui::Window* window = nullptr;

    IncomeWindow() {
        t.app().set_asset_source(std::make_shared<DesktopAssets>());
        const FontPair fonts = register_fonts(t.app());
        theme::apply_ui_theme(t.app(), fonts.ui_font_family);
        auto environment = std::make_shared<ViewEnvironment>();
        environment->keychain = std::make_shared<keychain::MemoryStore>();
        Preferences preferences;
        preferences.locale = Locale::En;
        view = t.app().new_entity<NorvexView>(
            [&](NorvexView::Cx& cx) { return NorvexView::build_state(fonts, preferences, environment, cx); });
        t.app().update(view, [](NorvexView& v, NorvexView::Cx&) {
            v.session_phase = SessionPhase::Unlocked;
            v.page = Page::Income;
            v.account = account::AccountSession{};
            v.dashboard = large_year();
        });
        window = &t.open_window(view);
        window->draw();
    }
};

void income_page_frame(benchmark::State& state) {
    IncomeWindow w;
    ui::OffscreenCanvas canvas(w.window->viewport());
    for (auto _ : state) {
        w.window->draw();
        canvas.paint(w.window->scene());
    }
    state.counters["commands"] = static_cast<double>(w.window->scene().commands.size());
}

void income_figures(benchmark::State& state) {
    IncomeWindow w;
    for (auto _ : state) {
        w.t.app().update(w.view, [](NorvexView& v, NorvexView::Cx&) {
            IncomeFigures figures = compute_income_figures(v, INCOME_YEAR, nullptr);
            benchmark::DoNotOptimize(&figures);
        });
    }
}

BENCHMARK(income_page_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(income_figures)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace norvex
