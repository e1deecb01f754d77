/*
 * Runs a NorvexView in a test window against a fake server, with a keychain store and a config
 * folder of the test's own. The constructor prepares the surroundings, a test seeds the token and
 * the key, and open() or start() then creates the view that reads them. Input helpers act and then
 * run the app until it is idle, while the hold and release helpers stop a request midway so that
 * the state in between can be looked at. Screenshots also check the layout, once for each state,
 * across languages, currencies and window sizes.
 */
#include "support/view_harness.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>

#include "main/desktop_assets.h"
#include "page_kit/navigation.h"
#include "planning/doomsday.h"
#include "planning/inventory.h"
#include "portfolio/price_feeds.h"
#include "portfolio/wire.h"
#include "settings/preferences_writer.h"
#include "testing/layout_check.h"
#include "theme/theme.h"

#ifndef NORVEX_SCREENSHOT_DIR
#error "NORVEX_SCREENSHOT_DIR must be defined by the build"
#endif

namespace norvex::testing {

FakeAccount account_with_key() {
    FakeAccount account;
    // The check is computed from the account as it stands here; later changes to the account do
    // not reach it.
    account.personal_key_check = key_check(account);
    return account;
}

// Amounts are decimal strings. Only the spending varies, so a test can tell one scenario from
// another by it.
doomsday::DoomsdayScenario sample_scenario(std::string spending) {
    doomsday::DoomsdayScenario made;
    made.spending = std::move(spending);
    made.active = "0";
    made.passive = "400";
    made.investment_passive = "300";
    return made;
}

// Builds on account_with_key, so what is encrypted below uses the key and id of that same account.
// The records refer to one another by id and must be changed together.
FakeAccount account_with_data() {
    FakeAccount account = account_with_key();
    inventory::Item cash;
    cash.id = "a1";
    cash.type = "bank account";
    cash.name = "Checking";
    cash.amount = "6000";
    cash.revision = 1;
    cash.currency = format::Currency::HUF;
    account.assets = {sealed_item(account, inventory::ItemKind::Asset, cash)};
    portfolio::WireInstrument instrument;
    instrument.id = "i1";
    instrument.listing = portfolio::Listing{"VWCE", "XETR", format::Currency::EUR};
    instrument.asset_type = "ETF";
    instrument.preferred_price = "last_trade";
    // Agrees with the single holding below, which names this instrument as "i1".
    instrument.holdings_count = 1;
    account.portfolio.instruments = {instrument};
    portfolio::WirePortfolioHolding holding;
    holding.id = "h1";
    holding.broker_id = "b1";
    holding.instrument_id = "i1";
    account.portfolio.holdings = {holding};
    account.doomsday_scenario.scenario_encrypted =
        *doomsday::encode_doomsday_scenario(account.key, account.id, sample_scenario("1234.5"));
    account.doomsday_scenario.revision = 3;
    price_feeds::PriceProviderSettings providers;
    providers.set(price_feeds::ProviderId::Finnhub, SecretString(std::string_view("finnhub-key")), true);
    account.price_providers = {*price_feeds::encode_provider_rows(account.key, account.id, providers), 9};
    return account;
}

std::string screenshot_path(std::string_view name) {
    const std::filesystem::path folder(NORVEX_SCREENSHOT_DIR);
    // Throws if the folder cannot be made. Only the folder itself is created, so a slash in the
    // name would point into a subfolder that may not exist.
    std::filesystem::create_directories(folder);
    return (folder / (std::string(name) + ".png")).string();
}

// Only the account is moved out of the options, so real_fonts may still be read afterwards.
// Without real fonts the test app gets no text measurer from here and fonts_ keeps its initial
// value.
ViewHarness::ViewHarness(HarnessOptions options)
    : server_(std::move(options.account)), t_(options.real_fonts ? &ui::desktop_text_measurer() : nullptr) {
    // The process id, suite and test name keep tests that run side by side apart. There is test
    // info only while a test runs, so the harness cannot be built as a global or in a suite's
    // static set-up.
    config_ = std::filesystem::temp_directory_path() /
              ("norvex-desktop-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier harness of the same name left, so the test starts without saved
    // preferences. The folder is then named in XDG_CONFIG_HOME, which holds for the whole process
    // until the next harness sets it.
    std::filesystem::remove_all(config_);
    std::filesystem::create_directories(config_);
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    // Filled in before open(), which hands the environment to the new view.
    environment_.server_url = server_.base_url();
    environment_.keychain = store_;
    if (options.real_fonts) {
        t_.app().set_asset_source(std::make_shared<DesktopAssets>());
        // The theme takes its font family from the fonts registered here, so the registration must
        // come first.
        fonts_ = register_fonts(t_.app());
        theme::apply_ui_theme(t_.app(), fonts_.ui_font_family);
        ui::install_monospace_substitute();  // as the program's launch does
    }
}

ViewHarness::~ViewHarness() {
    // Let go of before the flush below, so that a save set off by dropping the view would still be
    // written while the folder exists.
    view_ = {};
    // A save the test left pending would write into the folder after it is
    // gone (or into the next test's).
    PreferencesWriter::shared().flush();
    std::filesystem::remove_all(config_);
}

// Creates the view and its window without running the app's tasks, so a test can look at the state
// before start-up work is done. A second call makes a new view over the same server, keychain and
// folder, much like starting the program again.
ui::Window& ViewHarness::open() {
    view_ = t_.app().new_entity<NorvexView>(
        [&](NorvexView::Cx& cx) { return NorvexView::create(fonts_, environment_, cx); });
    window_ = &t_.open_window(view_);
    return *window_;
}

ui::Window& ViewHarness::start() {
    open();
    // EXPECT and not ASSERT, since a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_TRUE(t_.run_until_idle());
    return *window_;
}

// The token and the key must be stored before start(), because the view is created there and the
// start-up run follows at once. The two checks print the view's own error when the session or the
// account data did not come through.
void ViewHarness::unlock() {
    store_token(server_.account().token);
    remember_key();
    start();
    ASSERT_EQ(view().session_phase, SessionPhase::Unlocked) << view().auth_error;
    ASSERT_TRUE(view().dashboard) << view().account_error;
}

// Fails unless the element can be clicked where it is; press() scrolls to it first. A fatal
// failure leaves only this function, so a caller that must stop as well wraps the call in
// ASSERT_NO_FATAL_FAILURE.
void ViewHarness::click(std::string_view id) {
    ASSERT_TRUE(ui::testing::click(window(), id)) << id;
    ASSERT_TRUE(t_.run_until_idle());
}

// Does nothing when the element's centre can already be reached. Otherwise it goes to the top of
// the page and searches downwards, so it finds elements above the present position too.
void ViewHarness::bring_into_view(std::string_view id) {
    if (!ui::testing::center_of(window(), id)) {
        const std::string area = page_kit::scroll_area_id(view());
        // 80 turns of 240 go up by as much as 19200. The results are ignored, as the page may
        // reach its top long before that.
        for (int i = 0; i < 80; ++i) (void)ui::testing::wheel(window(), area, 0, -240);
        ASSERT_TRUE(t_.run_until_idle());
        // Goes down in steps of 120, at most 9600 in all, and lets the app settle after each so
        // that the next look sees the new layout. An element still not found is not reported here
        // but by the click that follows in press().
        for (int i = 0; i < 80 && !ui::testing::center_of(window(), id); ++i) {
            ASSERT_TRUE(ui::testing::wheel(window(), area, 0, 120)) << id;
            ASSERT_TRUE(t_.run_until_idle());
        }
    }
}

void ViewHarness::press(std::string_view id) {
    bring_into_view(id);
    click(id);
}

// The ids are built from the select's own: for "currency" and option 2 it presses "currency-trig",
// then "currency-opt-2".
void ViewHarness::choose(const std::string& select, int option) {
    press(select + "-trig");
    const std::string row = select + "-opt-" + std::to_string(option);
    // Scrolls the menu itself by up to 480, since a long list may hide the option; the page's
    // scroll area would not move it.
    for (int i = 0; i < 4 && !ui::testing::center_of(window(), row); ++i) {
        ASSERT_TRUE(ui::testing::wheel(window(), select + "-menu", 0, 120));
        ASSERT_TRUE(t_.run_until_idle());
    }
    press(row);
}

// Clicks the field to focus it before typing. It does not scroll, so a field further down needs
// bring_into_view() first.
void ViewHarness::type_into(std::string_view id, std::string_view text) {
    ASSERT_TRUE(ui::testing::click(window(), id)) << id;
    ui::testing::type(window(), text);
    ASSERT_TRUE(t_.run_until_idle());
}

bool ViewHarness::shown(std::string_view id) { return static_cast<bool>(ui::testing::find(window(), id)); }

std::string ViewHarness::text_of(std::string_view id) {
    const ui::testing::ElementRef element = ui::testing::find(window(), id);
    if (!element) ADD_FAILURE() << "no element \"" << id << "\" is drawn";
    return element.text();
}

// Judged by whether the element listens for clicks, not by how it looks.
bool ViewHarness::enabled(std::string_view id) { return ui::testing::find(window(), id).click_listeners() > 0; }

namespace {

// A state drawn in several languages is one state: its name less the
// language suffix.
std::string_view state_of(std::string_view screenshot) {
    // "tax_hu" and "tax_ro" both give "tax", and a name without a suffix comes back whole. The
    // result points into the argument, which is why the caller stores a copy.
    for (std::string_view suffix : {"_en", "_hu", "_ro"}) {
        if (screenshot.ends_with(suffix)) return screenshot.substr(0, screenshot.size() - suffix.size());
    }
    return screenshot;
}

// These names become the suffixes that state_of() strips. If the two lists differed, each
// language's screenshot would count as a state of its own and be checked again.
std::string_view locale_name(Locale locale) {
    switch (locale) {
    case Locale::En: return "en";
    case Locale::Hu: return "hu";
    case Locale::Ro: return "ro";
    }
    return "?";
}

// Faults a variant shows beyond these are left out of its report.
constexpr std::size_t REPORTED_FAULTS = 12;

}  // namespace

// Lets pending work finish before drawing. For a state that would pass in doing so, such as one
// waiting for a held answer, use screenshot_now().
void ViewHarness::screenshot(std::string_view name) {
    ASSERT_TRUE(t_.run_until_idle());
    draw_and_check(name, true);
}

// Runs no tasks, neither before the drawing nor during the layout check, so a state in between
// stays as it is.
void ViewHarness::screenshot_now(std::string_view name) { draw_and_check(name, false); }

void ViewHarness::draw_and_check(std::string_view name, bool settle) {
    window().draw();
    auto image = ui::render_window(window());
    ASSERT_TRUE(image) << image.error();
    // Saved before the layout is checked, so the picture is there to look at when the check
    // reports faults.
    auto saved = ui::save_png(*image, screenshot_path(name));
    ASSERT_TRUE(saved) << saved.error();
    // insert() tells whether the state is new. Of "tax_en", "tax_hu" and "tax_ro" only the first
    // drawn leads to a check, which goes through the languages by itself.
    if (checked_states_.insert(std::string(state_of(name))).second) check_layout(name, settle);
}

void ViewHarness::screenshot_each_language(std::string_view state) {
    const Locale before = view().preferences.locale;
    for (Locale locale : ALL_LOCALES) {
        // The first picture keeps a notice that belongs to the state. Before each later one, a
        // notice still up is clicked away, so it does not stand in the next picture in the
        // language before.
        if (locale != ALL_LOCALES[0]) {
            const std::string notice = shown_notice();
            if (!notice.empty()) {
                ASSERT_NO_FATAL_FAILURE(click(notice));
            }
        }
        ASSERT_NO_FATAL_FAILURE(act([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); }));
        ASSERT_NO_FATAL_FAILURE(screenshot(std::string(state) + "_" + std::string(locale_name(locale))));
    }
    // Gives the test its own language back; a fatal failure in the loop returns before this.
    act([before](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(before, cx); });
}

// Gives the id of the first notice found, or an empty string. The main tree is searched before the
// layers above it, so the workspace's notice wins when a dialog shows one as well.
std::string ViewHarness::shown_notice() {
    std::string found;
    std::function<void(const ui::Node&)> walk = [&](const ui::Node& n) {
        if (!found.empty()) return;
        if (n.id && (*n.id == "workspace-toast" || n.id->ends_with("-modal-toast"))) found = *n.id;
        for (const auto& child : n.children) walk(*child);
    };
    walk(*window().root());
    for (const ui::Node* layer : window().layers()) walk(*layer);
    return found;
}

void ViewHarness::show_variant(Locale locale, format::Currency currency, bool settle) {
    auto switch_to = [&](NorvexView& v, NorvexView::Cx& cx) {
        // The open menu is noted before the setters run and put back after them, so a menu under
        // check stays open whatever they do to it.
        const std::optional<OpenPopup> open_menu = v.open_popup;
        if (v.preferences.locale != locale) v.set_locale(locale, cx);
        if (v.display_currency != currency) v.set_display_currency(currency, cx);
        v.open_popup = open_menu;
    };
    if (settle) {
        act(switch_to);
    } else {
        act_now(switch_to);
    }
}

// Reads the tree as last laid out, so the window must already have been resized to this size and
// drawn. The size only decides whether texts hidden sideways count as faults.
std::vector<std::string> ViewHarness::faults_at(ui::Size size) {
    std::vector<std::string> faults = ui::testing::layout_faults(window());
    // From this width on every table shows all of its columns; only a
    // narrower window may scroll one sideways.
    constexpr float EVERY_COLUMN_SHOWN = 1320;
    // The 1320 wide window of check_layout() just meets this limit; a higher limit would leave the
    // test to states drawn in a wider window.
    if (size.width >= EVERY_COLUMN_SHOWN) {
        for (std::string& fault : ui::testing::sideways_hidden_texts(window())) faults.push_back(std::move(fault));
    }
    return faults;
}

// Draws the state in each language, in euro and forint, at its own size and two fixed ones. A
// window of 1400 by 900 gives three sizes and so six layouts for each language; one of 1320 by 880
// gives two sizes and four layouts. Language, currency and size are noted first and put back at
// the end, so the test goes on from where it was.
void ViewHarness::check_layout(std::string_view state, bool settle) {
    if (settle) {
        ASSERT_TRUE(t_.run_until_idle());
    }
    const Locale locale = view().preferences.locale;
    const format::Currency currency = view().display_currency;
    const ui::Size drawn = window().viewport();
    std::vector<ui::Size> sizes = {drawn};
    for (ui::Size size : {ui::Size{1320, 880}, ui::Size{960, 640}}) {
        if (size != drawn) sizes.push_back(size);
    }
    for (Locale l : ALL_LOCALES) {
        for (format::Currency c : {format::Currency::EUR, format::Currency::HUF}) {
            show_variant(l, c, settle);
            for (ui::Size size : sizes) {
                window().resize(size);
                // The faults are read from the laid-out tree, which follows the new size only
                // after a draw.
                window().draw();
                const std::vector<std::string> faults = faults_at(size);
                if (faults.empty()) continue;
                std::string report;
                // With 15 faults the first 12 are listed, while the message still gives the count
                // of 15.
                for (std::size_t i = 0; i < std::min(faults.size(), REPORTED_FAULTS); ++i) report += "\n  " + faults[i];
                // Not fatal, so the remaining variants are still checked and the restoring below
                // is reached.
                ADD_FAILURE() << state << " in " << locale_name(l) << ", " << format::currency_code(c) << ", "
                              << size.width << "×" << size.height << ": " << faults.size() << " layout faults"
                              << report;
            }
        }
    }
    show_variant(locale, currency, settle);
    window().resize(drawn);
    if (settle) {
        ASSERT_TRUE(t_.run_until_idle());
    }
}

// Finds an element whose full id the test does not know: "open-holding-" gives the control of the
// first holding's row. It goes depth first through the main tree and then the layers, and gives an
// empty string when nothing matches.
std::string ViewHarness::first_id(std::string_view prefix) {
    std::string found;
    std::function<void(const ui::Node&)> walk = [&](const ui::Node& n) {
        if (!found.empty()) return;
        if (n.id && n.id->starts_with(prefix)) found = *n.id;
        for (const auto& child : n.children) walk(*child);
    };
    walk(*window().root());
    for (const ui::Node* layer : window().layers()) walk(*layer);
    return found;
}

void ViewHarness::store_token(std::string_view token) {
    // Stored under the server's address, which is also where token_forgotten() looks.
    ASSERT_TRUE(keychain::save_bearer_token(*store_, server_.base_url(), token));
}

void ViewHarness::remember_key(const crypto::PersonalKey& key) {
    // Stored under both the address and the account's id, so a key saved for another account is
    // not found.
    ASSERT_TRUE(keychain::save_personal_key(*store_, server_.base_url(), server_.account().id, key));
}

std::optional<crypto::PersonalKey> ViewHarness::remembered_key() {
    return keychain::load_personal_key(*store_, server_.base_url(), server_.account().id);
}

bool ViewHarness::keyring_done() { return view().environment->keyring->wait_until_idle(std::chrono::minutes(2)); }

// Waits for the keyring first, as a removal may still be under way. False can therefore mean that
// the token is still there or that the keyring did not come to rest within two minutes.
bool ViewHarness::token_forgotten() {
    return keyring_done() && !keychain::load_bearer_token(*environment_.keychain, server_.base_url());
}

bool ViewHarness::key_forgotten() {
    return keyring_done() &&
           !keychain::load_personal_key(*environment_.keychain, server_.base_url(), server_.account().id);
}

// Sets the answer to a GET on the path, with status 200; requests sent before this are not
// affected.
void ViewHarness::serve(std::string path, std::string body) {
    server_.http().route("GET", std::move(path), json_response(200, std::move(body)));
}

bool ViewHarness::run_until_held(std::string_view method, std::string_view route) {
    // The request goes out once its task runs; the answer waits.
    if (!t_.run_until([&] { return server_.wait_until_held(method, route, std::chrono::milliseconds(0)); }))
        return false;
    // Runs only what is ready now. Running until idle would not fit here, as the held answer is
    // still outstanding.
    t_.run_ready();
    return true;
}

bool ViewHarness::click_until_held(std::string_view id, std::string_view method, std::string_view route) {
    // Held before the click; otherwise the request could be answered before the hold is in place.
    server_.hold_route(std::string(method), std::string(route));
    if (!ui::testing::click(window(), id)) return false;
    return run_until_held(method, route);
}

void ViewHarness::release(std::string_view method, std::string_view route) {
    server_.release_route(method, route);
    // The answer is taken in before returning, so the test sees the state after it.
    ASSERT_TRUE(t_.run_until_idle());
}

void ViewHarness::release_held(std::string_view method, std::string_view route) {
    release(method, route);
    // Cleared only once the released answer has been dealt with.
    server_.clear_route(method, route);
}

void ViewHarness::reload() {
    act([](NorvexView& v, NorvexView::Cx& cx) { v.load_account_data(false, cx); });
}

namespace {

// The investments group's entries, expanded and in the collapsed flyout.
struct GroupEntry {
    Page page;
    const char* expanded;
    const char* flyout;
};
// visit() looks its page up here. A page of the group without an entry would lead to no click at
// all, and the check at the end of visit() would report it.
constexpr GroupEntry GROUP_ENTRIES[] = {
    {Page::Portfolio, "nav-sub-overview", "nav-flyout-overview"},
    {Page::Brokers, "nav-sub-brokers", "nav-flyout-brokers"},
    {Page::Tax, "nav-sub-tax", "nav-flyout-tax"},
};

}  // namespace

// Goes to a page by the controls a user would click, in either state of the sidebar, while
// show_page() jumps there directly.
void ViewHarness::visit(Page page) {
    // A popup left open by the test is closed first, so that the clicks below start from the same
    // state each time.
    if (view().open_popup) {
        act([](NorvexView& v, NorvexView::Cx& cx) {
            v.open_popup.reset();
            cx.notify();
        });
    }
    const bool collapsed = view().preferences.sidebar_collapsed;
    auto from_user_menu = [&](const char* entry) {
        click(collapsed ? "user-menu-trigger-collapsed" : "user-menu-trigger");
        click(entry);
    };
    // A settings card below the fold is scrolled to first, as a user would.
    auto from_settings = [&](const std::string& card) {
        // From the settings page itself the menu is not needed, so several cards can be visited in
        // turn.
        if (view().page != Page::Settings) from_user_menu("menu-settings");
        // The scroll area's id ends in the page's number, so it follows the order of the Page
        // values.
        const std::string scroll = "workspace-main-scroll-" + std::to_string(int(Page::Settings));
        for (int i = 0; i < 20 && !ui::testing::center_of(window(), card); ++i) {
            ASSERT_TRUE(ui::testing::wheel(window(), scroll, 0, 120));
            ASSERT_TRUE(t_.run_until_idle());
        }
        click(card);
    };
    switch (page) {
    case Page::Dashboard: click("nav-dashboard"); break;
    case Page::Inventory: click("nav-inventory"); break;
    case Page::Income: click("nav-income"); break;
    case Page::Portfolio:
    case Page::Brokers:
    case Page::Tax:
        for (const GroupEntry& entry : GROUP_ENTRIES) {
            if (entry.page != page) continue;
            if (collapsed) {
                click("nav-investments-collapsed");
                click(entry.flyout);
            } else {
                // The control toggles, so clicking it while the group is expanded would hide the
                // entry clicked next.
                if (!view().investments_expanded) click("nav-investments-toggle");
                click(entry.expanded);
            }
        }
        break;
    case Page::Settings: from_user_menu("menu-settings"); break;
    case Page::Profile: from_user_menu("menu-profile"); break;
    case Page::Imports: from_user_menu("menu-imports"); break;
    case Page::Exports: from_user_menu("menu-exports"); break;
    case Page::TaxSettings: from_settings("settings-card-tax"); break;
    case Page::MarketData: from_settings("settings-card-market-data"); break;
    case Page::Integrations: from_settings("settings-card-integrations"); break;
    }
    // A fatal failure in a helper above leaves only that helper, so this check is what tells
    // whether the page was reached.
    ASSERT_EQ(view().page, page);
}

HarnessOptions sample_options(bool real_fonts) { return HarnessOptions{sample_account(), real_fonts}; }

// Works as unlock() does, but stores the sample account's own key explicitly; both secrets must
// again be in place before start().
void SampleView::unlock_sample() {
    store_token(server_.account().token);
    remember_key(server_.account().key);
    start();
    ASSERT_EQ(view().session_phase, SessionPhase::Unlocked) << view().auth_error;
    ASSERT_TRUE(view().dashboard) << view().account_error;
}

void SampleView::show_page(Page page) {
    // Calls the navigation directly and so does not depend on the sidebar or on what is in view.
    act([page](NorvexView& v, NorvexView::Cx& cx) { page_kit::go_to_page(v, page, cx); });
}

void SampleView::show_in(Locale locale) {
    act([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });
}

// Needs a loaded dashboard with at least one holding. It prefers one with both trades and
// dividends and otherwise falls back to the first, which may lack either. The result is a copy, so
// it stays valid when the account data is loaded again.
portfolio::PortfolioHolding SampleView::holding_with_history() {
    for (const portfolio::PortfolioHolding& h : view().dashboard->portfolio->portfolio.holdings) {
        if (!h.trades.empty() && !h.dividends.empty()) return h;
    }
    return view().dashboard->portfolio->portfolio.holdings.front();
}

}  // namespace norvex::testing
