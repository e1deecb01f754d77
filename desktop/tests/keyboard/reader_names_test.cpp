// What a screen reader is told of controls that show no label of their own
// or a placeholder in its place, with the sample account: each is named by
// its label (and a row's control by its row too), links are links and a
// toggle tells whether it is open.

#include <gtest/gtest.h>

#include <string>

#include "dialogs/groups_dialog.h"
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
