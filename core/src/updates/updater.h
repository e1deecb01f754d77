#pragma once
// Over-the-air updates of the installed program: version arithmetic, the
// proof that a downloaded archive is the published release (size, SHA-256,
// ECDSA P-256 signature, all in process), and the install of the unpacked
// program folder in place of the running one, with a backup that is put back
// when the swap fails, followed by a delayed relaunch.
//
// Everything here is synchronous; the install job runs it on a worker of
// the shared runtime.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "updates/manifest.h"

namespace norvex::updater {

using update_manifest::DesktopOtaAsset;

// The archives this build installs.
inline constexpr std::string_view PLATFORM_OS = "linux";
inline constexpr std::string_view PLATFORM_ARCH = "x86_64";

// An update archive holds at most 150 MiB.
inline constexpr std::uint64_t MAX_ARCHIVE_BYTES = 157'286'400;

// A program folder holds the executable and this marker file; only such a
// folder is ever replaced as a whole (never, say, a shared bin folder).
inline constexpr std::string_view PROGRAM_EXECUTABLE = "norvex-desktop";
inline constexpr std::string_view PROGRAM_MARKER = "norvex-program";

// The `os` of an update archive when the manifest leaves it out.
std::string default_macos_os();

// "arm64" and "aarch64" become "aarch64", "amd64" and "x86_64" become
// "x86_64"; anything else comes back trimmed.
std::string normalize_arch(std::string_view arch);

// A version number; build metadata is dropped when parsing.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::optional<std::string> pre_release;  // never empty when present

    // Accepts surrounding white space and leading "v"/"V"; the messages quote
    // the text as given.
    static Result<SemVer, std::string> parse(std::string_view text);

    // Semantic Versioning 2.0.0 precedence. Numeric pre-release identifiers
    // compare by value, so "01" equals "1".
    friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
    friend bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }
};

// True only when both parse and the candidate orders above the current one.
bool is_version_newer(std::string_view candidate, std::string_view current);

// The trimmed name when it is a plain file name of 1 to 180 bytes made of
// ASCII letters, digits, "-", "." and "_" (no leading ".", no ".."), else
// "Invalid update package filename.".
Result<std::string, std::string> validate_safe_asset_filename(std::string_view name);

// SHA-256 as 64 lowercase hex digits.
std::string sha256_hex(std::string_view bytes);

// The text a release signature covers: a fixed first line, then the trimmed
// version, the trimmed file name and the lower-cased digest, each on its own
// line ending in a line feed.
std::string canonical_ota_signing_message(std::string_view version, std::string_view filename, std::string_view sha256);

// The built-in public key (PEM, ECDSA P-256) that release signatures verify
// with; the only trust anchor of an update.
std::string_view release_verification_key();

// Checks, in this order, the file name, the size, the SHA-256 digest and the
// signature over the signed text, with `verification_key_pem`. Fails with
// the first message that applies.
Result<void, std::string> verify_ota_archive_integrity(std::string_view version, const DesktopOtaAsset& package,
                                                       std::string_view archive, std::string_view verification_key_pem);

// Where the running program may be updated in place.
struct InstallTarget {
    enum class Kind : std::uint8_t {
        None,  // not running from a program folder: no in-place install
        Blocked,  // a program folder that cannot be replaced; see message
        Ready,
    };
    Kind kind = Kind::None;
    std::filesystem::path program_folder;  // real path, for Blocked and Ready
    std::string message;  // for Blocked
};

// The folder of the running executable (/proc/self/exe).
InstallTarget detect_install_target();
// The same for the executable at `executable`.
InstallTarget detect_install_target(const std::filesystem::path& executable);

// The steps only some platforms have: removing a download quarantine mark,
// checking the operating system's code signature, reading the signer's
// team. On Linux there is none of them: the release signature above is the
// whole proof.
class PlatformChecks {
public:
    virtual ~PlatformChecks() = default;
    // Its outcome does not matter.
    virtual void remove_quarantine(const std::filesystem::path& folder) const = 0;
    // Fails with the message to show.
    virtual Result<void, std::string> verify_code_signature(const std::filesystem::path& folder) const = 0;
    virtual std::optional<std::string> team_identifier(const std::filesystem::path& folder) const = 0;
};

// This platform's checks: all of them pass and no folder has a team.
const PlatformChecks& platform_checks();

struct InstallOptions {
    // A copy of its own: the install job runs on a worker and may outlive
    // whatever handed the key in.
    std::string verification_key = std::string(release_verification_key());
    const PlatformChecks* platform = &platform_checks();
    // The rename of the swap; tests put a failing one in.
    int (*rename)(const char* from, const char* to) = nullptr;  // nullptr: std::rename
};

// Verifies the archive, unpacks it into a staging folder beside the program
// folder, checks the new folder's shape and swaps it in; the old folder is
// kept as a backup until the new one is in place and put back when the swap
// fails. The staging folder is gone afterwards, whatever happened.
Result<void, std::string> stage_and_apply_update(std::string_view version, const DesktopOtaAsset& package,
                                                 std::string_view archive, const std::filesystem::path& program_folder,
                                                 const InstallOptions& options = {});

// Starts the program in `program_folder` again 0.35 seconds from now, in a
// detached session that is never waited for, so the running process can quit
// first.
Result<void, std::string> spawn_relaunch(const std::filesystem::path& program_folder);

}  // namespace norvex::updater
