// The small rules behind the dashboard cards' texts and styles: the share of
// an allocation slice, the width a slice takes in the asset bar, the level
// ladder, and the amount the use-current-spending link writes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "money/format.h"
#include "pages/dashboard/dashboard_cards.h"
#include "settings/i18n.h"

namespace norvex {
namespace {

using dashboard_cards::ladder_steps;
using dashboard_cards::share_text;

// Each expected text is a hand-written decimal passed through format_percent, so the table fixes
// the digits and the sign while the spelling of a percentage is left to the locale. A missing
// share is not zero: nullopt gives a dash, 0 gives 0.0 percent.
TEST(DashboardCards, TheShareOfASliceIsWrittenFromTenthsOfAPercentWithItsSignOnceInFront) {
    struct Case {
        std::optional<int128::i128> tenths;
        Locale locale;
        std::string text;
    };
    const Case cases[] = {
        {125, Locale::En, format::format_percent(Locale::En, "12.5")},
        {0, Locale::En, format::format_percent(Locale::En, "0.0")},
        {1000, Locale::Hu, format::format_percent(Locale::Hu, "100.0")},
        {7, Locale::Ro, format::format_percent(Locale::Ro, "0.7")},
        {-5, Locale::En, format::format_percent(Locale::En, "-0.5")},
        {-125, Locale::En, format::format_percent(Locale::En, "-12.5")},
        {std::nullopt, Locale::En, "—"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(share_text(c.locale, c.tenths), c.text) << c.text;
        // Splitting -5 tenths into a whole part and a remainder gives 0 and -5, which printed one
        // after the other would read "0.-5". The search for ".-" catches a sign that slipped
        // behind the decimal point.
        EXPECT_EQ(share_text(c.locale, c.tenths).find(".-"), std::string::npos) << c.text;
    }
    // The expectations above are built with format_percent themselves, so these two literals pin
    // the English output independently of it.
    EXPECT_EQ(share_text(Locale::En, 125), "12.5%");
    EXPECT_EQ(share_text(Locale::En, -5), "-0.5%");
}

TEST(DashboardCards, ASliceOfTheAssetBarGrowsWithItsValueAndNeverBelowNothing) {
    EXPECT_FLOAT_EQ(dashboard_cards::segment_grow(150000), 150000.0f);
    EXPECT_FLOAT_EQ(dashboard_cards::segment_grow(0), 0.0f);
    EXPECT_FLOAT_EQ(dashboard_cards::segment_grow(-2500), 0.0f);
    // A signed 128-bit maximum is about 1.7e38 and a float reaches about 3.4e38, so even the
    // largest amount must convert without becoming infinite, which would ruin the bar's
    // proportions.
    EXPECT_TRUE(std::isfinite(dashboard_cards::segment_grow(std::numeric_limits<int128::i128>::max())));
}

TEST(DashboardCards, TheLadderMarksTheStepsReachedAndTheCurrentOne) {
    struct Case {
        std::optional<std::uint8_t> level;
        const char* reached;  // levels 5 to 1, 'x' reached
        int current;  // 0: none
    };
    const Case cases[] = {
        {std::nullopt, ".....", 0},
        {1, "....x", 1},
        {3, "..xxx", 3},
        {5, "xxxxx", 5},
    };
    for (const Case& c : cases) {
        const auto steps = ladder_steps(Locale::En, c.level);
        ASSERT_EQ(steps.size(), 5u);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const dashboard_cards::LadderStep& step = steps[i];
            // Steps run from level 5 down to 1, so character i belongs to level 5 - i: for level 3
            // the string "..xxx" has its first x at index 2, which is level 3.
            const bool reached = c.reached[i] == 'x';
            EXPECT_EQ(step.level, 5 - static_cast<int>(i));
            EXPECT_EQ(step.reached, reached) << c.current << " step " << step.level;
            EXPECT_FLOAT_EQ(step.alpha, reached ? 1.0f : 0.25f);
            // With no level, current is 0, which equals none of the levels 5 to 1, so no step may
            // be marked.
            EXPECT_EQ(step.current, step.level == c.current) << c.current << " step " << step.level;
            EXPECT_EQ(step.label.ends_with(" " + ui::no_break("· you are here")), step.current) << step.label;
        }
    }
    const auto steps = ladder_steps(Locale::En, 3);
    EXPECT_EQ(steps[2].label, "3 · first passive income " + ui::no_break("· you are here"))
        << "the marker keeps its words on one line";
    EXPECT_EQ(steps[0].label, "5 · abundance");
    EXPECT_FLOAT_EQ(steps[0].bar_height, 24);
    EXPECT_FLOAT_EQ(steps[4].bar_height, 10);
    // Level 4 sits at index 1. The words come from the translation table, so a reworded Hungarian
    // text does not break the test.
    EXPECT_EQ(ladder_steps(Locale::Hu, 4)[1].label, "4 · " + i18n::tr(Locale::Hu, "independence") + " " +
                                                        ui::no_break("· " + i18n::tr(Locale::Hu, "you are here")));
}

TEST(DashboardCards, TheCurrentSpendingIsHandedOnAsPlainDecimalText) {
    struct Case {
        int128::i128 cents;
        const char* text;
    };
    // -5 cents has a whole part of 0, which cannot carry the minus, so the sign has to be written
    // separately. 123456 shows that thousands are not grouped.
    const Case cases[] = {{5, "0.05"}, {-1234, "-12.34"}, {100, "1.00"}, {123456, "1234.56"}, {-5, "-0.05"}};
    for (const Case& c : cases) EXPECT_EQ(format::decimal_amount(c.cents), c.text);
}

}  // namespace
}  // namespace norvex
