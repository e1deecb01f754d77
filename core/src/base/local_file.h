#pragma once
// Files of this machine: a descriptor that closes itself, the reading of a
// small file whose kind the program does not control (the preferences, a
// proposal the user picked), and the writing and flushing of the files the
// program replaces whole (the preferences, exports). Opening never waits (a
// FIFO or a device at the path would otherwise block until a writer came),
// only a regular file is read, and never more than a limit.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"

namespace norvex::local_file {

// Closes the descriptor once, whatever path leaves the scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
    int get() const { return fd_; }
    // Closes now; a failed close may mean that written data was lost.
    Result<void, std::error_code> close();

private:
    int fd_;
};

// Which file was read, so that a later step can tell it is still the same.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

enum class Links : unsigned char {
    Follow,
    // A symbolic link in the last place of the path is not read.
    Refuse,
};

struct LocalFile {
    // The whole content; empty when the file is over the limit.
    std::string bytes;
    FileIdentity identity;
    uid_t owner = 0;
    // Larger than the limit, from its size or as it was read: left unread.
    bool too_large = false;
};

// The regular file at `path`, or none when it is missing, cannot be opened or
// read, or is anything but a regular file (a folder, a FIFO, a device, a
// socket, or a symbolic link refused).
std::optional<LocalFile> read_regular_file(const std::filesystem::path& path, std::size_t limit, Links links);

// Writes every byte, going on after an interrupted or short write; the
// first failure (a full disk, say) is the error.
Result<void, std::error_code> write_all(int fd, std::string_view bytes);
// fsync of the file, repeated when interrupted.
Result<void, std::error_code> flush(int fd);
// fsync of the folder, which makes a rename into it durable. A file system
// that cannot flush a folder makes it as durable as it gets there.
Result<void, std::error_code> flush_folder(const std::filesystem::path& folder);

namespace testing {

// Stands in for write(2) in write_all, to make writes fail, stop short or be
// interrupted.
using WriteCall = ssize_t (*)(int fd, const void* data, std::size_t size);

// nullptr restores the system call.
void set_write_call(WriteCall call);

}  // namespace testing

}  // namespace norvex::local_file
