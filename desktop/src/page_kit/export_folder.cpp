#include "page_kit/export_folder.h"

#include <cstdlib>
#include <system_error>

namespace norvex::page_kit {

namespace {

bool existing_folder(const std::filesystem::path& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

}  // namespace

std::filesystem::path export_start_folder() {
    const char* home_env = std::getenv("HOME");
    const std::filesystem::path home = home_env ? home_env : "";
    if (const char* xdg = std::getenv("XDG_DOWNLOAD_DIR"); xdg && existing_folder(xdg)) return xdg;
    if (existing_folder(home / "Downloads")) return home / "Downloads";
    // Without a home folder to start in, the panel opens where the program runs.
    return existing_folder(home) ? home : std::filesystem::path(".");
}

}  // namespace norvex::page_kit
