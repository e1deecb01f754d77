// Memory over a long session with the sample account: signed in through the
// stand-in server, each round visits every page and every holding, opens and
// closes every dialog several times (typing into a field of some), switches
// the display currency there and back and reloads the account, with every
// frame drawn and painted with the embedded fonts as the window paints it.
// After each round it prints the process's resident memory and the bytes the
// program holds allocated (live). A session that keeps nothing per visit
// levels off after the first rounds: every cache fills to its bound and stays.
// The text system's cache of measured and shaped texts grows by the typed
// values until it sweeps (every 40 to 50 rounds), so live bytes rise and fall
// in a saw. The stand-in server runs in this process and logs each request
// until its log is full (4,096 requests): about 12 KB a round until then,
// which the program would not hold.
//
// With --large it signs into the large sample account (2,000 holdings, about
// 80 MB of answers) instead, and each round's reload replaces all of it:
// resident memory after a round shows what the program gives back.
//
//   norvex_soak [--rounds=N] [--repeats=N] [--pause-ms=N] [--holdings=N]
//               [--large] [--exit-at-end]
//
// What grows is found with heaptrack and norvex_soak_uncounted (the same
// rounds without the count): --exit-at-end leaves all the program holds
// after the last round unfreed, and the stacks that hold more after more
// rounds are what is kept per visit.
//
// Live bytes are counted by the memory programs' counting allocator
// (counted/counted_allocation.h) where the program runs on mimalloc;
// elsewhere (the sanitizers' builds) no count is kept and the column shows
// "-".

#include <gtest/gtest.h>

#include <malloc.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "counted/counted_allocation.h"
#include "dialogs/dividend_dialog.h"
#include "dialogs/groups_dialog.h"
#include "dialogs/holding_dialog.h"
#include "dialogs/price_dialog.h"
#include "dialogs/trade_dialog.h"
#include "pages/portfolio/portfolio_dialog_links.h"
#include "pages/portfolio/portfolio_page.h"
#include "program_allocator/program_allocator.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

int rounds = 12;
// Ends the process after the last round, so that a heap profiler lists all
// the program still holds as not freed.
bool exit_at_end = false;
// How often each dialog is opened and closed in a round.
int repeats = 5;
// The pause before each reading: mimalloc hands freed pages back half a
// second after their last use.
int pause_ms = 600;
// How many of the holdings' pages a round shows (all by default).
std::size_t holdings_shown = SIZE_MAX;
bool large_account = false;

constexpr double MiB = 1024.0 * 1024.0;

struct Reading {
    double rss = 0;
    double peak_rss = 0;
    double anonymous = 0;
    std::int64_t live = 0;
    std::int64_t blocks = 0;
};

Reading read_memory() {
    return {counted::status_bytes("VmRSS"), counted::status_bytes("VmHWM"), counted::status_bytes("RssAnon"),
            counted::live_bytes(), counted::live_blocks()};
}

class Soak : public testing::SampleView {
protected:
    Soak()
        : SampleView(large_account ? testing::HarnessOptions{testing::sample_account(testing::SampleSize::Large), true}
                                   : testing::sample_options(true)) {}

public:
    using SampleView::holding_with_history;
    using SampleView::show_page;
    using ViewHarness::act;
    using ViewHarness::click;
    using ViewHarness::first_id;
    using ViewHarness::shown;
    using ViewHarness::type_into;

    const portfolio::Portfolio& portfolio() { return view().dashboard->portfolio->portfolio; }
    // As the window shows a frame: built, laid out and painted.
    void paint() {
        window().draw();
        canvas_.paint(window().scene(), t_.app().assets());
    }

private:
    ui::OffscreenCanvas canvas_{ui::Size{1320, 880}};
};

struct DialogDoor {
    std::string name;
    std::function<void(Soak&)> open;
    std::string card;
    // A field typed into while it is open, with a new value every time.
    std::string field{};
    // Whether the account has the record the door opens (the large sample
    // has no dividends); always when none is given.
    std::function<bool(Soak&)> available{};
};

std::function<void(Soak&)> click_on(Page page, std::string id) {
    return [page, id](Soak& s) {
        ASSERT_NO_FATAL_FAILURE(s.show_page(page));
        s.click(id);
    };
}

// The page's dialog for its first record, as a click on its edit control.
std::function<void(Soak&)> edit_first(Page page, std::string prefix) {
    return [page, prefix](Soak& s) {
        ASSERT_NO_FATAL_FAILURE(s.show_page(page));
        s.click(s.first_id(prefix));
    };
}

std::function<void(Soak&)> portfolio_dialog(
    std::function<void(NorvexView&, const portfolio::PortfolioHolding&, NorvexView::Cx&)> open) {
    return [open](Soak& s) {
        ASSERT_NO_FATAL_FAILURE(s.show_page(Page::Portfolio));
        const portfolio::PortfolioHolding holding = s.holding_with_history();
        s.act([&](NorvexView& v, NorvexView::Cx& cx) { open(v, holding, cx); });
    };
}

std::vector<DialogDoor> dialog_doors() {
    using H = portfolio::PortfolioHolding;
    using Cx = NorvexView::Cx;
    return {
        {"income entry", edit_first(Page::Income, "inc-edit-entry-"), "inc-modal", "inc-modal-amount"},
        {"new income entry", click_on(Page::Income, "inc-add-entry-btn"), "inc-modal", "inc-modal-source"},
        {"broker", edit_first(Page::Brokers, "brk-edit-"), "brk-modal", "brk-modal-lbl"},
        {"new broker", click_on(Page::Brokers, "brk-add-btn"), "brk-modal", "brk-modal-name"},
        {"asset", edit_first(Page::Inventory, "edit-asset-"), "inv-modal", "inv-modal-amount"},
        {"new asset", click_on(Page::Inventory, "inv-add-asset-btn"), "inv-modal", "inv-modal-name"},
        {"new debt", click_on(Page::Inventory, "inv-add-debt-btn"), "inv-modal", "inv-modal-amount"},
        {"holding", portfolio_dialog([](NorvexView& v, const H& h, Cx& cx) { open_holding_modal(v, h, cx); }),
         "holding-modal", "hold-name-input"},
        {"new holding", click_on(Page::Portfolio, "port-add-holding-btn"), "holding-modal", "hold-ticker-input"},
        {"trade", portfolio_dialog([](NorvexView& v, const H& h, Cx& cx) {
             open_trade_modal(v, h.id, h.trades.vector().front(), cx);
         }),
         "trade-modal", "trade-units-input"},
        {"new trade", click_on(Page::Portfolio, "port-add-tx-btn"), "trade-modal"},
        {"dividend", portfolio_dialog([](NorvexView& v, const H& h, Cx& cx) {
             open_dividend_modal(v, h.id, h.dividends.front(), cx);
         }),
         "dividend-modal", "div-gross-input", [](Soak& s) { return !s.holding_with_history().dividends.empty(); }},
        {"groups", portfolio_dialog([](NorvexView& v, const H&, Cx& cx) {
             open_groups_modal(v, cx);
             start_create_group(v, cx);
         }),
         "group-modal", "grp-create-input"},
        {"price", portfolio_dialog([](NorvexView& v, const H& h, Cx& cx) { open_price_modal(v, h.instrument_id, cx); }),
         "price-modal", "price-row-inp-0"},
        {"price history", portfolio_dialog([](NorvexView& v, const H& h, Cx& cx) {
             v.portfolio_page->open_holding(v, h.id, cx);
             investments::open_price_history(v, h.instrument_id, cx);
         }),
         "holding-price-history-modal"},
    };
}

constexpr Page ALL_PAGES[] = {Page::Dashboard,    Page::Inventory, Page::Portfolio, Page::Brokers,     Page::Tax,
                              Page::Income,       Page::Settings,  Page::Profile,   Page::TaxSettings, Page::MarketData,
                              Page::Integrations, Page::Imports,   Page::Exports};

void print_row(int round, const Reading& r, const Reading& first) {
    if (counted::counting()) {
        std::printf("%5d  %8.1f  %8.1f  %8.1f  %8.2f  %9lld  %+9.2f  %+8.1f\n", round, r.rss / MiB, r.peak_rss / MiB,
                    r.anonymous / MiB, static_cast<double>(r.live) / MiB, static_cast<long long>(r.blocks),
                    static_cast<double>(r.live - first.live) / MiB, (r.rss - first.rss) / MiB);
    } else {
        std::printf("%5d  %8.1f  %8.1f  %8.1f  %8s  %9s  %9s  %+8.1f\n", round, r.rss / MiB, r.peak_rss / MiB,
                    r.anonymous / MiB, "-", "-", "-", (r.rss - first.rss) / MiB);
    }
    std::fflush(stdout);
}

TEST_F(Soak, MemoryLevelsOffOverRounds) {
    ASSERT_TRUE(view().dashboard && view().dashboard->portfolio) << view().account_error;
    const std::vector<DialogDoor> doors = dialog_doors();
    std::vector<std::string> holdings;
    for (const portfolio::PortfolioHolding& h : portfolio().holdings) {
        if (holdings.size() < holdings_shown) holdings.push_back(h.id);
    }
    paint();

    // A step that fails fatally ends the run (ASSERT_NO_FATAL_FAILURE around
    // each): the next one would start from a window left half way.
    auto settled = [&] {
        ASSERT_TRUE(t_.run_until_idle());
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    };
    std::printf("allocator: %s; %zu pages, %zu holdings, %zu dialogs opened %d times a round\n",
                std::string(memory::program_allocator()).c_str(), std::size(ALL_PAGES), holdings.size(), doors.size(),
                repeats);
    std::printf("round  RSS (MiB) peak MiB  anon MiB  live MiB     blocks  live vs 0  RSS vs 0\n");
    ASSERT_NO_FATAL_FAILURE(settled());
    const Reading start = read_memory();
    print_row(0, start, start);

    int typed = 0;
    for (int round = 1; round <= rounds; ++round) {
        for (Page page : ALL_PAGES) {
            ASSERT_NO_FATAL_FAILURE(show_page(page));
            paint();
            t_.advance(std::chrono::seconds(1));
        }
        ASSERT_NO_FATAL_FAILURE(show_page(Page::Portfolio));
        for (const std::string& id : holdings) {
            ASSERT_NO_FATAL_FAILURE(
                act([&](NorvexView& v, NorvexView::Cx& cx) { v.portfolio_page->open_holding(v, id, cx); }));
            paint();
        }
        for (const DialogDoor& door : doors) {
            SCOPED_TRACE(door.name);
            if (door.available && !door.available(*this)) continue;
            for (int i = 0; i < repeats; ++i) {
                ASSERT_NO_FATAL_FAILURE(door.open(*this));
                ASSERT_TRUE(shown(door.card));
                if (!door.field.empty()) {
                    ASSERT_NO_FATAL_FAILURE(type_into(door.field, std::to_string(1000 + ++typed)));
                }
                paint();
                // Closed from the keyboard and by its "×", in turn.
                if (i % 2 == 0) {
                    ui::testing::press(window(), ui::Key::Escape);
                    ASSERT_TRUE(t_.run_until_idle());
                } else {
                    ASSERT_NO_FATAL_FAILURE(click(door.card + "-close"));
                }
                paint();
                ASSERT_FALSE(shown(door.card));
                // Time passes as a user works: the caret's blink timers
                // and the toasts' run out, as they do on a real clock.
                t_.advance(std::chrono::seconds(1));
            }
        }
        ASSERT_NO_FATAL_FAILURE(
            act([](NorvexView& v, NorvexView::Cx& cx) { v.set_display_currency(format::Currency::HUF, cx); }));
        paint();
        ASSERT_NO_FATAL_FAILURE(
            act([](NorvexView& v, NorvexView::Cx& cx) { v.set_display_currency(format::Currency::EUR, cx); }));
        ASSERT_NO_FATAL_FAILURE(reload());
        ASSERT_NO_FATAL_FAILURE(show_page(Page::Dashboard));
        paint();
        ASSERT_NO_FATAL_FAILURE(settled());
        print_row(round, read_memory(), start);
    }
    if (exit_at_end) std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

}  // namespace
}  // namespace norvex

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg.starts_with("--rounds=")) norvex::rounds = std::atoi(argv[i] + 9);
        if (arg.starts_with("--repeats=")) norvex::repeats = std::atoi(argv[i] + 10);
        if (arg.starts_with("--pause-ms=")) norvex::pause_ms = std::atoi(argv[i] + 11);
        if (arg.starts_with("--holdings=")) norvex::holdings_shown = std::strtoul(argv[i] + 11, nullptr, 10);
        if (arg == "--large") norvex::large_account = true;
        if (arg == "--exit-at-end") norvex::exit_at_end = true;
    }
    return RUN_ALL_TESTS();
}
