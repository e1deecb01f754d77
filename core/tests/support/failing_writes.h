#pragma once
// Writes that fail on purpose, as on a full disk: while a FailingWrites
// lives, every write of local_file::write_all (the preferences' and the
// exports') fails with its error.

#include <cerrno>
#include <cstddef>

#include "base/local_file.h"

namespace norvex::testing {

class FailingWrites {
public:
    explicit FailingWrites(int error = ENOSPC) {
        error_ = error;
        local_file::testing::set_write_call(fail);
    }
    FailingWrites(const FailingWrites&) = delete;
    FailingWrites& operator=(const FailingWrites&) = delete;
    ~FailingWrites() { local_file::testing::set_write_call(nullptr); }

private:
    // The stand-in for write(2) is a plain function: the error waits here.
    static inline int error_ = 0;
    static ssize_t fail(int, const void*, std::size_t) {
        errno = error_;
        return -1;
    }
};

}  // namespace norvex::testing
