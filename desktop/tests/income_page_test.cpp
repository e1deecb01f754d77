// The income page against the stand-in server: another year than the
// dashboard's loads on its own, only the last of two loads is kept, and a
// refresh reloads it while the page is shown.

#include <gtest/gtest.h>

#include <string>

#include "pages/income/income_page.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

class IncomePageTest : public testing::UnlockedView {
protected:
    IncomePageTest() : UnlockedView({.account = testing::account_with_data()}) {}

    IncomePage& page() { return *view().income_page; }
    std::size_t income_requests(std::int32_t year) {
        const std::string prefix = "/api/v1/income?year=" + std::to_string(year);
        std::size_t n = 0;
        for (const auto& r : server_.http().requests()) {
            const std::string_view target = r.target;
            n += target.starts_with(prefix) && (target.size() == prefix.size() || target[prefix.size()] == '&');
        }
        return n;
    }
};

TEST_F(IncomePageTest, TheIncomePageLoadsAnotherYearOnItsOwnAndARefreshReloadsIt) {
    const std::int32_t year = view().dashboard->year;
    const std::size_t own_year_requests = income_requests(year);
    act([&](NorvexView& v, NorvexView::Cx& cx) { v.income_page->load_income_year(v, year, cx); });
    EXPECT_EQ(income_requests(year), own_year_requests) << "the dashboard carries its own year";
    EXPECT_FALSE(page().income_year_loading);
    EXPECT_FALSE(page().income_year_data);

    // Only the last of two years chosen in a row is stored.
    act([&](NorvexView& v, NorvexView::Cx& cx) {
        v.income_page->load_income_year(v, year - 1, cx);
        v.income_page->load_income_year(v, year - 2, cx);
    });
    EXPECT_EQ(page().income_year, year - 2);
    EXPECT_TRUE(page().income_year_data);
    EXPECT_EQ(page().income_data_year, year - 2);
    EXPECT_FALSE(page().income_year_loading);

    act([](NorvexView& v, NorvexView::Cx& cx) { v.refresh_data(cx); });
    EXPECT_EQ(income_requests(year - 2), 1u) << "away from the income page only the account reloads";
    view().page = Page::Income;
    act([](NorvexView& v, NorvexView::Cx& cx) { v.refresh_data(cx); });
    EXPECT_EQ(income_requests(year - 2), 2u);
    EXPECT_EQ(page().income_error, "");
}

}  // namespace
}  // namespace norvex
