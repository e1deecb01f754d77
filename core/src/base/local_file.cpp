#include "base/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace norvex::local_file {
namespace {

class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::optional<LocalFile> read_regular_file(const std::filesystem::path& path, std::size_t limit, Links links) {
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (links == Links::Refuse) flags |= O_NOFOLLOW;
    const OpenFile file(::open(path.c_str(), flags));
    if (file.fd() < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    LocalFile read;
    read.identity = FileIdentity{info.st_dev, info.st_ino};
    // The size is the opened file's own, so a file swapped in meanwhile
    // changes nothing; one that grows is caught by the byte read past it.
    if (static_cast<std::uintmax_t>(info.st_size) > limit) {
        read.too_large = true;
        return read;
    }
    read.bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t filled = 0;
    while (filled < read.bytes.size()) {
        const ssize_t got = ::read(file.fd(), read.bytes.data() + filled, read.bytes.size() - filled);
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
