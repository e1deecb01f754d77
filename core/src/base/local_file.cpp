/*
 * Reads, writes and flushes files through raw descriptors. Reading takes kind, size, identity and
 * content from the one opened descriptor, and any failure gives no value; the writing side returns
 * the errno of the call that failed. Reads, writes and flushes interrupted by a signal are
 * repeated, but a close is not.
 */
#include "base/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>

namespace norvex::local_file {

namespace {

// Atomic, so that it can be swapped while another thread writes.
std::atomic<testing::WriteCall> write_call{nullptr};

ssize_t write_some(int fd, const void* data, std::size_t size) {
    testing::WriteCall replaced = write_call.load();
    return replaced != nullptr ? replaced(fd, data, size) : ::write(fd, data, size);
}

// Call it right after the failed call, before another one overwrites errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void, std::error_code> Descriptor::close() {
    const int fd = fd_;
    // Forgotten before the close, so the destructor cannot close the same number again once it may
    // belong to another file.
    fd_ = -1;
    // An interrupted close counts as done: Linux has released the descriptor by then, and a second
    // try could hit one just opened by another thread.
    if (::close(fd) != 0 && errno != EINTR) return fail(last_error());
    return {};
}

std::optional<LocalFile> read_regular_file(const std::filesystem::path& path, std::size_t limit, Links links) {
    // O_NOCTTY keeps a terminal at the path from becoming the controlling one, and O_CLOEXEC keeps
    // the descriptor out of programs started later.
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (links == Links::Refuse) flags |= O_NOFOLLOW;
    const Descriptor file(::open(path.c_str(), flags));
    if (file.get() < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    LocalFile read;
    read.identity = FileIdentity{info.st_dev, info.st_ino};
    read.owner = info.st_uid;
    // The size is the opened file's own, so a file swapped in meanwhile
    // changes nothing; one that grows is caught by the byte read past it.
    if (static_cast<std::uintmax_t>(info.st_size) > limit) {
        read.too_large = true;
        return read;
    }
    read.bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t filled = 0;
    while (filled < read.bytes.size()) {
        const ssize_t got = ::read(file.get(), read.bytes.data() + filled, read.bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    // With a limit of 10 and a file of 10 bytes, an eleventh byte added after fstat makes this 11.
    if (filled > limit) {
        read.bytes.clear();
        read.too_large = true;
        return read;
    }
    read.bytes.resize(filled);
    return read;
}

Result<void, std::error_code> write_all(int fd, std::string_view bytes) {
    // One call never asks for more than a signed 32-bit count, which every
    // kernel and file system accepts.
    constexpr std::size_t MAX_CALL = INT_MAX;
    while (!bytes.empty()) {
        const std::size_t chunk = bytes.size() < MAX_CALL ? bytes.size() : MAX_CALL;
        const ssize_t written = write_some(fd, bytes.data(), chunk);
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(last_error());
        }
        // A write that makes no progress would otherwise loop for ever.
        if (written == 0) return fail(std::make_error_code(std::errc::io_error));
        // After a short write the rest goes round again: 60 of 100 bytes taken leaves 40.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Result<void, std::error_code> flush(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return fail(last_error());
    }
    return {};
}

Result<void, std::error_code> flush_folder(const std::filesystem::path& folder) {
    // O_DIRECTORY makes the open fail when the path is not a folder.
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return fail(last_error());
    while (::fsync(dir.get()) != 0) {
        if (errno == EINVAL) return {};
        if (errno != EINTR) return fail(last_error());
    }
    return {};
}

namespace testing {

// The pointer is shared by all threads and stays until it is set again.
void set_write_call(WriteCall call) { write_call.store(call); }

}  // namespace testing

}  // namespace norvex::local_file
