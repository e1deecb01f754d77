#pragma once
// The harness every desktop test starts from: the root view in a window of
// the headless test app (fake clock; fixed-width text, or the embedded fonts
// for screenshots), its preferences in a folder of its own, its keyring in
// memory, and the stand-in product server on loopback HTTPS serving one
// account. A page's test starts signed in and unlocked in one line:
//
//   class IncomePageTest : public testing::UnlockedView {};
//   TEST_F(IncomePageTest, ShowsItsTitle) {
//       click("nav-income");
//       EXPECT_EQ(text_of("page-title-5"), "income");
//       screenshot("income_page_en");
//   }

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "main/font_registration.h"
#include "main/norvex_view.h"
#include "security/crypto.h"
#include "security/keychain.h"
#include "support/fake_norvex_server.h"
#include "support/sample_account.h"
#include "testing/ui_testing.h"

namespace norvex::testing {

// An account whose key check is stored, so that it unlocks with the fake key.
FakeAccount account_with_key();
// account_with_key with data: an asset of 6000 HUF, one holding (h1 of
// instrument i1, VWCE), a saved doomsday scenario (spending 1234.5,
// revision 3) and a Finnhub key (revision 9).
FakeAccount account_with_data();
// The doomsday scenario account_with_data saves, with `spending` (active
// income 0, passive 400, of it 300 from liquid investments).
doomsday::DoomsdayScenario sample_scenario(std::string spending);

// Where a screenshot named `name` goes: screenshots/<name>.png in the build
// folder.
std::string screenshot_path(std::string_view name);

struct HarnessOptions {
    FakeAccount account = account_with_key();
    // Lays text out with the embedded fonts and the theme applied, as the
    // program draws it: for screenshots. Else every character has the same
    // width, the same on every machine.
    bool real_fonts = false;
};

class ViewHarness : public ::testing::Test {
protected:
    explicit ViewHarness(HarnessOptions options = {});
    ~ViewHarness() override;

    // Creates the view in its window as the program does; start() then runs
    // until idle (a stored session is restored by then).
    ui::Window& open();
    ui::Window& start();
    // With the account's token stored and its key remembered, starts: the
    // view is signed in and unlocked, the account's data loaded.
    void unlock();

    NorvexView& view() { return const_cast<NorvexView&>(view_.read()); }
    ui::Window& window() { return *window_; }
    // One update of the view, then runs until idle.
    template <class F>
    void act(F&& f) {
        t_.app().update(view_, [&](NorvexView& v, NorvexView::Cx& cx) { f(v, cx); });
        ASSERT_TRUE(t_.run_until_idle());
    }
    // The same without running the tasks it starts.
    template <class F>
    void act_now(F&& f) {
        t_.app().update(view_, [&](NorvexView& v, NorvexView::Cx& cx) { f(v, cx); });
    }
    void click(std::string_view id);
    // Wheels the page's scroll area from its top until the element is drawn
    // in view, when it is not.
    void bring_into_view(std::string_view id);
    // A click on the element, brought into view first.
    virtual void press(std::string_view id);
    // Opens the select by its trigger and presses its row `option`, wheeled
    // to in its menu.
    void choose(const std::string& select, int option);
    void type_into(std::string_view id, std::string_view text);
    bool shown(std::string_view id);
    std::string text_of(std::string_view id);
    bool enabled(std::string_view id);
    // The first element id that begins with `prefix`, in tree order, the
    // page's before the overlays'; empty when there is none.
    std::string first_id(std::string_view prefix);
    // Draws the window and saves it as screenshot_path(name), then checks
    // the state's layout (check_layout) unless the same state was checked
    // under another language's name ("<state>_en", "<state>_hu").
    void screenshot(std::string_view name);
    // Fails on every fault ui::testing::layout_faults finds in the state on
    // screen, laid out (no image) in each language, in € and in HUF, at the
    // window's size, 1320×880 and 960×640: the language and the currency are
    // switched through the view as a user switches them, and then set back
    // with the window's size.
    // `settle`: run until idle before and after; without it, the jobs
    // pending stay pending (a state caught while it waits).
    void check_layout(std::string_view state, bool settle = true);
    // The same without first running until idle (a job may be pending).
    void screenshot_now(std::string_view name);
    // Draws the state on screen in each language, as screenshot(state + "_en"),
    // "_hu" and "_ro", then speaks the language it spoke before. A notice
    // keeps the language it was shown in, so one on screen is clicked away
    // before the next language, as a user would.
    void screenshot_each_language(std::string_view state);

    void store_token(std::string_view token);
    void remember_key(const crypto::PersonalKey& key = fake_personal_key());
    std::optional<crypto::PersonalKey> remembered_key();
    // Waits until the view's keyring has made every call asked of it so far
    // (on its own thread, deletes included, with nobody waiting for them);
    // false after two minutes.
    bool keyring_done();
    // keyring_done, and then the keyring holds nothing of the kind.
    bool token_forgotten();
    bool key_forgotten();
    // Answers GET `path` with `body` from now on.
    void serve(std::string path, std::string body);
    // Loads the account's data again and waits for it.
    void reload();
    // Opens `page` as a user does, by clicks: the sidebar's entries (the
    // investments group opened first), the user menu (settings, profile,
    // imports, exports) and the settings page's cards (tax settings, market
    // data, integrations), so each door's own preparation runs. Any menu
    // open is closed first, as the next click would.
    void visit(Page page);

    // A request caught while the stand-in server holds it: the route is held
    // first (server_.hold_route), then these run the view's tasks until a
    // request of the route waits unanswered, so the page shows its waiting
    // state (saving, loading) for a screenshot_now. False when none waits
    // after two minutes.
    bool run_until_held(std::string_view method, std::string_view route);
    // Holds the route, clicks `id` and runs until its request waits.
    bool click_until_held(std::string_view id, std::string_view method, std::string_view route);
    // Lets the held requests go and runs until idle; release_held also
    // forgets the hold, so later requests of the route are answered at once.
    void release(std::string_view method, std::string_view route);
    void release_held(std::string_view method, std::string_view route);

    FakeNorvexServer server_;
    std::shared_ptr<keychain::MemoryStore> store_ = std::make_shared<keychain::MemoryStore>();
    ViewEnvironment environment_;
    std::filesystem::path config_;
    ui::testing::TestApp t_;
    FontPair fonts_{"Figtree", "Rubik"};
    ui::Entity<NorvexView> view_;
    ui::Window* window_ = nullptr;

private:
    // The id of the notice on screen, on the workspace or on a dialog; empty
    // when none is shown.
    std::string shown_notice();
    // Switches as a user does, keeping the menu that is open.
    void show_variant(Locale locale, format::Currency currency, bool settle);
    void draw_and_check(std::string_view name, bool settle);
    // What check_layout finds wrong in the window drawn at `size`.
    std::vector<std::string> faults_at(ui::Size size);
    std::set<std::string, std::less<>> checked_states_;
};

// Starts unlocked with account_with_key.
class UnlockedView : public ViewHarness {
protected:
    explicit UnlockedView(HarnessOptions options = {}) : ViewHarness(std::move(options)) {}
    void SetUp() override { unlock(); }
};

// Signed in and unlocked into the sample account (support/sample_account.h)
// through the stand-in server; with the embedded fonts for screenshots:
//
//   class TaxPageTest : public testing::SampleView {};
//   TEST_F(TaxPageTest, Screenshots) {
//       show_page(Page::Tax);
//       show_in(Locale::Hu);
//       screenshot("tax_loaded_hu");
//   }
HarnessOptions sample_options(bool real_fonts = false);

class SampleView : public ViewHarness {
protected:
    explicit SampleView(HarnessOptions options = sample_options()) : ViewHarness(std::move(options)) {}
    void SetUp() override { unlock_sample(); }
    // The sample's token stored and its key remembered, then starts.
    void unlock_sample();
    // Straight to the page through the shell's door, without the clicks of
    // visit: for tests about something else than the way to the page.
    void show_page(Page page);
    void show_in(Locale locale);
    // A holding of the loaded portfolio with trades and dividends (the first
    // holding when none has both).
    portfolio::PortfolioHolding holding_with_history();
};

// The sample account worked by keys alone: each key waits for what it set off.
class KeyboardSampleView : public SampleView {
protected:
    using SampleView::SampleView;
    void press(ui::Key key, ui::Modifiers modifiers = {}) {
        ui::testing::press(window(), key, modifiers);
        ASSERT_TRUE(t_.run_until_idle());
    }
    void type(std::string_view text) {
        ui::testing::type(window(), text);
        ASSERT_TRUE(t_.run_until_idle());
    }
    std::string focused() { return window().focused_element(); }
    // Tab (or Shift+Tab) until `id` has the focus; false when it never comes.
    bool tab_to(std::string_view id, bool back = false) {
        for (int i = 0; i < 300 && focused() != id; ++i) {
            ui::testing::press(window(), ui::Key::Tab, {.shift = back});
            if (!t_.run_until_idle()) return false;
        }
        return focused() == id;
    }
};

}  // namespace norvex::testing
