/*
 * Writes a text to a destination by way of a temporary file and clears text buffers that held
 * decrypted data. save_file chains the two steps: write_temp_file hands back a TempFile that owns
 * the finished file, and move_into_place consumes it. Errors travel back as error codes, and an
 * early return drops the TempFile, which unlinks its path.
 */
#include "takeout/export_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/local_file.h"
#include "base/secret.h"
#include "security/crypto.h"

namespace norvex::export_file {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

using local_file::Descriptor;
using local_file::flush;
using local_file::flush_folder;
using local_file::write_all;

}  // namespace

// Moving a short string copies its characters and can leave them in the source, so the source is
// wiped too.
PlainText::PlainText(PlainText&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }

PlainText& PlainText::operator=(PlainText&& other) noexcept {
    if (this != &other) {
        // The old text goes first, since the assignment may free its buffer unwiped.
        wipe();
        text_ = std::move(other.text_);
        other.wipe();
    }
    return *this;
}

void PlainText::wipe() {
    // A short text lives inside the object itself; capacity() covers that
    // case as well as a buffer of its own.
    char* data = text_.data();
    const std::size_t size = text_.size();
    const std::size_t capacity = text_.capacity();
    // With size 5 and capacity 15, this clears bytes 5 to 14 and the next line bytes 0 to 4.
    if (capacity > size) secret_detail::wipe(data + size, capacity - size);
    if (size > 0) secret_detail::wipe(data, size);
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        // A moved-from string need not be empty, and a path left here would make the other object
        // unlink the file.
        other.path_.clear();
    }
    return *this;
}

void TempFile::remove() {
    if (path_.empty()) return;
    ::unlink(path_.c_str());
    path_.clear();
}

std::string folder_of(std::string_view destination) {
    const std::size_t slash = destination.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // For "/a.json" the cut below would give an empty string instead of the root.
    if (slash == 0) return "/";
    return std::string(destination.substr(0, slash));
}

Result<TempFile, std::error_code> write_temp_file(std::string_view destination, std::string_view prefix,
                                                  std::string_view bytes) {
    auto uuid = crypto::new_uuid_v4();
    if (!uuid) return fail(std::make_error_code(std::errc::io_error));
    const std::size_t slash = destination.rfind('/');
    std::string path(slash == std::string_view::npos ? std::string_view() : destination.substr(0, slash + 1));
    path.append(prefix).append(*uuid).append(".tmp");

    // O_EXCL: an existing file, or a link planted at the name, is never
    // opened, let alone truncated.
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR));
    // No TempFile exists yet, so a name that was already taken is not unlinked.
    if (fd.get() < 0) return fail(last_error());
    TempFile temp(std::move(path));
    // The umask may only take bits away; make sure nothing else was granted.
    if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0) return fail(last_error());

    if (auto written = write_all(fd.get(), bytes); !written) return fail(written.error());
    if (auto flushed = flush(fd.get()); !flushed) return fail(flushed.error());
    if (auto closed = fd.close(); !closed) return fail(closed.error());
    return temp;
}

Result<void, std::error_code> move_into_place(TempFile temp, std::string_view destination) {
    const std::string target(destination);
    if (::rename(temp.path().c_str(), target.c_str()) != 0) return fail(last_error());
    // An error from here comes after the rename: the destination already holds the new file.
    return flush_folder(folder_of(destination));
}

Result<void, std::error_code> save_file(std::string_view destination, std::string_view prefix, std::string_view bytes) {
    auto temp = write_temp_file(destination, prefix, bytes);
    if (!temp) return fail(temp.error());
    return move_into_place(std::move(*temp), destination);
}

}  // namespace norvex::export_file
