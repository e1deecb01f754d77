#pragma once
// The server's description of the current desktop release: its version,
// notes per language, an optional full installer and the in-place update
// archives, read from the answer of GET /api/v1/desktop/release. The
// choices made from it (which archive fits this machine, where the user can
// download the release) are pure functions of the record.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/locale.h"
#include "json/error.h"
#include "json/fields.h"

namespace norvex::update_manifest {

struct DesktopInstallerAsset {
    std::string filename;
    std::string sha256;
    std::optional<std::uint64_t> size_bytes;
    std::optional<std::string> url;
};

struct DesktopOtaAsset {
    // The server leaves it out for the archives of its first platform.
    std::string os = "macos";
    std::string arch;
    std::string filename;
    std::string sha256;
    std::optional<std::uint64_t> size_bytes;
    std::optional<std::string> signature;
    std::optional<std::string> url;
};

struct DesktopUpdateManifest {
    std::optional<bool> available;
    std::uint32_t schema_version = 1;
    std::string version;
    std::optional<std::string> published_at;
    std::optional<std::string> min_os;
    // Keyed by the interface language code ("en", "hu", "ro").
    std::map<std::string, std::string> notes;
    std::optional<DesktopInstallerAsset> installer;
    std::vector<DesktopOtaAsset> ota;

    // The notes in the locale's language, else in English, trimmed; none when
    // the chosen entry is blank (a blank entry does not fall back).
    std::optional<std::string> notes_for_locale(Locale locale) const;

    // The first archive for this platform whose architecture matches, else
    // the first "universal" one. Archives without a signature, a digest or a
    // size are never chosen: they cannot be verified.
    std::optional<DesktopOtaAsset> select_ota(std::string_view arch) const;

    // Where the user can download the release by hand: the installer's or the
    // chosen archive's https: address, else the server's download page.
    std::string preferred_download_url(std::string_view server_base, std::string_view arch) const;
};

// The records as the server writes them, in the object or the array form.
const json::Record<DesktopInstallerAsset>& installer_asset_record();
const json::Record<DesktopOtaAsset>& ota_asset_record();
const json::Record<DesktopUpdateManifest>& manifest_record();

// Reads a whole answer body (capped, invalid UTF-8 replaced first).
json::JsonResult<DesktopUpdateManifest> read_manifest(std::string_view body);

}  // namespace norvex::update_manifest
