#pragma once
// The two update jobs: asking the server for the current release, and
// downloading, verifying and installing an offered archive in place of the
// running program, then starting it again.

#include <asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/client.h"
#include "updates/manifest.h"
#include "updates/updater.h"

namespace norvex::jobs {

// What a failed check or download met, ending its message after "Could not
// check for updates: " or "Update download failed: ".
inline constexpr std::string_view UPDATE_NO_ANSWER_IN_TIME = "the server did not answer in time.";
inline constexpr std::string_view UPDATE_CONNECTION_REFUSED = "the server refused the connection.";
inline constexpr std::string_view UPDATE_NAME_NOT_FOUND = "the server's address could not be found.";
inline constexpr std::string_view UPDATE_CUT_SHORT = "the connection broke off before the answer was complete.";
inline constexpr std::string_view UPDATE_CERTIFICATE_REFUSED = "the server's certificate was not accepted.";
inline constexpr std::string_view UPDATE_CONNECTION_FAILED = "the connection to the server failed.";

// The manifest when it offers a release (available true, a version that is
// not blank), none when there is no release to offer (also for 404). A
// transport failure is Unavailable with "Could not check for updates: " and
// one of the sentences above.
// Whether it is newer than the running program is the caller's question
// (updater::is_version_newer).
asio::awaitable<Result<std::optional<update_manifest::DesktopUpdateManifest>, api::ApiError>> check_for_updates(
    api::NorvexClient client);

// Downloads the package from its own https: address or the server's
// "/desktop/{filename}" (a transport failure: "Update download failed: " and
// one of the sentences above), installs it over `program_folder` (see
// updater::stage_and_apply_update) and schedules the relaunch. Once the
// archive is in memory the job runs to its end without suspending.
asio::awaitable<Result<void, api::ApiError>> install_update(api::NorvexClient client,
                                                            update_manifest::DesktopOtaAsset package,
                                                            std::string version, std::filesystem::path program_folder,
                                                            updater::InstallOptions options = {});

}  // namespace norvex::jobs
