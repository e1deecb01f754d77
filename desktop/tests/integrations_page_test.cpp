// The integrations page end to end against the stand-in server: the list
// load, a key created and shown once, a revoke, a permission change and the
// context export into a private file; and the connector configuration.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "market/price_sync.h"
#include "pages/settings/integrations/integrations_page.h"
#include "pages/settings/settings_page.h"
#include "security/crypto.h"
#include "support/view_harness.h"
#include "theme/tokens.h"

namespace norvex {
namespace {

namespace fs = std::filesystem;
using testing::json_response;
using testing::LoggedRequest;

// Drives the page by clicks and typed text against canned HTTP answers, then checks the drawn
// text, the logged requests and the form state. The first fixture registers the list answer before
// it opens the page, since opening starts the load, and a test likewise registers its own answers
// before the click that sends the request. The ids c1 to c3 in those answers reappear in the
// element ids of the rows, which is how a test addresses one connection. The plain tests further
// down call the text and state functions directly, without a window, and the last fixture renders
// the page for screenshots.
constexpr const char* LIST_PATH = "/api/v1/integrations/connections";

// Joins the parts as raw text with no escaping, so names and ids must hold no quotes or
// backslashes. `capabilities` must be a complete JSON array, and `revoked` goes in unquoted: the
// default becomes a JSON null, while a date would have to bring its own quotes.
std::string connection_json(std::string_view id, std::string_view name, std::string_view type, std::string_view expires,
                            std::string_view capabilities, std::string_view revoked = "null") {
    return std::string(R"({"id":")") + std::string(id) + R"(","name":")" + std::string(name) + R"(","type":")" +
           std::string(type) + R"(","expires_at":")" + std::string(expires) + R"(","revoked_at":)" +
           std::string(revoked) + R"(,"last_used_at":"2026-03-01T14:05:00Z","created_at":"2026-01-01T00:00:00Z",)" +
           R"("capabilities":)" + std::string(capabilities) + "}";
}

class IntegrationsPageTest : public testing::UnlockedView {
protected:
    void SetUp() override {
        UnlockedView::SetUp();
        // The route has to stand before the clicks below, because the last of them opens the page
        // and sends the request. c1 names imports:write twice on purpose, so the tests can see how
        // a repeated code is shown and edited; c2 expired in 2001, so it counts as expired on
        // whatever day the test runs.
        server_.http().route(
            "GET", LIST_PATH,
            json_response(200, R"({"mcp_url":"https://mcp.example.test/mcp","connections":[)" +
                                   connection_json("c1", "Price bot", "api_key", "2099-01-01T00:00:00Z",
                                                   R"(["imports:write","portfolio:reference","imports:write"])") +
                                   "," + connection_json("c2", "Old bot", "oauth", "2001-01-01T00:00:00Z", "[]") +
                                   "]}"));
        click("user-menu-trigger");
        click("menu-settings");
        click("settings-card-integrations");
    }
    // Scrolls the workspace until the element is on screen.
    void reveal(std::string_view id) {
        // Scrolls only downwards, at most 60 steps of 120, so it finds elements at or below the
        // present position. Running out of steps records no failure here.
        for (int i = 0; i < 60 && !ui::testing::center_of(window(), id); ++i) {
            // The scroll area's id ends in the number of the current page, so it is built anew
            // from the view at each step. A failed assertion leaves only this helper; the caller
            // goes on to its click.
            ASSERT_TRUE(ui::testing::wheel(
                window(), "workspace-main-scroll-" + std::to_string(static_cast<unsigned>(view().page)), 0, 120));
            ASSERT_TRUE(t_.run_until_idle());
        }
    }
    void tap(std::string_view id) {
        reveal(id);
        click(id);
    }
    void type(std::string_view id, std::string_view text) {
        reveal(id);
        type_into(id, text);
    }
    // Counts over the whole log with an exact path match, so the list load made in SetUp is
    // included: the first test expects 1 before it has asked for anything itself.
    std::size_t count(std::string_view method, std::string_view path) {
        std::size_t n = 0;
        for (const LoggedRequest& r : server_.http().requests()) n += r.method == method && r.path == path;
        return n;
    }
    // Each match overwrites the one before, which leaves the newest body. An empty result means
    // that no such request was sent or that its body was empty.
    std::string last_body(std::string_view method, std::string_view path) {
        std::string body;
        for (const LoggedRequest& r : server_.http().requests())
            if (r.method == method && r.path == path) body = r.body;
        return body;
    }
    // A reference into the view's live state, so each call sees what the latest click has changed.
    const IntegrationsForm& form() { return view().integrations_page->integrations; }
    std::optional<std::string> clipboard() { return t_.app().services().clipboard->read_text(); }
    // The element lies wholly inside the page's visible part.
    bool in_view(std::string_view id) {
        // Compares the vertical edges only, and a line cut off by the page's edge does not count:
        // with a page from 100 to 600, a line from 590 to 610 is out of view. An element or page
        // without bounds gives false.
        const std::optional<ui::Bounds> line = window().bounds_of(id);
        const std::optional<ui::Bounds> page =
            window().bounds_of("workspace-main-scroll-" + std::to_string(static_cast<unsigned>(view().page)));
        return line && page && line->y >= page->y && line->bottom() <= page->bottom();
    }
};

// Sets an environment variable, or unsets it, for the scope.
class ScopedEnv {
public:
    // A null value means unset. Only the pointer to the name is kept, so the name must outlive the
    // object; the string literals used here do.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string before the change, because setenv and unsetenv may
        // invalidate the pointer that getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // An empty optional means the variable did not exist before, so it is removed again rather
        // than left behind as an empty string.
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(IntegrationsPageTest, ShowsTheLoadedConnections) {
    EXPECT_EQ(view().page, Page::Integrations);
    EXPECT_EQ(text_of("int-mcp-url"), "https://mcp.example.test/mcp");
    EXPECT_EQ(text_of("int-conn-state-c1"), "API key · active");
    EXPECT_EQ(text_of("int-conn-state-c2"), "OAuth · expired");
    // The codes arrive as imports, reference, imports. The text names each once, puts the
    // reference data before the imports whatever the order received, and leads with market prices,
    // for which the list holds no code.
    EXPECT_EQ(text_of("int-conn-caps-c1"), "market prices · portfolio reference data · prepare investment imports");
    // The key's name is typed in a form input like every other.
    const ui::testing::ElementRef name = ui::testing::find(window(), "int-key-name-inp");
    EXPECT_EQ(name.rect().height, theme::field_box::height);
    EXPECT_EQ(name.text_style().size, theme::text_size::field);
    EXPECT_TRUE(shown("int-perm-btn-c1"));
    EXPECT_FALSE(shown("int-perm-btn-c2")) << "an expired connection has no permissions";
    EXPECT_TRUE(shown("int-rev-start-c2"));
    // Opens the page a second time directly on the view. The count stays at the 1 from SetUp, and
    // only the explicit refresh below raises it to 2.
    act([](NorvexView& v, NorvexView::Cx& cx) { v.settings_page->open_integrations(v, cx); });
    EXPECT_EQ(count("GET", LIST_PATH), 1u) << "a loaded list is not loaded again";
    click("user-menu-trigger");
    click("menu-refresh");
    EXPECT_EQ(count("GET", LIST_PATH), 2u) << "the user menu's refresh loads the list again";
}

TEST_F(IntegrationsPageTest, ACreatedKeyIsShownOnceAndRevoked) {
    server_.http().route(
        "POST", LIST_PATH,
        json_response(201, R"({"connection":)" +
                               connection_json("c3", "My helper", "api_key", "2099-03-01T00:00:00Z", "[]") +
                               R"(,"token":"nvx_secret_123"})"));
    // A 204 carries no connection, so the revoked state checked at the end has to be set by the
    // view itself. The list route still answers with c1 and c2 alone, so c3 can only come from the
    // POST answer.
    server_.http().route("DELETE", std::string(LIST_PATH) + "/c3", json_response(204, ""));
    // The surrounding spaces are typed on purpose: the request body below must hold the trimmed
    // name.
    type("int-key-name-inp", "  My helper ");
    EXPECT_FALSE(enabled("int-create-key-btn")) << "the consent is needed";
    tap("int-key-consent");
    tap("int-create-key-btn");
    const json::Value body = json::parse(last_body("POST", LIST_PATH)).value();
    EXPECT_EQ(*body.as_object()->find("name")->as_string(), "My helper");
    EXPECT_EQ(text_of("int-new-key"), "nvx_secret_123");
    std::vector<std::string> listed;
    for (const integrations::IntegrationConnection& c : form().connections) listed.push_back(c.id);
    EXPECT_EQ(listed, (std::vector<std::string>{"c1", "c2", "c3"})) << "the new connection is listed last";
    EXPECT_TRUE(shown("int-conn-c3"));
    tap("int-copy-secret-btn");
    EXPECT_EQ(clipboard(), "nvx_secret_123");
    EXPECT_EQ(text_of("int-message"), "Copied.");
    tap("int-done-secret-btn");
    EXPECT_FALSE(shown("int-new-key"));
    EXPECT_TRUE(form().created_key.empty()) << "it cannot be shown again";
    EXPECT_FALSE(form().key_consent);
    EXPECT_EQ(view().integrations_page->integration_name_input.read().text(), "");

    // Revoking takes two clicks. The first turns this row alone into a confirmation, and after the
    // second the log holds exactly one DELETE.
    tap("int-rev-start-c3");
    EXPECT_TRUE(shown("int-rev-confirm-c3"));
    EXPECT_TRUE(shown("int-rev-start-c1")) << "only that row asks for confirmation";
    tap("int-rev-confirm-c3");
    EXPECT_EQ(count("DELETE", std::string(LIST_PATH) + "/c3"), 1u);
    EXPECT_EQ(text_of("int-conn-state-c3"), "API key · revoked");
    EXPECT_FALSE(shown("int-rev-start-c3"));
    EXPECT_EQ(text_of("int-message"), "Access revoked for My helper.");
}

TEST_F(IntegrationsPageTest, AFailedCreationKeepsTheForm) {
    // A 401 is chosen because it could be taken for a lost session. The view must stay unlocked,
    // show the server's message, and keep the name and consent so the user can try again without
    // filling in the form anew.
    server_.http().route("POST", LIST_PATH, json_response(401, R"({"message":"Unauthenticated."})"));
    type("int-key-name-inp", "Helper");
    tap("int-key-consent");
    tap("int-create-key-btn");
    EXPECT_EQ(text_of("int-error"), "Unauthenticated.");
    EXPECT_EQ(view().session_phase, SessionPhase::Unlocked) << "shown like any failure";
    EXPECT_EQ(view().integrations_page->integration_name_input.read().text(), "Helper");
    EXPECT_TRUE(form().key_consent);
}

TEST_F(IntegrationsPageTest, ChangesAConnectionsPermissions) {
    const std::string path = std::string(LIST_PATH) + "/c1/capabilities";
    server_.http().route("PATCH", path,
                         json_response(200, R"({"connection":)" +
                                                connection_json("c1", "Price bot", "api_key", "2099-01-01T00:00:00Z",
                                                                R"(["portfolio:full"])") +
                                                "}"));
    tap("int-perm-btn-c1");
    EXPECT_FALSE(enabled("int-perm-save-c1")) << "the consent is needed";
    // The editor starts from the loaded codes: imports, reference, imports. This tap removes the
    // reference, the next removes the first of the two imports, and the third appends full, which
    // leaves imports, full as the body sent.
    tap("int-cap-c1-portfolio:reference");
    tap("int-cap-c1-imports:write");
    tap("int-cap-c1-portfolio:full");
    tap("int-perm-consent-c1");
    tap("int-perm-save-c1");
    const json::Value body = json::parse(last_body("PATCH", path)).value();
    EXPECT_EQ(json::to_compact(*body.as_object()->find("capabilities")), R"(["imports:write","portfolio:full"])")
        << "the first of the repeated codes goes, the new one is appended";
    EXPECT_FALSE(shown("int-perm-editor-c1"));
    // The row shows the connection from the answer, not the list that was sent: the answer holds
    // portfolio:full alone, so the imports label is gone although imports:write was in the
    // request.
    EXPECT_EQ(text_of("int-conn-caps-c1"), "market prices · full portfolio context");
    EXPECT_EQ(text_of("int-message"), "Assistant permissions updated.");
    EXPECT_TRUE(in_view("int-message")) << "the line under the header is brought into view";
}

// A refused save of the permissions, far down the page, shows its reason
// where the user looks: the error line under the header comes into view.
TEST_F(IntegrationsPageTest, ARefusedPermissionsSaveBringsItsErrorIntoView) {
    // The low window pushes the row's editor far below the header. The resize has to settle before
    // the taps, which scroll by the positions of the new layout.
    window().resize({1320, 640});
    ASSERT_TRUE(t_.run_until_idle());
    const std::string path = std::string(LIST_PATH) + "/c1/capabilities";
    server_.http().route("PATCH", path, json_response(422, R"({"message":"Choose at least one permission."})"));
    tap("int-perm-btn-c1");
    tap("int-cap-c1-portfolio:full");
    tap("int-perm-consent-c1");
    tap("int-perm-save-c1");
    // Guards the last check: if the row and the page title fitted in the window together, the
    // error line would be in view without any scrolling and the test would prove nothing.
    ASSERT_FALSE(in_view("int-perm-btn-c1") && in_view("page-title-10")) << "the page is longer than the window";
    EXPECT_EQ(text_of("int-error"), "Choose at least one permission.");
    EXPECT_TRUE(in_view("int-error"));
}

// Copying the new key leaves the page where it is: the key card and its
// "done" stay in view under the pointer's hand.
TEST_F(IntegrationsPageTest, CopyingTheKeyKeepsTheKeyCardInView) {
    window().resize({1320, 640});
    ASSERT_TRUE(t_.run_until_idle());
    server_.http().route(
        "POST", LIST_PATH,
        json_response(201, R"({"connection":)" +
                               connection_json("c3", "My helper", "api_key", "2099-03-01T00:00:00Z", "[]") +
                               R"(,"token":"nvx_secret_123"})"));
    type("int-key-name-inp", "My helper");
    tap("int-key-consent");
    tap("int-create-key-btn");
    // The key card has to be scrolled to first, so that the check after the copy can tell whether
    // the page has moved.
    reveal("int-done-secret-btn");
    ASSERT_FALSE(in_view("page-title-10")) << "the key card lies below the fold";
    // The copy sets the message line under the header but does not scroll to it, unlike a
    // permission save, which brings its message into view.
    tap("int-copy-secret-btn");
    EXPECT_EQ(clipboard(), "nvx_secret_123");
    EXPECT_EQ(text_of("int-message"), "Copied.");
    EXPECT_TRUE(in_view("int-new-key"));
    EXPECT_TRUE(in_view("int-done-secret-btn"));
    tap("int-done-secret-btn");
    EXPECT_FALSE(shown("int-new-key"));
}

TEST_F(IntegrationsPageTest, ExportsTheContextIntoAPrivateFile) {
    const testing::FakeAccount account = server_.account();
    // The answer is a single finished page, with a null next_cursor and nothing in total. Its key
    // check is computed from the fixture's own account, so it matches the key the view was
    // unlocked with.
    server_.http().route(
        "GET", "/api/v1/context",
        json_response(
            200,
            R"({"schema_version":2,"area":"portfolio","detail":"reference","scope":{"broker_id":null,"holding_id":null},)"
            R"("history_complete":false,"account_id":7,"personal_key_check":")" +
                testing::key_check(account) +
                R"(","snapshot_revision":"s1","financial_revision":"f1","next_cursor":null,"complete":true,)"
                R"("pagination":{"offset":0,"total":0,"returned":0},"brokers":[],"groups":[],"instruments":[],)"
                R"("holdings":[],"transactions":[],"dividends":[]})"));
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    const fs::path folder = fs::temp_directory_path() / ("norvex-int-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    {
        // Without a home folder the panel starts where the program runs.
        const ScopedEnv no_home("HOME", nullptr);
        const ScopedEnv no_downloads("XDG_DOWNLOAD_DIR", nullptr);
        // The click must happen inside this block: the panel's start folder is settled while both
        // variables are unset, and they are restored when the block ends.
        tap("int-export-ctx-btn");
    }
    auto& panels = t_.panels().requests();
    // An assertion that stops the test, because front() on an empty list would be undefined.
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels.front().suggested_name, "norvex-context.json");
    EXPECT_EQ(panels.front().start_folder, fs::path("."));
    // The window gives its focus to the panel and takes it back around the
    // choice: the reload that may start then leaves the export alone.
    t_.advance(std::chrono::seconds(4));
    t_.app().window_activation_changed(true);
    ASSERT_TRUE(t_.run_until_idle());
    // Stands for the user's choice of a file. The export finishes in the tasks run next, so the
    // message and the file may be checked only after that.
    panels.front().answer(folder / "ctx.json");
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(text_of("int-ctx-message"), "Context exported. Share it only with an assistant you trust.");
    struct stat info {};
    ASSERT_EQ(::stat((folder / "ctx.json").c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds: a regular file with 0100600 gives
    // 0600, which is read and write for the owner and nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600);
    std::ifstream in(folder / "ctx.json");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(json::parse(text.str())) << text.str();
    fs::remove_all(folder);
}

TEST_F(IntegrationsPageTest, AFailedFirstLoadOffersARetry) {
    // SetUp has already loaded the list, and a loaded list is not fetched again on opening.
    // Resetting the form to its defaults puts the page back to the state before its first load.
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.integrations_page->integrations = {};
        cx.notify();
    });
    // Takes the place of the fixture's answer for the same path, so it has to be registered before
    // the load is started below.
    server_.http().route("GET", LIST_PATH, json_response(500, R"({"message":"down"})"));
    act([](NorvexView& v, NorvexView::Cx& cx) { v.integrations_page->load_integrations(v, cx); });
    EXPECT_TRUE(shown("int-error"));
    EXPECT_TRUE(shown("int-retry-btn"));
    EXPECT_FALSE(shown("int-ast-card"));
}

TEST(CodexConfiguration, QuotesTheUrlAsATomlString) {
    EXPECT_EQ(integrations_views::codex_configuration("https://mcp.example.test/mcp"),
              "[mcp_servers.norvex]\nurl = \"https://mcp.example.test/mcp\"\n"
              "bearer_token_env_var = \"NORVEX_MCP_TOKEN\"");
    EXPECT_EQ(integrations_views::codex_configuration("https://x/\"\nevil = \"1\\"),
              "[mcp_servers.norvex]\nurl = \"https://x/\\\"\\u000Aevil = \\\"1\\\\\"\n"
              "bearer_token_env_var = \"NORVEX_MCP_TOKEN\"");
}

TEST(ConnectionState, ExpiresAfterItsDay) {
    integrations::IntegrationConnection connection;
    connection.expires_at = "2026-05-10T23:00:00Z";
    // Only the day counts: the connection is active through all of 10 May, whatever the hour in
    // the timestamp, and expired from 11 May on.
    EXPECT_EQ(integrations_views::connection_state(connection, "2026-05-10"), "active");
    EXPECT_EQ(integrations_views::connection_state(connection, "2026-05-11"), "expired");
    // Too short to hold a day, so it counts as no expiry. A plain text comparison would place
    // "2026" before "2026-05-11" and call it expired.
    connection.expires_at = "2026";
    EXPECT_EQ(integrations_views::connection_state(connection, "2026-05-11"), "active");
    // A revocation date wins over the expiry, and its presence is enough: the day passed in lies
    // long before it, yet the state is revoked.
    connection.revoked_at = "2026-01-01";
    EXPECT_EQ(integrations_views::connection_state(connection, "2000-01-01"), "revoked");
}

// Each date is a sentence of its own: an absent one never reads "Last used never".
TEST(ConnectionDates, SayWhenADateIsAbsent) {
    struct Case {
        Locale locale;
        const char* expires;
        // An absent date and an empty one must both read as never used; the English cases cover
        // the two forms.
        std::optional<std::string> last_used;
        const char* shown;
    } cases[] = {
        {Locale::En, "2026-05-10T23:00:00Z", "2026-03-01T14:05:00Z",
         "Expires 10 May 2026 23:00 · Last used 1 Mar 2026 14:05"},
        {Locale::En, "2026-05-10", std::nullopt, "Expires 10 May 2026 · Never used"},
        {Locale::En, "", "", "Never expires · Never used"},
        {Locale::Hu, "", std::nullopt, "Nem jár le · Még nem használták"},
        {Locale::Ro, "2026-05-10", std::nullopt, "Expiră: 10 mai 2026 · Nefolosită încă"},
    };
    for (const Case& c : cases) {
        // A fresh connection for each case, so no date is carried over from the one before.
        integrations::IntegrationConnection connection;
        connection.expires_at = c.expires;
        connection.last_used_at = c.last_used;
        EXPECT_EQ(integrations_views::connection_dates(c.locale, connection), c.shown) << c.expires;
    }
}

// Does not share the first fixture's SetUp, so its test registers the list, unlocks and opens the
// page itself. Real fonts make the pictures show the text as drawn for a user.
class IntegrationsScreenshots : public testing::ViewHarness {
protected:
    IntegrationsScreenshots() : ViewHarness({.account = testing::account_with_data(), .real_fonts = true}) {}
};

TEST_F(IntegrationsScreenshots, Page) {
    server_.http().route(
        "GET", LIST_PATH,
        json_response(200, R"({"mcp_url":"https://mcp.example.test/mcp","connections":[)" +
                               connection_json("c1", "Price bot", "api_key", "2099-01-01T00:00:00Z",
                                               R"(["portfolio:reference"])") +
                               "," + connection_json("c2", "Old bot", "oauth", "2001-01-01T00:00:00Z", "[]") + "]}"));
    unlock();
    act([](NorvexView& v, NorvexView::Cx& cx) { v.settings_page->open_integrations(v, cx); });
    // The editor belongs to a listed connection, so it is opened in a step of its own, after the
    // one that loads the list.
    act([](NorvexView& v, NorvexView::Cx& cx) { v.integrations_page->open_permission_editor(v, "c1", cx); });
    screenshot("integrations_page_en");
    // The language changes on the open page, so the editor opened above stays open for the
    // Hungarian and Romanian pictures too.
    for (Locale locale : {Locale::Hu, Locale::Ro}) {
        act([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });
        screenshot(locale == Locale::Hu ? "integrations_page_hu" : "integrations_page_ro");
    }
    // Further down: the key's name field and the connections with their dates.
    for (Locale locale : {Locale::En, Locale::Hu, Locale::Ro}) {
        act([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });
        // A distance far beyond the page's length ends at the bottom. It is repeated after every
        // change of language, since texts of another length can move the end of the page.
        ASSERT_TRUE(ui::testing::wheel(window(), "workspace-main-scroll-10", 0, 100000));
        ASSERT_TRUE(t_.run_until_idle());
        screenshot(std::string("integrations_connections_") + (locale == Locale::En   ? "en"
                                                               : locale == Locale::Hu ? "hu"
                                                                                      : "ro"));
    }
}

}  // namespace
}  // namespace norvex
