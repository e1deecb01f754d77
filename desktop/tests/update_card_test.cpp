// The update card against a loopback release manifest: a newer release
// shows on the card and is announced once; a user's check that finds
// nothing says so; failures are shown only for the user's own checks. Its
// install replaces a program folder of the test's own from a signed archive
// the stand-in serves, relaunches it and quits; a refused archive leaves
// the folder as it was and says why.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "api/jobs/updates.h"
#include "main/version.h"
#include "money/format_dates.h"
#include "pages/settings/settings_page.h"
#include "pages/settings/update_card.h"
#include "pages/settings/update_texts.h"
#include "support/job_testing.h"
#include "support/update_archives.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

using testing::json_response;

// Release checks run against a loopback server: a test sets the answer for the release path, runs
// updates::check_for_updates inside act(), then reads the outcome from the view's state and from
// card elements looked up by id. Setting a route again for the same path replaces its answer,
// which is how one test walks through several server replies. The install fixture goes further and
// gives the view a program folder and a verification key before it starts, so a click on the card
// runs the whole download, verification and swap. The UpdateTexts tests need no view, and the
// screenshot fixture writes some view state directly to picture an install in progress.
constexpr const char* RELEASE_PATH = "/api/v1/desktop/release";

// The fixed parts are chosen for the card tests: spaces around the English note show whether it is
// trimmed, the plain-http installer address must never be opened, and the empty ota list means no
// package for this machine. The version goes in unescaped, so it must not hold quotes or
// backslashes.
std::string manifest(std::string_view version) {
    return R"({"available":true,"schema_version":1,"version":")" + std::string(version) +
           R"(","published_at":"2026-12-01T10:00:00Z","notes":{"en":"  Faster sync.  ","hu":"Gyorsabb."},)"
           R"("installer":{"filename":"norvex.tar.gz","sha256":"ab","size_bytes":10,"url":"http://plain.example/x"},)"
           R"("ota":[]})";
}

class UpdateCardTest : public testing::UnlockedView {
protected:
    // The base SetUp comes first because the clicks need a running view. The card is on the
    // settings page, which is reached through the user menu.
    void SetUp() override {
        UnlockedView::SetUp();
        click("user-menu-trigger");
        click("menu-settings");
    }
    // Callers read the view as soon as this returns, so they rely on act() carrying the request
    // through to its answer.
    void check(bool by_user) {
        act([by_user](NorvexView& v, NorvexView::Cx& cx) { updates::check_for_updates(v, by_user, cx); });
    }
};

TEST_F(UpdateCardTest, ANewerReleaseShowsOnTheCard) {
    server_.http().route("GET", RELEASE_PATH, json_response(200, manifest("9.1.0")));
    check(false);
    // Fatal on failure, because the download step further down dereferences this optional.
    ASSERT_TRUE(view().update.update_available);
    EXPECT_EQ(text_of("settings-update-heading"),
              update_texts::new_version(Locale::En, "9.1.0", format::format_date(Locale::En, "2026-12-01T10:00:00Z")));
    EXPECT_EQ(text_of("settings-update-notes"), "Faster sync.");
    EXPECT_EQ(view().notice, update_texts::available_notice(Locale::En, "9.1.0"));
    EXPECT_TRUE(shown("settings-download-update-btn")) << "no package for this machine: the download";
    EXPECT_FALSE(shown("settings-install-update-btn"));

    // The first notice would otherwise still stand, and the next check's silence could not be told
    // from it.
    act([](NorvexView& v, NorvexView::Cx&) { v.notice.reset(); });
    check(false);
    EXPECT_FALSE(view().notice) << "the same version is announced once";
    check(true);
    EXPECT_TRUE(view().notice) << "the user's own check says it again";

    click("settings-download-update-btn");
    // Fatal too, since front() on an empty list is undefined.
    ASSERT_EQ(t_.urls().opened().size(), 1u);
    EXPECT_EQ(t_.urls().opened().front(),
              view().update.update_available->preferred_download_url(server_.base_url(), updater::PLATFORM_ARCH));
    // The comparison above takes its expected address from the same function the card may use, so
    // it would still match if that function returned the http address. This line checks the
    // address on its own.
    EXPECT_TRUE(t_.urls().opened().front().starts_with(server_.base_url()))
        << "a plain-http installer address is never opened";
}

TEST_F(UpdateCardTest, AUsersCheckTellsTheLatestVersionAndFailures) {
    // The server flags a release as available, but its version equals the running one, so it must
    // not count as an update.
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
    // No new check follows the switch, so the failure already on the card has to be put into the
    // new language, with its 503 kept.
    act([](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(Locale::Hu, cx); });
    EXPECT_EQ(text_of("settings-update-error"), "Nem sikerült frissítéseket keresni (HTTP 503).");

    // An answer cut off on the way: the program's own words in the user's
    // language, the transport's kind of failure in them too.
    const testing::StreamedResponse cut{
        200,
        "application/json",
        {100,
         [](std::size_t offset) { return offset == 0 ? std::string_view("{\"ver") : std::string_view(); },
         {},
         true}};
    // The body source yields five bytes at offset 0 and nothing after, so the JSON never
    // completes. The card must report the broken connection, not an invalid manifest. The view is
    // still in Hungarian from the step above.
    server_.http().route("GET", RELEASE_PATH, cut);
    check(true);
    EXPECT_EQ(text_of("settings-update-error"),
              "Nem sikerült frissítéseket keresni: a kapcsolat megszakadt, mielőtt a válasz teljesen megérkezett.");
    act([](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(Locale::Ro, cx); });
    EXPECT_EQ(text_of("settings-update-error"),
              "Nu s-au putut căuta actualizări: conexiunea s-a întrerupt înainte ca răspunsul să fie complet.");
}

// A manifest that does not say the release is available offers nothing, and
// clears a release found before.
TEST_F(UpdateCardTest, OnlyAManifestThatSaysAvailableOffersItsRelease) {
    // A release is found first so that the loop's first round has something to clear.
    server_.http().route("GET", RELEASE_PATH, json_response(200, manifest("9.1.0")));
    check(false);
    ASSERT_TRUE(shown("settings-update-heading"));
    // 9.2.0 is higher than the 9.1.0 just offered, so the missing flag is what must keep it off
    // the card.
    std::string unflagged = manifest("9.2.0");
    // The erased text includes its trailing comma, which leaves valid JSON starting at
    // schema_version. If manifest() ever spells the flag differently, find() gives npos and
    // erase() throws, so the test fails instead of running with the flag still in place.
    unflagged.erase(unflagged.find(R"("available":true,)"), std::string_view(R"("available":true,)").size());
    for (const std::string& body : {unflagged, std::string(R"({"available":false,"version":"9.2.0"})")}) {
        server_.http().route("GET", RELEASE_PATH, json_response(200, body));
        check(true);
        EXPECT_FALSE(view().update.update_available) << body;
        EXPECT_FALSE(shown("settings-update-heading")) << body;
        EXPECT_EQ(text_of("settings-update-info"), update_texts::latest_version(Locale::En, APP_VERSION)) << body;
    }
}

// failure() is given the finished English sentence and has to recognise its fixed part while
// carrying the value over: 404 stays 404, and "disk full" stays untranslated inside the Hungarian
// sentence. In English the sentence comes back as it was.
TEST(UpdateTexts, TranslatesTheFailuresThatCarryAValue) {
    EXPECT_EQ(update_texts::failure(Locale::Ro, "Update download failed (HTTP 404)."),
              "Descărcarea actualizării a eșuat (HTTP 404).");
    EXPECT_EQ(update_texts::failure(Locale::Hu, "Could not activate updated application bundle: disk full"),
              "A frissített alkalmazáscsomag nem aktiválható: disk full");
    EXPECT_EQ(update_texts::failure(Locale::En, "Invalid desktop update manifest."),
              "Invalid desktop update manifest.");
}

// What a check or a download met on the way reads in the locale; whatever
// else a transport may have said is never shown in its own words.
TEST(UpdateTexts, TransportFailuresReadInTheProgramsOwnWords) {
    struct Case {
        std::string_view reason;
        const char* hu;
        const char* ro;
    } cases[] = {
        {jobs::UPDATE_NO_ANSWER_IN_TIME, "a kiszolgáló nem válaszolt időben.", "serverul nu a răspuns la timp."},
        {jobs::UPDATE_CONNECTION_REFUSED, "a kiszolgáló elutasította a kapcsolatot.", "serverul a refuzat conexiunea."},
        {jobs::UPDATE_NAME_NOT_FOUND, "a kiszolgáló címe nem található.", "adresa serverului nu a putut fi găsită."},
        {jobs::UPDATE_CUT_SHORT, "a kapcsolat megszakadt, mielőtt a válasz teljesen megérkezett.",
         "conexiunea s-a întrerupt înainte ca răspunsul să fie complet."},
        {jobs::UPDATE_CERTIFICATE_REFUSED, "a kiszolgáló tanúsítványa nem fogadható el.",
         "certificatul serverului nu a fost acceptat."},
        {jobs::UPDATE_CONNECTION_FAILED, "nem sikerült kapcsolódni a kiszolgálóhoz.",
         "conexiunea cu serverul a eșuat."},
        {"No bytes came or went for 25000 ms.", "nem sikerült kapcsolódni a kiszolgálóhoz.",
         "conexiunea cu serverul a eșuat."},
    };
    // The check sentence is tried in Hungarian and the download sentence in Romanian, so both
    // prefixes meet every reason without a full cross of languages.
    for (const Case& c : cases) {
        const std::string check = "Could not check for updates: " + std::string(c.reason);
        const std::string download = "Update download failed: " + std::string(c.reason);
        EXPECT_EQ(update_texts::failure(Locale::Hu, check), "Nem sikerült frissítéseket keresni: " + std::string(c.hu));
        EXPECT_EQ(update_texts::failure(Locale::Ro, download),
                  "Descărcarea actualizării a eșuat: " + std::string(c.ro));
        // The program's own reasons are told by their opening "the ". The last row, "No bytes came
        // or went for 25000 ms.", lacks it, so own is false and its English sentence must come
        // back changed, while a reason of the program's own must come back untouched.
        const bool own = c.reason.starts_with("the ");
        EXPECT_EQ(update_texts::failure(Locale::En, check) == check, own) << c.reason;
    }
}

// The platform is written out here and not taken from updater::PLATFORM_ARCH, so the test holds
// only in a build for Linux on x86_64.
TEST(UpdateTexts, TheVersionLineNamesThePlatformTheProgramRunsOn) {
    for (Locale locale : {Locale::En, Locale::Hu, Locale::Ro}) {
        const std::string line = update_texts::version_line(locale, "1.2.3");
        EXPECT_NE(line.find("v1.2.3"), std::string::npos) << line;
        EXPECT_NE(line.find("Linux (x86_64)"), std::string::npos) << line;
        EXPECT_EQ(line.find("macOS"), std::string::npos) << line;
    }
}

namespace fs = std::filesystem;
using testing::ZipEntry;
using update_manifest::DesktopOtaAsset;

// This must stay newer than APP_VERSION, or the check offers nothing to install. The same number
// is spelled out in ARCHIVE_PATH and in package_of(), so the three change together.
constexpr const char* OFFERED = "9.1.0";
// manifest_with() sends a filename but no url, so the updater has to work out this address itself.
// The last part must match the filename in package_of().
constexpr const char* ARCHIVE_PATH = "/desktop/norvex-9.1.0-x86_64.zip";

// A missing file reads as an empty string, so a comparison with expected content fails without an
// exception.
std::string installed_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sorted because directory_iterator promises no order. Only direct children are listed, hidden
// ones included.
std::vector<std::string> entries_of(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The release manifest offering `package` for this machine.
std::string manifest_with(const DesktopOtaAsset& package) {
    // size_bytes and signature are dereferenced, so the package must carry both. The strings go in
    // without JSON escaping.
    return R"({"available":true,"version":")" + std::string(OFFERED) + R"(","ota":[{"os":")" + package.os +
           R"(","arch":")" + package.arch + R"(","filename":")" + package.filename + R"(","sha256":")" +
           package.sha256 + R"(","size_bytes":)" + std::to_string(*package.size_bytes) + R"(,"signature":")" +
           *package.signature + R"("}]})";
}

// The view runs from apps/Norvex, a program folder in a temporary folder,
// and trusts releases signed with the test's key.
class UpdateInstallTest : public testing::UnlockedView {
protected:
    // Folder, executable path and key are set before the base SetUp, so that the view starts with
    // them.
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string and not a temporary's c_str().
        std::string pattern = (fs::temp_directory_path() / "norvex-update-card-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // The temporary folder may itself be reached through a symbolic link; canonical() leaves a
        // path without any.
        root_ = fs::canonical(pattern);
        apps_ = root_ / "apps";
        program_ = apps_ / "Norvex";
        fs::create_directories(program_);
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before the permissions are set.
        std::ofstream(program_ / "norvex-desktop") << "old program";
        fs::permissions(program_ / "norvex-desktop", fs::perms(0755));
        std::ofstream(program_ / "norvex-program").flush();
        environment_.updates.executable = program_ / "norvex-desktop";
        environment_.updates.verification_key = testing::release_signer().public_pem();
        UnlockedView::SetUp();
        click("user-menu-trigger");
        click("menu-settings");
    }
    void TearDown() override { fs::remove_all(root_); }

    // The server offers `package` and answers its download with `archive`;
    // the user checks, then installs.
    void install(const DesktopOtaAsset& package, const std::string& archive) {
        // Both routes are in place before the check. A failed ASSERT in this helper returns only
        // from the helper, and the calling test goes on to its own expectations.
        server_.http().route("GET", RELEASE_PATH, json_response(200, manifest_with(package)));
        server_.http().route("GET", ARCHIVE_PATH, testing::CannedResponse{200, archive, "application/zip", {}, {}});
        act([](NorvexView& v, NorvexView::Cx& cx) { updates::check_for_updates(v, true, cx); });
        // Scrolls the page so the card's button is in reach, then lets the view settle before the
        // button is looked up and clicked.
        ASSERT_TRUE(ui::testing::wheel(window(), "workspace-main-scroll-6", 0, 600));
        ASSERT_TRUE(t_.run_until_idle());
        ASSERT_TRUE(shown("settings-install-update-btn")) << "the program folder is ready for an update";
        click("settings-install-update-btn");
    }
    static DesktopOtaAsset package_of(const std::string& archive,
                                      const testing::ReleaseSigner& signer = testing::release_signer()) {
        return testing::signed_package(archive, OFFERED, "norvex-9.1.0-x86_64.zip", signer);
    }

    // program_ lies in apps_, which lies in root_. The middle level holds nothing but the program
    // folder, so a staging folder or backup left beside it shows up in entries_of(apps_).
    fs::path root_, apps_, program_;
};

TEST_F(UpdateInstallTest, InstallReplacesTheProgramFolderRelaunchesItAndQuits) {
    // The marker lies in root_, outside apps_, so it does not disturb the listing of apps_ below.
    const fs::path marker = root_ / "relaunched";
    // The new program is a shell script that creates a temporary name and then renames it to the
    // marker. The path is in single quotes for the shell.
    const std::string archive = testing::program_zip("#!/bin/sh\ntouch '" + marker.string() + ".tmp' && mv '" +
                                                     marker.string() + ".tmp' '" + marker.string() + "'\n");
    install(package_of(archive), archive);
    EXPECT_TRUE(t_.platform().quit_requested());
    EXPECT_FALSE(view().personal_key) << "nothing of the key outlives the quit";
    EXPECT_EQ(entries_of(apps_), std::vector<std::string>{"Norvex"}) << "no staging folder or backup is left";
    // SetUp() creates no lib folder, so this file can only have come from the archive.
    EXPECT_EQ(installed_text(program_ / "lib/libnorvex.so"), "library");
    // The relaunched program is a process of its own and may write its marker after the click has
    // returned, hence the wait.
    EXPECT_TRUE(testing::eventually([&] { return fs::exists(marker); })) << "the new program was started";
    EXPECT_EQ(server_.count("GET", ARCHIVE_PATH), 1u);
}

TEST_F(UpdateInstallTest, ARefusedArchiveLeavesTheProgramAndSaysWhy) {
    const std::string good = testing::program_zip("new program");
    DesktopOtaAsset other_version = package_of(good);
    // Signed with the trusted key over the same filename and checksum, but for 9.1.1 while the
    // manifest offers 9.1.0. Only the version differs, so this shows that the signature binds it.
    other_version.signature = testing::release_signer().sign(
        updater::canonical_ota_signing_message("9.1.1", other_version.filename, other_version.sha256));
    // This archive gets a matching checksum and a good signature from package_of(), so the refusal
    // has to come from unpacking.
    const std::string escaping = testing::program_zip("new program", {{ZipEntry::Link, "Norvex-0.2.22/up", ".."}});
    std::string changed = good;
    // Flipping one bit keeps the length equal to the offered size_bytes, which leaves the checksum
    // to find the change.
    changed[changed.size() / 2] ^= 0x01;
    struct Case {
        const char* what;
        DesktopOtaAsset package;
        std::string archive;
        const char* error;
    };
    // The link case has to stay last: the Hungarian check after the loop expects its error to be
    // the one still on the card.
    const Case cases[] = {
        {"signed for another version", other_version, good, "Release cryptographic signature verification failed."},
        {"signed with another key", package_of(good, testing::ReleaseSigner()), good,
         "Release cryptographic signature verification failed."},
        {"changed on the way", package_of(good), changed, "Update checksum verification failed (SHA-256 mismatch)."},
        {"a link out of its folder", package_of(escaping), escaping, "Failed to unpack the update archive."},
    };
    // The rounds share one view and one program folder, so each starts from what the refusal
    // before it left, and the button must be enabled again for the next install.
    for (const Case& c : cases) {
        install(c.package, c.archive);
        EXPECT_EQ(text_of("settings-update-error"), c.error) << c.what;
        EXPECT_FALSE(t_.platform().quit_requested()) << c.what;
        EXPECT_TRUE(view().personal_key) << c.what;
        EXPECT_TRUE(enabled("settings-install-update-btn")) << c.what << ": the user may try again";
        EXPECT_EQ(entries_of(apps_), std::vector<std::string>{"Norvex"}) << c.what;
        EXPECT_EQ(installed_text(program_ / "norvex-desktop"), "old program") << c.what;
    }
    act([](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(Locale::Hu, cx); });
    EXPECT_EQ(text_of("settings-update-error"),
              update_texts::failure(Locale::Hu, "Failed to unpack the update archive."));
}

class UpdateScreenshots : public testing::ViewHarness {
protected:
    // This harness does not start unlocked, so the test calls unlock() and visits the page itself.
    UpdateScreenshots() : ViewHarness({.account = testing::account_with_data(), .real_fonts = true}) {}
};

TEST_F(UpdateScreenshots, Card) {
    server_.http().route("GET", RELEASE_PATH, json_response(200, manifest("9.1.0")));
    unlock();
    visit(Page::Settings);
    act([](NorvexView& v, NorvexView::Cx& cx) { updates::check_for_updates(v, true, cx); });
    // Drops the notice raised by the user's check, so it is not in the pictures.
    act([](NorvexView& v, NorvexView::Cx&) { v.notice.reset(); });
    for (Locale locale : {Locale::En, Locale::Hu, Locale::Ro}) {
        act([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });
        const char* code = locale == Locale::En ? "en" : locale == Locale::Hu ? "hu" : "ro";
        ASSERT_TRUE(ui::testing::wheel(window(), "workspace-main-scroll-6", 0, 600));
        ASSERT_TRUE(t_.run_until_idle());
        screenshot(std::string("settings_update_available_") + code);
    }
    // The installing state is written straight into the view, with no download behind it, so it
    // holds still for the pictures. It relies on the settings page being open and on
    // update_available being set by the check above, as both are dereferenced.
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.set_locale(Locale::En, cx);
        v.settings_page->install_target =
            updater::InstallTarget{updater::InstallTarget::Kind::Ready, "/opt/norvex", ""};
        // The entry names this build's architecture, so the card has a package for this machine.
        // Its checksum and signature are mere fillers, as nothing is downloaded.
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

    // A check cut off on the way: the program's words, then the transport's.
    const testing::StreamedResponse cut{
        200,
        "application/json",
        {100,
         [](std::size_t offset) { return offset == 0 ? std::string_view("{\"ver") : std::string_view(); },
         {},
         true}};
    server_.http().route("GET", RELEASE_PATH, cut);
    act([](NorvexView& v, NorvexView::Cx& cx) {
        // No real install is running that would end this state, so it is reset by hand before the
        // check.
        v.update.update_installing = false;
        updates::check_for_updates(v, true, cx);
    });
    ASSERT_TRUE(shown("settings-update-error"));
    screenshot("settings_update_failed_hu");
    // The same failure drawn again in Romanian, with no second check.
    act([](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(Locale::Ro, cx); });
    screenshot("settings_update_failed_ro");
}

}  // namespace
}  // namespace norvex
