// The sample account's pending imports against the stand-in server as it
// stores them: an approved import's new broker, listing, holding and trades
// are in the portfolio the page reloads; a rejected one changes nothing.

#include <gtest/gtest.h>

#include "pages/imports/imports_page.h"
#include "support/view_harness.h"

namespace norvex::testing {
namespace {

// Drives the imports page of the sample account through clicks, then checks the review's state and
// the holdings the dashboard carries afterwards. Each test opens one pending proposal, takes it to
// commit or rejection, and compares the portfolio with what was read before. The clicks inside a
// proposal go through a helper that first wheels the target into the window, because a control can
// lie outside it.
class ImportsSampleTest : public SampleView {
protected:
    // Scrolls the workspace until `id` is in the window, then clicks it.
    void reach_and_click(std::string_view id) {
        // One wheel step may not be enough, so up to four are made, each from the newly laid out
        // position. An element at y = 1000 is wheeled by 880, which aims its top at 120. The loop
        // ends early once the whole element lies between 0 and 860, or when the id is not found.
        for (int attempt = 0; attempt < 4; ++attempt) {
            const ui::testing::ElementRef element = ui::testing::find(window(), id);
            if (!element) break;
            const ui::Bounds rect = element.rect();
            if (rect.y >= 0 && rect.y + rect.height <= 860) break;
            ASSERT_TRUE(ui::testing::wheel(window(), "imports-page", 0, rect.y - 120));
            ASSERT_TRUE(t_.run_until_idle());
        }
        click(id);
    }
    const ImportReview& review() { return view().imports_page->review; }

    // The holding of the listing `ticker`, when the loaded portfolio has one.
    const portfolio::PortfolioHolding* holding_of(std::string_view ticker) {
        // Null stands for no loaded portfolio as well as for an unknown ticker.
        if (!view().dashboard || !view().dashboard->portfolio) return nullptr;
        const portfolio::Portfolio& held = view().dashboard->portfolio->portfolio;
        for (const portfolio::PortfolioHolding& holding : held.holdings) {
            for (const portfolio::Instrument& instrument : held.instruments) {
                // A holding carries just its instrument's id, so the ticker is matched through the
                // instruments. The pointer leads into the dashboard's own data and must be looked
                // up again after a reload.
                if (instrument.id == holding.instrument_id && instrument.listing.ticker == ticker) return &holding;
            }
        }
        return nullptr;
    }
};

TEST_F(ImportsSampleTest, ApprovedTradesAreInThePortfolioAfterTheReload) {
    show_page(Page::Imports);
    ASSERT_TRUE(shown("import-proposal-row-1")) << review().error;
    EXPECT_EQ(holding_of("ALPD"), nullptr);

    reach_and_click("import-open-link-0");
    ASSERT_TRUE(review().prepared) << review().error << review().review_error;
    EXPECT_EQ(text_of("imports-step-title"), "Alpine Trading statement, Q3 2026");
    reach_and_click("imports-approve-positions-btn");
    ASSERT_EQ(review().step, 1) << review().error;
    // Read before the commit, so that the trades of the reloaded holding can be counted against
    // what the review promised.
    const std::uint64_t approved = review().prepared->importable_transaction_count;
    ASSERT_EQ(approved, 2u);
    reach_and_click("imports-final-consent");
    reach_and_click("imports-commit-btn");
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(review().notice, "Import saved. Your portfolio is up to date.") << review().error;
    ASSERT_TRUE(review().import);
    EXPECT_EQ(review().import->state, "committed");

    const portfolio::PortfolioHolding* imported = holding_of("ALPD");
    ASSERT_NE(imported, nullptr) << "the new listing's holding is in the reloaded portfolio";
    ASSERT_EQ(imported->trades.size(), approved);
    EXPECT_EQ(imported->trades[0].traded_on, "2026-07-14");
    EXPECT_EQ(imported->trades[1].traded_on, "2026-08-21");
}

TEST_F(ImportsSampleTest, ARejectedImportLeavesThePortfolioAsItWas) {
    show_page(Page::Imports);
    ASSERT_TRUE(shown("import-proposal-row-1")) << review().error;
    // Copied as a number, since the portfolio it comes from may be replaced by the reload after
    // the rejection.
    const std::size_t holdings = view().dashboard->portfolio->portfolio.holdings.size();
    reach_and_click("import-open-link-1");
    ASSERT_TRUE(review().import);
    reach_and_click("imports-reject-toggle");
    reach_and_click("imports-reject-consent");
    reach_and_click("imports-confirm-reject-btn");
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(review().notice, "Import rejected. Your portfolio was not changed.") << review().error;
    EXPECT_EQ(review().import->state, "rejected");
    EXPECT_EQ(view().dashboard->portfolio->portfolio.holdings.size(), holdings);
}

}  // namespace
}  // namespace norvex::testing
