#pragma once
// The strict JSON text reader (RFC 8259): the token reader behind every
// record read from text and behind json::parse. It reports duplicate keys to
// the record readers (they see every key), tells integers from floats, gives
// line and column with every failure, limits nesting while it reads, and
// skips unknown values without recursion.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/input.h"
#include "json/plain_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace norvex::json {

// Arrays and objects read into a record or a value may nest this deep; one
// level more fails with "recursion limit exceeded".
inline constexpr std::size_t MAX_DEPTH = 127;

class Reader final : public Input {
public:
    // The text must outlive the reader. Strings inside it must be UTF-8.
    explicit Reader(std::string_view text);

    // Lets go of the text already read, for a long text read once: between
    // the elements of a list, once the reader has gone RELEASE_STEP bytes
    // past the last offset given, `release(context, offset)` is called with
    // the offset before which nothing is read again. Nothing the reader
    // hands out outlives the element it was read in, so only the elements
    // read whole lie behind it. Errors still give their line and column.
    using ReleaseText = void (*)(void* context, std::size_t offset);
    static constexpr std::size_t RELEASE_STEP = std::size_t{1} << 20;
    void release_behind(ReleaseText release, void* context) {
        release_ = release;
        release_context_ = context;
    }
    // Called by the list readers after each element.
    void element_read() {
        if (release_ != nullptr && pos_ - released_ >= RELEASE_STEP) release_read_text();
    }
    // The scratch buffer of escaped strings is wiped: it may have held a
    // secret (a token in a sign-in answer).
    ~Reader() override;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    JsonResult<Type> peek() override;
    JsonResult<bool> read_bool() override;
    JsonResult<Number> read_number() override;
    JsonResult<std::string_view> read_string_view() override;
    JsonResult<void> read_string_into(std::string& out) override {
        if (take_plain_string_into(out)) return {};
        return read_string_into_general(out);
    }
    JsonResult<void> read_null() override;
    JsonResult<bool> take_null() override {
        if (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == 'n' && text_.size() - pos_ >= 4 && std::memcmp(text_.data() + pos_, "null", 4) == 0) {
                pos_ += 4;
                return true;
            }
            if (starts_value_but_null(c)) return false;
        }
        return take_null_general();
    }
    JsonResult<void> begin_array() override;
    JsonResult<bool> next_element() override {
        if (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (first_) {
                if (c != ']' && !is_space(c)) {
                    first_ = false;
                    return true;
                }
            } else if (c == ',' && pos_ + 1 < text_.size() && text_[pos_ + 1] != ']' && !is_space(text_[pos_ + 1])) {
                ++pos_;
                return true;
            }
        }
        return next_element_general();
    }
    JsonResult<void> end_array_early() override;
    JsonResult<void> begin_object() override;
    JsonResult<std::optional<std::string_view>> next_key() override;
    JsonResult<std::optional<std::string_view>> next_key_expecting(std::string_view expected, bool& matched) override;
    JsonResult<void> skip_value() override;
    JsonResult<Value> read_value() override;
    JsonResult<std::size_t> read_variant(std::span<const std::string_view> names, std::string_view expectation,
                                         OtherVariantJson other) override;
    JsonError invalid_type(std::string_view expectation) override;
    JsonError locate(JsonError error) const override;
    bool reads_text() const override { return true; }
    std::size_t bytes_ahead() const override { return text_.size() - pos_; }
    Reader* text_reader() override { return this; }

    // Direct calls for the record readers. Each reads only the compact form
    // the answers are written in and otherwise gives false with the reader
    // where it stood, for the general call, which reads any form with the
    // same result or failure.

    // The next key and its colon written exactly as `opener`: `,"key":` for
    // a key as next_key_expecting takes it (the comma is skipped before an
    // object's first key).
    bool take_key_opener(std::string_view opener) {
        if (first_) opener.remove_prefix(1);
        if (opener.size() > text_.size() - pos_ || !same_bytes(text_.data() + pos_, opener.data(), opener.size())) {
            return false;
        }
        pos_ += opener.size();
        first_ = false;
        return true;
    }
    // Whether the next byte, with no whitespace before it, is `c`.
    bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
    // A string without escapes and with ASCII text only.
    bool take_plain_string_into(std::string& out) {
        if (pos_ >= text_.size() || text_[pos_] != '"') return false;
        const char* start = text_.data() + pos_ + 1;
        const char* text_end = text_.data() + text_.size();
        const char* end = scan_(start, text_end);
        if (end == text_end || *end != '"') return false;
        // Built anew rather than assigned: a string grown from its inline
        // room takes twice that room, a new one exactly its length.
        out = std::string(start, end);
        pos_ = static_cast<std::size_t>(end - text_.data()) + 1;
        return true;
    }
    // A null (true), or the first byte of another value (false, nothing
    // read); none for anything else (whitespace, the end, a broken value),
    // which take_null reads or refuses.
    std::optional<bool> take_plain_null() {
        if (pos_ >= text_.size()) return std::nullopt;
        const char c = text_[pos_];
        if (c == 'n' && text_.size() - pos_ >= 4 && std::memcmp(text_.data() + pos_, "null", 4) == 0) {
            pos_ += 4;
            return true;
        }
        if (starts_value_but_null(c)) return false;
        return std::nullopt;
    }
    // A whole number up to `max` (at most nineteen digits) with neither sign,
    // fraction nor exponent.
    bool take_plain_unsigned(std::uint64_t max, std::uint64_t& value) {
        constexpr std::size_t ALWAYS_FITS = 19;
        const std::size_t size = text_.size();
        std::size_t at = pos_;
        std::uint64_t magnitude = 0;
        while (at < size && is_digit(text_[at]) && at - pos_ < ALWAYS_FITS + 1) {
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(text_[at] - '0');
            ++at;
        }
        const std::size_t digits = at - pos_;
        if (digits == 0 || digits > ALWAYS_FITS || (digits > 1 && text_[pos_] == '0') || magnitude > max) return false;
        if (at < size && (text_[at] == '.' || text_[at] == 'e' || text_[at] == 'E')) return false;
        pos_ = at;
        value = magnitude;
        return true;
    }
    // A string naming one of `names` (the first that is the same), written
    // without escapes in ASCII; names.size() when the text holds none.
    std::size_t take_plain_name(std::span<const std::string_view> names);

    // How many elements the list that `list` (a list codec) reads had when
    // this reader last met one, 0 if none: lists read by one codec within
    // one text are mostly alike in length (the trades of each holding), so
    // the next one can be given its room at once.
    std::size_t list_size_hint(const void* list) const {
        for (const ListHint& hint : list_hints_) {
            if (hint.list == list) return hint.size;
        }
        return 0;
    }
    void remember_list_size(const void* list, std::size_t size) {
        for (ListHint& hint : list_hints_) {
            if (hint.list == list) {
                hint.size = size;
                return;
            }
        }
        list_hints_[next_hint_] = ListHint{list, size};
        next_hint_ = (next_hint_ + 1) % list_hints_.size();
    }

    // After the top value: only whitespace may follow ("trailing characters").
    JsonResult<void> finish();

    // Where the reader stands: byte offset, and 1-based line and column.
    std::size_t offset() const { return pos_; }
    std::uint64_t line() const;
    std::uint64_t column() const;

    // Whether this reader has made a failure so far, including one a caller
    // dropped. A read that made none passed every byte it consumed through
    // the strict rules, so the bytes it read are well-formed UTF-8.
    bool made_failure() const { return made_failure_; }

private:
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }
    // The first byte of a value other than null (so take_null leaves it).
    static bool starts_value_but_null(char c) {
        return c == '"' || c == '[' || c == '{' || c == 't' || c == 'f' || c == '-' || is_digit(c);
    }
    // memcmp for the few bytes of a key, without a library call: the
    // differences of whole words gathered without a branch each, the last
    // word overlapping the one before.
    static bool same_bytes(const char* a, const char* b, std::size_t length) {
#if defined(__SSE2__)
        if (length >= 16) {
            auto load = [](const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
            __m128i differ = _mm_xor_si128(load(a + length - 16), load(b + length - 16));
            for (std::size_t i = 0; i + 16 < length; i += 16) {
                differ = _mm_or_si128(differ, _mm_xor_si128(load(a + i), load(b + i)));
            }
            return _mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) == 0xFFFF;
        }
#endif
        if (length >= 8) {
            std::uint64_t differ = word_difference<std::uint64_t>(a + length - 8, b + length - 8);
            for (std::size_t i = 0; i + 8 < length; i += 8) differ |= word_difference<std::uint64_t>(a + i, b + i);
            return differ == 0;
        }
        if (length >= 4) {
            return (word_difference<std::uint32_t>(a, b) |
                    word_difference<std::uint32_t>(a + length - 4, b + length - 4)) == 0;
        }
        for (std::size_t i = 0; i < length; ++i) {
            if (a[i] != b[i]) return false;
        }
        return true;
    }
    template <class Word>
    static Word word_difference(const char* a, const char* b) {
        Word left;
        Word right;
        std::memcpy(&left, a, sizeof(Word));
        std::memcpy(&right, b, sizeof(Word));
        return left ^ right;
    }

    struct ListHint {
        const void* list = nullptr;
        std::size_t size = 0;
    };

    JsonResult<void> read_string_into_general(std::string& out);
    JsonResult<bool> take_null_general();
    JsonResult<bool> next_element_general();
    JsonError error_here(std::string_view what) const;
    JsonError located(JsonError error) const;
    void skip_whitespace();
    JsonResult<void> enter_level();
    JsonResult<bool> to_next_key();
    JsonResult<std::string_view> scan_string();
    JsonResult<void> skip_string();
    JsonResult<void> scan_literal(std::string_view word);
    JsonResult<Number> scan_number();
    JsonResult<void> skip_number();
    JsonResult<void> expect_colon();
    JsonResult<Value> parse_value();
    void release_read_text();

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    // Set right after a container opened, so the first element needs no ",".
    bool first_ = false;
    mutable bool made_failure_ = false;
    std::string scratch_;
    std::vector<bool> skip_stack_;
    std::array<ListHint, 4> list_hints_{};
    detail::PlainScan scan_ = detail::widest_plain_scan();
    std::size_t next_hint_ = 0;
    ReleaseText release_ = nullptr;
    void* release_context_ = nullptr;
    // Everything before `released_` was let go: it holds `released_lines_`
    // line feeds, the last one ending at `released_line_start_` (0 if none).
    std::size_t released_ = 0;
    std::uint64_t released_lines_ = 0;
    std::size_t released_line_start_ = 0;
};

// Parses a whole JSON text into a value: nesting limited to MAX_DEPTH,
// nothing but whitespace after it; a key repeated in an object keeps the
// later value at the first place.
JsonResult<Value> parse(std::string_view text);

}  // namespace norvex::json
