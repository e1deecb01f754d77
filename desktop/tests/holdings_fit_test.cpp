// The holdings table in its card: at 1320 × 880, in every language and in
// euros and forints, every column is seen whole (its figures step down and
// wrap, its headers wrap); only a narrower window scrolls it sideways, its
// bar then at the bottom of the window's view, not under the last row. The
// totals bar under it keeps its caption readable. Screenshots:
// holdings_fit_{sample,large}_
// {1320x880,960x640}_{en,hu,ro}_{eur,huf}.

#include <gtest/gtest.h>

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
                    window().resize(size);
                    ASSERT_TRUE(ui::testing::wheel(window(), "investments-overview-scroll", 0, -1e7f));
                    ASSERT_TRUE(t_.run_until_idle());
                    check_at(size);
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
    void picture(const std::string& name) {
        window().draw();
        auto image = ui::render_window(window());
        ASSERT_TRUE(image) << image.error();
        ASSERT_TRUE(ui::save_png(*image, testing::screenshot_path(name)));
    }
    testing::SampleSize size_;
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
