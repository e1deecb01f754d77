#pragma once
// Where a save panel for an export opens: the exports page's and the
// integrations' context export share it.

#include <filesystem>

namespace norvex::page_kit {

// The user's download folder ($XDG_DOWNLOAD_DIR, else ~/Downloads) when it
// exists, else the home folder, else ".".
std::filesystem::path export_start_folder();

}  // namespace norvex::page_kit
