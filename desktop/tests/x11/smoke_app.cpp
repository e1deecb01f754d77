// The program's window on a real display server, for the X11 smoke test: the
// Qt platform with the display the test gives it, the embedded fonts, icons
// and theme, and the root view as the program builds it, but served by the
// stand-in product server on loopback with its keyring in memory.
//
// It reports what the sign-in form holds on its standard output, one line
// each time something changes, so the test that types into the window sees
// where the input went:
//
//   state<TAB>focus=login-email<TAB>email=ann@...<TAB>password=5<TAB>...
//
// Fields: focus (the element holding the keyboard focus), email (the e-mail
// input's text), password (the password's length), error (the line under the
// form), logins (sign-in requests the server got), sent (the e-mail of the
// last one), field (the e-mail field's centre in window pixels), field_width
// (its width), scale (the window's device pixel ratio), phase (the session
// phase: 1 signed out, 2 the key screen, 3 unlocked), sidebar (the latest frame drew the sidebar),
// in_sidebar (the focused element lies in the sidebar), page (the page
// shown), loaded (the account's data is in), in_holdings (the focused
// element lies in the holdings table's rows), in_view (the focused element
// lies wholly inside the window), overview_entry (the latest frame drew
// the sidebar's entry of the investments overview) and figures (the
// dashboard's figures are computed).
//
// Started with no arguments it serves an account of its own, signed out.
// `--sample=small` or `--sample=large` serves the sample account of that
// size (support/sample_account.h) in its place, the large one with its
// portfolio answer written ahead as the demo's server writes it; `--unlocked`
// keeps the account's session and key in the keyring, so the window opens
// signed in and unlocked, as after an earlier sign-in.

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "main/desktop_assets.h"
#include "main/font_registration.h"
#include "main/launch.h"
#include "main/norvex_view.h"
#include "pages/dashboard/dashboard_page.h"
#include "program_allocator/program_allocator.h"
#include "security/keychain.h"
#include "support/fake_norvex_server.h"
#include "support/fake_server_state.h"
#include "support/sample_account.h"
#include "testing/ui_testing.h"
#include "theme/theme.h"
#include "ui.h"

namespace norvex {
namespace {

struct Probe {
    testing::FakeNorvexServer* server = nullptr;
    ui::Window* window = nullptr;
    std::optional<ui::Entity<NorvexView>> view;
    std::string last;
    ui::TimerHandle timer;
};

std::string last_sent_email(testing::FakeNorvexServer& server, std::size_t& logins) {
    std::string sent;
    logins = 0;
    for (const testing::LoggedRequest& request : server.http().requests()) {
        if (request.method != "POST" || request.path != "/api/v1/auth/login") continue;
        ++logins;
        const std::optional<json::Object> body = testing::body_object(request);
        const std::string* email = body ? testing::string_member(*body, "email") : nullptr;
        sent = email ? *email : std::string();
    }
    return sent;
}

std::string state_line(Probe& probe) {
    ui::Window& window = *probe.window;
    const NorvexView& view = probe.view->read();
    std::size_t logins = 0;
    const std::string sent = last_sent_email(*probe.server, logins);
    std::string field = "none";
    std::string field_width = "none";
    if (const std::optional<ui::Bounds> b = window.bounds_of("login-email")) {
        field =
            std::to_string(std::lround(b->x + b->width / 2)) + "," + std::to_string(std::lround(b->y + b->height / 2));
        field_width = std::to_string(std::lround(b->width));
    }
    const float scale = window.native() != nullptr ? window.native()->scale_factor() : 1.0f;
    const ui::testing::ElementRef error = ui::testing::find(window, "login-error");
    // Whether the focused element lies in the sidebar (none before sign-in).
    bool in_sidebar = false;
    const std::optional<ui::Bounds> sidebar = window.bounds_of("sidebar");
    const std::optional<ui::Bounds> focused = window.bounds_of(window.focused_element());
    if (sidebar && focused) in_sidebar = sidebar->contains({focused->x + focused->width / 2, focused->y + 1});
    const std::optional<ui::Bounds> holdings = window.bounds_of("holdings-table-rows");
    const bool in_holdings = holdings && focused && holdings->contains({focused->x + 1, focused->y + 1});
    const ui::Size viewport = window.viewport();
    const bool in_view = focused && focused->x >= 0 && focused->y >= 0 &&
                         focused->x + focused->width <= viewport.width &&
                         focused->y + focused->height <= viewport.height;
    const bool loaded = view.dashboard && view.dashboard->portfolio;
    const bool figures = view.dashboard_page && view.dashboard_page->dashboard_view.has_value();
    return "state\tfocus=" + window.focused_element() + "\temail=" + std::string(view.login_email_input.read().text()) +
           "\tpassword=" + std::to_string(view.login_password_input.read().text().size()) +
           "\terror=" + (error ? error.text() : std::string()) + "\tlogins=" + std::to_string(logins) +
           "\tsent=" + sent + "\tfield=" + field + "\tfield_width=" + field_width + "\tscale=" + std::to_string(scale) +
           "\tframes=" + std::to_string(window.frame_count() > 0 ? 1 : 0) +
           "\tphase=" + std::to_string(static_cast<int>(view.session_phase)) + "\tsidebar=" + (sidebar ? "1" : "0") +
           "\tin_sidebar=" + (in_sidebar ? "1" : "0") + "\tpage=" + std::to_string(static_cast<int>(view.page)) +
           "\tloaded=" + (loaded ? "1" : "0") + "\tin_holdings=" + (in_holdings ? "1" : "0") +
           "\tin_view=" + (in_view ? "1" : "0") +
           "\toverview_entry=" + (window.bounds_of("nav-sub-overview") ? "1" : "0") +
           "\tfigures=" + (figures ? "1" : "0");
}

// Every 20 ms: prints the state when it differs from the last one printed.
void watch(std::shared_ptr<Probe> probe, ui::App& app) {
    if (probe->window != nullptr && probe->view && probe->window->frame_count() > 0) {
        std::string line = state_line(*probe);
        if (line != probe->last) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
            probe->last = std::move(line);
        }
    }
    probe->timer = app.executor().run_after(std::chrono::milliseconds(20), [probe, &app] { watch(probe, app); });
}

void launch(ui::App& app, std::shared_ptr<Probe> probe, std::shared_ptr<keychain::MemoryStore> keyring) {
    FontPair fonts = register_fonts(app);
    ui::install_monospace_substitute();
    theme::apply_ui_theme(app, fonts.ui_font_family);
    ViewEnvironment environment;
    environment.server_url = probe->server->base_url();
    environment.keychain = std::move(keyring);
    Result<ui::Window*, std::string> window =
        app.open_window(main_window_options(), [probe, fonts, environment](ui::Window& w, ui::App& a) -> ui::Element {
            if (!probe->view) {
                probe->view = a.new_entity<NorvexView>(
                    [&](NorvexView::Cx& cx) { return NorvexView::create(fonts, environment, cx); });
            }
            w.note_view(probe->view->id());
            return a.update(*probe->view, [&](NorvexView& v, NorvexView::Cx& cx) { return v.render(w, cx); });
        });
    if (!window) {
        std::fprintf(stderr, "%s: %s\n", WINDOW_OPEN_FAILED.data(), window.error().c_str());
        std::exit(EXIT_FAILURE);
    }
    probe->window = *window;
    watch(probe, app);
}

// The account the arguments ask for: by default one whose key check is
// stored, so that it unlocks with the fake key.
testing::FakeAccount served_account(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--sample=small") return testing::sample_account(testing::SampleSize::Small);
        if (arg == "--sample=large") return testing::sample_account(testing::SampleSize::Large);
    }
    testing::FakeAccount account;
    account.personal_key_check = testing::key_check(account);
    return account;
}

bool has_argument(int argc, char** argv, std::string_view wanted) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == wanted) return true;
    }
    return false;
}

}  // namespace
}  // namespace norvex

int main(int argc, char** argv) {
    using namespace norvex;
    std::optional<memory::LargeLoadWindow> writing(std::in_place);
    testing::FakeNorvexServer server(served_account(argc, argv));
    if (has_argument(argc, argv, "--sample=large")) server.write_ahead("/api/v1/portfolio?include_dividends=1");
    writing.reset();
    auto keyring = std::make_shared<keychain::MemoryStore>();
    if (has_argument(argc, argv, "--unlocked")) {
        const testing::FakeAccount& account = server.account();
        if (!keychain::save_bearer_token(*keyring, server.base_url(), account.token) ||
            !keychain::save_personal_key(*keyring, server.base_url(), account.id, account.key)) {
            std::fprintf(stderr, "the keyring did not take the session\n");
            return EXIT_FAILURE;
        }
    }
    auto probe = std::make_shared<Probe>();
    probe->server = &server;
    ui::App app(ui::desktop_platform());
    app.set_services(ui::qt_services());
    app.set_asset_source(std::make_shared<DesktopAssets>());
    return app.run([probe, keyring](ui::App& a) { launch(a, probe, keyring); });
}
