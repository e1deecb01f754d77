// What a screen reader is told of controls that show no label of their own
// or a placeholder in its place, with the sample account: each is named by
// its label (and a row's control by its row too), a drop-down's choice is its
// value, links are links and a toggle tells whether it is open. Page, card
// and dialog titles are headings, and cards group what they hold.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/groups_dialog.h"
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

TEST_F(ReaderNames, TheLegalLinksAreLinks) {
    act([](NorvexView& v, NorvexView::Cx& cx) { v.sign_out(cx); });
    ASSERT_EQ(view().session_phase, SessionPhase::SignedOut);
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
