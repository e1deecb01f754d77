// The memory of a full sign-in with the large sample account (2,000
// holdings, about 80 MB of answers), as the program goes through it: sign
// in, open the personal key, load every data set through the client over
// loopback, take the result into the dashboard's snapshot as the view takes
// it, and hand the freed memory back as the view does after a load. Then
// four reloads, each replacing the snapshot as a reload does: what the
// replaced data held must go back to the system each time.
//
// The stand-in server runs in a child process, so its own copy of the
// account is not counted. Live bytes are what operator new handed out and
// operator delete has not taken back (the C library's malloc of curl and
// OpenSSL is left out: a few hundred KB); they count the portfolio answer's
// buffer whole until it is freed, though its pages are handed back as it is
// read, so the load's own peak is read from resident memory (peak RSS, from
// /proc, as resident memory).
//
// `--keep-freed` leaves out handing the freed memory back, as the program
// did before it did so.
//
// Goals: the load's peak of resident memory, beyond what was resident
// before it, within about 1.5 times the answers' text; resident memory
// after each load within 1.5 times the live bytes (its anonymous part: the
// heap, without the program's and libraries' code).

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <malloc.h>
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
#include "api/runtime.h"
#include "main/account_snapshot.h"
#include "program_allocator/program_allocator.h"
#include "support/fake_norvex_server.h"
#include "support/job_testing.h"
#include "support/sample_account.h"

namespace {

std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_live_bytes{0};

void counted(void* block) {
    const auto size = static_cast<std::int64_t>(malloc_usable_size(block));
    const std::int64_t now = live_bytes.fetch_add(size, std::memory_order_relaxed) + size;
    std::int64_t peak = peak_live_bytes.load(std::memory_order_relaxed);
    while (now > peak && !peak_live_bytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {}
}

void* counted_new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    counted(block);
    return block;
}

void counted_delete(void* block) noexcept {
    if (block == nullptr) return;
    live_bytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return counted_new(size); }
void* operator new[](std::size_t size) { return counted_new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_new(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* block) noexcept { counted_delete(block); }
void operator delete[](void* block) noexcept { counted_delete(block); }
void operator delete(void* block, std::size_t) noexcept { counted_delete(block); }
void operator delete[](void* block, std::size_t) noexcept { counted_delete(block); }

namespace norvex {
namespace {

constexpr double MB = 1e6;

// A field of /proc/self/status given in kB (VmRSS, RssAnon, VmHWM), in bytes.
double status_bytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) * 1024;
    }
    return 0;
}

void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    peak_live_bytes.store(live_bytes.load());
}

// Resident memory in all, and its anonymous part (the heap, without the
// program's and libraries' code).
void report(const char* stage) {
    std::printf("%-30s live %6.1f MB  peak live %6.1f MB  RSS %6.1f MB (anonymous %6.1f MB)  peak RSS %6.1f MB\n",
                stage, static_cast<double>(live_bytes.load()) / MB, static_cast<double>(peak_live_bytes.load()) / MB,
                status_bytes("VmRSS") / MB, status_bytes("RssAnon") / MB, status_bytes("VmHWM") / MB);
    std::fflush(stdout);
}

// Serves the large sample over plain HTTP on loopback until the parent's end
// of the pipe closes; writes the server's address into the pipe first.
[[noreturn]] void serve_in_child(int write_end) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    testing::FakeNorvexServer server(testing::sample_account(testing::SampleSize::Large),
                                     testing::StandInOptions{.plain_http = true});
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

int measure(bool release) {
    std::printf("allocator: %s\n", std::string(memory::program_allocator()).c_str());
    const std::optional<std::string> url = start_server();
    if (!url) return 1;
    auto signed_in = testing::run_job(jobs::login(*url, std::string(testing::SAMPLE_EMAIL),
                                                  std::make_shared<SecretString>(std::string(testing::SAMPLE_PASSWORD)),
                                                  Locale::En));
    if (!signed_in || !signed_in->has_value() || !signed_in->value().has_value()) return 1;
    const jobs::LoginResult& login = *signed_in->value();
    const crypto::PersonalKey key = *crypto::import_personal_key(std::string(testing::SAMPLE_PERSONAL_KEY));
    auto client = api::NorvexClient::create(*url, std::optional<SecretString>(login.token), Locale::En);
    if (!client) return 1;
    report("signed in");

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
    }
    std::printf("answers of one load: %.1f MB\n",
                answer_bytes(*client, static_cast<int>(shown->today_date.year())) / MB);
    return 0;
}

}  // namespace
}  // namespace norvex

int main(int argc, char** argv) {
    const bool keep_freed = argc > 1 && std::string_view(argv[1]) == "--keep-freed";
    const int code = norvex::measure(!keep_freed);
    std::fflush(stdout);
    std::_Exit(code);
}
