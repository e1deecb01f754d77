// The shell: the root render by session phase, the workspace with its open
// dialogs and the toast, the sidebar's toggles, menus and badge, and
// screenshots of the workspace (workspace_expanded.png,
// workspace_collapsed.png).

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/portfolio_dialogs.h"
#include "pages/portfolio/portfolio_page.h"
#include "settings/i18n.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

using testing::ViewHarness;

// Checks the frame around the pages by writing state straight into the view, letting it redraw,
// and then looking up elements by id in the drawn window. Many of the tests skip signing in: they
// set the session phase themselves, so the view holds only the data a test gives it. The tests of
// a running load instead start from an unlocked view and hold a request open while they look at
// the screen. Clicks are used where the handling of input is itself the subject, as with the
// sidebar, its menus and the toast.
class Shell : public ViewHarness {
protected:
    // The workspace of an unlocked session without data.
    void show_workspace(Page page) {
        act([page](NorvexView& v, NorvexView::Cx& cx) {
            v.session_phase = SessionPhase::Unlocked;
            v.page = page;
            cx.notify();
        });
    }
};

TEST_F(Shell, TheRootRenderChoosesTheScreenByPhase) {
    ui::Window& window = start();
    struct Case {
        std::uint8_t phase;
        const char* shown;
    };
    // Phases are given as numbers, so the table also pins which value leads to which screen: 1 to
    // the login, 2 to the personal key, and both 3 and 9 to the workspace.
    const Case cases[] = {
        {1, "login-shell"}, {2, "personal-key-screen"}, {3, "workspace-shell"}, {9, "workspace-shell"}};
    for (const Case& c : cases) {
        act([&](NorvexView& v, NorvexView::Cx& cx) {
            v.session_phase = static_cast<SessionPhase>(c.phase);
            cx.notify();
        });
        // The cast makes a failure print the phase as a number, since a std::uint8_t would be
        // streamed as a character.
        EXPECT_TRUE(ui::testing::find(window, c.shown)) << int(c.phase);
        const auto root = ui::testing::find(window, "norvex-root");
        EXPECT_EQ(root.style().text.family, "Figtree");
        EXPECT_EQ(root.style().text.weight, 400);
    }
    // The last round of the loop left the workspace on screen, so its absence below shows that the
    // starting phase really replaced it. The waiting text is only part of what the root draws,
    // hence the search inside the whole text.
    act([&](NorvexView& v, NorvexView::Cx& cx) {
        v.session_phase = SessionPhase::Starting;
        v.preferences.locale = Locale::Hu;
        cx.notify();
    });
    EXPECT_FALSE(ui::testing::find(window, "workspace-shell"));
    EXPECT_NE(ui::testing::find(window, "norvex-root").text().find("kérlek, várj…"), std::string::npos);
}

TEST_F(Shell, EveryPageShowsItsTitleInTheUsersLanguage) {
    start();
    act([](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(Locale::En, cx); });
    // The investments page draws its title once a portfolio is loaded.
    const char* const titles[PAGE_COUNT] = {"dashboard",    "inventory", nullptr,      "brokers",      "annual tax",
                                            "income",       "settings",  "my profile", "tax settings", "market data",
                                            "integrations", "imports",   "exports"};
    // The index is the page's number, which is also part of the element ids: entry 5, "income", is
    // looked up as "page-title-5". A page added without an entry here gets a null one, and then
    // only its scroll area is checked.
    for (std::uint8_t number = 0; number < PAGE_COUNT; ++number) {
        show_workspace(static_cast<Page>(number));
        const std::string id = "page-title-" + std::to_string(number);
        if (titles[number] != nullptr) {
            EXPECT_EQ(text_of(id), titles[number]) << id;
        }
        const Page page = static_cast<Page>(number);
        EXPECT_TRUE(shown(page == Page::Portfolio ? "investments-overview-scroll"
                                                  : "workspace-main-scroll-" + std::to_string(number)))
            << number;
    }
    act([](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(Locale::Hu, cx); });
    // The loop ended on the last page, so title 12 is the one still on screen when the language
    // changes.
    EXPECT_EQ(text_of("page-title-12"), i18n::tr(Locale::Hu, "exports"));
}

// How many toasts the window draws, in its tree and every layer.
std::size_t toasts_in(ui::Window& window) {
    std::size_t count = 0;
    // The lambda calls itself for the children, which is why it is held in a std::function.
    // Matching the end of the id counts both "workspace-toast" and "trade-modal-toast".
    std::function<void(const ui::Node&)> walk = [&](const ui::Node& n) {
        if (n.id && n.id->ends_with("-toast")) ++count;
        for (const auto& child : n.children) walk(*child);
    };
    // Dialogs are drawn in layers kept apart from the root's tree, so walking the root alone would
    // miss a toast that belongs to a dialog.
    walk(*window.root());
    for (const ui::Node* layer : window.layers()) walk(*layer);
    return count;
}

TEST_F(Shell, TheWorkspaceDrawsEveryOpenDialogInOrderAndANoticeOnceWhereItBelongs) {
    ui::Window& window = start();
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.session_phase = SessionPhase::Unlocked;
        v.page = Page::Income;
        v.show_notice("Portfolio updated.", cx);
    });
    const ui::Bounds corner = ui::testing::find(window, "workspace-toast").rect();
    // The toast keeps 28 from the right edge and 24 from the bottom of a window 1320 wide and 880
    // high, so its right side is at 1292 and its bottom at 856.
    EXPECT_FLOAT_EQ(1320 - corner.right(), 28);
    EXPECT_FLOAT_EQ(880 - corner.bottom(), 24);

    act([](NorvexView& v, NorvexView::Cx& cx) {
        // The trade form is set first and the price form second, yet the layers below come out
        // with price beneath trade. The drawing order is the workspace's own and does not follow
        // the order in which the forms are set.
        v.portfolio_dialogs->trade_form = TradeForm{};
        v.portfolio_dialogs->trade_form->instance = 7;
        v.portfolio_dialogs->price_form = PriceForm{};
        cx.notify();
    });
    // Layers are drawn in this order, each above the one before.
    std::vector<std::string> ids;
    for (ui::Node* layer : window.layers()) ids.push_back(layer->children.front()->id.value_or(""));
    EXPECT_EQ(ids, (std::vector<std::string>{"price-modal-host", "trade-modal-host"}));
    EXPECT_TRUE(ui::testing::find(window, "workspace-main-scroll-5"));
    // The page's notice is no result of the dialogs opened after it.
    EXPECT_EQ(toasts_in(window), 0u);

    // A notice the trade dialog raised about itself: once, beneath its card.
    act([](NorvexView& v, NorvexView::Cx& cx) {
        // A notice names its owner by the dialog's id and its instance. Both match the form opened
        // above with instance 7, so the toast moves from the corner to that dialog.
        v.show_notice("Portfolio updated.", cx, {.dialog = "trade-modal", .instance = 7});
    });
    EXPECT_EQ(toasts_in(window), 1u);
    const ui::Bounds card = ui::testing::find(window, "trade-modal").rect();
    const ui::Bounds toast = ui::testing::find(window, "trade-modal-toast").rect();
    EXPECT_FLOAT_EQ(toast.right(), card.right());
    EXPECT_FLOAT_EQ(toast.y, card.bottom() + 12);

    // The same dialog opened anew is another form: the notice is not its own.
    act([](NorvexView& v, NorvexView::Cx& cx) {
        // Only the instance changes, from 7 to 8, while the dialog stays open. The notice is then
        // hidden but not dropped, which is why it can come back in the corner once both forms are
        // reset.
        v.portfolio_dialogs->trade_form->instance = 8;
        cx.notify();
    });
    EXPECT_EQ(toasts_in(window), 0u);
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.portfolio_dialogs->trade_form.reset();
        v.portfolio_dialogs->price_form.reset();
        cx.notify();
    });
    EXPECT_EQ(toasts_in(window), 1u) << "with the dialogs closed it shows in its corner";
    click("workspace-toast");
    // The click on the toast removes the notice from the view itself, unlike the cases above where
    // it was merely not drawn.
    EXPECT_FALSE(view().notice);
}

TEST_F(Shell, SidebarTogglesAreSavedAndPressesOutsideCloseItsMenu) {
    ui::Window& window = start();
    show_workspace(Page::Tax);
    click("sidebar-toggle-expanded");
    EXPECT_TRUE(view().preferences.sidebar_collapsed);
    EXPECT_TRUE(Preferences::load().sidebar_collapsed) << "saved at once";
    EXPECT_EQ(ui::testing::find(window, "sidebar").rect().width, 64);

    // Collapsed, on an investments page: the flyout lists the group's pages.
    click("nav-investments-collapsed");
    ASSERT_TRUE(shown("nav-flyout-overview"));
    // Gives the click something to clear: the overview entry has to lead back to the whole page,
    // not to a holding that was left selected.
    view().portfolio_page->selected_holding = "h1";
    click("nav-flyout-overview");
    EXPECT_EQ(view().page, Page::Portfolio);
    EXPECT_FALSE(view().portfolio_page->selected_holding);
    EXPECT_FALSE(view().open_popup);

    // Expanding on an investments page opens the group.
    EXPECT_FALSE(view().investments_expanded);
    click("sidebar-toggle-collapsed");
    EXPECT_FALSE(Preferences::load().sidebar_collapsed);
    EXPECT_TRUE(view().investments_expanded);
    EXPECT_TRUE(shown("nav-sub-brokers"));

    // The user menu closes on a press outside it, and after an item.
    click("user-menu-trigger");
    ASSERT_TRUE(shown("menu-settings"));
    // A press without a release is enough to close the menu. It bypasses the fixture's click, so
    // the pending work is run here before the state is read.
    ASSERT_TRUE(ui::testing::mouse_down(window, "port-state"));
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_FALSE(view().open_popup);
    click("user-menu-trigger");
    click("menu-settings");
    EXPECT_EQ(view().page, Page::Settings);
    EXPECT_FALSE(view().open_popup);
}

TEST_F(Shell, TheAvatarDotShowsPendingImportsInRedElseAnUpdateInGreen) {
    ui::Window& window = start();
    struct Case {
        bool update;
        bool pending_imports;
        std::optional<ui::Hsla> dot;
    };
    // Pending imports win over an update: with both set the dot is red, and green appears only
    // when the update stands alone. With neither there is no dot at all.
    const Case cases[] = {{false, false, std::nullopt},
                          {true, false, ui::rgb(0x187A43)},
                          {true, true, ui::rgb(0xDC2626)},
                          {false, true, ui::rgb(0xDC2626)}};
    for (const Case& c : cases) {
        act([&](NorvexView& v, NorvexView::Cx& cx) {
            v.session_phase = SessionPhase::Unlocked;
            v.account = account::AccountSession{};
            v.account->has_pending_imports = c.pending_imports;
            // The view is shared by the rounds, so the update is cleared first. Otherwise the
            // fourth case, which has none, would still carry the one set in the third.
            v.update.update_available.reset();
            if (c.update) v.update.update_available = update_manifest::DesktopUpdateManifest{};
            cx.notify();
        });
        const auto dot = ui::testing::find(window, "user-avatar-dot");
        // Stops the test when a dot is missing or unexpected, before the style of an element that
        // is not there could be read.
        ASSERT_EQ(dot.exists(), c.dot.has_value());
        if (c.dot) {
            EXPECT_EQ(dot.style().background, c.dot);
        }
    }
}

// A load of the account's data says so under the user's name, and the user
// menu's entry says it runs instead of starting another.
class AccountLoadShown : public testing::UnlockedView {
protected:
    AccountLoadShown() : UnlockedView({.real_fonts = true}) {}
    // A click, and its frame, while a request is held.
    void click_now(std::string_view id) {
        ASSERT_TRUE(ui::testing::click(window(), id)) << id;
        // One turn and one draw take the place of running until idle, because the held request
        // keeps the load unfinished.
        t_.app().run_turn();
        t_.draw_pending();
    }
};

TEST_F(AccountLoadShown, TheUserAreaSaysWhileTheAccountsDataLoad) {
    EXPECT_FALSE(shown("user-menu-loading"));
    click("user-menu-trigger");
    EXPECT_EQ(text_of("menu-refresh"), "refresh data");
    // Starts the refresh and keeps its request unanswered, so the state in between stays on screen
    // for the checks and pictures that follow, until release_held lets it finish.
    ASSERT_TRUE(click_until_held("menu-refresh", "GET", "/api/v1/portfolio"));
    EXPECT_EQ(text_of("user-menu-loading"), "refreshing data…");
    click_now("user-menu-trigger");
    EXPECT_EQ(text_of("menu-refresh"), "refreshing data…");
    EXPECT_FALSE(enabled("menu-refresh")) << "no second load while one runs";
    screenshot_now("sidebar_refreshing_en");
    for (const auto& [locale, name] :
         {std::pair{Locale::Hu, "sidebar_refreshing_hu"}, std::pair{Locale::Ro, "sidebar_refreshing_ro"}}) {
        act_now([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });
        click_now("user-menu-trigger");
        // The trigger toggles the menu, so the click above closes one that was still open. A
        // second click then opens it, and the entry can be read whichever state the round began
        // in.
        if (!shown("menu-refresh")) click_now("user-menu-trigger");
        EXPECT_EQ(text_of("menu-refresh"), i18n::tr(locale, "refreshing data…"));
        screenshot_now(name);
    }
    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(Locale::En, cx); });
    click_now("user-menu-trigger");
    if (!shown("menu-refresh")) click_now("user-menu-trigger");
    // The menu is opened before the answer is let through, since its entry has to be on screen for
    // the check that it is enabled again.
    release_held("GET", "/api/v1/portfolio");
    EXPECT_FALSE(shown("user-menu-loading"));
    EXPECT_TRUE(enabled("menu-refresh"));

    // Before the first data, it says they load.
    act([](NorvexView& v, NorvexView::Cx& cx) {
        // The wording depends on whether there is data already: with a dashboard present a running
        // load reads "refreshing data…", and without one it reads "loading data…".
        v.dashboard.reset();
        v.account_loading = true;
        cx.notify();
    });
    EXPECT_EQ(text_of("user-menu-loading"), "loading data…");
}

// ---- screenshots --------------------------------------------------------------

class ShellScreenshots : public ViewHarness {
protected:
    ShellScreenshots() : ViewHarness({.real_fonts = true}) {}
};

TEST_F(ShellScreenshots, TheEmptyWorkspaceExpandedAndCollapsed) {
    start();
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.session_phase = SessionPhase::Unlocked;
        v.preferences.locale = Locale::Ro;
        v.page = Page::Brokers;
        v.investments_expanded = true;
        v.account = account::AccountSession{};
        // A long name with Romanian and Hungarian accented letters, so the picture shows how the
        // user area fits it and whether the fonts carry those letters.
        v.account->user.name = "Ștefan Țurcanu-Kővári Űrsula";
        v.open_popup = OpenPopup::of(OpenPopup::UserMenu);
        v.show_notice("Datele au fost actualizate.", cx);
    });
    screenshot("workspace_expanded");
    // The page, the account and the opened group carry over from the first picture. The flyout
    // takes the place of the user menu, as the view holds one open popup at a time, and the notice
    // is cleared so that no toast is drawn.
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.preferences.sidebar_collapsed = true;
        v.preferences.locale = Locale::Hu;
        v.open_popup = OpenPopup::of(OpenPopup::InvestmentsFlyout);
        v.notice.reset();
        cx.notify();
    });
    screenshot("workspace_collapsed");
}

}  // namespace
}  // namespace norvex
