// The update card against a loopback release manifest: a newer release
// shows on the card and is announced once; a user's check that finds
// nothing says so; failures are shown only for the user's own checks.

#include <gtest/gtest.h>

#include <string>

#include "main/version.h"
#include "money/format_dates.h"
#include "pages/settings/settings_page.h"
#include "pages/settings/update_card.h"
#include "pages/settings/update_texts.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

using testing::json_response;

constexpr const char* RELEASE_PATH = "/api/v1/desktop/release";

std::string manifest(std::string_view version) {
    return R"({"available":true,"schema_version":1,"version":")" + std::string(version) +
           R"(","published_at":"2026-12-01T10:00:00Z","notes":{"en":"  Faster sync.  ","hu":"Gyorsabb."},)"
           R"("installer":{"filename":"norvex.tar.gz","sha256":"ab","size_bytes":10,"url":"http://plain.example/x"},)"
           R"("ota":[]})";
}

class UpdateCardTest : public testing::UnlockedView {
protected:
    void SetUp() override {
        UnlockedView::SetUp();
        click("user-menu-trigger");
        click("menu-settings");
    }
    void check(bool by_user) {
        act([by_user](NorvexView& v, NorvexView::Cx& cx) { updates::check_for_updates(v, by_user, cx); });
    }
};

TEST_F(UpdateCardTest, ANewerReleaseShowsOnTheCard) {
    server_.http().route("GET", RELEASE_PATH, json_response(200, manifest("9.1.0")));
    check(false);
    ASSERT_TRUE(view().update.update_available);
    EXPECT_EQ(text_of("settings-update-heading"),
              update_texts::new_version(Locale::En, "9.1.0", format::format_date(Locale::En, "2026-12-01T10:00:00Z")));
    EXPECT_EQ(text_of("settings-update-notes"), "Faster sync.");
    EXPECT_EQ(view().notice, update_texts::available_notice(Locale::En, "9.1.0"));
    EXPECT_TRUE(shown("settings-download-update-btn")) << "no package for this machine: the download";
    EXPECT_FALSE(shown("settings-install-update-btn"));

    act([](NorvexView& v, NorvexView::Cx&) { v.notice.reset(); });
    check(false);
    EXPECT_FALSE(view().notice) << "the same version is announced once";
    check(true);
    EXPECT_TRUE(view().notice) << "the user's own check says it again";

    click("settings-download-update-btn");
    ASSERT_EQ(t_.urls().opened().size(), 1u);
    EXPECT_EQ(t_.urls().opened().front(),
              view().update.update_available->preferred_download_url(server_.base_url(), updater::PLATFORM_ARCH));
    EXPECT_TRUE(t_.urls().opened().front().starts_with(server_.base_url()))
        << "a plain-http installer address is never opened";
}

TEST_F(UpdateCardTest, AUsersCheckTellsTheLatestVersionAndFailures) {
    server_.http().route("GET", RELEASE_PATH, json_response(200, manifest(APP_VERSION)));
    check(false);
    EXPECT_FALSE(shown("settings-update-info")) << "an automatic check shows nothing";
    check(true);
    EXPECT_EQ(text_of("settings-update-info"), update_texts::latest_version(Locale::En, APP_VERSION));

    server_.http().route("GET", RELEASE_PATH, json_response(503, "{}"));
    check(false);
    EXPECT_FALSE(shown("settings-update-error"));
    check(true);
    EXPECT_EQ(text_of("settings-update-error"), "Could not check for updates (HTTP 503).");
    act([](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(Locale::Hu, cx); });
    EXPECT_EQ(text_of("settings-update-error"), "Nem sikerült frissítéseket keresni (HTTP 503).");
}

TEST(UpdateTexts, TranslatesTheFailuresThatCarryAValue) {
    EXPECT_EQ(update_texts::failure(Locale::Ro, "Update download failed (HTTP 404)."),
              "Descărcarea actualizării a eșuat (HTTP 404).");
    EXPECT_EQ(update_texts::failure(Locale::Hu, "Could not activate updated application bundle: disk full"),
              "A frissített alkalmazáscsomag nem aktiválható: disk full");
    EXPECT_EQ(update_texts::failure(Locale::En, "Invalid desktop update manifest."),
              "Invalid desktop update manifest.");
}

TEST(UpdateTexts, TheVersionLineNamesThePlatformTheProgramRunsOn) {
    for (Locale locale : {Locale::En, Locale::Hu, Locale::Ro}) {
        const std::string line = update_texts::version_line(locale, "1.2.3");
        EXPECT_NE(line.find("v1.2.3"), std::string::npos) << line;
        EXPECT_NE(line.find("Linux (x86_64)"), std::string::npos) << line;
        EXPECT_EQ(line.find("macOS"), std::string::npos) << line;
    }
}

class UpdateScreenshots : public testing::ViewHarness {
protected:
    UpdateScreenshots() : ViewHarness({.account = testing::account_with_data(), .real_fonts = true}) {}
};

TEST_F(UpdateScreenshots, Card) {
    server_.http().route("GET", RELEASE_PATH, json_response(200, manifest("9.1.0")));
    unlock();
    visit(Page::Settings);
    act([](NorvexView& v, NorvexView::Cx& cx) { updates::check_for_updates(v, true, cx); });
    act([](NorvexView& v, NorvexView::Cx&) { v.notice.reset(); });
    for (Locale locale : {Locale::En, Locale::Hu, Locale::Ro}) {
        act([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });
        const char* code = locale == Locale::En ? "en" : locale == Locale::Hu ? "hu" : "ro";
        ASSERT_TRUE(ui::testing::wheel(window(), "workspace-main-scroll-6", 0, 600));
        ASSERT_TRUE(t_.run_until_idle());
        screenshot(std::string("settings_update_available_") + code);
    }
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.set_locale(Locale::En, cx);
        v.settings_page->install_target =
            updater::InstallTarget{updater::InstallTarget::Kind::Ready, "/opt/norvex", ""};
        v.update.update_available->ota.push_back({.os = "linux",
                                                  .arch = std::string(updater::PLATFORM_ARCH),
                                                  .filename = "n.tar.gz",
                                                  .sha256 = "ab",
                                                  .size_bytes = 1,
                                                  .signature = "s",
                                                  .url = std::nullopt});
        v.update.update_installing = true;
        v.notice.reset();
    });
    ASSERT_TRUE(ui::testing::wheel(window(), "workspace-main-scroll-6", 0, 600));
    ASSERT_TRUE(t_.run_until_idle());
    screenshot("settings_update_installing_en");
    act([](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(Locale::Hu, cx); });
    screenshot("settings_update_installing_hu");
}

}  // namespace
}  // namespace norvex
