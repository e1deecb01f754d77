// Every dialog from the keyboard, signed into the sample account: an opening
// dialog focuses its first field; Tab walks every enabled control in
// reading order, its fields and select boxes among them, and wraps,
// Shift+Tab walks back; Enter opens a focused select box's drop-down; Enter
// in a field saves; Escape closes an open drop-down first and then the
// dialog, and does not close a dialog that is saving (its save request held
// at the stand-in server). And what a screen reader hears
// of each dialog, in each language: every control named, the dialog by its
// title, its "×" as "close".

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/dividend_dialog.h"
#include "dialogs/groups_dialog.h"
#include "dialogs/holding_dialog.h"
#include "dialogs/price_dialog.h"
#include "dialogs/trade_dialog.h"
#include "pages/portfolio/portfolio_dialog_links.h"
#include "pages/portfolio/portfolio_page.h"
#include "settings/i18n.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

namespace ut = ui::testing;

class DialogKeyboard : public testing::SampleView {
public:
    using SampleView::holding_with_history;
    using SampleView::show_page;
    using ViewHarness::act;
    using ViewHarness::click;
    using ViewHarness::first_id;
    using ViewHarness::shown;

    const portfolio::Portfolio& portfolio() { return view().dashboard->portfolio->portfolio; }

    // The last request that was not a read, for the failure messages.
    std::string last_write() {
        std::string last = "(none)";
        for (const testing::LoggedRequest& r : server_.http().requests()) {
            if (r.method != "GET") last = r.method + " " + r.path;
        }
        return last;
    }

    // Runs what is ready and redraws, without waiting for jobs (a held
    // request never ends by itself).
    void settle() {
        while (t_.app().run_turn() > 0 || t_.draw_pending()) {}
    }
    void press(ui::Key key, ui::Modifiers modifiers = {}) {
        ut::press(window(), key, modifiers);
        settle();
    }
    // The key of the focused element, as assistive technology is told it.
    std::string focused_key() {
        const ui::AccessibleTree& tree = window().accessible_tree();
        return tree.focused < 0 ? std::string() : tree.nodes[static_cast<std::size_t>(tree.focused)].key;
    }
    // The focused element after each key, from the focused one until the
    // focus comes back round.
    std::vector<std::string> walk(ui::Modifiers modifiers = {}) {
        std::vector<std::string> order{focused_key()};
        for (int i = 0; i < 120; ++i) {
            press(ui::Key::Tab, modifiers);
            if (focused_key() == order.front()) break;
            order.push_back(focused_key());
        }
        return order;
    }
    // The enabled controls assistive technology sees inside the element
    // with `key`.
    std::vector<std::string> enabled_controls_in(const std::string& key) {
        const ui::AccessibleTree& tree = window().accessible_tree();
        std::vector<std::string> out;
        for (const ui::AccessibleNode& n : tree.nodes) {
            if (!n.focusable || n.has(ui::access_bits::disabled) || n.role == ui::Role::Dialog) continue;
            bool inside = false;
            for (int at = n.parent; at > 0 && !inside; at = tree.nodes[static_cast<std::size_t>(at)].parent)
                inside = tree.nodes[static_cast<std::size_t>(at)].key == key;
            if (inside) out.push_back(n.key);
        }
        return out;
    }
};

// The members of `order` that are in `wanted`, in the order of `order`.
std::vector<std::string> only(const std::vector<std::string>& order, const std::vector<std::string>& wanted) {
    std::vector<std::string> out;
    for (const std::string& id : order) {
        if (std::find(wanted.begin(), wanted.end(), id) != wanted.end()) out.push_back(id);
    }
    return out;
}

struct DialogCase {
    std::string name{};
    std::function<void(DialogKeyboard&)> open{};
    std::string card{};
    // Its fields and select boxes in reading order.
    std::vector<std::string> fields{};
    // What has the focus when it opens: where its opener put it; empty: the
    // first field.
    std::string opens_on{};
    // A control that opens one of its drop-downs, and that drop-down (none:
    // the dialog has no drop-down).
    std::string menu_trigger{}, menu{};
    // Enter is pressed in the first field: it starts the save when the
    // dialog has an Enter action; otherwise `submit` is clicked to save.
    bool enter_saves = false;
    // Typed into the first field before Enter (a new record needs it).
    std::string enter_text{};
    std::string submit{};
    // The save request, held while the test presses Escape.
    std::string save_method{}, save_route{};
};

// The page's dialog for its first record, as a click on its edit control.
std::function<void(DialogKeyboard&)> on_page(Page page, std::string edit_prefix) {
    return [page, edit_prefix](DialogKeyboard& f) {
        f.show_page(page);
        f.click(f.first_id(edit_prefix));
    };
}

// A portfolio dialog for a holding with trades and dividends.
std::function<void(DialogKeyboard&)> portfolio_dialog(
    std::function<void(NorvexView&, const portfolio::PortfolioHolding&, NorvexView::Cx&)> open) {
    return [open](DialogKeyboard& f) {
        f.show_page(Page::Portfolio);
        const portfolio::PortfolioHolding holding = f.holding_with_history();
        f.act([&](NorvexView& v, NorvexView::Cx& cx) { open(v, holding, cx); });
    };
}

std::vector<DialogCase> dialog_cases() {
    return {
        {.name = "income entry",
         .open = on_page(Page::Income, "inc-edit-entry-"),
         .card = "inc-modal",
         .fields = {"inc-modal-source", "inc-modal-type-trigger", "inc-modal-cls-trigger", "inc-modal-amount",
                    "inc-modal-curr-trigger", "inc-modal-date"},
         .menu_trigger = "inc-modal-type-trigger",
         .menu = "inc-modal-type-menu",
         .enter_saves = true,
         .save_method = "PUT",
         .save_route = "/api/v1/income/*"},
        {.name = "broker",
         .open = on_page(Page::Brokers, "brk-edit-"),
         .card = "brk-modal",
         .fields = {"brk-modal-name", "brk-modal-legal", "brk-modal-country-trigger", "brk-modal-acct",
                    "brk-modal-curr-trigger", "brk-modal-lbl", "brk-modal-fee", "brk-modal-eff", "brk-modal-note"},
         .menu_trigger = "brk-modal-country-trigger",
         .menu = "brk-modal-country-menu",
         .enter_saves = true,
         .save_method = "PUT",
         .save_route = "/api/v1/brokers/*"},
        {.name = "asset",
         .open = on_page(Page::Inventory, "edit-asset-"),
         .card = "inv-modal",
         .fields = {"inv-modal-name", "inv-modal-type-trigger", "inv-modal-amount", "inv-modal-curr-trigger",
                    "inv-modal-liq-trigger", "inv-modal-description"},
         .menu_trigger = "inv-modal-type-trigger",
         .menu = "inv-modal-type-menu",
         .enter_saves = true,
         .save_method = "PUT",
         .save_route = "/api/v1/assets/*"},
        {.name = "holding",
         .open = portfolio_dialog([](NorvexView& v, const portfolio::PortfolioHolding& h, NorvexView::Cx& cx) {
             open_holding_modal(v, h, cx);
         }),
         .card = "holding-modal",
         .fields = {"hold-ticker-input", "hold-exch-input", "hold-name-input", "hold-asset-type-dd", "hold-curr-dd",
                    "hold-isin-input", "hold-pref-price-dd", "hold-issuer-dd", "hold-inc-country-dd", "hold-broker-dd",
                    "hold-group-dd"},
         .menu_trigger = "hold-asset-type-dd",
         .menu = "hold-asset-type-dd-menu",
         .enter_saves = true,
         .save_method = "PATCH",
         .save_route = "/api/v1/portfolio/holdings/*"},
        {.name = "trade",
         .open = portfolio_dialog([](NorvexView& v, const portfolio::PortfolioHolding& h, NorvexView::Cx& cx) {
             open_trade_modal(v, h.id, h.trades.vector().front(), cx);
         }),
         .card = "trade-modal",
         .fields = {"trade-date-input", "trade-settled-input", "trade-sequence-input", "trade-units-input",
                    "trade-price-input", "trade-comm-input", "trade-ref-input"},
         .opens_on = "trade-units-input",
         // An edited trade's selects are locked.
         .enter_saves = true,
         .save_method = "PUT",
         .save_route = "/api/v1/portfolio/holdings/*/purchases/*"},
        {.name = "dividend",
         .open = portfolio_dialog([](NorvexView& v, const portfolio::PortfolioHolding& h, NorvexView::Cx& cx) {
             open_dividend_modal(v, h.id, h.dividends.front(), cx);
         }),
         .card = "dividend-modal",
         // The sample's rule says the tax was withheld abroad: its rate and
         // credit follow the treatment.
         .fields = {"div-date-input", "div-curr-dd", "div-gross-input", "div-withheld-input", "div-fees-input",
                    "div-credited-input", "tx-tax-res-dd", "tx-tax-src-dd", "tx-tax-basis-dd", "tx-tax-rate-input",
                    "tx-tax-wh-dd", "tx-tax-wh-rate-input", "tx-tax-credit-dd", "tx-tax-filing-dd", "tx-tax-fx-input"},
         .opens_on = "div-gross-input",
         .menu_trigger = "div-curr-dd",
         .menu = "div-curr-dd-menu",
         .enter_saves = true,
         .save_method = "PUT",
         .save_route = "/api/v1/income/*"},
        {.name = "groups",
         .open = portfolio_dialog([](NorvexView& v, const portfolio::PortfolioHolding&, NorvexView::Cx& cx) {
             open_groups_modal(v, cx);
             start_create_group(v, cx);
         }),
         .card = "group-modal",
         .fields = {"grp-create-input"},
         // While a new group's name is typed the rows' menus stay shut.
         .enter_saves = true,
         .enter_text = "Long term",
         .save_method = "PUT",
         .save_route = "/api/v1/portfolio/groups/*"},
        {.name = "price",
         .open = portfolio_dialog([](NorvexView& v, const portfolio::PortfolioHolding& h, NorvexView::Cx& cx) {
             open_price_modal(v, h.instrument_id, cx);
         }),
         .card = "price-modal",
         .fields = {"price-modal-date", "price-market-time-0", "price-row-inp-0"},
         .opens_on = "price-row-inp-0",
         // Its Enter and saving are covered by the price dialog's own tests.
         .enter_saves = true},
    };
}

// Each field after the one before it: further down, or on the same row
// further right.
void expect_reading_order(ui::Window& window, const std::vector<std::string>& fields) {
    for (std::size_t i = 1; i < fields.size(); ++i) {
        const ui::Bounds a = ut::find(window, fields[i - 1]).rect();
        const ui::Bounds b = ut::find(window, fields[i]).rect();
        const bool same_row = std::abs(a.y - b.y) < 1;
        EXPECT_TRUE(same_row ? b.x > a.x : b.y > a.y) << fields[i - 1] << " then " << fields[i];
    }
}

TEST_F(DialogKeyboard, TabEnterAndEscapeInEveryDialog) {
    for (const DialogCase& c : dialog_cases()) {
        SCOPED_TRACE(c.name);
        c.open(*this);
        ASSERT_TRUE(shown(c.card));
        EXPECT_EQ(window().focused_element(), c.opens_on.empty() ? c.fields.front() : c.opens_on);
        if (window().focused_element() == c.card) {
            press(ui::Key::Tab);
            EXPECT_EQ(window().focused_element(), c.card + "-close") << "Tab from the card goes to its first control";
        }
        if (window().focused_element() != c.fields.front()) {
            ASSERT_TRUE(ut::click(window(), c.fields.front()));
            settle();
        }
        const std::vector<std::string> order = walk();
        EXPECT_EQ(only(order, c.fields), c.fields);
        for (const std::string& control : enabled_controls_in(c.card)) {
            EXPECT_NE(std::find(order.begin(), order.end(), control), order.end()) << "Tab reaches " << control;
        }
        EXPECT_NE(std::find(order.begin(), order.end(), c.card + "-close"), order.end());
        expect_reading_order(window(), c.fields);
        std::vector<std::string> back(c.fields.rbegin(), c.fields.rend());
        back.insert(back.begin(), c.fields.front());
        back.pop_back();
        EXPECT_EQ(only(walk({.shift = true}), c.fields), back) << "Shift+Tab walks back";

        // Escape: the drop-down, then the dialog. A trailing "-" stands for
        // the first row's control.
        if (!c.menu_trigger.empty()) {
            const std::string trigger = c.menu_trigger.back() == '-' ? first_id(c.menu_trigger) : c.menu_trigger;
            // From the keyboard: Tab to the select box, Enter opens it.
            for (int i = 0; i < 60 && window().focused_element() != trigger; ++i) press(ui::Key::Tab);
            ASSERT_EQ(window().focused_element(), trigger);
            press(ui::Key::Enter);
            const std::string menu = c.menu.back() == '-' ? first_id(c.menu) : c.menu;
            ASSERT_TRUE(!menu.empty() && shown(menu)) << trigger;
            press(ui::Key::Escape);
            EXPECT_FALSE(shown(menu));
            ASSERT_TRUE(shown(c.card)) << "the first Escape closes only the drop-down";
        }
        press(ui::Key::Escape);
        ASSERT_FALSE(shown(c.card)) << "the second one closes the dialog";

        // Enter, and Escape while saving.
        if (c.save_method.empty()) continue;
        c.open(*this);
        server_.hold_route(c.save_method, c.save_route);
        const std::size_t saves = server_.count(c.save_method, c.save_route);
        ASSERT_TRUE(ut::click(window(), c.fields.front()));
        if (!c.enter_text.empty()) ut::type(window(), c.enter_text);
        settle();
        press(ui::Key::Enter);
        if (c.enter_saves) {
            ASSERT_TRUE(server_.wait_until_held(c.save_method, c.save_route))
                << "Enter saves; last write " << last_write();
        } else {
            EXPECT_EQ(server_.count(c.save_method, c.save_route), saves) << "this dialog has no Enter action";
            ASSERT_TRUE(shown(c.card)) << "Enter never closes a dialog";
            ASSERT_TRUE(ut::click(window(), c.submit));
            settle();
            ASSERT_TRUE(server_.wait_until_held(c.save_method, c.save_route)) << "last write " << last_write();
        }
        settle();
        // A field locked while saving keeps the focus without its ring or
        // caret.
        const ut::ElementRef field = ut::find(window(), c.fields.front());
        if (field && field.node().disabled()) {
            EXPECT_FALSE(shown(c.fields.front() + "-caret"));
            EXPECT_NE(field.style().border_color, t_.app().theme().ring);
        }
        press(ui::Key::Escape);
        EXPECT_TRUE(shown(c.card)) << "a saving dialog stays open";
        server_.release_route(c.save_method, c.save_route);
        ASSERT_TRUE(t_.run_until_idle());
        server_.clear_route(c.save_method, c.save_route);
        if (shown(c.card)) press(ui::Key::Escape);
        EXPECT_FALSE(shown(c.card));
    }
}

TEST_F(DialogKeyboard, EveryDialogNamesEachControlInEachLanguage) {
    std::vector<DialogCase> cases = dialog_cases();
    cases.push_back(
        {.name = "price history",
         .open = portfolio_dialog([](NorvexView& v, const portfolio::PortfolioHolding& h, NorvexView::Cx& cx) {
             v.portfolio_page->open_holding(v, h.id, cx);
             investments::open_price_history(v, h.instrument_id, cx);
         }),
         .card = "holding-price-history-modal"});
    for (const Locale locale : {Locale::En, Locale::Hu, Locale::Ro}) {
        show_in(locale);
        for (const DialogCase& c : cases) {
            SCOPED_TRACE(c.name + " " + std::to_string(static_cast<int>(locale)));
            c.open(*this);
            ASSERT_TRUE(t_.run_until_idle());
            ASSERT_TRUE(shown(c.card));
            // The page under the dialog is in the tree too.
            EXPECT_EQ(ut::unnamed_controls(window()), std::vector<std::string>{});
            const ui::AccessibleTree& tree = window().accessible_tree();
            const ui::AccessibleNode* card = tree.find(c.card);
            ASSERT_NE(card, nullptr);
            EXPECT_EQ(card->role, ui::Role::Dialog);
            EXPECT_FALSE(card->name.empty());
            const ui::AccessibleNode* close = tree.find(c.card + "-close");
            ASSERT_NE(close, nullptr);
            EXPECT_EQ(close->role, ui::Role::Button);
            EXPECT_EQ(close->name, i18n::tr(locale, "close"));
            ASSERT_TRUE(window().activate(c.card + "-close")) << "the close button's press action";
            settle();
            EXPECT_FALSE(shown(c.card));
        }
    }
}

}  // namespace
}  // namespace norvex
