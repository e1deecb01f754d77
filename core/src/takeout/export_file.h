#pragma once
// Saving decrypted data the user asked for (the takeout, the assistant
// context) to a file of the user's choice. The destination never holds a
// half-written file: the text goes to a new private file (mode 0600) in the
// destination's folder, is flushed to stable storage, and is then renamed
// over the destination, after which the folder is flushed too. On any
// failure the temporary file is removed. The text's buffer is overwritten
// with zeros once it is no longer needed.
//
// Every operation is synchronous; jobs call them on a worker thread.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include "base/local_file.h"
#include "base/result.h"

namespace norvex::export_file {

// Decrypted text owned by one holder. Its whole buffer, spare capacity
// included, is overwritten with zeros by wipe() and on release.
class PlainText {
public:
    PlainText() = default;
    explicit PlainText(std::string text) : text_(std::move(text)) {}
    PlainText(PlainText&& other) noexcept;
    PlainText& operator=(PlainText&& other) noexcept;
    PlainText(const PlainText&) = delete;
    PlainText& operator=(const PlainText&) = delete;
    ~PlainText() { wipe(); }

    std::string_view view() const { return text_; }
    std::size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }

    // Zeros over the spare capacity first, then over the content; the size
    // is kept, so afterwards the text holds only zero bytes.
    void wipe();

private:
    std::string text_;
};

// Owns the path of one temporary file and removes it when dropped (any
// error, including that nothing is there any more, is ignored).
class TempFile {
public:
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { remove(); }

    const std::string& path() const { return path_; }
    // Removes the file now; the object then owns nothing.
    void remove();

private:
    std::string path_;
};

// Names of the temporary files: prefix, a new random UUID, ".tmp".
inline constexpr std::string_view TAKEOUT_TEMP_PREFIX = ".norvex-takeout-";
inline constexpr std::string_view CONTEXT_TEMP_PREFIX = ".norvex-context-";

// The folder of a destination path ("." for a bare file name).
std::string folder_of(std::string_view destination);

// Creates "{folder of destination}/{prefix}{uuid}.tmp" exclusively (nothing
// may exist there, not even a link) with mode 0600, writes every byte,
// flushes it to stable storage and closes it. On failure nothing is left
// behind and anything that was at the path before is untouched.
Result<TempFile, std::error_code> write_temp_file(std::string_view destination, std::string_view prefix,
                                                  std::string_view bytes);

// Renames the temporary file over the destination (replacing a file of
// that name whole) and flushes the destination's folder. The temporary
// file is dropped in every case: after a failed rename it is removed and
// the destination stays as it was.
Result<void, std::error_code> move_into_place(TempFile temp, std::string_view destination);

// write_temp_file, then move_into_place.
Result<void, std::error_code> save_file(std::string_view destination, std::string_view prefix, std::string_view bytes);

namespace testing {

// The writes are local_file's, and so is the stand-in for write(2).
using local_file::testing::set_write_call;
using local_file::testing::WriteCall;

}  // namespace testing

}  // namespace norvex::export_file
