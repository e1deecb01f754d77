/*
 * Manages the storage behind the string: text goes inline or into an owned heap block, and the
 * last byte tells which. Both copying and assigning text build a temporary and move it in, so one
 * move path handles replacement.
 */
#include "base/compact_string.h"

#include <cstring>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>

namespace norvex {

void CompactString::assign_new(std::string_view text) {
    if (text.size() <= INLINE_CAPACITY) {
        std::memcpy(inline_, text.data(), text.size());
        // Four bytes of text store 11 in the tag; a full 15 store 0.
        set_inline_size(text.size());
        return;
    }
    // A record's text is far below 4 GiB: an answer that size is refused
    // long before it is decoded.
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("CompactString");
    char* data = new char[text.size()];
    std::memcpy(data, text.data(), text.size());
    heap_.data = data;
    heap_.size = static_cast<std::uint32_t>(text.size());
    inline_[TAG] = HEAP_TAG;
}

void CompactString::release() noexcept {
    if (on_heap()) delete[] heap_.data;
    // Leaves an empty inline string, so a second release frees nothing.
    set_inline_size(0);
}

CompactString::CompactString(CompactString&& other) noexcept {
    std::memcpy(inline_, other.inline_, sizeof(inline_));
    // Both objects now hold the same pointer if the text was on the heap; emptying the source
    // leaves one owner.
    other.set_inline_size(0);
}

CompactString& CompactString::operator=(const CompactString& other) {
    if (this != &other) *this = other.view();
    return *this;
}

CompactString& CompactString::operator=(CompactString&& other) noexcept {
    if (this != &other) {
        release();
        std::memcpy(inline_, other.inline_, sizeof(inline_));
        other.set_inline_size(0);
    }
    return *this;
}

CompactString& CompactString::operator=(std::string_view text) {
    // The text may be this string's own.
    CompactString copy(text);
    // The old block is freed only after the copy succeeded.
    return *this = std::move(copy);
}

std::ostream& operator<<(std::ostream& out, const CompactString& text) { return out << text.view(); }

}  // namespace norvex
