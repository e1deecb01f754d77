#include "updates/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace norvex::update_archive {
namespace {

namespace fs = std::filesystem;

struct ReaderDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
struct WriterDeleter {
    void operator()(archive* writer) const { archive_write_free(writer); }
};
using ArchiveReader = std::unique_ptr<archive, ReaderDeleter>;
using ArchiveWriter = std::unique_ptr<archive, WriterDeleter>;

// libarchive refuses ".." components and writing through a symbolic link
// itself; the checks below come first and also cover what it cannot see.
// Its refusal of absolute names is not asked for: every entry is written
// under the destination's absolute path, after our own check that the name
// in the archive is relative.
constexpr int EXTRACT_FLAGS = ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS;

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const auto slash = path.find('/');
        parts.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

// A relative name whose every step stays below the destination.
bool is_safe_entry_name(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    for (const auto part : components(name)) {
        if (part == "..") return false;
    }
    return true;
}

// Read as plain text, a relative link target that stays inside the folder.
// Links through other links are checked on disk afterwards.
bool is_safe_link_target(std::string_view entry_name, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    auto parts = components(entry_name);
    parts.pop_back();  // the link itself
    long depth = 0;
    for (const auto part : parts) {
        if (!part.empty() && part != ".") ++depth;
    }
    for (const auto part : components(target)) {
        if (part.empty() || part == ".") continue;
        depth += part == ".." ? -1 : 1;
        if (depth < 0) return false;
    }
    return true;
}

bool is_safe_entry(archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr || !is_safe_entry_name(name)) return false;
    if (archive_entry_hardlink(entry) != nullptr) return false;
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR: return true;
    case AE_IFLNK: {
        const char* target = archive_entry_symlink(entry);
        return target != nullptr && is_safe_link_target(name, target);
    }
    default: return false;
    }
}

Result<void, ExtractError> copy_data(archive* reader, archive* writer) {
    for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) return {};
        if (status != ARCHIVE_OK) return fail(ExtractError::Unreadable);
        if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
            return fail(ExtractError::WriteFailed);
        }
    }
}

// Follows the link at `link` (below `root`) component by component, as the
// system would, and answers whether every step stays inside `root`. Parts
// that do not exist are taken as written.
bool link_stays_inside(const fs::path& root, const fs::path& link) {
    std::vector<std::string> inside;  // the current place, relative to root
    for (const auto& part : link.parent_path().lexically_relative(root)) {
        if (part != ".") inside.push_back(part.string());
    }
    std::error_code error;
    std::vector<std::string> pending;  // still to walk, last element first
    const auto push_target = [&pending](const fs::path& target) {
        std::vector<std::string> parts;
        for (const auto part : components(target.native())) parts.emplace_back(part);
        pending.insert(pending.end(), parts.rbegin(), parts.rend());
    };
    const fs::path first = fs::read_symlink(link, error);
    if (error || first.is_absolute()) return false;
    push_target(first);
    int hops = 0;
    while (!pending.empty()) {
        std::string part = std::move(pending.back());
        pending.pop_back();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (inside.empty()) return false;
            inside.pop_back();
            continue;
        }
        inside.push_back(std::move(part));
        fs::path here = root;
        for (const auto& step : inside) here /= step;
        if (!fs::is_symlink(fs::symlink_status(here, error))) continue;
        if (++hops > 40) return false;  // a loop
        const fs::path target = fs::read_symlink(here, error);
        if (error || target.is_absolute()) return false;
        inside.pop_back();
        push_target(target);
    }
    return true;
}

}  // namespace

bool every_link_stays_inside(const fs::path& root) {
    std::error_code error;
    fs::recursive_directory_iterator walk(root, error);
    if (error) return false;
    for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
        if (error) return false;
        if (walk->is_symlink(error) && !link_stays_inside(root, walk->path())) return false;
        if (error) return false;
    }
    return !error;
}

namespace {

Result<void, ExtractError> extract_entries(archive* reader, archive* writer, const fs::path& destination) {
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF) return {};
        if (status != ARCHIVE_OK) return fail(ExtractError::Unreadable);
        if (!is_safe_entry(entry)) return fail(ExtractError::UnsafeEntry);
        const fs::path target = destination / archive_entry_pathname(entry);
        archive_entry_copy_pathname(entry, target.c_str());
        // Plain permission bits only: no set-user-id, set-group-id or sticky.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        if (archive_write_header(writer, entry) != ARCHIVE_OK) return fail(ExtractError::WriteFailed);
        if (archive_entry_size(entry) > 0) {
            auto copied = copy_data(reader, writer);
            if (!copied) return copied;
        }
        if (archive_write_finish_entry(writer) != ARCHIVE_OK) return fail(ExtractError::WriteFailed);
    }
}

}  // namespace

Result<void, ExtractError> extract_zip(std::string_view archive_bytes, const fs::path& destination) {
    ArchiveReader reader(archive_read_new());
    ArchiveWriter writer(archive_write_disk_new());
    if (!reader || !writer) return fail(ExtractError::Unreadable);
    if (archive_read_support_format_zip(reader.get()) != ARCHIVE_OK ||
        archive_read_open_memory(reader.get(), archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK) {
        return fail(ExtractError::Unreadable);
    }
    if (archive_write_disk_set_options(writer.get(), EXTRACT_FLAGS) != ARCHIVE_OK) {
        return fail(ExtractError::WriteFailed);
    }
    auto extracted = extract_entries(reader.get(), writer.get(), destination);
    if (!extracted) return extracted;
    // Folder permissions are set last, when the writer closes.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return fail(ExtractError::WriteFailed);
    if (!every_link_stays_inside(destination)) return fail(ExtractError::UnsafeEntry);
    return {};
}

}  // namespace norvex::update_archive
