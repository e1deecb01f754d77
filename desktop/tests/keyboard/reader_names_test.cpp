// What a screen reader is told of controls that show no label of their own
// or a placeholder in its place, with the sample account: each is named by
// its label (and a row's control by its row too), a drop-down's choice is its
// value, links are links and a toggle tells whether it is open. Page, card,
// form and dialog titles are headings, and cards group what they hold; what
// is drawn as a link is a link, each set of chips tells which is chosen, and
// an open dialog is modal.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/groups_dialog.h"
#include "dialogs/portfolio_dialogs.h"
#include "dialogs/price_dialog.h"
#include "money/format.h"
#include "pages/portfolio/portfolio_dialog_links.h"
#include "pages/portfolio/portfolio_page.h"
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

// What a page draws as a link (underlined, with an arrow or not) is told as
// a link: the sample account's pages, its holding's page and, with nothing
// in the portfolio and no spending saved, the hints that lead to brokers,
// holdings and an expense tracker. A key ending in "*" stands for every
// element whose key starts with it.
struct DrawnLink {
    Page page;
    const char* key;
    // The first element whose key starts with this is clicked first (a
    // part that opens to show the links).
    const char* opener = nullptr;
};

std::vector<std::string> keys_matching(const ui::AccessibleTree& tree, std::string_view key) {
    std::vector<std::string> found;
    const bool prefix = key.ends_with('*');
    if (prefix) key.remove_suffix(1);
    for (const ui::AccessibleNode& n : tree.nodes) {
        if (prefix ? n.key.starts_with(key) : n.key == key) found.push_back(n.key);
    }
    return found;
}

TEST_F(ReaderNames, WhatIsDrawnAsALinkIsToldAsOne) {
    const auto expect_links = [&](const std::vector<DrawnLink>& links) {
        for (const DrawnLink& link : links) {
            show_page(link.page);
            if (link.opener != nullptr) click(first_id(link.opener));
            const ui::AccessibleTree& tree = window().accessible_tree();
            const std::vector<std::string> keys = keys_matching(tree, link.key);
            EXPECT_FALSE(keys.empty()) << link.key << " is not on page " << int(link.page);
            for (const std::string& key : keys) {
                const ui::AccessibleNode& node = *tree.find(key);
                EXPECT_EQ(node.role, ui::Role::Link) << key;
                EXPECT_FALSE(node.name.empty()) << key;
            }
        }
    };
    expect_links({{Page::Portfolio, "port-open-brokers-top"},
                  {Page::Tax, "tax-rec-*", "tax-grp-"},
                  {Page::Income, "inc-open-*"},
                  {Page::TaxSettings, "tax-set-back-btn"},
                  {Page::Profile, "profile-back-settings"},
                  {Page::MarketData, "md-back-settings-btn"},
                  {Page::Integrations, "int-back-settings"}});

    const portfolio::PortfolioHolding holding = holding_with_history();
    show_page(Page::Portfolio);
    act([&](NorvexView& v, NorvexView::Cx& cx) { v.portfolio_page->open_holding(v, holding.id, cx); });
    const ui::AccessibleNode* back = told("holding-back-btn");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->role, ui::Role::Link);
    EXPECT_EQ(back->name, i18n::tr(view().preferences.locale, "investments"));
    act([](NorvexView& v, NorvexView::Cx& cx) { v.portfolio_page->close_holding(v, cx); });

    // A link that shows or hides a part of its page in place tells which.
    show_page(Page::Imports);
    const ui::AccessibleNode* guide = told("imports-guide-toggle");
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(guide->role, ui::Role::Link);
    ASSERT_TRUE(guide->has(ui::access_bits::expandable));
    const bool open = guide->has(ui::access_bits::expanded);
    click("imports-guide-toggle");
    EXPECT_NE(told("imports-guide-toggle")->has(ui::access_bits::expanded), open);

    server_.edit([](testing::FakeAccount& account) {
        account.portfolio = {};
        account.brokers_body = "[]";
        account.monthly_spending.reset();
    });
    reload();
    expect_links({{Page::Portfolio, "port-add-broker-link"},
                  {Page::MarketData, "md-empty-investments-link"},
                  {Page::Income, "open-tallyvane-link"}});
}

// Each set of chips is a named group whose chips tell which is chosen, as
// their fill shows, and follow a click: one of several as radio buttons,
// the portfolio's groups (any number shown together) as check boxes.
struct ChipSet {
    Page page;
    // Opens the dialog the chips are in; none for a page's own.
    const char* opener;
    const char* prefix;
    const char* group_name;
    ui::Role role;
};

TEST_F(ReaderNames, EachSetOfChipsTellsWhichIsChosen) {
    const Locale locale = view().preferences.locale;
    const auto chosen = [&](const ChipSet& set) {
        std::vector<std::string> checked;
        const ui::AccessibleTree& tree = window().accessible_tree();
        const std::vector<std::string> keys = keys_matching(tree, std::string(set.prefix) + "*");
        EXPECT_GT(keys.size(), 1u) << set.prefix;
        for (const std::string& key : keys) {
            const ui::AccessibleNode& chip = *tree.find(key);
            EXPECT_EQ(chip.role, set.role) << key;
            EXPECT_TRUE(chip.has(ui::access_bits::checkable)) << key;
            EXPECT_TRUE(chip.focusable) << key << " stays a Tab stop";
            const ui::AccessibleNode& group = tree.nodes[static_cast<std::size_t>(chip.parent)];
            EXPECT_EQ(group.role, ui::Role::Group) << key;
            EXPECT_EQ(group.name, i18n::tr(locale, set.group_name)) << key;
            if (chip.has(ui::access_bits::checked)) checked.push_back(key);
        }
        return checked;
    };
    const std::vector<portfolio::PortfolioGroup>& groups = view().dashboard->portfolio->portfolio.groups;
    ASSERT_GE(groups.size(), 2u);
    const std::string first = "port-chip-" + groups[0].id;
    const std::string second = "port-chip-" + groups[1].id;
    using Keys = std::vector<std::string>;
    struct Step {
        ChipSet set;
        Keys before;
        std::vector<std::pair<std::string, Keys>> clicks;
    };
    const Step steps[] = {
        {{Page::Income, nullptr, "inc-filter-", "filter income entries", ui::Role::RadioButton},
         {"inc-filter-all"},
         {{"inc-filter-passive", {"inc-filter-passive"}}, {"inc-filter-all", {"inc-filter-all"}}}},
        {{Page::TaxSettings, nullptr, "tax-flt-", "filter tax rules", ui::Role::RadioButton},
         {"tax-flt-all"},
         {{"tax-flt-sale rules", {"tax-flt-sale rules"}}}},
        {{Page::Portfolio, nullptr, "port-chip-", "filter by group", ui::Role::CheckBox},
         {"port-chip-all"},
         {{first, {first}}, {second, {first, second}}, {first, {second}}, {"port-chip-all", {"port-chip-all"}}}},
        {{Page::Brokers, "brk-add-btn", "brk-wh-", "Does this broker withhold tax on gains when you sell?",
          ui::Role::RadioButton},
         {"brk-wh-unknown"},
         {{"brk-wh-no", {"brk-wh-no"}}, {"brk-wh-yes", {"brk-wh-yes"}}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.set.prefix);
        show_page(step.set.page);
        if (step.set.opener != nullptr) click(step.set.opener);
        EXPECT_EQ(chosen(step.set), step.before);
        for (const auto& [chip, after] : step.clicks) {
            bring_into_view(chip);
            click(chip);
            EXPECT_EQ(chosen(step.set), after) << "after " << chip;
        }
    }
}

}  // namespace
}  // namespace norvex
