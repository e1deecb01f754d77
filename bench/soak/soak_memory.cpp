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
//   norvex_soak [--rounds=N] [--repeats=N] [--pause-ms=N] [--holdings=N]
//               [--exit-at-end]
//
// What grows is found with heaptrack and norvex_soak_uncounted (the same
// rounds without the count): --exit-at-end leaves all the program holds
// after the last round unfreed, and the stacks that hold more after more
// rounds are what is kept per visit.
//
// Live bytes are counted where the program runs on mimalloc: this program's
// malloc family and operator new take every allocation of the process, Qt's,
// curl's and OpenSSL's too, and hand it to mimalloc. Elsewhere (the
// sanitizers' builds) no count is kept and the column shows "-".

#include <gtest/gtest.h>

#include <malloc.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dialogs/dividend_dialog.h"
#include "dialogs/groups_dialog.h"
#include "dialogs/holding_dialog.h"
#include "dialogs/price_dialog.h"
#include "dialogs/trade_dialog.h"
#include "pages/portfolio/portfolio_dialog_links.h"
#include "pages/portfolio/portfolio_page.h"
#include "program_allocator/program_allocator.h"
#include "support/view_harness.h"

#ifdef NORVEX_PROGRAM_ALLOCATOR_MIMALLOC
#include <mimalloc.h>

namespace {

std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> live_blocks{0};

#ifdef NORVEX_SOAK_UNCOUNTED
bool counting() { return false; }
#else
bool counting() { return true; }

void* noted(void* block) {
    if (block != nullptr) {
        live_bytes.fetch_add(static_cast<std::int64_t>(mi_usable_size(block)), std::memory_order_relaxed);
        live_blocks.fetch_add(1, std::memory_order_relaxed);
    }
    return block;
}

void unnoted(void* block) {
    if (block == nullptr) return;
    live_bytes.fetch_sub(static_cast<std::int64_t>(mi_usable_size(block)), std::memory_order_relaxed);
    live_blocks.fetch_sub(1, std::memory_order_relaxed);
}
#endif

}  // namespace

#ifndef NORVEX_SOAK_UNCOUNTED
extern "C" {
void* malloc(std::size_t size) noexcept { return noted(mi_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) noexcept { return noted(mi_calloc(count, size)); }
void free(void* block) noexcept {
    unnoted(block);
    mi_free(block);
}
void* realloc(void* block, std::size_t size) noexcept {
    const auto before = static_cast<std::int64_t>(block == nullptr ? 0 : mi_usable_size(block));
    void* moved = mi_realloc(block, size);
    // A failed realloc leaves the block as it was.
    if (moved != nullptr) {
        live_bytes.fetch_add(static_cast<std::int64_t>(mi_usable_size(moved)) - before, std::memory_order_relaxed);
        if (block == nullptr) live_blocks.fetch_add(1, std::memory_order_relaxed);
    }
    return moved;
}
void* reallocarray(void* block, std::size_t count, std::size_t size) noexcept {
    std::size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(block, total);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
    const int failed = mi_posix_memalign(out, alignment, size);
    if (failed == 0) noted(*out);
    return failed;
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    return noted(mi_aligned_alloc(alignment, size));
}
void* memalign(std::size_t alignment, std::size_t size) noexcept { return noted(mi_memalign(alignment, size)); }
void* valloc(std::size_t size) noexcept { return noted(mi_valloc(size)); }
void* pvalloc(std::size_t size) noexcept { return noted(mi_pvalloc(size)); }
std::size_t malloc_usable_size(void* block) noexcept { return mi_usable_size(block); }
}
#endif

// Mimalloc's library defines operator new and delete of its own, which no
// malloc above (or a heap profiler's) would see: these go through malloc.
namespace {

void* malloc_for_new(std::size_t size) noexcept { return malloc(size == 0 ? 1 : size); }

void* malloc_for_new(std::size_t size, std::align_val_t alignment) noexcept {
    void* block = nullptr;
    return posix_memalign(&block, static_cast<std::size_t>(alignment), size == 0 ? 1 : size) == 0 ? block : nullptr;
}

template <class... Alignment>
void* counted_new(std::size_t size, Alignment... alignment) {
    void* block = malloc_for_new(size, alignment...);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

void* operator new(std::size_t size) { return counted_new(size); }
void* operator new[](std::size_t size) { return counted_new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return malloc_for_new(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return malloc_for_new(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return counted_new(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return counted_new(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return malloc_for_new(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return malloc_for_new(size, alignment);
}
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, std::size_t) noexcept { free(block); }
void operator delete[](void* block, std::size_t) noexcept { free(block); }
void operator delete(void* block, std::align_val_t) noexcept { free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { free(block); }

#else

namespace {
std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> live_blocks{0};
bool counting() { return false; }
}  // namespace

#endif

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

constexpr double MiB = 1024.0 * 1024.0;

// A field of /proc/self/status given in kB (VmRSS, RssAnon), in bytes.
double status_bytes(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::stod(line.substr(field.size() + 1)) * 1024;
        }
    }
    return 0;
}

struct Reading {
    double rss = 0;
    double anonymous = 0;
    std::int64_t live = 0;
    std::int64_t blocks = 0;
};

Reading read_memory() {
    return {status_bytes("VmRSS"), status_bytes("RssAnon"), live_bytes.load(), live_blocks.load()};
}

class Soak : public testing::SampleView {
protected:
    Soak() : SampleView(testing::sample_options(true)) {}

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
};

std::function<void(Soak&)> click_on(Page page, std::string id) {
    return [page, id](Soak& s) {
        s.show_page(page);
        s.click(id);
    };
}

// The page's dialog for its first record, as a click on its edit control.
std::function<void(Soak&)> edit_first(Page page, std::string prefix) {
    return [page, prefix](Soak& s) {
        s.show_page(page);
        s.click(s.first_id(prefix));
    };
}

std::function<void(Soak&)> portfolio_dialog(
    std::function<void(NorvexView&, const portfolio::PortfolioHolding&, NorvexView::Cx&)> open) {
    return [open](Soak& s) {
        s.show_page(Page::Portfolio);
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
         "dividend-modal", "div-gross-input"},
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
    if (counting()) {
        std::printf("%5d  %8.1f  %8.1f  %8.2f  %9lld  %+9.2f  %+8.1f\n", round, r.rss / MiB, r.anonymous / MiB,
                    static_cast<double>(r.live) / MiB, static_cast<long long>(r.blocks),
                    static_cast<double>(r.live - first.live) / MiB, (r.rss - first.rss) / MiB);
    } else {
        std::printf("%5d  %8.1f  %8.1f  %8s  %9s  %9s  %+8.1f\n", round, r.rss / MiB, r.anonymous / MiB, "-", "-", "-",
                    (r.rss - first.rss) / MiB);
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

    auto settled = [&] {
        ASSERT_TRUE(t_.run_until_idle());
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    };
    std::printf("allocator: %s; %zu pages, %zu holdings, %zu dialogs opened %d times a round\n",
                std::string(memory::program_allocator()).c_str(), std::size(ALL_PAGES), holdings.size(), doors.size(),
                repeats);
    std::printf("round  RSS (MiB)  anon MiB  live MiB     blocks  live vs 0  RSS vs 0\n");
    settled();
    const Reading start = read_memory();
    print_row(0, start, start);

    int typed = 0;
    for (int round = 1; round <= rounds; ++round) {
        for (Page page : ALL_PAGES) {
            show_page(page);
            paint();
            t_.advance(std::chrono::seconds(1));
        }
        show_page(Page::Portfolio);
        for (const std::string& id : holdings) {
            act([&](NorvexView& v, NorvexView::Cx& cx) { v.portfolio_page->open_holding(v, id, cx); });
            paint();
        }
        for (const DialogDoor& door : doors) {
            SCOPED_TRACE(door.name);
            for (int i = 0; i < repeats; ++i) {
                door.open(*this);
                ASSERT_TRUE(shown(door.card));
                if (!door.field.empty()) type_into(door.field, std::to_string(1000 + ++typed));
                paint();
                // Closed from the keyboard and by its "×", in turn.
                if (i % 2 == 0) {
                    ui::testing::press(window(), ui::Key::Escape);
                    ASSERT_TRUE(t_.run_until_idle());
                } else {
                    click(door.card + "-close");
                }
                paint();
                ASSERT_FALSE(shown(door.card));
                // Time passes as a user works: the caret's blink timers
                // and the toasts' run out, as they do on a real clock.
                t_.advance(std::chrono::seconds(1));
            }
        }
        act([](NorvexView& v, NorvexView::Cx& cx) { v.set_display_currency(format::Currency::HUF, cx); });
        paint();
        act([](NorvexView& v, NorvexView::Cx& cx) { v.set_display_currency(format::Currency::EUR, cx); });
        reload();
        show_page(Page::Dashboard);
        paint();
        settled();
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
        if (arg == "--exit-at-end") norvex::exit_at_end = true;
    }
    return RUN_ALL_TESTS();
}
