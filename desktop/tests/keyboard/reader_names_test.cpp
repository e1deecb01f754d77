// What a screen reader is told of controls that show no label of their own
// or a placeholder in its place, with the sample account: each is named by
// its label (and a row's control by its row too), a drop-down's choice is its
// value, links are links and a toggle tells whether it is open. Page, card,
// form and dialog titles are headings, and cards group what they hold; the
// trade dialog's kinds are radio buttons, and an open dialog is modal.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/groups_dialog.h"
#include "dialogs/portfolio_dialogs.h"
#include "dialogs/price_dialog.h"
#include "money/format.h"
#include "pages/portfolio/portfolio_dialog_links.h"
#include "settings/i18n.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

class ReaderNames : public testing::SampleView {
protected:
    const ui::AccessibleNode* told(const std::string& key) {
        const ui::AccessibleNode* n = window().accessible_tree().find(key);
        EXPECT_NE(n, nullptr) << key;
        return n;
    }
    std::string name_of(const std::string& key) {
        const ui::AccessibleNode* n = told(key);
        return n ? n->name : std::string();
    }
};

TEST_F(ReaderNames, ControlsAreToldByTheirLabelsAndRows) {
    const Locale locale = view().preferences.locale;
    show_page(Page::Dashboard);
    EXPECT_EQ(name_of("rw-spending"), i18n::tr(locale, "monthly cash burning rate")) << "not its placeholder";
    EXPECT_EQ(name_of("rw-passive"), i18n::tr(locale, "passive income per month"));
    bring_into_view("toggle-doomsday-assumptions");
    const ui::AccessibleNode* toggle = told("toggle-doomsday-assumptions");
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->has(ui::access_bits::expandable));
    EXPECT_FALSE(toggle->has(ui::access_bits::expanded));
    click("toggle-doomsday-assumptions");
    EXPECT_TRUE(told("toggle-doomsday-assumptions")->has(ui::access_bits::expanded));

    show_page(Page::Portfolio);
    const portfolio::PortfolioGroup group = view().dashboard->portfolio->portfolio.groups.front();
    act([](NorvexView& v, NorvexView::Cx& cx) { open_groups_modal(v, cx); });
    EXPECT_EQ(name_of("grp-q-dn-" + group.id), i18n::tr_params(locale, "move {name} down", {{"name", group.name}}));
    act([](NorvexView& v, NorvexView::Cx& cx) { close_groups_modal(v, cx); });

    const portfolio::Instrument instrument = view().dashboard->portfolio->portfolio.instruments.front();
    act([&](NorvexView& v, NorvexView::Cx& cx) { investments::open_price_dialog(v, instrument.id, cx); });
    EXPECT_EQ(name_of("price-row-inp-0"),
              i18n::tr_params(locale, "unit price of {ticker}", {{"ticker", instrument.listing.ticker}}));
}

TEST_F(ReaderNames, TheIncomeDialogsFieldsAreToldByTheirLabels) {
    const Locale locale = view().preferences.locale;
    show_page(Page::Income);
    click("inc-add-entry-btn");
    ASSERT_TRUE(shown("inc-modal"));
    const std::vector<std::pair<std::string, std::string>> labels = {
        {"inc-modal-source", "source"},
        {"inc-modal-type-trigger", "income type"},
        {"inc-modal-cls-trigger", "classification"},
        {"inc-modal-amount", "amount received"},
        {"inc-modal-curr-trigger", "currency"},
        {"inc-modal-date", "received on"},
    };
    for (const auto& [key, label] : labels) EXPECT_EQ(name_of(key), i18n::tr(locale, label)) << key;
    EXPECT_EQ(told("inc-modal-curr-trigger")->value, text_of("inc-modal-curr-trigger")) << "its choice is its value";
}

// Every drop-down of every page is told by its label, never by its choice,
// which is its value; a choice made by keys is its value in the very frame
// that shows it.
TEST_F(ReaderNames, DropDownsAreToldByTheirLabelsAndTheirChoiceIsTheirValue) {
    for (std::uint8_t number = 0; number < PAGE_COUNT; ++number) {
        show_page(static_cast<Page>(number));
        for (const ui::AccessibleNode& n : window().accessible_tree().nodes) {
            if (n.role != ui::Role::ComboBox) continue;
            EXPECT_FALSE(n.value.empty()) << n.key;
            EXPECT_NE(n.name, n.value) << n.key << " on page " << int(number) << " is named by its choice";
        }
    }

    const Locale locale = view().preferences.locale;
    show_page(Page::Dashboard);
    ASSERT_TRUE(window().focus_element("dash-currency-select"));
    const format::Currency before = view().display_currency;
    ui::testing::press(window(), ui::Key::Enter);
    window().draw();
    ui::testing::press(window(), ui::Key::Down);
    window().draw();
    ui::testing::press(window(), ui::Key::Enter);
    window().draw();
    const format::Currency after = view().display_currency;
    ASSERT_NE(after, before) << "the key chose another currency";
    const ui::AccessibleNode* select = told("dash-currency-select");
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->name, i18n::tr(locale, "show in"));
    EXPECT_EQ(select->value, format::currency_sign(after)) << "not the choice before";
    EXPECT_TRUE(select->focused);
}

TEST_F(ReaderNames, TitlesAreHeadingsAndCardsAndDialogsHoldTheirParts) {
    const Locale locale = view().preferences.locale;
    for (std::uint8_t number = 0; number < PAGE_COUNT; ++number) {
        show_page(static_cast<Page>(number));
        const ui::AccessibleNode* title = told("page-title-" + std::to_string(number));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->role, ui::Role::Heading) << title->key;
    }

    show_page(Page::Dashboard);
    const ui::AccessibleTree& tree = window().accessible_tree();
    const auto heading_inside = [&](const ui::AccessibleNode& holder) {
        for (int child : holder.children) {
            const ui::AccessibleNode& c = tree.nodes[static_cast<std::size_t>(child)];
            if (c.role == ui::Role::Heading && c.name == holder.name) return true;
        }
        return false;
    };
    for (const auto& [card, title] :
         std::vector<std::pair<std::string, std::string>>{{"dash-net-worth-card", "net worth"},
                                                          {"dash-level-card", "your level"},
                                                          {"runway-card", "how long your money lasts"},
                                                          {"doomsday-card", "doomsday estimator"}}) {
        const ui::AccessibleNode* group = told(card);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->role, ui::Role::Group) << card;
        EXPECT_EQ(group->name, i18n::tr(locale, title)) << card;
        EXPECT_TRUE(heading_inside(*group)) << card << " has its title as a heading";
    }
    const int spending = tree.index_of("rw-spending");
    ASSERT_GE(spending, 0);
    EXPECT_EQ(tree.nodes[static_cast<std::size_t>(tree.nodes[static_cast<std::size_t>(spending)].parent)].key,
              "runway-card")
        << "the card holds its fields";

    show_page(Page::Income);
    const ui::AccessibleNode* entries = told("inc-entries-rows");
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries->role, ui::Role::List);
    EXPECT_EQ(entries->name, i18n::tr(locale, "entries"));
    ASSERT_FALSE(entries->children.empty());
    for (int row : entries->children) {
        const ui::AccessibleNode& item = window().accessible_tree().nodes[static_cast<std::size_t>(row)];
        EXPECT_TRUE(item.key.starts_with("inc-entry-row-")) << item.key;
        EXPECT_EQ(item.role, ui::Role::ListItem) << item.key;
    }
    click("inc-add-entry-btn");
    const ui::AccessibleNode* dialog = told("inc-modal");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->role, ui::Role::Dialog);
    EXPECT_TRUE(heading_inside(*dialog)) << "the dialog's title is a heading inside it";
}

// The trade dialog's kinds are one choice of three, told as radio buttons of
// a named group with the chosen one checked, and so are the price dialog's
// types. A dialog is modal: while it is
// open a reader reaches only the dialog and what opens from it, as the
// pointer does, and the page comes back once it closes.
TEST_F(ReaderNames, ChipsOfOneChoiceAreRadioButtonsAndADialogIsModal) {
    const Locale locale = view().preferences.locale;
    show_page(Page::Portfolio);
    for (const char* behind : {"page-title-2", "nav-investments-toggle", "port-add-tx-btn"}) told(behind);
    click("port-add-tx-btn");
    ASSERT_TRUE(shown("trade-modal"));
    const ui::AccessibleNode* dialog = told("trade-modal");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->role, ui::Role::Dialog);
    EXPECT_TRUE(dialog->has(ui::access_bits::modal));
    for (const char* behind : {"page-title-2", "nav-investments-toggle", "port-add-tx-btn"}) {
        EXPECT_EQ(window().accessible_tree().find(behind), nullptr) << behind << " is reached behind the dialog";
    }
    const ui::AccessibleNode* kinds = told("trade-kind-chips");
    ASSERT_NE(kinds, nullptr);
    EXPECT_EQ(kinds->role, ui::Role::Group);
    EXPECT_EQ(kinds->name, i18n::tr(locale, "transaction type"));
    const auto checked_kinds = [&] {
        std::vector<std::string> checked;
        const ui::AccessibleTree& tree = window().accessible_tree();
        for (int child : tree.find("trade-kind-chips")->children) {
            const ui::AccessibleNode& kind = tree.nodes[static_cast<std::size_t>(child)];
            EXPECT_EQ(kind.role, ui::Role::RadioButton) << kind.key;
            EXPECT_TRUE(kind.has(ui::access_bits::checkable)) << kind.key;
            if (kind.has(ui::access_bits::checked)) checked.push_back(kind.key);
        }
        return checked;
    };
    EXPECT_EQ(checked_kinds(), std::vector<std::string>{"trade-chip-buy"});
    EXPECT_EQ(name_of("trade-chip-dividend"), i18n::tr(locale, "dividend"));
    click("trade-chip-sell");
    EXPECT_EQ(checked_kinds(), std::vector<std::string>{"trade-chip-sell"});

    // Everything a reader reaches lies in the dialog, or in the drop-down
    // opened from it.
    click("trade-holding-dd");
    ASSERT_TRUE(shown("trade-holding-dd-menu"));
    const ui::AccessibleTree& tree = window().accessible_tree();
    const int within[] = {tree.index_of("trade-modal"), tree.index_of("trade-holding-dd-menu")};
    ASSERT_GE(within[1], 0) << "the drop-down above the dialog is within reach";
    for (std::size_t i = 1; i < tree.nodes.size(); ++i) {
        int at = static_cast<int>(i);
        while (at > 0 && at != within[0] && at != within[1]) at = tree.nodes[static_cast<std::size_t>(at)].parent;
        EXPECT_GT(at, 0) << tree.nodes[i].key << " is reached behind the dialog";
    }
    for (int press = 0; press < 2; ++press) {
        ui::testing::press(window(), ui::Key::Escape);
        ASSERT_TRUE(t_.run_until_idle());
    }
    ASSERT_FALSE(shown("trade-modal")) << "the first Escape closes the drop-down, the second the dialog";
    for (const char* page : {"page-title-2", "nav-investments-toggle", "port-add-tx-btn"}) told(page);

    // The price dialog's types alike: one of six, the row's chosen type.
    const portfolio::Instrument instrument = view().dashboard->portfolio->portfolio.instruments.front();
    act([&](NorvexView& v, NorvexView::Cx& cx) { investments::open_price_dialog(v, instrument.id, cx); });
    const std::string chosen = view().portfolio_dialogs->price_form->rows.front().observed_type;
    const ui::AccessibleNode* type = told("price-kind-0-" + chosen);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->role, ui::Role::RadioButton);
    const ui::AccessibleTree& price_tree = window().accessible_tree();
    const ui::AccessibleNode& types = price_tree.nodes[static_cast<std::size_t>(type->parent)];
    EXPECT_EQ(types.name, i18n::tr(locale, "observed price type"));
    EXPECT_EQ(types.children.size(), 6u);
    for (int child : types.children) {
        const ui::AccessibleNode& other = price_tree.nodes[static_cast<std::size_t>(child)];
        EXPECT_EQ(other.has(ui::access_bits::checked), other.key == type->key) << other.key;
    }
}

// Drawn as a link (underlined, with its arrow), the dashboard's way to the
// monthly spending is told as one.
TEST_F(ReaderNames, TheWayToSetTheSpendingIsALink) {
    server_.edit([](testing::FakeAccount& account) { account.monthly_spending.reset(); });
    reload();
    show_page(Page::Dashboard);
    const ui::AccessibleNode* link = told("set-spending-income-link");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->role, ui::Role::Link);
    EXPECT_EQ(link->name,
              i18n::tr(view().preferences.locale, "Set positive monthly spending in Income to see your level"));
}

TEST_F(ReaderNames, TheSignInTitleIsAHeadingAndTheLegalLinksAreLinks) {
    act([](NorvexView& v, NorvexView::Cx& cx) { v.sign_out(cx); });
    ASSERT_EQ(view().session_phase, SessionPhase::SignedOut);
    const ui::AccessibleNode* title = told("login-title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->role, ui::Role::Heading) << "the form's title";
    EXPECT_EQ(title->name, i18n::tr(view().preferences.locale, "welcome back"));
    const ui::AccessibleTree& tree = window().accessible_tree();
    int links = 0;
    for (const ui::AccessibleNode& n : tree.nodes) {
        if (n.key.starts_with("login-legal-") || n.key == "login-zbr-credit") {
            EXPECT_EQ(n.role, ui::Role::Link) << n.key;
            ++links;
        }
    }
    EXPECT_GT(links, 1);
}

}  // namespace
}  // namespace norvex
