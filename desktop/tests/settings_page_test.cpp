// The settings home end to end: the language menu, the cards that lead to
// the other settings pages, and the date-time label of the settings views.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "money/format_dates.h"
#include "pages/settings/settings_page.h"
#include "settings/i18n.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

// Drives the settings home through a test window, clicking elements by id and then reading back
// the drawn text, the view's state and the saved preferences. The fixture starts its tests on an
// unlocked view and reaches the settings page by way of the user menu, so the page must be open
// before a test body runs. The date-time label is checked as a plain function, with no window. The
// screenshot fixture builds on another harness and has to unlock and navigate by itself.
class SettingsPageTest : public testing::UnlockedView {
protected:
    void SetUp() override {
        UnlockedView::SetUp();
        click("user-menu-trigger");
        click("menu-settings");
    }
};

TEST_F(SettingsPageTest, ChoosingALanguageTranslatesThePageAndKeepsTheChoice) {
    EXPECT_EQ(text_of("page-title-6"), "settings");
    EXPECT_EQ(text_of("settings-lang-trigger"), "English");
    EXPECT_FALSE(shown("settings-lang-menu"));
    click("settings-lang-trigger");
    ASSERT_TRUE(shown("settings-lang-menu"));
    EXPECT_EQ(text_of("settings-lang-opt-ro"), "Română");
    click("settings-lang-opt-hu");
    EXPECT_FALSE(shown("settings-lang-menu")) << "a choice closes the menu";
    EXPECT_EQ(view().preferences.locale, Locale::Hu);
    EXPECT_EQ(text_of("settings-lang-trigger"), "Magyar");
    EXPECT_EQ(text_of("page-title-6"), i18n::tr(Locale::Hu, "settings"));
    EXPECT_EQ(Preferences::load().locale, Locale::Hu) << "the choice is saved";

    click("settings-lang-trigger");
    click("settings-lang-trigger");
    EXPECT_FALSE(shown("settings-lang-menu")) << "a second click closes it";
}

// The account keeps its own language ("en"); the one chosen here last is
// the one the program speaks at its next start.
TEST_F(SettingsPageTest, TheLanguageChosenLastIsTheOneTheProgramStartsIn) {
    click("settings-lang-trigger");
    click("settings-lang-opt-ro");
    ASSERT_EQ(view().preferences.locale, Locale::Ro);
    // The account must still say English here. If the restart took its language from the account,
    // the checks below would then see En instead of Ro.
    ASSERT_EQ(server_.account().locale, Locale::En);

    // Stands in for quitting the program: the window closes, the fixture drops its handle on the
    // old view and the remaining work runs out before start() opens a new one.
    t_.app().close_window(window());
    view_ = {};
    ASSERT_TRUE(t_.run_until_idle());
    start();
    ASSERT_EQ(view().session_phase, SessionPhase::Unlocked) << view().auth_error;
    EXPECT_EQ(view().preferences.locale, Locale::Ro);
    EXPECT_EQ(Preferences::load().locale, Locale::Ro);
    EXPECT_EQ(text_of("nav-income"), i18n::tr(Locale::Ro, "income"));
    // Keeps the check above from passing emptily, which it would if Romanian had no entry and tr()
    // gave back the English key.
    EXPECT_NE(i18n::tr(Locale::Ro, "income"), "income");
}

TEST_F(SettingsPageTest, CardsOpenTheirPages) {
    const struct {
        const char* card;
        Page page;
    } cases[] = {
        {"settings-card-profile", Page::Profile},
        {"settings-card-tax", Page::TaxSettings},
        {"settings-card-market-data", Page::MarketData},
        {"settings-card-integrations", Page::Integrations},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card);
        // The click of the round before left the settings page, so each round returns to it. The
        // popup is opened on purpose, as otherwise the check that it closes would hold without the
        // card doing anything.
        act([](NorvexView& v, NorvexView::Cx& cx) {
            v.page = Page::Settings;
            v.open_popup = OpenPopup::of(OpenPopup::SettingsLanguage);
            cx.notify();
        });
        click(c.card);
        EXPECT_EQ(view().page, c.page);
        EXPECT_FALSE(view().open_popup) << "every card closes the popup";
    }
}

TEST(SettingsTimestampLabel, ShowsTheDateAndTheTimeAsWritten) {
    // The expected date comes from the formatter itself, so the table pins only what is added to
    // it. The time is cut from the text without a time zone shift: "T14:05:00Z" gives 14:05, while
    // "T14" lacks minutes and leaves the date alone.
    const std::string date = format::format_date(Locale::Hu, "2026-03-01");
    const struct {
        std::optional<std::string> value;
        std::string expected;
    } cases[] = {
        {"2026-03-01T14:05:00Z", date + " 14:05"},
        {"2026-03-01T14:05", date + " 14:05"},
        {"2026-03-01", date},
        {"2026-03-01T14", date},
        {"", i18n::tr(Locale::Hu, "never")},
        {std::nullopt, i18n::tr(Locale::Hu, "never")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settings_views::timestamp_label(Locale::Hu, c.value), c.expected) << c.value.value_or("(none)");
    }
}

class SettingsScreenshots : public testing::ViewHarness {
protected:
    SettingsScreenshots() : ViewHarness({.account = testing::account_with_data(), .real_fonts = true}) {}
};

TEST_F(SettingsScreenshots, Home) {
    unlock();
    click("user-menu-trigger");
    click("menu-settings");
    screenshot("settings_home_en");
    click("settings-lang-trigger");
    screenshot("settings_home_language_menu_en");
    click("settings-lang-opt-hu");
    screenshot("settings_home_hu");
    // Changes the language directly on the view, without going through the menu, so the picture
    // shows the page with the menu closed.
    act([](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(Locale::Ro, cx); });
    screenshot("settings_home_ro");
}

}  // namespace
}  // namespace norvex
