// The investments page against the stand-in server: the holding shown
// counts only while the loaded portfolio has it, and its price history
// closes with it.

#include <gtest/gtest.h>

#include "dialogs/portfolio_dialogs.h"
#include "pages/portfolio/portfolio_page.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

class PortfolioPageTest : public testing::UnlockedView {
protected:
    PortfolioPageTest() : UnlockedView({.account = testing::account_with_data()}) {}
};

TEST_F(PortfolioPageTest, TheShownHoldingCountsOnlyWhileTheLoadedPortfolioHasIt) {
    PriceHistoryPager& price_history = view().portfolio_dialogs->price_history;
    view().page = Page::Portfolio;
    view().portfolio_page->selected_holding = "h1";
    price_history.instrument_id = "i2";
    EXPECT_FALSE(view().portfolio_page->has_selected_holding(view())) << "the price history of another instrument";
    price_history.instrument_id = "i1";
    EXPECT_TRUE(view().portfolio_page->has_selected_holding(view()));

    serve("/api/v1/portfolio", R"({"groups":[],"instruments":[],"holdings":[]})");
    reload();
    EXPECT_FALSE(view().portfolio_page->has_selected_holding(view()));
    EXPECT_EQ(view().portfolio_dialogs->price_history.instrument_id, "")
        << "the render closes the history of a holding gone";
}

}  // namespace
}  // namespace norvex
