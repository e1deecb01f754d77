#pragma once
// Unpacking a ZIP update archive into a folder with libarchive. Only plain
// files, folders and symbolic links are written; an entry named by an
// absolute path or one that climbs out with "..", a link whose target lies
// outside the folder, and any other kind of entry refuse the whole archive.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace norvex::update_archive {

enum class ExtractError : std::uint8_t {
    Unreadable,  // not a ZIP archive libarchive can read to its end
    UnsafeEntry,  // a path, link or entry kind outside the rules above
    WriteFailed,  // the disk refused a file or folder
};

// Unpacks `archive` into `destination`, an existing empty folder given by its
// real path. On failure, whatever was written stays for the caller to remove.
Result<void, ExtractError> extract_zip(std::string_view archive, const std::filesystem::path& destination);

// Whether every symbolic link below `root`, followed step by step as the
// system would (through other links too), stays inside `root`. The folder
// that becomes the program is checked on its own: a link that stays inside
// the extraction folder can still point out of the program folder in it.
bool every_link_stays_inside(const std::filesystem::path& root);

}  // namespace norvex::update_archive
