/*
 * Decides whether a release is newer, proves that a downloaded archive is the published one, and
 * replaces the program folder with its content. An install runs in a fixed order: the proof over
 * the bytes in memory, a private staging folder, unpacking, checks of the new folder, then two
 * renames. Staging and backup folders lie beside the program folder, so those renames stay within
 * one parent folder tree. Nothing is written to disk before the proof succeeds, and steps report
 * failure as a message that the caller passes on unchanged. Target detection and relaunch are
 * separate calls for before and after the install.
 */
#include "updates/updater.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "security/base64.h"
#include "security/crypto.h"
#include "update_key.h"
#include "updates/archive.h"

// POSIX leaves this declaration to the program. It is handed to the relaunched process, which so
// inherits the current environment.
extern char** environ;

namespace norvex::updater {
namespace {

using text::ascii_lower;
using text::trim;

namespace fs = std::filesystem;

// ---- text -------------------------------------------------------------------

bool is_ascii_digits(std::string_view text) {
    // The empty test is needed because all_of is true for an empty range, and an empty version
    // part must not count as a number.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---- versions ----------------------------------------------------------------

std::string with_input(std::string_view message, std::string_view input) {
    std::string text(message);
    text.append(input);
    return text;
}

// A value above the 64-bit range is refused, not wrapped: 18446744073709551616 gives nothing.
// Leading zeros are accepted, so "01" gives 1.
std::optional<std::uint64_t> parse_u64(std::string_view digits) {
    if (!is_ascii_digits(digits)) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Returns at least one part and keeps empty ones: "1..3" gives "1", "" and "3", which lets the
// callers notice a missing number. The parts are views into the given text, which must outlive
// them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// Numbers of any length by value: leading zeros dropped, then the longer is
// larger, then digit by digit.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
    // For a text of zeros alone the search returns npos, and removing more than the view holds is
    // undefined, hence the cap. "000" becomes empty and so equals "0".
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    // Comparing lengths avoids converting, so no number can overflow. "010" against "9" becomes
    // "10" against "9", and the longer one is larger.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool a_numeric = is_ascii_digits(a);
    const bool b_numeric = is_ascii_digits(b);
    if (a_numeric && b_numeric) return compare_numeric(a, b);
    // A numeric identifier orders below any other kind, so "2" comes before "alpha". Two
    // non-numeric ones compare byte by byte, which puts "Beta" before "alpha".
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_pre_release(std::string_view a, std::string_view b) {
    const auto left = split(a, '.');
    const auto right = split(b, '.');
    const std::size_t shared = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < shared; ++i) {
        const auto order = compare_identifier(left[i], right[i]);
        if (order != 0) return order;
    }
    // When all shared identifiers are equal, the longer list is the larger: "alpha" against
    // "alpha.1" compares 1 with 2 and orders first.
    return left.size() <=> right.size();
}

// ---- signature -------------------------------------------------------------------

struct KeyDeleter {
    // These deleters tie each OpenSSL object to a unique_ptr, so the early returns below need no
    // cleanup of their own.
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

std::unique_ptr<EVP_PKEY, KeyDeleter> read_p256_public_key(std::string_view pem) {
    // The BIO reads straight from the caller's memory without copying, so the text must stay alive
    // until the key is parsed. The caller has already checked that the size fits an int.
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return nullptr;
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key || !EVP_PKEY_is_a(key.get(), "EC")) return nullptr;
    std::array<char, 32> group{};
    std::size_t group_size = 0;
    // Being an EC key is not enough, since other curves share that type. The name is compared with
    // OpenSSL's own name for P-256; a group name too long for the buffer makes the call fail,
    // which refuses the key as well.
    if (EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group.data(), group.size(),
                                       &group_size) != 1 ||
        std::string_view(group.data(), group_size) != "prime256v1") {
        return nullptr;
    }
    return key;
}

// A DER-encoded ECDSA signature with SHA-256 of `message`.
bool signature_is_valid(std::string_view key_pem, std::string_view message, std::span<const std::uint8_t> der) {
    // The key's size is later cast to int for OpenSSL; a larger one would not survive the cast.
    if (key_pem.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    const auto key = read_p256_public_key(key_pem);
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    // The order of the conditions matters: the pointers are tested before use, and the context is
    // set up before it verifies. OpenSSL can report failure as zero or as a negative number, so
    // only exactly 1 counts as valid.
    const bool valid = key && context &&
                       EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
                       EVP_DigestVerify(context.get(), der.data(), der.size(),
                                        reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    // A refusal leaves its reasons on this thread's error queue; nobody reads them.
    ERR_clear_error();
    return valid;
}

// ---- install ---------------------------------------------------------------------

constexpr std::string_view BACKUP_FALLBACK_NAME = "Norvex";

// The backup is a hidden sibling of the program folder, so moving there is a plain rename. A
// folder "app" and process 42 give ".app.backup-42". The fallback name serves a folder whose name
// is empty or not valid UTF-8.
fs::path backup_path(const fs::path& program_folder) {
    const std::string name = program_folder.filename().string();
    std::string backup = ".";
    backup += !name.empty() && json::is_valid_utf8(name) ? name : std::string(BACKUP_FALLBACK_NAME);
    backup += ".backup-" + std::to_string(::getpid());
    return program_folder.parent_path() / backup;
}

bool is_regular_file_here(const fs::path& path, bool executable) {
    std::error_code error;
    // Looks at the entry itself without following links, so a symbolic link to a proper file does
    // not pass.
    const auto status = fs::symlink_status(path, error);
    if (error || status.type() != fs::file_type::regular) return false;
    return !executable || (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

bool is_program_folder(const fs::path& folder) {
    return is_regular_file_here(folder / PROGRAM_EXECUTABLE, true) &&
           is_regular_file_here(folder / PROGRAM_MARKER, false);
}

// The first folder in name order inside `extracted`; entries that cannot be
// read are passed over.
Result<std::optional<fs::path>, std::string> find_new_program_folder(const fs::path& extracted) {
    std::error_code error;
    fs::directory_iterator listing(extracted, error);
    if (error) return fail(std::string("Could not inspect extracted update."));
    std::vector<fs::path> folders;
    for (const fs::directory_iterator end; listing != end; listing.increment(error)) {
        if (error) return fail(std::string("Could not inspect extracted update."));
        std::error_code entry_error;
        // A symbolic link to a folder is not a folder here, so it is never taken for the new
        // program.
        if (listing->symlink_status(entry_error).type() == fs::file_type::directory) folders.push_back(listing->path());
    }
    // An empty result means that the listing worked but held no folder; the caller gives that its
    // own message.
    if (folders.empty()) return std::optional<fs::path>{};
    // A directory listing comes in no fixed order. Taking the smallest path makes the choice the
    // same on each run.
    return std::optional<fs::path>{*std::min_element(folders.begin(), folders.end())};
}

Result<void, std::string> swap_in(const fs::path& new_folder, const fs::path& program_folder,
                                  int (*rename_file)(const char*, const char*)) {
    const fs::path backup = backup_path(program_folder);
    std::error_code ignored;
    // A folder left under this name would make the rename below fail, because a rename cannot
    // replace a folder that has content.
    fs::remove_all(backup, ignored);
    if (rename_file(program_folder.c_str(), backup.c_str()) != 0) {
        return fail(std::string("Could not prepare existing application bundle for replacement."));
    }
    if (rename_file(new_folder.c_str(), program_folder.c_str()) != 0) {
        // The reason is copied before the old folder is moved back, since that second rename can
        // overwrite errno.
        const std::string reason = std::strerror(errno);
        (void)std::rename(backup.c_str(), program_folder.c_str());
        return fail("Could not activate updated application bundle: " + reason);
    }
    // The new program is already in place, so a backup that cannot be removed does not turn the
    // install into a failure.
    fs::remove_all(backup, ignored);
    return {};
}

Result<void, std::string> check_new_folder(const fs::path& new_folder, const fs::path& program_folder,
                                           const PlatformChecks& platform) {
    // Runs before the signature check, so the platform judges the folder in the state in which it
    // will be installed.
    platform.remove_quarantine(new_folder);
    if (!is_program_folder(new_folder)) {
        return fail(std::string("Update bundle is incomplete (missing executable or program marker)."));
    }
    auto signed_by_os = platform.verify_code_signature(new_folder);
    if (!signed_by_os) return signed_by_os;
    // The teams are compared only if the installed program has one. In that case a new folder
    // without a team is refused too, because an empty optional differs from a filled one.
    if (const auto installed_team = platform.team_identifier(program_folder)) {
        if (platform.team_identifier(new_folder) != installed_team) {
            return fail(std::string("Update signing TeamIdentifier does not match the installed application."));
        }
    }
    return {};
}

// Leaves cleaning up to its caller: each failure returns at once, and the staging folder is
// removed there.
Result<void, std::string> unpack_check_and_swap(std::string_view archive, const fs::path& staging,
                                                const fs::path& program_folder, const InstallOptions& options) {
    const fs::path extracted = staging / "extracted";
    // mkdir fails if the name already exists, which gives the extraction the new, empty folder it
    // requires.
    if (::mkdir(extracted.c_str(), 0700) != 0) return fail(std::string("Could not prepare extraction directory."));
    if (!update_archive::extract_zip(archive, extracted))
        return fail(std::string("Failed to unpack the update archive."));
    auto found = find_new_program_folder(extracted);
    if (!found) return fail(std::move(found).error());
    if (!*found) return fail(std::string("Extracted update archive did not contain a valid program folder."));
    // Refers into `found`, which therefore has to live until the swap is done.
    const fs::path& new_folder = **found;
    // The extraction's own rule allows links anywhere inside the extraction folder. A link in the
    // new folder to "../other" passes that rule but would lead outside the program once the folder
    // has moved, so links are checked again from the narrower root.
    if (!update_archive::every_link_stays_inside(new_folder)) {
        return fail(std::string("Failed to unpack the update archive."));
    }
    // The platform pointer is dereferenced without a test, so options must not carry a null one;
    // the default points to a static object.
    auto checked = check_new_folder(new_folder, program_folder, *options.platform);
    if (!checked) return checked;
    // On success the new folder has been moved out of staging, so removing the staging folder
    // afterwards does not touch it.
    return swap_in(new_folder, program_folder, options.rename != nullptr ? options.rename : &std::rename);
}

// Lets the install follow one path on each platform. Returning no team makes check_new_folder skip
// the team comparison.
class NoPlatformChecks final : public PlatformChecks {
public:
    void remove_quarantine(const fs::path&) const override {}
    Result<void, std::string> verify_code_signature(const fs::path&) const override { return {}; }
    std::optional<std::string> team_identifier(const fs::path&) const override { return std::nullopt; }
};

}  // namespace

std::string default_macos_os() { return "macos"; }

// The match is exact after trimming: "ARM64" comes back unchanged and does not become "aarch64".
std::string normalize_arch(std::string_view arch) {
    const std::string_view trimmed = trim(arch);
    if (trimmed == "arm64" || trimmed == "aarch64") return "aarch64";
    if (trimmed == "amd64" || trimmed == "x86_64") return "x86_64";
    return std::string(trimmed);
}

Result<SemVer, std::string> SemVer::parse(std::string_view input) {
    std::string_view text = trim(input);
    // Drops the whole run of leading letters, so "vV1.2.3" is read as "1.2.3". A text of only such
    // letters ends up empty and fails at the count of parts.
    text.remove_prefix(std::min(text.find_first_not_of("vV"), text.size()));
    // Build metadata goes before the dash is looked for, because it may hold dashes itself.
    // "v1.2.3-rc.1+build-5" is cut to "1.2.3-rc.1", then split into "1.2.3" and "rc.1"; in the
    // other order "1.2.3+a-b" would gain a false pre-release.
    text = text.substr(0, text.find('+'));
    std::optional<std::string> pre_release;
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        // Refusing "1.2.3-" keeps the rule that a pre-release is never empty when present.
        if (dash + 1 == text.size()) return fail(with_input("Invalid version string: ", input));
        pre_release = std::string(text.substr(dash + 1));
        text = text.substr(0, dash);
    }
    const auto parts = split(text, '.');
    if (parts.size() != 3) return fail(with_input("Expected MAJOR.MINOR.PATCH version, got: ", input));
    constexpr std::array<std::string_view, 3> MESSAGES = {"Invalid major version in ", "Invalid minor version in ",
                                                          "Invalid patch version in "};
    std::array<std::uint64_t, 3> numbers{};
    for (std::size_t i = 0; i < 3; ++i) {
        // An empty part fails here as well, so "1..3" reports an invalid minor version.
        const auto number = parse_u64(parts[i]);
        if (!number) return fail(with_input(MESSAGES[i], input));
        numbers[i] = *number;
    }
    return SemVer{numbers[0], numbers[1], numbers[2], std::move(pre_release)};
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
    if (const auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0) {
        return order;
    }
    // The operands are swapped on purpose: a release ranks above its own pre-releases. For 1.0.0
    // against 1.0.0-rc this compares true with false, which gives greater; if neither has a
    // pre-release, the two are equal.
    if (!a.pre_release || !b.pre_release) return b.pre_release.has_value() <=> a.pre_release.has_value();
    return compare_pre_release(*a.pre_release, *b.pre_release);
}

bool is_version_newer(std::string_view candidate, std::string_view current) {
    const auto newer = SemVer::parse(candidate);
    const auto running = SemVer::parse(current);
    return newer && running && *newer > *running;
}

Result<std::string, std::string> validate_safe_asset_filename(std::string_view name) {
    const std::string_view trimmed = trim(name);
    const bool plain = std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_';
    });
    // The empty test has to come first: the character check is true for an empty name, and front()
    // needs at least one character. Slashes are already excluded by the allowed characters, so the
    // name cannot hold a path.
    if (trimmed.empty() || trimmed.size() > 180 || !plain || trimmed.front() == '.' ||
        trimmed.find("..") != std::string_view::npos) {
        return fail(std::string("Invalid update package filename."));
    }
    return std::string(trimmed);
}

std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, 32> digest{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
        // Only an exhausted allocator gets here; an empty answer never
        // matches a manifest's digest.
        ERR_clear_error();
        return {};
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (const unsigned char byte : digest) {
        // The high half of the byte goes first, so 0xAF becomes "af".
        text.push_back(HEX[byte >> 4]);
        text.push_back(HEX[byte & 0xF]);
    }
    return text;
}

std::string canonical_ota_signing_message(std::string_view version, std::string_view filename,
                                          std::string_view sha256) {
    // The signature covers each of these bytes, so any change to the first line, the order or the
    // line feeds makes signatures made over the old text fail.
    std::string message = "Norvex-desktop-ota-v1\n";
    message.append(trim(version));
    message.push_back('\n');
    message.append(trim(filename));
    message.push_back('\n');
    message.append(ascii_lower(trim(sha256)));
    message.push_back('\n');
    return message;
}

std::string_view release_verification_key() { return UPDATE_VERIFICATION_KEY_PEM; }

Result<void, std::string> verify_ota_archive_integrity(std::string_view version, const DesktopOtaAsset& package,
                                                       std::string_view archive,
                                                       std::string_view verification_key_pem) {
    // The trimmed name returned here, not the manifest's raw text, goes into the signed message
    // below.
    auto filename = validate_safe_asset_filename(package.filename);
    if (!filename) return fail(std::move(filename).error());
    // An archive of unknown size is never installed.
    if (!package.size_bytes || *package.size_bytes != archive.size()) {
        return fail(std::string("Downloaded update size does not match the release manifest."));
    }
    const std::string digest = sha256_hex(archive);
    const std::string_view expected = trim(package.sha256);
    // The length test also covers a failed hash: sha256_hex then returns an empty text, which an
    // empty expected digest would otherwise match.
    if (expected.size() != 64 || ascii_lower(expected) != digest) {
        return fail(std::string("Update checksum verification failed (SHA-256 mismatch)."));
    }
    const std::string_view signature = package.signature ? trim(*package.signature) : std::string_view();
    if (signature.empty()) return fail(std::string("Update manifest is missing a required release signature."));
    // Uses the digest computed from the archive itself, so the signature vouches for the bytes
    // about to be unpacked and for the version and name they are offered under.
    const std::string message = canonical_ota_signing_message(version, *filename, digest);
    const auto der = base64::decode_canonical(signature);
    if (!der) return fail(std::string("Invalid release signature encoding."));
    if (!signature_is_valid(trim(verification_key_pem), message, *der)) {
        return fail(std::string("Release cryptographic signature verification failed."));
    }
    return {};
}

InstallTarget detect_install_target() {
    std::error_code error;
    // Linux appends " (deleted)" to this link once the executable has been removed. The name then
    // no longer matches, and the result is that there is no install target.
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return detect_install_target(executable);
}

InstallTarget detect_install_target(const fs::path& executable) {
    std::error_code error;
    // Resolves links, so a program started through a link elsewhere is traced to its real folder.
    // If that fails, the path is judged as given.
    fs::path real = fs::canonical(executable, error);
    if (error) real = executable;
    if (real.filename() != PROGRAM_EXECUTABLE) return {};
    const fs::path folder = real.parent_path();
    if (!is_program_folder(folder)) return {};
    // The install needs a parent folder to hold the staging folder and the backup; the root folder
    // has none.
    if (folder == folder.root_path() || !folder.has_parent_path()) {
        return {InstallTarget::Kind::Blocked, folder, "Application folder is not writable."};
    }
    // The swap adds and renames entries in the parent, so that is where writing is tried. Really
    // creating a folder also catches a read-only file system, which permission bits alone would
    // not show.
    const fs::path probe = folder.parent_path() / (".norvex-write-probe-" + std::to_string(::getpid()));
    if (::mkdir(probe.c_str(), 0777) != 0) {
        return {InstallTarget::Kind::Blocked, folder, "No write permission in the folder containing Norvex."};
    }
    ::rmdir(probe.c_str());
    return {InstallTarget::Kind::Ready, folder, {}};
}

const PlatformChecks& platform_checks() {
    // Holds no state, so one shared object serves all installs, and the pointer kept in
    // InstallOptions stays valid.
    static const NoPlatformChecks checks;
    return checks;
}

Result<void, std::string> stage_and_apply_update(std::string_view version, const DesktopOtaAsset& package,
                                                 std::string_view archive, const fs::path& program_folder,
                                                 const InstallOptions& options) {
    // Has to stay first: everything after it writes to disk or unpacks the archive.
    auto verified = verify_ota_archive_integrity(version, package, archive, options.verification_key);
    if (!verified) return verified;
    if (!program_folder.has_parent_path() || program_folder == program_folder.root_path()) {
        return fail(std::string("Invalid application parent directory."));
    }
    // A random name keeps two attempts from sharing a folder, even within one process.
    const auto uuid = crypto::new_uuid_v4();
    if (!uuid) return fail(std::string("Could not create update staging directory."));
    // Staging beside the program matters because rename cannot move a folder to another file
    // system, as it might have to from a temporary folder.
    const fs::path staging = program_folder.parent_path() / (".norvex-update-staging-" + *uuid);
    // Only this user may reach into the folder while it is being filled.
    if (::mkdir(staging.c_str(), 0700) != 0) return fail(std::string("Could not create update staging directory."));
    // The outcome is held back so that the staging folder is removed on success and on failure
    // alike; trouble in removing it does not alter the result.
    auto applied = unpack_check_and_swap(archive, staging, program_folder, options);
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return applied;
}

Result<void, std::string> spawn_relaunch(const fs::path& program_folder) {
    // This string must live until the spawn, as the argument list points into it. In that list
    // "--" fills the shell's $0, which makes the path $1; quoted there, it may hold spaces.
    const std::string executable = (program_folder / PROGRAM_EXECUTABLE).string();
    // The path goes in as an argument, never into the script's text.
    const char* const argv[] = {"sh", "-c", "sleep 0.35 && exec \"$1\"", "--", executable.c_str(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    if (posix_spawnattr_init(&attributes) != 0) {
        return fail(std::string("Update installed, but automatic relaunch failed. Please reopen Norvex."));
    }
    sigset_t none;
    sigemptyset(&none);
    // Its own session, so it outlives this process and its terminal; no
    // signal mask or descriptor of ours carries over.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawn_file_actions_init(&actions);
    // Closes descriptors from 3 upward and leaves standard input, output and error open to the new
    // program.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t child = 0;
    // posix_spawn returns the error number itself and does not report through errno. Zero only
    // tells that the shell was started; a later failure to start the program is not seen here.
    const int status = posix_spawn(&child, "/bin/sh", &actions, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (status != 0) return fail(std::string("Update installed, but automatic relaunch failed. Please reopen Norvex."));
    return {};
}

}  // namespace norvex::updater
