// The memory of a full sign-in with the large sample account (2,000
// holdings, about 80 MB of answers), as the program goes through it: sign
// in, open the personal key, load every data set through the client over
// loopback, take the result into the dashboard's snapshot as the view takes
// it, and hand the freed memory back as the view does after a load. Then
// four reloads, each replacing the snapshot as a reload does: what the
// replaced data held must go back to the system each time.
//
// The stand-in server runs in a child process, so its own copy of the
// account is not counted. Live bytes are every block the process holds
// allocated (counted/counted_allocation.h); the answers' buffers are not
// among them (from a mebibyte on, a secret's buffer is mapped pages of its
// own, handed back as it is read), so the load's own peak is read from
// resident memory (peak RSS, from /proc).
//
// `--keep-freed` leaves out handing the freed memory back, as the program
// did before it did so. `--view` goes through the program's own view
// instead, in a headless window of its size with the embedded fonts: the
// session restored from the keyring, the account loaded, the dashboard, the
// annual tax, portfolio, income, inventory and brokers pages drawn with
// their figures; on the investments overview the display currency switched
// to HUF and back twice and "refresh data"; then the four reloads from the
// dashboard; every step as the view takes it, its memory handed back as the
// view hands it.
//
// The market data page is shown last, and then emptied: what that lets go
// of is what the page held.
//
// `--figures` loads the account as the first mode does and reports what one
// set of figures of it keeps, and the most it holds while it is made: the
// investments overview's in EUR and in HUF (its table's measures with
// them), the dashboard's in HUF.
//
// `--wide` serves the wide sample account instead (the small sample and
// 80,000 listings no holding refers to, support/sample_account.h): an
// account whose answers are mostly listings. `--wide --minimal` serves the
// small sample and MINIMAL_LISTINGS such listings, each written with only
// the members it carries (about 127 bytes of text a listing, 50 MB in all),
// and reports what the load holds over the answers' text.
//
// Goals: the load's peak of resident memory, beyond what was resident
// before it, within about 1.5 times the answers' text; resident memory
// after each load within 1.5 times the live bytes (its anonymous part: the
// heap, without the program's and libraries' code); a currency switch and
// back leaving resident memory within 20 MB of where it was; the refresh's
// peak no higher than that of a reload from the dashboard, which holds the
// data it replaces as long; the market data page holding under 10 MB of the
// large account.

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <malloc.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/jobs/account_data.h"
#include "api/jobs/session.h"
#include "counted/counted_allocation.h"
#include "json/writer.h"
#include "main/account_snapshot.h"
#include "main/desktop_assets.h"
#include "main/font_registration.h"
#include "main/norvex_view.h"
#include "net/runtime.h"
#include "page_kit/navigation.h"
#include "pages/portfolio/portfolio_page.h"
#include "pages/settings/market_data/market_data_page.h"
#include "program_allocator/program_allocator.h"
#include "security/keychain.h"
#include "support/fake_norvex_server.h"
#include "support/job_testing.h"
#include "support/sample_account.h"
#include "support/sample_portfolio.h"
#include "testing/ui_testing.h"
#include "theme/theme.h"
#include "ui.h"

namespace norvex {
namespace {

constexpr double MB = 1e6;

void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    counted::reset_peak();
}

// Resident memory in all, and its anonymous part (the heap, without the
// program's and libraries' code).
void report(const char* stage) {
    const double live = static_cast<double>(counted::live_bytes());
    const double anonymous = counted::status_bytes("RssAnon");
    std::printf(
        "%-30s live %6.1f MB  peak live %6.1f MB  RSS %6.1f MB (anonymous %6.1f MB, %4.2f x live)  "
        "peak RSS %6.1f MB\n",
        stage, live / MB, static_cast<double>(counted::peak_live_bytes()) / MB, counted::status_bytes("VmRSS") / MB,
        anonymous / MB, anonymous / live, counted::status_bytes("VmHWM") / MB);
    std::fflush(stdout);
}

// Serves the large sample over plain HTTP on loopback until the parent's end
// of the pipe closes; writes the server's address into the pipe first.
testing::SampleSize served_sample = testing::SampleSize::Large;
bool minimal_listings = false;
constexpr int MINIMAL_LISTINGS = 400000;

// Whether a listing's member says no more than its absence would: null, or
// a count that reads as 0 when left out.
bool says_nothing(const json::Member& member) {
    if (member.value.is_null()) return true;
    const bool defaulted = member.key == "price_feed_revision" || member.key == "holdings_count";
    return defaulted && member.value.as_unsigned() != nullptr && *member.value.as_unsigned() == 0;
}

// The portfolio answer with the members a listing leaves empty left out, as
// a server that writes only what it holds would send it.
std::string without_empty_listing_members(const portfolio::WirePortfolio& portfolio) {
    json::Value answer = portfolio::wire_portfolio_record().to_value(portfolio);
    json::Value* instruments = answer.as_object()->find("instruments");
    for (json::Value& instrument : *instruments->as_array()) {
        json::Object& members = *instrument.as_object();
        std::vector<std::string> empty;
        for (const json::Member& member : members) {
            if (says_nothing(member)) empty.push_back(member.key);
        }
        for (const std::string& key : empty) members.erase(key);
    }
    return json::to_compact(answer);
}

testing::FakeAccount served_account() {
    if (!minimal_listings) return testing::sample_account(served_sample);
    testing::FakeAccount account = testing::sample_account(testing::SampleSize::Small);
    testing::add_unused_listings(account, MINIMAL_LISTINGS);
    account.portfolio_body = without_empty_listing_members(account.portfolio);
    return account;
}

[[noreturn]] void serve_in_child(int write_end) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    testing::FakeNorvexServer server(served_account(), testing::StandInOptions{.plain_http = true});
    const std::string url = server.base_url() + "\n";
    if (write(write_end, url.data(), url.size()) != static_cast<ssize_t>(url.size())) std::_Exit(1);
    close(write_end);
    pause();
    std::_Exit(0);
}

std::optional<std::string> start_server() {
    int ends[2];
    if (pipe(ends) != 0) return std::nullopt;
    if (fork() == 0) {
        close(ends[0]);
        serve_in_child(ends[1]);
    }
    close(ends[1]);
    std::string url;
    char c = 0;
    while (read(ends[0], &c, 1) == 1 && c != '\n') url += c;
    close(ends[0]);
    if (url.empty()) return std::nullopt;
    return url;
}

asio::awaitable<Result<SecretString, api::ApiError>> get_answer(api::NorvexClient client, std::string path) {
    co_return co_await client.send(api::Method::Get, std::move(path), std::nullopt);
}

// The bytes of the answers one account load reads.
double answer_bytes(const api::NorvexClient& client, std::int32_t year) {
    double total = 0;
    const std::string years = std::to_string(year);
    const std::vector<std::string> paths = {"/api/v1/account",
                                            "/api/v1/portfolio?include_dividends=1",
                                            "/api/v1/brokers",
                                            "/api/v1/income?year=" + years + "&include_realized=1",
                                            "/api/v1/market-data/exchange-rates",
                                            "/api/v1/market-data/exchange-rates/history/" + years,
                                            "/api/v1/account/doomsday-scenario",
                                            "/api/v1/account/price-providers"};
    for (std::string path : paths) {
        auto outcome = testing::run_job(get_answer(client, std::move(path)), std::chrono::minutes(2));
        if (outcome && outcome->has_value() && outcome->value().has_value()) total += outcome->value()->size();
    }
    for (const char* kind : {"assets", "debts"}) {
        std::optional<std::string> cursor;
        do {
            std::string path = std::string("/api/v1/") + kind + (cursor ? "?cursor=" + api::url_encode(*cursor) : "");
            auto outcome = testing::run_job(get_answer(client, std::move(path)), std::chrono::minutes(2));
            if (!outcome || !outcome->has_value() || !outcome->value().has_value()) break;
            total += outcome->value()->size();
            auto page = inventory::WireCollectionPage::read_body(outcome->value()->view());
            cursor = page ? page->next : std::nullopt;
        } while (cursor);
    }
    return total;
}

std::optional<jobs::AccountData> load(const api::NorvexClient& client, const account::AccountSession& session,
                                      const crypto::PersonalKey& key) {
    auto outcome =
        testing::run_job(jobs::load_account_data(client, session, key, std::make_shared<std::atomic<bool>>(false)),
                         std::chrono::minutes(5));
    if (!outcome || !outcome->has_value() || !outcome->value().has_value()) return std::nullopt;
    return std::move(*outcome->value());
}

// As the view releases after taking a load.
void release_freed() {
    release_load_memory();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

std::optional<jobs::LoginResult> sign_in(const std::string& url) {
    auto signed_in = testing::run_job(jobs::login(url, std::string(testing::SAMPLE_EMAIL),
                                                  std::make_shared<SecretString>(std::string(testing::SAMPLE_PASSWORD)),
                                                  Locale::En));
    if (!signed_in || !signed_in->has_value() || !signed_in->value().has_value()) return std::nullopt;
    return std::move(*signed_in->value());
}

// The stand-in server started and the sample account signed in to it.
struct SignedIn {
    std::string url;
    jobs::LoginResult login;
    crypto::PersonalKey key;
};

std::optional<SignedIn> start_and_sign_in() {
    std::printf("allocator: %s\n", std::string(memory::program_allocator()).c_str());
    std::optional<std::string> url = start_server();
    if (!url) return std::nullopt;
    std::optional<jobs::LoginResult> login = sign_in(*url);
    if (!login) return std::nullopt;
    return SignedIn{std::move(*url), std::move(*login),
                    *crypto::import_personal_key(std::string(testing::SAMPLE_PERSONAL_KEY))};
}

int measure(bool release) {
    const std::optional<SignedIn> in = start_and_sign_in();
    if (!in) return 1;
    const auto& [url, login, key] = *in;
    auto client = api::NorvexClient::create(url, std::optional<SecretString>(login.token), Locale::En);
    if (!client) return 1;
    report("signed in");
    const auto live_before = static_cast<double>(counted::live_bytes());
    double held = 0;

    std::optional<dashboard::DashboardSnapshot> shown;
    for (const char* stage : {"first load", "reload 1", "reload 2", "reload 3", "reload 4"}) {
        reset_peak();
        std::optional<jobs::AccountData> data = load(*client, login.session, key);
        if (!data || !data->portfolio) {
            std::fprintf(stderr, "the %s failed\n", stage);
            return 1;
        }
        std::printf("%s:\n", stage);
        report("  loaded (result in hand)");
        LoadedDashboard taken = take_dashboard_inputs(*data, key);
        shown = std::move(taken.snapshot);
        data.reset();
        report("  taken into the snapshot");
        if (release) {
            release_freed();
            report("  freed memory handed back");
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        report("  one second later");
        held = static_cast<double>(counted::live_bytes()) - live_before;
    }
    const double answers = answer_bytes(*client, static_cast<int>(shown->today_date.year()));
    std::printf("answers of one load: %.1f MB\n", answers / MB);
    std::printf("held after a load: %.1f MB, %.2f times the answers' text\n", held / MB, held / answers);
    if (minimal_listings) {
        testing::FakeAccount listings;
        testing::add_unused_listings(listings, MINIMAL_LISTINGS);
        const std::string text = without_empty_listing_members(listings.portfolio);
        std::printf("a listing's text: %.0f bytes on average\n",
                    static_cast<double>(text.size()) / MINIMAL_LISTINGS);
    }
    return 0;
}

// Past the view's second hand-back after a load.
constexpr auto SETTLING = std::chrono::seconds(3);

// The program's view in a headless window, its session stored in the keyring
// as a sign-in leaves it.
struct HeadlessProgram {
    ui::testing::TestApp t{&ui::desktop_text_measurer()};
    ui::Entity<NorvexView> view;
    ui::Window* window = nullptr;
    ui::OffscreenCanvas canvas{ui::Size{1320, 880}};

    HeadlessProgram(const std::string& url, const jobs::LoginResult& login, const crypto::PersonalKey& key) {
        t.app().set_asset_source(std::make_shared<DesktopAssets>());
        const FontPair fonts = register_fonts(t.app());
        theme::apply_ui_theme(t.app(), fonts.ui_font_family);
        auto store = std::make_shared<keychain::MemoryStore>();
        (void)keychain::save_bearer_token(*store, url, login.token.view());
        (void)keychain::save_personal_key(*store, url, login.session.user.id, key);
        auto environment = std::make_shared<ViewEnvironment>();
        environment->server_url = url;
        environment->keychain = store;
        view = t.app().new_entity<NorvexView>(
            [&](NorvexView::Cx& cx) { return NorvexView::create(fonts, *environment, cx); });
        window = &t.open_window(view);
    }
    // Runs the view's tasks until nothing is left, lets the time pass that
    // the view waits after a load to hand back what it freed meanwhile, then
    // draws and paints a frame.
    bool settle() {
        bool idle = t.run_until_idle(std::chrono::minutes(2));
        t.advance(SETTLING);
        idle = t.run_until_idle(std::chrono::minutes(2)) && idle;
        window->draw();
        canvas.paint(window->scene(), t.app().assets());
        return idle;
    }
    template <class F>
    bool act(F&& f) {
        t.app().update(view, [&](NorvexView& v, NorvexView::Cx& cx) { f(v, cx); });
        return settle();
    }
    void show(Page page) {
        act([page](NorvexView& v, NorvexView::Cx& cx) { page_kit::go_to_page(v, page, cx); });
    }
};

// On the investments overview: the display currency switched to HUF and
// back twice, then "refresh data" from the user menu, its peak of resident
// memory read from its start.
bool switch_currency_and_refresh(HeadlessProgram& program) {
    program.show(Page::Portfolio);
    std::this_thread::sleep_for(SETTLING);
    report("overview in EUR");
    for (const auto& [currency, stage] : {std::pair{format::Currency::HUF, "switched to HUF"},
                                          {format::Currency::EUR, "switched back to EUR"},
                                          {format::Currency::HUF, "switched to HUF again"},
                                          {format::Currency::EUR, "back to EUR again"}}) {
        reset_peak();
        program.act([currency](NorvexView& v, NorvexView::Cx& cx) { v.set_display_currency(currency, cx); });
        std::this_thread::sleep_for(SETTLING);
        report(stage);
    }
    reset_peak();
    if (!program.act([](NorvexView& v, NorvexView::Cx& cx) { v.refresh_data(cx); })) return false;
    std::this_thread::sleep_for(SETTLING);
    report("data refreshed");
    return true;
}

int measure_view() {
    const std::optional<SignedIn> in = start_and_sign_in();
    if (!in) return 1;
    const auto& [url, login, key] = *in;
    ::setenv("XDG_CONFIG_HOME", ("/tmp/norvex-load-memory-" + std::to_string(::getpid())).c_str(), 1);
    report("signed in");
    reset_peak();
    HeadlessProgram program(url, login, key);
    if (!program.settle() || !program.view.read().dashboard) {
        std::fprintf(stderr, "the view did not open the account\n");
        return 1;
    }
    std::this_thread::sleep_for(SETTLING);
    report("dashboard shown");
    for (const auto& [page, stage] : {std::pair{Page::Tax, "annual tax shown"},
                                      {Page::Portfolio, "portfolio shown"},
                                      {Page::Income, "income shown"},
                                      {Page::Inventory, "inventory shown"},
                                      {Page::Brokers, "brokers shown"}}) {
        program.show(page);
        std::this_thread::sleep_for(SETTLING);
        report(stage);
    }
    if (!switch_currency_and_refresh(program)) return 1;
    program.show(Page::Dashboard);
    for (const char* stage : {"reload 1", "reload 2", "reload 3", "reload 4"}) {
        reset_peak();
        if (!program.act([](NorvexView& v, NorvexView::Cx& cx) { v.load_account_data(false, cx); })) return 1;
        std::this_thread::sleep_for(SETTLING);
        report(stage);
    }
    program.show(Page::MarketData);
    std::this_thread::sleep_for(SETTLING);
    report("market data shown");
    const auto with_page = counted::live_bytes();
    program.act([](NorvexView& v, NorvexView::Cx&) { v.market_data_page->reset(); });
    release_freed();
    report("market data page emptied");
    std::printf("the market data page held %.1f MB\n", static_cast<double>(with_page - counted::live_bytes()) / MB);
    if (auto client = api::NorvexClient::create(url, std::optional<SecretString>(login.token), Locale::En)) {
        std::printf("answers of one load: %.1f MB\n",
                    answer_bytes(*client, static_cast<int>(program.view.read().dashboard->today_date.year())) / MB);
    }
    return 0;
}

// Runs `make` and prints what its result keeps and the most it held while
// it was made, over the live bytes before it.
template <class Make>
auto kept_by(const char* what, Make make) {
    const auto before = counted::live_bytes();
    counted::reset_peak();
    auto made = make();
    std::printf("%-36s keeps %6.1f MB, held %6.1f MB while made\n", what,
                static_cast<double>(counted::live_bytes() - before) / MB,
                static_cast<double>(counted::peak_live_bytes() - before) / MB);
    return made;
}

int measure_figures() {
    const std::optional<SignedIn> in = start_and_sign_in();
    if (!in) return 1;
    const auto& [url, login, key] = *in;
    auto client = api::NorvexClient::create(url, std::optional<SecretString>(login.token), Locale::En);
    if (!client) return 1;
    std::optional<jobs::AccountData> data = load(*client, login.session, key);
    if (!data || !data->portfolio) return 1;
    const LoadedDashboard taken = take_dashboard_inputs(*data, key);
    data.reset();
    release_freed();
    report("loaded");
    const dashboard::DashboardSnapshot& loaded = taken.snapshot;
    ui::testing::TestApp t{&ui::desktop_text_measurer()};
    const FontPair fonts = register_fonts(t.app());
    const auto overview = [&](format::Currency display) {
        return compute_overview_figures(loaded, OverviewFigures::Key{1, display, loaded.today, Locale::En},
                                        t.app().text_measurer(), fonts.ui_font_family);
    };
    const OverviewFigures in_euros =
        kept_by("the overview's figures in EUR", [&] { return overview(format::Currency::EUR); });
    const OverviewFigures in_forints =
        kept_by("the overview's figures in HUF", [&] { return overview(format::Currency::HUF); });
    const dashboard::DashboardBase dashboard = kept_by("the dashboard's figures in HUF", [&] {
        return loaded.compute_base(Locale::En, format::Currency::HUF, format::Currency::HUF);
    });
    std::printf("%zu positions in each set\n", in_euros.figures->positions.size());
    return 0;
}

}  // namespace
}  // namespace norvex

int main(int argc, char** argv) {
    bool view = false, keep_freed = false, figures = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        view = view || argument == "--view";
        figures = figures || argument == "--figures";
        keep_freed = keep_freed || argument == "--keep-freed";
        if (argument == "--wide") norvex::served_sample = norvex::testing::SampleSize::Wide;
        norvex::minimal_listings = norvex::minimal_listings || argument == "--minimal";
    }
    const int code = figures ? norvex::measure_figures() : view ? norvex::measure_view() : norvex::measure(!keep_freed);
    std::fflush(stdout);
    std::_Exit(code);
}
