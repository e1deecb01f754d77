/*
 * Checks the rules an updater follows between receiving a release manifest and trusting a package:
 * ordering versions, reading the JSON, choosing an archive and a download address, and building
 * the text that gets signed. Inputs are literals or manifests built in place, so the tests share
 * no state and can run in any order. The selection tests fill manifests by hand through one small
 * helper, while the reader tests at the end start from JSON text and check defaults, positional
 * forms and refusals. Within several tests the steps do depend on order, because one manifest is
 * changed between expectations.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updates/manifest.h"
#include "updates/updater.h"

namespace norvex::updater {
namespace {

using update_manifest::DesktopInstallerAsset;
using update_manifest::DesktopUpdateManifest;

TEST(SemVer, ParsesThroughPrefixesWhiteSpaceAndBuildMetadata) {
    // The no-break space (bytes C2 A0) is a literal of its own because a hex escape takes every
    // hex digit after it: joined up, \xA0 would swallow the 1 of "1.2.3".
    for (const char* text : {"v1.2.3", "V1.2.3", "vv1.2.3", "  1.2.3\t", "1.2.3+build.7",
                             "\xC2\xA0"
                             "1.2.3"}) {
        const auto version = SemVer::parse(text);
        ASSERT_TRUE(version) << text;
        EXPECT_EQ(version->major, 1u);
        EXPECT_EQ(version->minor, 2u);
        EXPECT_EQ(version->patch, 3u);
        EXPECT_FALSE(version->pre_release) << text;
    }
    EXPECT_EQ(SemVer::parse("1.2.3-beta+x")->pre_release, "beta");
    // The largest unsigned 64-bit value still parses; the next test refuses the number one above
    // it, so overflow is an error and never wraps.
    EXPECT_EQ(SemVer::parse("18446744073709551615.0.0")->major, 18446744073709551615u);
}

TEST(SemVer, RefusesWithTheInputAsGiven) {
    const std::pair<const char*, const char*> cases[] = {
        {"1.2", "Expected MAJOR.MINOR.PATCH version, got: 1.2"},
        {" 1.2.3.4", "Expected MAJOR.MINOR.PATCH version, got:  1.2.3.4"},
        {"1.2.3-", "Invalid version string: 1.2.3-"},
        {"1.2.3-+meta", "Invalid version string: 1.2.3-+meta"},
        {"x.2.3", "Invalid major version in x.2.3"},
        {"1.x.3", "Invalid minor version in 1.x.3"},
        {"1..3", "Invalid minor version in 1..3"},
        {"1.2.-3", "Invalid patch version in 1.2.-3"},
        {"1.2.18446744073709551616", "Invalid patch version in 1.2.18446744073709551616"},
        {"1.2.+3", "Invalid patch version in 1.2.+3"},
    };
    for (const auto& [text, message] : cases) {
        const auto version = SemVer::parse(text);
        // ASSERT leaves the test here, since there is an error to read only when parsing failed.
        ASSERT_FALSE(version) << text;
        EXPECT_EQ(version.error(), message);
    }
}

TEST(SemVer, PrecedenceChain) {
    // Must stay in strictly rising precedence, because the loops below take the index as the
    // expected rank. A new entry belongs at its place in the order, not at the end.
    const std::vector<std::string> chain = {
        "0.9.99",     "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
        "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
        "1.0.0",      "1.0.1",        "1.1.0",         "2.0.0",
        "10.0.0",
    };
    for (std::size_t i = 0; i < chain.size(); ++i) {
        for (std::size_t j = 0; j < chain.size(); ++j) {
            // Every pair is compared in both directions and with itself, so symmetry and equality
            // are covered too. For example beta.2 (index 5) must come below beta.11 (index 6),
            // which a plain text comparison would reverse.
            const auto order = *SemVer::parse(chain[i]) <=> *SemVer::parse(chain[j]);
            EXPECT_EQ(order, i <=> j) << chain[i] << " vs " << chain[j];
        }
    }
}

TEST(SemVer, PreReleaseIdentifierRules) {
    // Both results are dereferenced unchecked, so only texts that parse may be passed in.
    const auto order = [](const char* a, const char* b) { return *SemVer::parse(a) <=> *SemVer::parse(b); };
    EXPECT_EQ(order("1.0.0-01", "1.0.0-1"), std::strong_ordering::equal);
    // 01 and 1 tie as numbers, so the next identifier, a against b, decides.
    EXPECT_EQ(order("1.0.0-rc.01.a", "1.0.0-rc.1.b"), std::strong_ordering::less);
    // Both numbers are too large for 64 bits, so they have to be ordered without converting them;
    // comparing them as text would put the 9s last.
    EXPECT_EQ(order("1.0.0-99999999999999999999999", "1.0.0-100000000000000000000000"), std::strong_ordering::less);
    EXPECT_EQ(order("1.0.0-9", "1.0.0-a"), std::strong_ordering::less);  // numeric below text
    EXPECT_EQ(order("1.0.0-a..b", "1.0.0-a.1.b"), std::strong_ordering::greater);  // empty is text
    EXPECT_EQ(order("1.0.0-Z", "1.0.0-a"), std::strong_ordering::less);  // byte order
    EXPECT_EQ(order("1.2.3+one", "1.2.3+two"), std::strong_ordering::equal);
    // Equality must agree with the ordering: comparing the stored pre-release texts would call 01
    // and 1 different.
    EXPECT_TRUE(*SemVer::parse("1.0.0-01") == *SemVer::parse("1.0.0-1"));
}

TEST(SemVer, IsVersionNewer) {
    EXPECT_FALSE(is_version_newer("0.2.21", "0.2.21"));
    EXPECT_TRUE(is_version_newer("0.2.22", "0.2.21"));
    EXPECT_TRUE(is_version_newer("0.3.0-rc.1", "0.2.21"));
    // A release candidate ranks below its own release, so it is no update for someone already on
    // 0.2.21.
    EXPECT_FALSE(is_version_newer("0.2.21-rc.1", "0.2.21"));
    EXPECT_FALSE(is_version_newer("0.2.20", "0.2.21"));
    // A version that can't be parsed, on either side, gives false rather than an error, so no
    // update is announced.
    EXPECT_FALSE(is_version_newer("latest", "0.2.21"));
    EXPECT_FALSE(is_version_newer("0.2.22", "garbage"));
}

TEST(Updater, NormalizeArch) {
    EXPECT_EQ(normalize_arch(" arm64 "), "aarch64");
    EXPECT_EQ(normalize_arch("aarch64"), "aarch64");
    EXPECT_EQ(normalize_arch("amd64"), "x86_64");
    EXPECT_EQ(normalize_arch("x86_64\n"), "x86_64");
    // Aliases match by exact case: the spaces go, but the unknown spelling passes through
    // unchanged.
    EXPECT_EQ(normalize_arch(" AMD64 "), "AMD64");
    EXPECT_EQ(normalize_arch("riscv64"), "riscv64");
}

// Fills in everything selection demands (digest, size, signature), so a test can spoil one field
// at a time and know what caused the refusal.
DesktopOtaAsset asset(std::string os, std::string arch, std::string filename) {
    DesktopOtaAsset a;
    a.os = std::move(os);
    a.arch = std::move(arch);
    a.filename = std::move(filename);
    a.sha256 = std::string(64, 'a');
    a.size_bytes = 10;
    a.signature = "c2ln";
    return a;
}

TEST(UpdateManifest, SelectsTheArchiveForThisPlatform) {
    DesktopUpdateManifest manifest;
    manifest.ota = {asset("macos", "x86_64", "mac.zip"), asset("Linux", "x86_64", "caps.zip"),
                    asset("linux", "Universal", "uni.zip"), asset("linux", " amd64 ", "amd.zip"),
                    asset("linux", "x86_64", "later.zip")};
    // mac.zip has the wrong system and caps.zip fails on the capital in "Linux". The universal
    // archive comes earlier in the list, yet an architecture match beats it, and of two matches
    // the first wins, so amd.zip goes before later.zip.
    EXPECT_EQ(manifest.select_ota("x86_64")->filename, "amd.zip");
    EXPECT_EQ(manifest.select_ota("aarch64")->filename, "uni.zip");
    // Removes uni.zip, the only entry an ARM machine could use.
    manifest.ota.erase(manifest.ota.begin() + 2);
    EXPECT_FALSE(manifest.select_ota("arm64"));
}

TEST(UpdateManifest, NeverSelectsAnArchiveItCannotVerify) {
    DesktopUpdateManifest manifest;
    manifest.ota = {asset("linux", "x86_64", "nosize.zip"), asset("linux", "x86_64", "nosig.zip"),
                    asset("linux", "x86_64", "blanksig.zip"), asset("linux", "x86_64", "nodigest.zip"),
                    asset("linux", "x86_64", "good.zip")};
    manifest.ota[0].size_bytes.reset();
    manifest.ota[1].signature.reset();
    manifest.ota[2].signature = "  ";
    manifest.ota[3].sha256 = " ";
    // The four entries before good.zip match the platform but each lacks one thing, with blank
    // text counting as missing. They must be passed over, not end the search.
    EXPECT_EQ(manifest.select_ota("x86_64")->filename, "good.zip");
    manifest.ota.pop_back();
    EXPECT_FALSE(manifest.select_ota("x86_64"));
}

TEST(UpdateManifest, NotesForLocale) {
    DesktopUpdateManifest manifest;
    EXPECT_FALSE(manifest.notes_for_locale(Locale::En));
    manifest.notes = {{"en", "  Fixes.\n"}, {"hu", "   "}, {"ro", "Reparații"}};
    EXPECT_EQ(manifest.notes_for_locale(Locale::En), "Fixes.");
    EXPECT_FALSE(manifest.notes_for_locale(Locale::Hu));  // blank does not fall back
    EXPECT_EQ(manifest.notes_for_locale(Locale::Ro), "Reparații");
    // A locale that is absent falls back to English, unlike one that is present but blank.
    manifest.notes.erase("ro");
    EXPECT_EQ(manifest.notes_for_locale(Locale::Ro), "Fixes.");
    manifest.notes.erase("en");
    EXPECT_FALSE(manifest.notes_for_locale(Locale::Ro));
}

TEST(UpdateManifest, PreferredDownloadUrl) {
    DesktopUpdateManifest manifest;
    EXPECT_EQ(manifest.preferred_download_url("https://server.test//", "x86_64"), "https://server.test/download/linux");
    manifest.ota = {asset("linux", "x86_64", "a.zip")};
    manifest.ota[0].url = " https://cdn.test/a.zip ";
    EXPECT_EQ(manifest.preferred_download_url("https://server.test", "x86_64"), "https://cdn.test/a.zip");
    // Plain http disqualifies the installer's address, so the archive's is still used.
    manifest.installer = DesktopInstallerAsset{"setup.tar.gz", "", std::nullopt, "http://cdn.test/setup"};
    EXPECT_EQ(manifest.preferred_download_url("https://server.test", "x86_64"), "https://cdn.test/a.zip");
    // The scheme is matched in lower case only. With the archive on ftp as well, neither address
    // qualifies and the server's download page is the last resort.
    manifest.installer->url = "HTTPS://cdn.test/setup";
    manifest.ota[0].url = "ftp://cdn.test/a.zip";
    EXPECT_EQ(manifest.preferred_download_url("https://server.test", "x86_64"), "https://server.test/download/linux");
    manifest.installer->url = "\thttps://cdn.test/setup";
    EXPECT_EQ(manifest.preferred_download_url("https://server.test", "x86_64"), "https://cdn.test/setup");
}

TEST(Updater, PackageFileNames) {
    for (const char* name : {"app-0.2.22-x86_64.zip", "a_b.c", "  a_b.c \n"}) {
        EXPECT_TRUE(validate_safe_asset_filename(name)) << name;
    }
    EXPECT_EQ(*validate_safe_asset_filename(" a_b.c "), "a_b.c");
    // One character over the limit; the last check accepts exactly 180.
    const std::string too_long(181, 'a');
    for (const std::string& name : std::vector<std::string>{".zip", "a..zip", "a/b.zip", "a\\b.zip", "a b.zip", "",
                                                            "  ", "a\x01.zip", "\xC3\xA1.zip", too_long}) {
        const auto checked = validate_safe_asset_filename(name);
        ASSERT_FALSE(checked) << name;
        EXPECT_EQ(checked.error(), "Invalid update package filename.");
    }
    EXPECT_TRUE(validate_safe_asset_filename(std::string(180, 'a')));
}

TEST(Updater, SigningMessageAndDigest) {
    // A signature covers exact bytes, so the prefix, the field order, the trimming, the
    // lower-cased digest and the final newline must all stay as they are, or packages already
    // signed would stop verifying.
    EXPECT_EQ(canonical_ota_signing_message("  0.2.22 ", "x.zip", " ABCDEF0123\n"),
              "Norvex-desktop-ota-v1\n0.2.22\nx.zip\nabcdef0123\n");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Updater, BuiltInKeyIsOneP256PublicKey) {
    const std::string_view key = release_verification_key();
    // A P-256 public key is 91 bytes, or 124 base64 characters on lines of 64 and 60. With the 26
    // and 24 characters of the markers and three newlines, that makes 177, so there is no newline
    // after the end marker.
    EXPECT_EQ(key.size(), 177u);
    EXPECT_TRUE(key.starts_with("-----BEGIN PUBLIC KEY-----\n"));
    EXPECT_TRUE(key.ends_with("\n-----END PUBLIC KEY-----"));
}

}  // namespace
}  // namespace norvex::updater

namespace norvex::update_manifest {
namespace {

TEST(UpdateManifestReader, EmptyFormsGiveEveryDefault) {
    // An object may also be written as an array of its fields in order, so an empty array means
    // the same as an empty object.
    for (const char* body : {"{}", " [] "}) {
        const auto manifest = read_manifest(body);
        ASSERT_TRUE(manifest) << body;
        EXPECT_FALSE(manifest->available);
        EXPECT_EQ(manifest->schema_version, 1u);
        EXPECT_EQ(manifest->version, "");
        EXPECT_FALSE(manifest->published_at);
        EXPECT_FALSE(manifest->min_os);
        EXPECT_TRUE(manifest->notes.empty());
        EXPECT_FALSE(manifest->installer);
        EXPECT_TRUE(manifest->ota.empty());
    }
}

TEST(UpdateManifestReader, ReadsAFullManifest) {
    const auto manifest = read_manifest(R"({
        "available": true, "schema_version": 2, "version": "0.2.22", "published_at": "2026-01-02T03:04:05Z",
        "min_os": null, "notes": {"en": "old", "hu": "Javítások", "en": "Fixes"}, "extra": [{"deep": [1, {}]}],
        "installer": {"filename": "norvex.tar.gz", "sha256": "ab", "size_bytes": 18446744073709551615},
        "ota": [{"arch": "x86_64", "filename": "a.zip", "sha256": "cd", "size_bytes": 5, "signature": "c2ln",
                 "url": "https://cdn.test/a.zip"},
                ["linux", "universal", "b.zip", "ef"]]
    })");
    ASSERT_TRUE(manifest) << manifest.error().description;
    EXPECT_EQ(manifest->available, true);
    EXPECT_EQ(manifest->schema_version, 2u);
    EXPECT_EQ(manifest->published_at, "2026-01-02T03:04:05Z");
    EXPECT_FALSE(manifest->min_os);
    // A repeated language keeps its last text, whereas a repeated manifest field is refused in the
    // next test.
    EXPECT_EQ(manifest->notes, (std::map<std::string, std::string>{{"en", "Fixes"}, {"hu", "Javítások"}}));
    ASSERT_TRUE(manifest->installer);
    EXPECT_EQ(manifest->installer->size_bytes, 18446744073709551615u);
    EXPECT_FALSE(manifest->installer->url);
    ASSERT_EQ(manifest->ota.size(), 2u);
    // An entry that names no system counts as macOS, so Linux selection passes over it.
    EXPECT_EQ(manifest->ota[0].os, "macos");
    EXPECT_EQ(manifest->ota[0].signature, "c2ln");
    // The positional form gives os, arch, filename and sha256; the fields left off the end stay
    // unset.
    EXPECT_EQ(manifest->ota[1].os, "linux");
    EXPECT_EQ(manifest->ota[1].sha256, "ef");
    EXPECT_FALSE(manifest->ota[1].size_bytes);
    EXPECT_FALSE(manifest->ota[1].signature);
    EXPECT_EQ(read_manifest("[false]")->available, false);
    EXPECT_FALSE(read_manifest(R"({"installer": null})")->installer);
}

TEST(UpdateManifestReader, RefusesWrongShapes) {
    // 4294967296 is one past 32 bits. Null is refused where a field is not optional, and leaving a
    // field out is not the same as null: a missing os has a default, a null one is an error. A
    // positional archive with three values lacks its digest, and one with eight has a value too
    // many. Text after the first JSON value is refused too.
    for (const char* body : {
             R"({"schema_version": 4294967296})",
             R"({"schema_version": -1})",
             R"({"schema_version": 1.0})",
             R"({"version": null})",
             R"({"available": "true"})",
             R"({"version": "1", "version": "2"})",
             R"({"installer": {"sha256": "ab"}})",
             R"({"ota": [{"arch": "x86_64", "filename": "a.zip"}]})",
             R"({"ota": [{"os": null, "arch": "x86_64", "filename": "a.zip", "sha256": "cd"}]})",
             R"({"ota": [["linux", "x86_64", "a.zip"]]})",
             R"({"ota": [["linux", "x86_64", "a.zip", "cd", 1, "s", "u", "more"]]})",
             R"({"ota": null})",
             R"({"notes": {"en": 1}})",
             R"({} {})",
             "[",
         }) {
        EXPECT_FALSE(read_manifest(body)) << body;
    }
}

}  // namespace
}  // namespace norvex::update_manifest
