/*
 * Turns the JSON of a release answer into plain records and answers the questions asked of them:
 * which notes to show, which archive fits a machine and where to download by hand. The field
 * tables nest, so one read with the manifest's table also fills the installer and the archive
 * list. The choices only read the finished record, and the download address reuses the archive
 * choice, so both agree on what fits.
 */
#include "updates/manifest.h"

#include "base/text.h"
#include "json/body.h"
#include "updates/updater.h"

namespace norvex::update_manifest {
namespace {

// English leaves the switch through the shared return, so a value outside the enumerators also
// yields "en". Having no default label lets the compiler warn when a new locale is not handled.
std::string_view locale_code(Locale locale) {
    switch (locale) {
    case Locale::Hu: return "hu";
    case Locale::Ro: return "ro";
    case Locale::En: break;
    }
    return "en";
}

// Ignores ASCII case but not white space: "Universal" matches, " universal" does not. The length
// test comes first so that the loop can index both texts with one counter.
bool is_universal(std::string_view arch) {
    constexpr std::string_view UNIVERSAL = "universal";
    if (arch.size() != UNIVERSAL.size()) return false;
    for (std::size_t i = 0; i < arch.size(); ++i) {
        char c = arch[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != UNIVERSAL[i]) return false;
    }
    return true;
}

// Everything the install checks before it trusts an archive.
bool is_verifiable(const DesktopOtaAsset& asset) {
    // Only presence is tested here; a signature of nothing but white space counts as missing.
    // Whether the values are right is decided later, against the downloaded bytes.
    return asset.size_bytes.has_value() && asset.signature.has_value() && !text::trim(*asset.signature).empty() &&
           !text::trim(asset.sha256).empty();
}

std::optional<std::string> https_address(const std::optional<std::string>& url) {
    if (!url) return std::nullopt;
    const std::string_view trimmed = text::trim(*url);
    if (!trimmed.starts_with("https://")) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference can be
// stored, as the manifest's table does by taking it in as an argument.
const json::Record<DesktopInstallerAsset>& installer_asset_record() {
    static const json::Record<DesktopInstallerAsset> record(
        "DesktopInstallerAsset", {
                                     json::required("filename", &DesktopInstallerAsset::filename),
                                     json::required("sha256", &DesktopInstallerAsset::sha256),
                                     json::optional_defaulted("size_bytes", &DesktopInstallerAsset::size_bytes),
                                     json::optional_defaulted("url", &DesktopInstallerAsset::url),
                                 });
    return record;
}

const json::Record<DesktopOtaAsset>& ota_asset_record() {
    static const json::Record<DesktopOtaAsset> record(
        "DesktopOtaAsset", {
                               json::defaulted_to("os", &DesktopOtaAsset::os, updater::default_macos_os()),
                               json::required("arch", &DesktopOtaAsset::arch),
                               json::required("filename", &DesktopOtaAsset::filename),
                               json::required("sha256", &DesktopOtaAsset::sha256),
                               json::optional_defaulted("size_bytes", &DesktopOtaAsset::size_bytes),
                               json::optional_defaulted("signature", &DesktopOtaAsset::signature),
                               json::optional_defaulted("url", &DesktopOtaAsset::url),
                           });
    return record;
}

const json::Record<DesktopUpdateManifest>& manifest_record() {
    // Building this table calls the two nested record functions, so their tables are finished
    // first and, as function statics, are destroyed after this one.
    static const json::Record<DesktopUpdateManifest> record(
        "DesktopUpdateManifest",
        {
            json::optional_defaulted("available", &DesktopUpdateManifest::available),
            json::defaulted_to("schema_version", &DesktopUpdateManifest::schema_version, 1u),
            json::defaulted("version", &DesktopUpdateManifest::version),
            json::optional_defaulted("published_at", &DesktopUpdateManifest::published_at),
            json::optional_defaulted("min_os", &DesktopUpdateManifest::min_os),
            json::defaulted("notes", &DesktopUpdateManifest::notes),
            json::optional_defaulted("installer", &DesktopUpdateManifest::installer, installer_asset_record()),
            json::defaulted("ota", &DesktopUpdateManifest::ota, json::list_of(ota_asset_record())),
        });
    return record;
}

json::JsonResult<DesktopUpdateManifest> read_manifest(std::string_view body) {
    return json::read_body(body, manifest_record());
}

std::optional<std::string> DesktopUpdateManifest::notes_for_locale(Locale locale) const {
    auto entry = notes.find(std::string(locale_code(locale)));
    // Reached only when the language has no entry at all. For Locale::En it repeats the failed
    // lookup and changes nothing.
    if (entry == notes.end()) entry = notes.find("en");
    if (entry == notes.end()) return std::nullopt;
    const std::string_view trimmed = text::trim(entry->second);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::optional<DesktopOtaAsset> DesktopUpdateManifest::select_ota(std::string_view arch) const {
    // Both sides are normalized, so "amd64" asked for matches an archive listed as "x86_64". The
    // system name must match exactly.
    const std::string wanted = updater::normalize_arch(arch);
    for (const auto& asset : ota) {
        if (asset.os == updater::PLATFORM_OS && updater::normalize_arch(asset.arch) == wanted && is_verifiable(asset)) {
            return asset;
        }
    }
    // A second pass lets an exact match win wherever it stands: in a list of "universal" then
    // "x86_64", asking for "amd64" picks the second. An exact match that lacks a digest, size or
    // signature is skipped, so a universal archive can still be chosen.
    for (const auto& asset : ota) {
        if (asset.os == updater::PLATFORM_OS && is_universal(asset.arch) && is_verifiable(asset)) return asset;
    }
    return std::nullopt;
}

std::string DesktopUpdateManifest::preferred_download_url(std::string_view server_base, std::string_view arch) const {
    if (installer) {
        // An installer without a usable address does not end the search; the chosen archive is
        // tried next, then the server's page.
        if (auto address = https_address(installer->url)) return std::move(*address);
    }
    if (const auto asset = select_ota(arch)) {
        if (auto address = https_address(asset->url)) return std::move(*address);
    }
    while (server_base.ends_with('/')) server_base.remove_suffix(1);
    // The slashes at the end of the base are already gone, so a base ending in "//" still gives a
    // single slash before "download".
    std::string address(server_base);
    address += "/download/";
    address += updater::PLATFORM_OS;
    return address;
}

}  // namespace norvex::update_manifest
