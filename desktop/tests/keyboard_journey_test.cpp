// The program by keyboard alone, as a user without a pointer works it: sign
// in (the login and key screens open on their fields), reach every page from
// the sidebar and the user menu, open and close every dialog, record a
// purchase and save it, and choose a holding in the trade dialog's drop-down
// by the arrows and by typing.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "dialogs/dividend_dialog.h"
#include "dialogs/portfolio_dialogs.h"
#include "dialogs/trade_preview.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

namespace ut = ui::testing;

// The sample account, signed into by each test itself.
class KeyboardJourney : public testing::KeyboardSampleView {
protected:
    void SetUp() override {}

    void sign_in_by_keys() {
        start();
        ASSERT_EQ(view().session_phase, SessionPhase::SignedOut);
        EXPECT_EQ(focused(), "login-email") << "the login screen opens on its first field";
        type(server_.account().email);
        press(ui::Key::Tab);
        ASSERT_EQ(focused(), "login-password");
        type(server_.account().password);
        press(ui::Key::Enter);
        ASSERT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey) << view().auth_error;
        EXPECT_EQ(focused(), "personal-key-input") << "the key screen opens on its field";
        type(testing::SAMPLE_PERSONAL_KEY);
        press(ui::Key::Enter);
        ASSERT_EQ(view().session_phase, SessionPhase::Unlocked) << view().auth_error;
        ASSERT_TRUE(view().dashboard) << view().account_error;
    }
    // A page reached from a control of the sidebar or of a page.
    void go(std::string_view control, Page page) {
        ASSERT_TRUE(tab_to(control)) << control << ", focus on " << focused();
        press(ui::Key::Enter);
        ASSERT_EQ(view().page, page) << control;
    }
    // A page reached from the user menu, its entry found by typing.
    void from_user_menu(std::string_view typed, std::string_view entry, Page page) {
        ASSERT_TRUE(tab_to("user-menu-trigger"));
        press(ui::Key::Enter);
        ASSERT_TRUE(shown("user-menu-popup"));
        EXPECT_EQ(focused(), "menu-profile") << "the open menu holds the focus";
        type(typed);
        ASSERT_EQ(focused(), entry);
        press(ui::Key::Enter);
        EXPECT_FALSE(shown("user-menu-popup"));
        ASSERT_EQ(view().page, page);
    }
};

// Every page, from the sidebar's entries, the investments group, the user
// menu and the settings page's cards; after the key screen the focus is the
// root's and the first Tab goes to the sidebar.
TEST_F(KeyboardJourney, SignsInAndReachesEveryPageByKeys) {
    sign_in_by_keys();
    EXPECT_EQ(focused(), "norvex-root") << "the key field that went holds no focus";
    EXPECT_FALSE(window().is_focused(view().personal_key_input.read().focus_handle()));
    t_.advance(ui::kCaretBlinkInterval);
    EXPECT_TRUE(view().personal_key_input.read().caret_visible()) << "its caret blinks no more";
    press(ui::Key::Tab);
    const std::optional<ui::Bounds> first = window().bounds_of(focused());
    const std::optional<ui::Bounds> sidebar = window().bounds_of("sidebar");
    ASSERT_TRUE(first && sidebar) << focused();
    EXPECT_TRUE(sidebar->contains({first->x + 1, first->y + 1})) << "Tab reaches the sidebar first: " << focused();
    EXPECT_TRUE(ut::shows_focus_ring(window(), focused()));

    go("nav-inventory", Page::Inventory);
    go("nav-income", Page::Income);
    go("nav-dashboard", Page::Dashboard);
    ASSERT_TRUE(tab_to("nav-investments-toggle"));
    if (!view().investments_expanded) press(ui::Key::Enter);
    go("nav-sub-overview", Page::Portfolio);
    go("nav-sub-brokers", Page::Brokers);
    go("nav-sub-tax", Page::Tax);
    from_user_menu("m", "menu-profile", Page::Profile);
    from_user_menu("s", "menu-settings", Page::Settings);
    from_user_menu("i", "menu-imports", Page::Imports);
    from_user_menu("e", "menu-exports", Page::Exports);
    from_user_menu("s", "menu-settings", Page::Settings);
    go("settings-card-tax", Page::TaxSettings);
    from_user_menu("s", "menu-settings", Page::Settings);
    go("settings-card-market-data", Page::MarketData);
    from_user_menu("s", "menu-settings", Page::Settings);
    go("settings-card-integrations", Page::Integrations);
}

struct DialogDoor {
    std::string name;
    Page page;
    // The control that opens it, and what has the focus then.
    std::string opener, card, focused;
};

// Each dialog opens from its control by Enter, on its first field, keeps
// Tab inside, closes on Escape, and gives the focus back to its opener.
TEST_F(KeyboardJourney, OpensAndClosesEveryDialogByKeys) {
    sign_in_by_keys();
    const std::vector<DialogDoor> doors{
        {"asset", Page::Inventory, "inv-add-asset-btn", "inv-modal", "inv-modal-name"},
        {"debt", Page::Inventory, "inv-add-debt-btn", "inv-modal", "inv-modal-name"},
        {"income entry", Page::Income, "inc-add-entry-btn", "inc-modal", "inc-modal-source"},
        {"broker", Page::Brokers, "brk-add-btn", "brk-modal", "brk-modal-name"},
        {"holding", Page::Portfolio, "port-add-holding-btn", "holding-modal", "hold-ticker-input"},
        {"transaction", Page::Portfolio, "port-add-tx-btn", "trade-modal", "trade-units-input"},
    };
    for (const DialogDoor& door : doors) {
        SCOPED_TRACE(door.name);
        show_page(door.page);
        ASSERT_TRUE(tab_to(door.opener)) << focused();
        press(ui::Key::Enter);
        ASSERT_TRUE(shown(door.card));
        EXPECT_EQ(focused(), door.focused);
        std::vector<std::string> seen;
        for (int i = 0; i < 80; ++i) {
            press(ui::Key::Tab);
            seen.push_back(focused());
            const std::optional<ui::Bounds> at = window().bounds_of(focused());
            const std::optional<ui::Bounds> card = window().bounds_of(door.card);
            ASSERT_TRUE(at && card) << focused();
            ASSERT_TRUE(card->contains({at->x + at->width / 2, at->y + at->height / 2}))
                << "Tab stays in the dialog: " << focused();
            if (focused() == door.focused) break;
        }
        EXPECT_EQ(seen.back(), door.focused) << "Tab comes round to the first field";
        EXPECT_NE(std::find(seen.begin(), seen.end(), door.card + "-close"), seen.end()) << "the close control";
        press(ui::Key::Escape);
        EXPECT_FALSE(shown(door.card));
        EXPECT_EQ(focused(), door.opener) << "the focus goes back to the opener";
    }
}

// At 960 × 640, every control Tab reaches on the dashboard and in the
// dividend dialog, whose fields run below the fold, is wholly in view once
// it has the focus.
TEST_F(KeyboardJourney, TabBringsEachControlIntoView) {
    sign_in_by_keys();
    window().resize({960, 640});
    ASSERT_TRUE(t_.run_until_idle());
    auto walk_in_view = [&](const std::string& scope) {
        const std::string first = focused();
        for (int i = 0; i < 200; ++i) {
            press(ui::Key::Tab);
            const ut::ElementRef e = ut::find(window(), focused());
            if (!e) continue;  // an element without an id
            const ui::Bounds b = e.rect(), seen = e.node().layout.clip;
            EXPECT_TRUE(seen.width >= b.width - 0.5f && seen.height >= b.height - 0.5f)
                << focused() << " is cut off by the fold in " << scope;
            if (focused() == first) break;
        }
    };
    show_page(Page::Dashboard);
    window().focus(view().main_focus);
    walk_in_view("the dashboard");
    show_page(Page::Portfolio);
    const portfolio::PortfolioHolding holding = holding_with_history();
    act([&](NorvexView& v, NorvexView::Cx& cx) { open_dividend_modal(v, holding.id, std::nullopt, cx); });
    ASSERT_TRUE(shown("dividend-modal"));
    walk_in_view("the dividend dialog");
}

// The holdings as the trade dialog's drop-down lists them: in the order of
// the portfolio's holding list.
std::vector<std::string> holdings_in_list_order(const portfolio::ValuationInputs& data) {
    std::vector<std::string> ids;
    for (const portfolio::PortfolioHolding& h : data.portfolio.holdings) ids.push_back(h.id);
    return ids;
}

// A purchase recorded from the keyboard: the holding chosen in the
// drop-down by the arrows and by typing its first letters, the amounts
// typed, and Enter in a field saves it.
TEST_F(KeyboardJourney, RecordsAPurchaseAndChoosesItsHoldingByKeys) {
    sign_in_by_keys();
    show_page(Page::Portfolio);
    const portfolio::ValuationInputs& data = *view().dashboard->portfolio;
    const std::vector<std::string> order = holdings_in_list_order(data);
    ASSERT_GE(order.size(), 3u);
    ASSERT_TRUE(tab_to("port-add-tx-btn"));
    press(ui::Key::Enter);
    ASSERT_TRUE(shown("trade-modal"));
    auto chosen = [&] { return view().portfolio_dialogs->trade_form->holding_id; };
    const auto at = [&](const std::string& id) { return std::find(order.begin(), order.end(), id) - order.begin(); };

    ASSERT_TRUE(tab_to("trade-holding-dd", true));
    press(ui::Key::Enter);
    ASSERT_TRUE(shown("trade-holding-dd-menu"));
    const std::string before = chosen();
    EXPECT_EQ(focused(), "trade-holding-dd-opt-" + std::to_string(at(before))) << "opens on the chosen holding";
    press(ui::Key::Home);
    press(ui::Key::Down);
    press(ui::Key::Enter);
    EXPECT_FALSE(shown("trade-holding-dd-menu"));
    EXPECT_EQ(chosen(), order[1]) << "the second in the list";
    EXPECT_EQ(focused(), "trade-holding-dd") << "back on the select";

    // Typing: the first holding whose label starts with the letters.
    const portfolio::PortfolioHolding* target = nullptr;
    for (const portfolio::PortfolioHolding& h : data.portfolio.holdings) {
        if (h.id != order[0] && h.id != order[1]) target = &h;
    }
    ASSERT_NE(target, nullptr);
    const std::string label = portfolio_modals::holding_label(data, *target);
    const std::string typed = label.substr(0, 3);
    std::string expected;
    for (const std::string& id : order) {
        for (const portfolio::PortfolioHolding& h : data.portfolio.holdings) {
            if (h.id == id && expected.empty() &&
                text::to_lower(portfolio_modals::holding_label(data, h)).starts_with(text::to_lower(typed)))
                expected = id;
        }
    }
    press(ui::Key::Enter);
    type(typed);
    press(ui::Key::Enter);
    EXPECT_EQ(chosen(), expected) << typed;

    ASSERT_TRUE(tab_to("trade-units-input"));
    type("3");
    ASSERT_TRUE(tab_to("trade-price-input"));
    type("12.5");
    const std::string route = "/api/v1/portfolio/holdings/" + chosen() + "/purchases/*";
    const std::size_t saves = server_.count("PUT", route);
    press(ui::Key::Enter);
    EXPECT_EQ(server_.count("PUT", route), saves + 1) << view().notice.value_or("");
    EXPECT_FALSE(shown("trade-modal")) << "saved, the dialog closes";
}

}  // namespace
}  // namespace norvex
