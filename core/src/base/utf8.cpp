#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace norvex::json {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Whether any of the 16 bytes at `p` is outside ASCII.
bool has_high_bit(const char* p) {
    std::uint64_t first;
    std::uint64_t second;
    std::memcpy(&first, p, 8);
    std::memcpy(&second, p + 8, 8);
    return ((first | second) & 0x8080808080808080ull) != 0;
}

// How many bytes of a sequence are well formed so far (the maximal prefix),
// and whether the sequence is complete.
struct Prefix {
    std::size_t length;
    bool complete;
};

Prefix valid_prefix(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    const unsigned char lead = p[0];
    if (lead < 0x80) return {1, true};
    std::size_t need;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {0, false};
    }
    std::size_t length = 1;
    for (std::size_t i = 0; i < need; ++i) {
        if (length >= size) return {length, false};
        const unsigned char byte = p[length];
        const bool fits = i == 0 ? (byte >= low && byte <= high) : continuation(byte);
        if (!fits) return {length, false};
        ++length;
    }
    return {length, true};
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view bytes) {
    if (bytes.empty()) return 0;
    const Prefix prefix = valid_prefix(bytes);
    return prefix.complete ? prefix.length : 0;
}

std::size_t valid_utf8_prefix(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Answers are mostly ASCII: runs of it are passed 16 bytes at a time.
        while (i + 16 <= bytes.size() && !has_high_bit(bytes.data() + i)) i += 16;
        if (i >= bytes.size()) break;
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8_sequence_length(bytes.substr(i));
        if (length == 0) break;
        i += length;
    }
    return i;
}

bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

void Utf8Check::take(std::string_view text) {
    if (!valid_) return;
    checked_ += valid_utf8_prefix(text.substr(checked_));
    // A sequence is at most four bytes: a stop before the last four is no
    // sequence cut short by the end of what has come.
    if (text.size() - checked_ >= 4) valid_ = false;
}

void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::size_t lossy_utf8_size(std::string_view bytes) {
    std::size_t size = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++size;
            ++i;
            continue;
        }
        const Prefix prefix = valid_prefix(bytes.substr(i));
        if (prefix.complete) {
            size += prefix.length;
            i += prefix.length;
        } else {
            size += REPLACEMENT.size();
            i += prefix.length == 0 ? 1 : prefix.length;
        }
    }
    return size;
}

char* write_lossy_utf8(std::string_view bytes, char* out) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            *out++ = bytes[i++];
            continue;
        }
        const Prefix prefix = valid_prefix(bytes.substr(i));
        if (prefix.complete) {
            std::memmove(out, bytes.data() + i, prefix.length);
            out += prefix.length;
            i += prefix.length;
        } else {
            std::memcpy(out, REPLACEMENT.data(), REPLACEMENT.size());
            out += REPLACEMENT.size();
            i += prefix.length == 0 ? 1 : prefix.length;
        }
    }
    return out;
}

std::string lossy_utf8(std::string_view bytes) {
    // Sized first: grown as it is written, the text would pass through
    // buffers of up to four times the bytes' size.
    std::string out(lossy_utf8_size(bytes), '\0');
    write_lossy_utf8(bytes, out.data());
    return out;
}

}  // namespace norvex::json
