/*
 * Follows a desktop update from a signed archive to a replaced and restarted program. The tests
 * first take the steps one by one on a real temporary folder tree: verification, unpacking, the
 * swap of folders, finding the install target and relaunching. The jobs then run the same path
 * through a local HTTPS server, with the fixture trusting that server's certificate authority
 * while a test lasts. Packages are signed with a test key that is handed to the installer through
 * its options. Refused installs are followed by a check that the old program is still in place and
 * nothing was left beside it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/jobs/updates.h"
#include "net/client.h"
#include "net/http.h"
#include "security/base64.h"
#include "settings/i18n.h"
#include "support/https_test_server.h"
#include "support/job_testing.h"
#include "support/update_archives.h"
#include "updates/archive.h"
#include "updates/updater.h"

namespace norvex::updater {
namespace {

namespace fs = std::filesystem;

using testing::make_zip;
using testing::program_zip;
using testing::signed_package;
using Entry = testing::ZipEntry;
using TestSigner = testing::ReleaseSigner;
// The key behind both the signed packages and the verification key in options(). The two must come
// from the same signer, or every install would fail verification.
const TestSigner& signer() { return testing::release_signer(); }

// ---- files -----------------------------------------------------------------------

std::string read_file(const fs::path& path) {
    // A file that cannot be opened reads as empty text, so a comparison with expected content
    // fails without a separate check for existence.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& content, fs::perms perms = fs::perms(0644)) {
    // The stream is a temporary, closed at the end of this statement. The content is therefore
    // complete before the mode is set, and a script written this way can be started at once.
    std::ofstream(path, std::ios::binary) << content;
    fs::permissions(path, perms);
}

// Sorted because a folder is listed in no fixed order. Names starting with a dot are included, so
// a forgotten backup folder shows up in the comparisons.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A temporary "apps" folder holding the installed program folder "Norvex".
class InstalledProgram : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "norvex-updater-test-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters inside the string, so it needs a
        // buffer it may change.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // Resolved because found paths are later compared with program_, and the search for the
        // install target resolves links. A temporary folder reached through a link would make
        // equal folders look different.
        root_ = fs::canonical(pattern);
        apps_ = root_ / "apps";
        program_ = apps_ / "Norvex";
        fs::create_directories(program_);
        // The executable and the marker file together make this a program folder. Tests remove or
        // replace one of them to see it refused.
        write_file(program_ / "norvex-desktop", "old program", fs::perms(0755));
        write_file(program_ / "norvex-program", "");
    }
    void TearDown() override { fs::remove_all(root_); }

    InstallOptions options() const {
        InstallOptions chosen;
        chosen.verification_key = signer().public_pem();
        return chosen;
    }
    // Looks at three things: nothing but Norvex in the parent folder, so no staging or backup
    // folder remains; the old content of the executable; and no file added or lost inside.
    void expect_old_program_untouched() const {
        EXPECT_EQ(names_in(apps_), std::vector<std::string>{"Norvex"});
        EXPECT_EQ(read_file(program_ / "norvex-desktop"), "old program");
        EXPECT_EQ(names_in(program_), (std::vector<std::string>{"norvex-desktop", "norvex-program"}));
    }

    // root_ lies above apps_, so marker files, links and extraction folders placed in root_ do not
    // disturb the listing of apps_.
    fs::path root_, apps_, program_;
};

// ---- verification ----------------------------------------------------------------

TEST(UpdateVerification, AcceptsTheSignedArchiveAndAnUpperCaseDigest) {
    const std::string archive = program_zip("new");
    auto package = signed_package(archive);
    // The signature covers the version without spaces, so this passes just because verification
    // trims the version before rebuilding the signed message.
    EXPECT_TRUE(verify_ota_archive_integrity(" 0.2.22 ", package, archive, signer().public_pem()));
    // The signature was made over the lower-case digest and the plain file name. Both are changed
    // here without signing again, which shows that they are normalised before the signature is
    // checked as well.
    for (char& c : package.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    package.filename = "  " + package.filename + "\n";
    EXPECT_TRUE(verify_ota_archive_integrity("0.2.22", package, archive, signer().public_pem()));
}

// A base64 text of the signature that decodes to the same bytes elsewhere but
// is not the one canonical spelling: its "=" fill left out.
std::string unpadded_signature(std::string_view message) {
    // Base64 ends in "=" when the signature's length is not a multiple of three. Signing is
    // repeated until that happens, so the loop counts on repeated signatures of one message
    // varying in length.
    for (;;) {
        std::string text = signer().sign(message);
        if (text.ends_with('=')) {
            while (text.ends_with('=')) text.pop_back();
            return text;
        }
    }
}

// Every case starts from the same good package and changes one thing, so the message belongs to
// that change. The wording is exact because it is also the key for the translations checked at the
// end.
TEST(UpdateVerification, EachFaultFailsWithItsMessage) {
    const std::string archive = program_zip("new");
    const DesktopOtaAsset good = signed_package(archive);
    const std::string message = canonical_ota_signing_message("0.2.22", good.filename, good.sha256);
    struct Case {
        const char* what;
        std::string archive;
        DesktopOtaAsset package;
        const char* error;
    };
    std::vector<Case> cases;
    // Empty bytes stand for the unchanged archive; most cases alter the package description alone.
    const auto add = [&](const char* what, auto change, const char* error, std::string bytes = {}) {
        DesktopOtaAsset package = good;
        change(package);
        cases.push_back({what, bytes.empty() ? archive : bytes, package, error});
    };
    std::string changed = archive;
    // Flips one bit and keeps the length, so the size check passes and the digest has to catch it.
    changed[changed.size() / 2] ^= 0x01;
    add(
        "a changed byte", [](DesktopOtaAsset&) {}, "Update checksum verification failed (SHA-256 mismatch).", changed);
    add(
        "another version signed",
        [&](DesktopOtaAsset& p) {
            // A genuine signature by the right key, but for another version. Because the signed
            // message includes the version, a package cannot be offered under a different one.
            p.signature = signer().sign(canonical_ota_signing_message("0.2.23", p.filename, p.sha256));
        },
        "Release cryptographic signature verification failed.");
    add(
        "another file name signed",
        [&](DesktopOtaAsset& p) {
            // The file name is part of the signed message too, so a valid signature does not carry
            // over to a renamed package.
            p.signature = signer().sign(canonical_ota_signing_message("0.2.22", "other.zip", p.sha256));
        },
        "Release cryptographic signature verification failed.");
    // Constructs a new signer with its own key, while verification still uses the public key of
    // the shared one.
    add(
        "signed by another key", [&](DesktopOtaAsset& p) { p.signature = TestSigner().sign(message); },
        "Release cryptographic signature verification failed.");
    add(
        "base64 without its fill", [&](DesktopOtaAsset& p) { p.signature = unpadded_signature(message); },
        "Invalid release signature encoding.");
    // The break adds no data, and a lenient decoder would skip it. Like the missing fill above, it
    // is refused before any signature check takes place.
    add(
        "base64 with a line break", [&](DesktopOtaAsset& p) { p.signature->insert(8, "\n"); },
        "Invalid release signature encoding.");
    add(
        "one byte more announced", [](DesktopOtaAsset& p) { *p.size_bytes += 1; },
        "Downloaded update size does not match the release manifest.");
    // With the case above, this shows that the size must match exactly; the announced number is
    // not merely an upper limit.
    add(
        "one byte less announced", [](DesktopOtaAsset& p) { *p.size_bytes -= 1; },
        "Downloaded update size does not match the release manifest.");
    // A missing size counts as a mismatch and does not switch the check off.
    add(
        "no size", [](DesktopOtaAsset& p) { p.size_bytes.reset(); },
        "Downloaded update size does not match the release manifest.");
    add(
        "a digest of 63 digits", [](DesktopOtaAsset& p) { p.sha256.pop_back(); },
        "Update checksum verification failed (SHA-256 mismatch).");
    add(
        "a digest of 65 digits", [](DesktopOtaAsset& p) { p.sha256.push_back('0'); },
        "Update checksum verification failed (SHA-256 mismatch).");
    add(
        "no signature", [](DesktopOtaAsset& p) { p.signature.reset(); },
        "Update manifest is missing a required release signature.");
    // Blank text is treated like no signature at all, so the message is about a missing signature
    // and not about its encoding.
    add(
        "a blank signature", [](DesktopOtaAsset& p) { p.signature = " \t"; },
        "Update manifest is missing a required release signature.");
    add(
        "a path as file name", [](DesktopOtaAsset& p) { p.filename = "../norvex.zip"; },
        "Invalid update package filename.");
    for (const auto& c : cases) {
        const auto verified = verify_ota_archive_integrity("0.2.22", c.package, c.archive, signer().public_pem());
        ASSERT_FALSE(verified) << c.what;
        EXPECT_EQ(verified.error(), c.error) << c.what;
    }
    // The built-in key never accepts what the test key signed.
    const auto with_built_in_key = verify_ota_archive_integrity("0.2.22", good, archive, release_verification_key());
    ASSERT_FALSE(with_built_in_key);
    EXPECT_EQ(with_built_in_key.error(), "Release cryptographic signature verification failed.");
}

// ---- unpacking --------------------------------------------------------------------

TEST_F(InstalledProgram, ArchivesThatReachOutsideAreRefused) {
    // Extraction goes to a folder directly under root_, so "../x" and "a/../../x" both mean
    // root_/x, the path checked below. From inside d, "../../x" leads there as well. In the last
    // archive d/up points to the extraction folder itself. As text, d/up/.. is just d, but
    // followed on disk it is the parent of the extraction folder, which is root_.
    const std::vector<std::vector<Entry>> archives = {
        {{Entry::File, "../x", "escaped"}},
        {{Entry::File, "a/../../x", "escaped"}},
        {{Entry::File, root_.string() + "/x", "escaped"}},
        {{Entry::Link, "link", root_.string() + "/x"}},
        {{Entry::Link, "link", "/etc/passwd"}},
        {{Entry::Folder, "d/", ""}, {Entry::Link, "d/link", "../../x"}},
        // Harmless as text, out through the first link on disk.
        {{Entry::Folder, "d/", ""}, {Entry::Link, "d/up", ".."}, {Entry::Link, "out", "d/up/.."}},
    };
    for (std::size_t i = 0; i < archives.size(); ++i) {
        // A fresh folder for each archive, so that leftovers of one refused archive cannot affect
        // the next.
        const fs::path destination = root_ / ("extract-" + std::to_string(i));
        fs::create_directory(destination);
        const auto extracted = update_archive::extract_zip(make_zip(archives[i]), destination);
        ASSERT_FALSE(extracted) << i;
        EXPECT_EQ(extracted.error(), update_archive::ExtractError::UnsafeEntry) << i;
        EXPECT_FALSE(fs::exists(root_ / "x")) << i;
    }
    // Data that is no zip gets its own error, apart from an archive that is readable but reaches
    // outside.
    EXPECT_EQ(update_archive::extract_zip("not a zip archive", root_).error(),
              update_archive::ExtractError::Unreadable);
}

TEST_F(InstalledProgram, InstallRefusesAnArchiveWithAnEscapingEntry) {
    // The last two stay inside the extraction folder but leave the program
    // folder that is installed.
    for (const Entry& bad : {Entry{Entry::File, "../x", "escaped"}, Entry{Entry::Link, "Norvex-0.2.22/etc", "/etc"},
                             Entry{Entry::Link, "Norvex-0.2.22/up", ".."},
                             Entry{Entry::Link, "Norvex-0.2.22/lib/neighbour", "../../secret"}}) {
        // The bad entry is packed beside a complete program and the whole archive is signed
        // afterwards. Verification therefore passes, and the refusal has to come from unpacking.
        const std::string archive = program_zip("new", {bad});
        const auto installed = stage_and_apply_update("0.2.22", signed_package(archive), archive, program_, options());
        ASSERT_FALSE(installed) << bad.name;
        // One text covers all four entries; the user is not told which one was at fault.
        EXPECT_EQ(installed.error(), "Failed to unpack the update archive.");
        expect_old_program_untouched();
    }
}

// ---- install --------------------------------------------------------------------------

TEST_F(InstalledProgram, ValidArchiveReplacesTheProgramFolder) {
    // A backup left by an earlier attempt of this process does not stand in the way.
    fs::create_directories(apps_ / (".Norvex.backup-" + std::to_string(::getpid())) / "stale");
    const std::string archive = program_zip("new program");
    const auto installed = stage_and_apply_update("0.2.22", signed_package(archive), archive, program_, options());
    ASSERT_TRUE(installed) << installed.error();
    // Besides the old backup, this rules out leftovers of the install itself. It also shows that
    // the new files end up under the existing folder name, although the archive calls its folder
    // Norvex-0.2.22.
    EXPECT_EQ(names_in(apps_), std::vector<std::string>{"Norvex"});
    EXPECT_EQ(read_file(program_ / "norvex-desktop"), "new program");
    // The mode stored in the archive has to survive unpacking, or the installed program could not
    // be started.
    EXPECT_NE(fs::status(program_ / "norvex-desktop").permissions() & fs::perms::owner_exec, fs::perms::none);
    // Reading the link itself proves that it was restored as a relative link and not as a copy;
    // the next line follows it to the library.
    EXPECT_EQ(fs::read_symlink(program_ / "lib/libnorvex.so"), "libnorvex.so.1");
    EXPECT_EQ(read_file(program_ / "lib/libnorvex.so"), "library");
}

// The package is sound and signed for 0.2.22 but offered as 0.2.23. Verification comes before any
// change on disk, so the folder must look as it did.
TEST_F(InstalledProgram, FailedVerificationTouchesNothing) {
    const std::string archive = program_zip("new");
    const auto installed =
        stage_and_apply_update("0.2.23", signed_package(archive, "0.2.22"), archive, program_, options());
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "Release cryptographic signature verification failed.");
    expect_old_program_untouched();
}

TEST_F(InstalledProgram, IncompleteProgramFolderIsRefused) {
    // All three archives carry valid signatures, so they get past verification. The first lacks
    // the marker file, the second has it but the program is not executable, and the third has its
    // program at the top level without a folder around it.
    const std::vector<std::pair<std::string, const char*>> archives = {
        {make_zip({{Entry::File, "Norvex/norvex-desktop", "new", 0755}}),
         "Update bundle is incomplete (missing executable or program marker)."},
        {make_zip({{Entry::File, "Norvex/norvex-desktop", "new", 0644}, {Entry::File, "Norvex/norvex-program", ""}}),
         "Update bundle is incomplete (missing executable or program marker)."},
        {make_zip({{Entry::File, "norvex-desktop", "new", 0755}}),
         "Extracted update archive did not contain a valid program folder."},
    };
    for (const auto& [archive, message] : archives) {
        const auto installed = stage_and_apply_update("0.2.22", signed_package(archive), archive, program_, options());
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), message);
        expect_old_program_untouched();
    }
}

// How many renames succeed before one fails. It is set before every install.
int renames_before_failure = 0;
int failing_rename(const char* from, const char* to) {
    // With 1, the first call sees 1, lowers it to 0 and renames; the second sees 0 and fails,
    // leaving -1. Later calls go through again, which is what lets the installer move the old
    // program back after the failure.
    if (renames_before_failure-- == 0) {
        // Set by hand because the expected message for the second case ends with the system's text
        // for this error.
        errno = EXDEV;
        return -1;
    }
    return std::rename(from, to);
}

TEST_F(InstalledProgram, FailedSwapPutsTheOldProgramBack) {
    const std::string archive = program_zip("new");
    InstallOptions failing = options();
    failing.rename = &failing_rename;
    // Failing at once hits the step that moves the old program aside, so there is nothing to undo.
    // Failing after one success hits the step that moves the new program in, when the old one is
    // already away and has to be put back.
    const std::pair<int, std::string> cases[] = {
        {0, "Could not prepare existing application bundle for replacement."},
        {1, "Could not activate updated application bundle: " + std::string(std::strerror(EXDEV))},
    };
    for (const auto& [successes, message] : cases) {
        // The counter ends below zero after a case, so without this line the next install would
        // meet no failure.
        renames_before_failure = successes;
        const auto installed = stage_and_apply_update("0.2.22", signed_package(archive), archive, program_, failing);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), message);
        expect_old_program_untouched();
    }
}

// ---- install target and relaunch ---------------------------------------------------------

TEST_F(InstalledProgram, InstallTargetIsOnlyAProgramFolder) {
    const auto ready = detect_install_target(program_ / "norvex-desktop");
    EXPECT_EQ(ready.kind, InstallTarget::Kind::Ready);
    EXPECT_EQ(ready.program_folder, program_);
    EXPECT_EQ(names_in(apps_), std::vector<std::string>{"Norvex"});  // the probe is gone

    // Started through a link from elsewhere, the program still has to be traced to its real
    // folder; the link's own folder is not a target.
    fs::create_symlink(program_ / "norvex-desktop", root_ / "norvex-desktop");
    EXPECT_EQ(detect_install_target(root_ / "norvex-desktop").program_folder, program_);

    // Being an executable in the right folder is not enough: the running file must be the program
    // itself.
    write_file(program_ / "other", "", fs::perms(0755));
    EXPECT_EQ(detect_install_target(program_ / "other").kind, InstallTarget::Kind::None);
    // Done last because the checks above need the marker. Now the right executable without it is
    // no target either.
    fs::remove(program_ / "norvex-program");
    EXPECT_EQ(detect_install_target(program_ / "norvex-desktop").kind, InstallTarget::Kind::None);
    // The test program itself lives in a build folder, never a program folder.
    EXPECT_EQ(detect_install_target().kind, InstallTarget::Kind::None);
}

TEST_F(InstalledProgram, RelaunchStartsTheInstalledProgram) {
    const fs::path marker = root_ / "relaunched";
    // Written aside and moved, so the marker appears complete.
    write_file(program_ / "norvex-desktop",
               "#!/bin/sh\necho \"$0\" > '" + marker.string() + ".tmp' && mv '" + marker.string() + ".tmp' '" +
                   marker.string() + "'\n",
               fs::perms(0755));
    // The call reports that the program was started, not that it finished, so the marker is waited
    // for on the next line.
    ASSERT_TRUE(spawn_relaunch(program_));
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(marker); }));
    // The script wrote its own $0, which shows that it was started by its full path inside the
    // installed folder.
    EXPECT_EQ(read_file(marker), (program_ / "norvex-desktop").string() + "\n");
}

// ---- the jobs, against the loopback HTTPS server -------------------------------------------

using api::ApiError;
using api::ApiErrorKind;
using norvex::testing::CannedResponse;

CannedResponse answer(int status, std::string body, std::string content_type = "application/json") {
    CannedResponse response;
    response.status = status;
    response.body = std::move(body);
    response.content_type = std::move(content_type);
    return response;
}

// Adds a server and a trusting HTTP client to the program folder. The server is a member, so it
// already runs when SetUp asks for its certificate, and each test begins with an empty request
// log.
class UpdateJobs : public InstalledProgram {
protected:
    void SetUp() override {
        InstalledProgram::SetUp();
        http::set_test_trust_anchors(server_.ca_pem());
    }
    void TearDown() override {
        // The trust setting lies outside the fixture and would outlive it. Clearing it keeps later
        // tests from accepting this server's authority.
        http::set_test_trust_anchors(std::nullopt);
        InstalledProgram::TearDown();
    }
    api::NorvexClient client() const {
        // Carries a token and a Hungarian locale on purpose: the release check can then prove that
        // neither is sent, which an anonymous client could not show.
        auto made = api::NorvexClient::create(server_.base_url(), SecretString(std::string_view("token")), Locale::Hu);
        EXPECT_TRUE(made);
        return *made;
    }
    Result<std::optional<update_manifest::DesktopUpdateManifest>, ApiError> check() {
        return testing::job_result(jobs::check_for_updates(client()));
    }
    Result<void, ApiError> install(DesktopOtaAsset package) {
        // Version, folder and test key are fixed here, so the package and the server's answers are
        // what vary between install tests.
        return testing::job_result(jobs::install_update(client(), std::move(package), "0.2.22", program_, options()));
    }
    // Setting the route again replaces its answer; the outcome tests use this to walk through
    // several replies on one server.
    void answer_release(int status, std::string body) {
        server_.route("GET", "/api/v1/desktop/release", answer(status, std::move(body)));
    }

    testing::HttpsTestServer server_;
};

TEST_F(UpdateJobs, ReleaseCheckAsksWithoutCredentials) {
    answer_release(200, R"({"available": true, "version": " 0.2.22 ", "ota": []})");
    const auto offered = check();
    ASSERT_TRUE(offered);
    ASSERT_TRUE(*offered);
    // The version is handed on with its spaces. Verification trims it by itself, as the first test
    // shows, so the check does not have to.
    EXPECT_EQ((*offered)->version, " 0.2.22 ");
    const auto log = server_.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].target.starts_with("/api/v1/desktop/release?t="));
    EXPECT_GT(std::stoull(log[0].target.substr(log[0].target.find('=') + 1)), 1'700'000'000u);
    EXPECT_EQ(log[0].header("Accept"), "application/json");
    EXPECT_EQ(log[0].header("Cache-Control"), "no-cache");
    EXPECT_EQ(log[0].header("User-Agent"), "Norvex-desktop/0.2.21 (Linux)");
    // The client holds a token, yet this request must not carry it, nor the locale: the release
    // check is anonymous.
    EXPECT_FALSE(log[0].header("Authorization"));
    EXPECT_FALSE(log[0].header("X-App-Locale"));
}

TEST_F(UpdateJobs, ReleaseCheckOutcomes) {
    // Only a manifest that says it is available offers its release.
    for (const char* body : {R"({"available": false, "version": "0.2.22"})", R"({"version": "0.2.22"})",
                             R"({"available": true, "version": " \t"})", "{}"}) {
        answer_release(200, body);
        const auto none = check();
        ASSERT_TRUE(none) << body;
        EXPECT_FALSE(*none) << body;
    }
    // A 404 is read as no release, unlike the other error statuses below, so a server without one
    // does not alarm the user.
    answer_release(404, R"({"message": "none"})");
    const auto not_found = check();
    ASSERT_TRUE(not_found);
    EXPECT_FALSE(*not_found);

    // Bad statuses count as Unavailable and name the number; the server's own message "down" is
    // not passed on. A reply with status 200 that cannot be read as a manifest is Invalid, be it
    // HTML or a version given as a number.
    const std::pair<std::pair<int, const char*>, ApiError> failures[] = {
        {{503, R"({"message": "down"})"}, {ApiErrorKind::Unavailable, "Could not check for updates (HTTP 503)."}},
        {{401, ""}, {ApiErrorKind::Unavailable, "Could not check for updates (HTTP 401)."}},
        {{200, R"({"version": 1})"}, {ApiErrorKind::Invalid, "Invalid desktop update manifest."}},
        {{200, "<html>"}, {ApiErrorKind::Invalid, "Invalid desktop update manifest."}},
    };
    for (const auto& [reply, error] : failures) {
        answer_release(reply.first, reply.second);
        const auto failed = check();
        ASSERT_FALSE(failed) << reply.second;
        EXPECT_EQ(failed.error(), error);
    }

    // An answer cut off on the way, and a server that is gone: the
    // program's own words for what failed and what it met, never the
    // transport's.
    const testing::StreamedResponse cut{
        200,
        "application/json",
        {100,
         [](std::size_t offset) { return offset == 0 ? std::string_view("{\"ver") : std::string_view(); },
         {},
         true}};
    // The reply breaks off after the five characters {"ver. It must be reported as a broken
    // connection and not as an invalid manifest, though what arrived is no valid JSON either.
    server_.route("GET", "/api/v1/desktop/release", cut);
    const auto cut_off = check();
    ASSERT_FALSE(cut_off);
    EXPECT_EQ(cut_off.error(), (ApiError{ApiErrorKind::Unavailable,
                                         "Could not check for updates: " + std::string(jobs::UPDATE_CUT_SHORT)}));
}

TEST_F(UpdateJobs, AServerThatIsGoneIsToldInTheProgramsOwnWords) {
    std::string gone_url;
    {
        // Started just to obtain an address. The server is destroyed at the end of the block, so
        // connecting to that address is refused.
        testing::HttpsTestServer gone;
        gone_url = gone.base_url();
    }
    // Made by hand because client() points to the fixture's own server, which is still running.
    auto made = api::NorvexClient::create(gone_url, std::nullopt, Locale::Hu);
    ASSERT_TRUE(made);
    const auto checked = testing::job_result(jobs::check_for_updates(*made));
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), (ApiError{ApiErrorKind::Unavailable, "Could not check for updates: " +
                                                                        std::string(jobs::UPDATE_CONNECTION_REFUSED)}));
    // The same refusal while downloading: the reason is the shared text, and just the words in
    // front of it tell which step failed.
    const auto installed = testing::job_result(
        jobs::install_update(*made, signed_package(program_zip("new")), "0.2.22", program_, options()));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), (ApiError{ApiErrorKind::Unavailable,
                                           "Update download failed: " + std::string(jobs::UPDATE_CONNECTION_REFUSED)}));
    expect_old_program_untouched();
}

TEST_F(UpdateJobs, InstallDownloadsVerifiesInstallsAndRelaunches) {
    const fs::path marker = root_ / "relaunched";
    // The archive's program is a script that leaves a marker, so the marker's appearance proves
    // that the new program was started. As in the relaunch test, it is created under another name
    // and moved.
    const std::string archive = program_zip("#!/bin/sh\ntouch '" + marker.string() + ".tmp' && mv '" + marker.string() +
                                            ".tmp' '" + marker.string() + "'\n");
    // The signed package names no address of its own, so the job builds this path from the
    // package's file name.
    server_.route("GET", "/desktop/norvex-0.2.22-x86_64.zip", answer(200, archive, "application/zip"));
    const auto installed = install(signed_package(archive));
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(names_in(apps_), std::vector<std::string>{"Norvex"});
    EXPECT_TRUE(testing::eventually([&] { return fs::exists(marker); }));
    const auto log = server_.requests();
    // One request means that the archive was fetched once and nothing else was asked of the server
    // along the way.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].header("Cache-Control"), "no-cache");
    EXPECT_FALSE(log[0].header("Authorization"));
}

TEST_F(UpdateJobs, InstallFailures) {
    const std::string archive = program_zip("new");
    // The default address fails with 500, while the package's own address below serves the archive
    // with one byte too many. The result therefore tells which address a case used.
    server_.route("GET", "/desktop/norvex-0.2.22-x86_64.zip", answer(500, "{}"));
    server_.route("GET", "/cdn/own.zip", answer(200, archive + "x", "application/zip"));
    struct Case {
        const char* what;
        DesktopOtaAsset package;
        ApiError error;
    };
    DesktopOtaAsset bad_name = signed_package(archive);
    bad_name.filename = "../norvex.zip";
    DesktopOtaAsset plain_http = signed_package(archive);
    // The leading space must not hide the scheme: the address is trimmed, recognised as plain HTTP
    // and refused before connecting.
    plain_http.url = " http://127.0.0.1:" + std::to_string(server_.port()) + "/cdn/own.zip";
    DesktopOtaAsset own_address = signed_package(archive);
    // Space and line break around the address are removed and the download goes ahead, so this
    // case fails on the size of what arrived.
    own_address.url = " " + server_.base_url() + "/cdn/own.zip\n";
    const Case cases[] = {
        {"a path as file name", bad_name, {ApiErrorKind::Invalid, "Invalid update package filename."}},
        {"plain http", plain_http, {ApiErrorKind::Invalid, "Update download URL must use HTTPS."}},
        {"server error", signed_package(archive), {ApiErrorKind::Unavailable, "Update download failed (HTTP 500)."}},
        {"one byte more at its own address",
         own_address,
         {ApiErrorKind::Invalid, "Downloaded update size does not match the release manifest."}},
    };
    for (const auto& c : cases) {
        const auto installed = install(c.package);
        ASSERT_FALSE(installed) << c.what;
        EXPECT_EQ(installed.error(), c.error) << c.what;
        expect_old_program_untouched();
    }
    // The refused name and address were never asked for.
    const auto log = server_.requests();
    // Four installs, two requests: the server error and the package with its own address. The
    // other two were refused on their description alone.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].path, "/desktop/norvex-0.2.22-x86_64.zip");
    EXPECT_EQ(log[1].path, "/cdn/own.zip");
}

// An archive announced one byte over 150 MiB is refused before its body is
// read, and nothing is installed. (Reading a whole 150 MiB body over the
// loopback costs about a minute under the sanitizers; the limit the job
// reads with is the same constant.)
TEST_F(UpdateJobs, AnArchiveOver150MiBIsRefusedUnread) {
    DesktopOtaAsset package = signed_package(program_zip("new"));
    package.size_bytes = MAX_ARCHIVE_BYTES + 1;
    // The server really has a body of that length, so the refusal is due to the announced size and
    // not to a missing answer.
    server_.route("GET", "/desktop/norvex-0.2.22-x86_64.zip",
                  answer(200, std::string(static_cast<std::size_t>(MAX_ARCHIVE_BYTES + 1), 'z'), "application/zip"));
    const auto installed = install(package);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), (ApiError{ApiErrorKind::Invalid, "Update archive exceeds maximum allowed size."}));
    expect_old_program_untouched();
    server_.route("GET", "/desktop/norvex-0.2.22-x86_64.zip", answer(404, ""));
}

// The settings card shows an update failure through the translation tables.
TEST(UpdateTexts, EveryFixedFailureTextHasHungarianAndRomanianRows) {
    // Lists failure texts without a variable part. Those that end in an HTTP status or a system
    // error are not in it. A new fixed text has to be added here by hand, or its translations go
    // unchecked.
    const char* const texts[] = {
        "Application folder is not writable.",
        "Could not create update staging directory.",
        "Could not inspect extracted update.",
        "Could not prepare existing application bundle for replacement.",
        "Could not prepare extraction directory.",
        "Downloaded update size does not match the release manifest.",
        "Extracted update archive did not contain a valid program folder.",
        "Failed to unpack the update archive.",
        "Invalid application parent directory.",
        "Invalid desktop update manifest.",
        "Invalid release signature encoding.",
        "Invalid update package filename.",
        "No write permission in the folder containing Norvex.",
        "Release cryptographic signature verification failed.",
        "Update archive exceeds maximum allowed size.",
        "Update bundle is incomplete (missing executable or program marker).",
        "Update checksum verification failed (SHA-256 mismatch).",
        "Update download URL must use HTTPS.",
        "Update installed, but automatic relaunch failed. Please reopen Norvex.",
        "Update manifest is missing a required release signature.",
    };
    for (const char* text : texts) {
        // English returns the text itself, so the English wording doubles as the lookup key.
        // Changing a message in the updater without its rows would break the lookup.
        EXPECT_EQ(i18n::translation_lookup(Locale::En, text), text);
        for (Locale locale : {Locale::Hu, Locale::Ro}) {
            const auto translated = i18n::translation_lookup(locale, text);
            // Fails when the row is missing and also when it merely repeats the English text.
            EXPECT_TRUE(translated && *translated != text) << text;
        }
    }
}

}  // namespace
}  // namespace norvex::updater
