// The holdings table in its card: at 1320 × 880, in every language and in
// euros and forints, every column is seen whole (its figures step down and
// wrap, its headers wrap); only a narrower window scrolls it sideways, its
// bar then at the bottom of the window's view, not under the last row. The
// totals bar under it keeps its caption readable, and in the smallest
// window leaves the table room for several holdings, its first one already
// under the page's head before the page is scrolled. Screenshots:
// holdings_fit_{sample,large}_
// {1320x880,960x640}_{en,hu,ro}_{eur,huf}, and scrolled to the table in the
// smallest window holdings_rows_{sample,large}_{en,hu,ro}_{eur,huf}.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "money/format.h"
#include "support/sample_account.h"
#include "support/view_harness.h"
#include "testing/layout_check.h"

namespace norvex {
namespace {

class HoldingsFit : public testing::SampleView {
protected:
    explicit HoldingsFit(testing::SampleSize size)
        : SampleView({.account = testing::sample_account(size), .real_fonts = true}), size_(size) {
        t_.idle_limit = std::chrono::minutes(6);
    }
    void SetUp() override {
        store_token(server_.account().token);
        remember_key(server_.account().key);
        open();
        ASSERT_TRUE(t_.run_until_idle());
        ASSERT_TRUE(view().dashboard) << view().account_error;
    }
    std::string name() const { return size_ == testing::SampleSize::Large ? "large" : "sample"; }

    void check_every_variant() {
        show_page(Page::Portfolio);
        for (const auto& [locale, code] : {std::pair{Locale::En, "en"}, {Locale::Hu, "hu"}, {Locale::Ro, "ro"}}) {
            for (const auto& [currency, money] :
                 {std::pair{format::Currency::EUR, "eur"}, {format::Currency::HUF, "huf"}}) {
                act([locale, currency](NorvexView& v, NorvexView::Cx& cx) {
                    v.set_locale(locale, cx);
                    v.set_display_currency(currency, cx);
                });
                for (const ui::Size size : {ui::Size{1320, 880}, ui::Size{960, 640}}) {
                    const std::string where = name() + "_" + std::to_string(int(size.width)) + "x" +
                                              std::to_string(int(size.height)) + "_" + code + "_" + money;
                    SCOPED_TRACE(where);
                    last_variant_ = std::string(code) + "_" + money;
                    window().resize(size);
                    ASSERT_TRUE(ui::testing::wheel(window(), "investments-overview-scroll", 0, -1e7f));
                    ASSERT_TRUE(t_.run_until_idle());
                    check_at(size);
                    if (size.height <= 640) check_rows_in_view();
                    picture("holdings_fit_" + where);
                }
            }
        }
    }

private:
    void check_at(ui::Size size) {
        if (size.width >= 1320) {
            for (const std::string& fault : ui::testing::sideways_hidden_texts(window())) ADD_FAILURE() << fault;
        }
        // The caption over the counts: a line for a few words, not a word a line.
        const ui::testing::ElementRef caption = ui::testing::find(window(), "port-totals-counts");
        ASSERT_TRUE(caption);
        EXPECT_LE(caption.child(0).lines().size(), 2u) << caption.text();
    }
    // The holding rows drawn whole between the table's header and the totals
    // bar, inside the page's view.
    std::size_t holding_rows_in_view() {
        const ui::testing::ElementRef area = ui::testing::find(window(), "investments-overview-scroll");
        const ui::testing::ElementRef header = ui::testing::find(window(), "holdings-table-header");
        const ui::testing::ElementRef bar = ui::testing::find(window(), "portfolio-totals-bar");
        const ui::testing::ElementRef rows = ui::testing::find(window(), "holdings-table-rows");
        if (!area || !header || !bar || !rows) {
            ADD_FAILURE() << "the overview's table and totals bar are drawn";
            return 0;
        }
        const float top = std::max(header.rect().bottom(), area.rect().y);
        const float bottom = std::min(bar.rect().y, area.rect().bottom());
        std::size_t seen = 0;
        for (std::size_t i = 0; i < rows.child_count(); ++i) {
            const ui::testing::ElementRef row = rows.child(i);
            const bool holding = row.node().id && row.node().id->starts_with("port-hold-row-");
            seen += holding && row.rect().y >= top && row.rect().bottom() <= bottom;
        }
        return seen;
    }
    // In the smallest window: a holding under the page's head as it opens,
    // and once the table's header is scrolled to the top, at least five.
    void check_rows_in_view() {
        EXPECT_GE(holding_rows_in_view(), 1u) << "as the page opens";
        const float header_y = ui::testing::find(window(), "holdings-table-header").rect().y;
        const float area_y = ui::testing::find(window(), "investments-overview-scroll").rect().y;
        ASSERT_TRUE(ui::testing::wheel(window(), "investments-overview-scroll", 0, header_y - area_y));
        ASSERT_TRUE(t_.run_until_idle());
        ASSERT_NEAR(ui::testing::find(window(), "holdings-table-header").rect().y, area_y, 1)
            << "scrolled to the table";
        EXPECT_GE(holding_rows_in_view(), 5u) << "with the table's header at the top";
        picture("holdings_rows_" + name() + "_" + last_variant_);
        ASSERT_TRUE(ui::testing::wheel(window(), "investments-overview-scroll", 0, -1e7f));
        ASSERT_TRUE(t_.run_until_idle());
    }
    // Each picture's layout is checked as well: a column's figures in one
    // size, the sideways bar clear of the rows' texts.
    void picture(const std::string& name) {
        window().draw();
        for (const std::string& fault : ui::testing::layout_faults(window())) ADD_FAILURE() << fault;
        auto image = ui::render_window(window());
        ASSERT_TRUE(image) << image.error();
        ASSERT_TRUE(ui::save_png(*image, testing::screenshot_path(name)));
    }
    testing::SampleSize size_;
    std::string last_variant_;
};

class SampleHoldingsFit : public HoldingsFit {
protected:
    SampleHoldingsFit() : HoldingsFit(testing::SampleSize::Small) {}
};
class LargeHoldingsFit : public HoldingsFit {
protected:
    LargeHoldingsFit() : HoldingsFit(testing::SampleSize::Large) {}
};

TEST_F(SampleHoldingsFit, EveryColumnSeenWholeAndRowsUnderTheHeader) { check_every_variant(); }
TEST_F(LargeHoldingsFit, EveryColumnSeenWholeAndRowsUnderTheHeader) { check_every_variant(); }

}  // namespace
}  // namespace norvex
