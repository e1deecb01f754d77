#include "base/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace norvex::local_file {

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void, std::error_code> Descriptor::close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return fail(std::error_code(errno, std::generic_category()));
    return {};
}

std::optional<LocalFile> read_regular_file(const std::filesystem::path& path, std::size_t limit, Links links) {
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
    if (filled > limit) {
        read.bytes.clear();
        read.too_large = true;
        return read;
    }
    read.bytes.resize(filled);
    return read;
}

}  // namespace norvex::local_file
