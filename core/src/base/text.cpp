/*
 * Trims, case-maps, compares, searches and joins UTF-8 text held as plain bytes. The trims take
 * one sequence at a time from an end, decode it and stop at the first that is not white space;
 * they give views into the caller's buffer, which must outlive the result. Case mapping works on
 * bytes where the text is all ASCII and goes through ICU otherwise. Nothing here keeps state
 * between calls.
 */
#include "base/text.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace norvex::text {

namespace {

// The scalar of the well-formed sequence filling `bytes` exactly, if any.
// Only the sequences of White_Space matter here (up to three bytes), so a
// loose decoding is enough: an ill-formed sequence never decodes to one.
std::optional<char32_t> decode_exact(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    switch (bytes.size()) {
    case 1:
        if (byte(0) < 0x80) return byte(0);
        return std::nullopt;
    case 2:
        // The bytes C0 and C1 can only start overlong forms. Without the 0xC2 bound, C0 A0 would
        // decode to 0x20 and be trimmed as a space although it is ill-formed.
        if ((byte(0) & 0xE0) == 0xC0 && byte(0) >= 0xC2 && (byte(1) & 0xC0) == 0x80)
            return char32_t((byte(0) & 0x1F) << 6 | (byte(1) & 0x3F));
        return std::nullopt;
    case 3:
        if ((byte(0) & 0xF0) == 0xE0 && (byte(1) & 0xC0) == 0x80 && (byte(2) & 0xC0) == 0x80) {
            const char32_t c = (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
            // The same guard for three bytes: E0 82 A0 would give 0xA0, a no-break space, in an
            // overlong form.
            if (c >= 0x800) return c;
        }
        return std::nullopt;
    default: return std::nullopt;
    }
}

// Judges the length by the first byte alone and cuts it to what is left, so `text` must not be
// empty. A stray continuation byte counts as the start of four, which decode_exact refuses at
// whatever length remains.
std::size_t leading_length(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
    return length <= text.size() ? length : text.size();
}

// Walks back over continuation bytes, at most to a fourth byte: for a text ending in E3 80 80
// (U+3000) it steps past both 80 bytes and stops at E3 with length 3. Needs a non-empty text.
std::size_t trailing_length(std::string_view text) {
    std::size_t length = 1;
    while (length < 4 && length < text.size() &&
           (static_cast<unsigned char>(text[text.size() - length]) & 0xC0) == 0x80) {
        ++length;
    }
    return length;
}

}  // namespace

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_start(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = leading_length(text);
        const auto scalar = decode_exact(text.substr(0, length));
        if (!scalar || !is_white_space(*scalar)) break;
        text.remove_prefix(length);
    }
    return text;
}

std::string_view trim_end(std::string_view text) {
    // Amounts are padded with dozens of spaces: those go eight at a time.
    constexpr std::uint64_t EIGHT_SPACES = 0x2020202020202020ULL;
    while (text.size() >= 8) {
        std::uint64_t last_eight;
        std::memcpy(&last_eight, text.data() + text.size() - 8, 8);
        const std::uint64_t not_spaces = last_eight ^ EIGHT_SPACES;
        if (not_spaces == 0) {
            text.remove_suffix(8);
            continue;
        }
        // The spaces at the end of the word: whole zero bytes above its
        // highest non-zero one (the word holds the text's bytes in memory
        // order, so the last byte is the most significant on this machine).
        if constexpr (std::endian::native == std::endian::little) {
            // For "12345   " the three spaces leave three zero bytes on top and '5' leaves 0x15
            // below them: 27 leading zero bits, and 27 / 8 gives 3 bytes to drop. The word is not
            // zero here, so the count stays below 8.
            text.remove_suffix(static_cast<std::size_t>(std::countl_zero(not_spaces)) / 8);
        }
        break;
    }
    // Finishes texts shorter than eight bytes and tails that mix spaces with other white space,
    // such as a tab or a no-break space before the padding.
    while (!text.empty()) {
        // Amounts come padded with spaces: an ASCII byte needs no decoding.
        const auto last = static_cast<unsigned char>(text.back());
        if (last < 0x80) {
            if (!is_white_space(last)) break;
            text.remove_suffix(1);
            continue;
        }
        const std::size_t length = trailing_length(text);
        const auto scalar = decode_exact(text.substr(text.size() - length));
        if (!scalar || !is_white_space(*scalar)) break;
        text.remove_suffix(length);
    }
    return text;
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

namespace {

bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

std::string to_lower(std::string_view text) {
    // For ASCII text the byte-wise mapping gives the same result as the root locale's, without the
    // trip through UTF-16.
    if (is_ascii(text)) return ascii_lower(text);
    std::string out;
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    unicode.toUTF8String(out);
    return out;
}

std::string to_upper(std::string_view text) {
    if (is_ascii(text)) return ascii_upper(text);
    std::string out;
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    unicode.toUpper(icu::Locale::getRoot());
    unicode.toUTF8String(out);
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    // Bytes of multi-byte sequences lie outside A to Z, so they pass through whole.
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool contains_any(std::string_view text, std::span<const std::string_view> parts) {
    for (std::string_view part : parts) {
        if (contains(text, part)) return true;
    }
    return false;
}

std::string join_present(std::initializer_list<std::string_view> parts, std::string_view separator) {
    std::string out;
    for (std::string_view part : parts) {
        // Trimming only decides whether the part is blank; it is added with its own outer spaces.
        // With ", " between them, "a", " " and "b" give "a, b".
        if (trim(part).empty()) continue;
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

}  // namespace norvex::text
