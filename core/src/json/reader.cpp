/*
 * Walks a JSON text with one position, pos_, and hands arrays, objects and keys to the caller step
 * by step. A begin call enters a level and sets first_; the next calls settle the comma or the
 * closing bracket, and the closing bracket leaves the level. The caller must read or skip the
 * value between two next calls, since these steps expect to stand right behind it. Errors made by
 * error_here get the line and column of pos_, with saved counts standing in for text already let
 * go.
 */
#include "json/reader.h"

#include <openssl/crypto.h>

#include <cstring>

#include "json/reader_messages.h"

namespace norvex::json {

namespace {

using reader_messages::EOF_LIST;
using reader_messages::EOF_OBJECT;
using reader_messages::EOF_VALUE;

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

Reader::Reader(std::string_view text) : text_(text) {}

Reader::~Reader() {
    // A shorter string leaves the bytes of a longer one behind it in the buffer. Growing to the
    // full capacity, which does not reallocate, brings them inside size(), so the wipe covers the
    // whole buffer.
    if (scratch_.capacity() > 0) {
        scratch_.resize(scratch_.capacity());
        OPENSSL_cleanse(scratch_.data(), scratch_.size());
    }
}

std::uint64_t Reader::line() const {
    std::uint64_t lines = 1 + released_lines_;
    for (std::size_t i = released_; i < pos_ && i < text_.size(); ++i) {
        if (text_[i] == '\n') ++lines;
    }
    return lines;
}

std::uint64_t Reader::column() const {
    const std::size_t end = std::min(pos_, text_.size());
    const std::size_t kept = std::min(released_, end);
    const std::size_t newline = end == kept ? std::string_view::npos : text_.substr(kept, end - kept).rfind('\n');
    // The bytes between the last line feed and pos_: for "[\n  x" with pos_ at the x, 4 - 1 - 1 =
    // 2. Without a line feed in the kept text, the line began in the released part or at 0.
    if (newline != std::string_view::npos) return end - (kept + newline) - 1;
    return end - released_line_start_;
}

void Reader::release_read_text() {
    const std::size_t upto = std::min(pos_, text_.size());
    // The lines are counted for the place of a later error; a long answer
    // has few of them, so they are looked for rather than every byte
    // looked at.
    const char* const begin = text_.data();
    const char* line = begin + released_;
    while (const void* found = std::memchr(line, '\n', static_cast<std::size_t>(begin + upto - line))) {
        line = static_cast<const char*>(found) + 1;
        ++released_lines_;
        released_line_start_ = static_cast<std::size_t>(line - begin);
    }
    released_ = upto;
    // Comes last: the count above still reads the bytes that this call lets go of.
    release_(release_context_, upto);
}

JsonError Reader::error_here(std::string_view what) const { return located(JsonError::syntax(what)); }

JsonError Reader::located(JsonError error) const {
    made_failure_ = true;
    // An error that already has a place keeps it, so the first place survives when callers pass it
    // up. At the start of a line column() is 0, which becomes 1.
    if (!error.located()) error.locate(line(), std::max<std::uint64_t>(column(), 1));
    return error;
}

JsonError Reader::locate(JsonError error) const { return located(std::move(error)); }

void Reader::skip_whitespace() {
    while (pos_ < text_.size() && is_whitespace(text_[pos_])) ++pos_;
}

JsonResult<void> Reader::enter_level() {
    // With depth_ at 126 one more level is accepted and makes 127; the next is refused before pos_
    // moves past its bracket.
    if (depth_ >= MAX_DEPTH) return fail(error_here("recursion limit exceeded"));
    ++depth_;
    return {};
}

// Judges by the first byte alone and leaves pos_ on it, so "nope" still counts as Null here;
// scan_literal finds the mistake later.
JsonResult<Type> Reader::peek() {
    skip_whitespace();
    if (pos_ >= text_.size()) return fail(error_here(EOF_VALUE));
    switch (text_[pos_]) {
    case 'n': return Type::Null;
    case 't':
    case 'f': return Type::Bool;
    case '"': return Type::String;
    case '[': return Type::Array;
    case '{': return Type::Object;
    default:
        if (text_[pos_] == '-' || is_digit(text_[pos_])) return Type::Number;
        return fail(error_here("expected value"));
    }
}

JsonResult<void> Reader::begin_array() {
    skip_whitespace();
    if (pos_ >= text_.size()) return fail(error_here(EOF_VALUE));
    if (text_[pos_] != '[') return fail(invalid_type("a sequence"));
    auto entered = enter_level();
    if (!entered) return entered;
    ++pos_;
    first_ = true;
    return {};
}

JsonResult<bool> Reader::next_element_general() {
    skip_whitespace();
    if (pos_ >= text_.size()) return fail(error_here(EOF_LIST));
    const char c = text_[pos_];
    if (c == ']') {
        ++pos_;
        --depth_;
        // Matters after an empty array: the enclosing container has already had this array as an
        // element, so its next one needs a comma.
        first_ = false;
        return false;
    }
    if (first_) {
        first_ = false;
        return true;
    }
    if (c != ',') return fail(error_here("expected `,` or `]`"));
    ++pos_;
    skip_whitespace();
    if (pos_ < text_.size() && text_[pos_] == ']') return fail(error_here("trailing comma"));
    return true;
}

// Succeeds only on the closing bracket. The comma is looked past just to choose the message: `,]`
// is a trailing comma, another element is trailing characters.
JsonResult<void> Reader::end_array_early() {
    skip_whitespace();
    if (pos_ >= text_.size()) return fail(error_here(EOF_LIST));
    const char c = text_[pos_];
    if (c == ']') {
        ++pos_;
        --depth_;
        first_ = false;
        return {};
    }
    if (c == ',' && !first_) {
        ++pos_;
        skip_whitespace();
        if (pos_ < text_.size() && text_[pos_] == ']') return fail(error_here("trailing comma"));
    }
    return fail(error_here("trailing characters"));
}

JsonResult<void> Reader::begin_object() {
    skip_whitespace();
    if (pos_ >= text_.size()) return fail(error_here(EOF_VALUE));
    if (text_[pos_] != '{') return fail(invalid_type("a map"));
    auto entered = enter_level();
    if (!entered) return entered;
    ++pos_;
    first_ = true;
    return {};
}

JsonResult<void> Reader::expect_colon() {
    skip_whitespace();
    if (pos_ >= text_.size()) return fail(error_here(EOF_OBJECT));
    if (text_[pos_] != ':') return fail(error_here("expected `:`"));
    ++pos_;
    return {};
}

// Steps over the "," before a key to the key's opening quote; false once
// the object closed.
JsonResult<bool> Reader::to_next_key() {
    skip_whitespace();
    if (pos_ >= text_.size()) return fail(error_here(EOF_OBJECT));
    if (text_[pos_] == '}') {
        ++pos_;
        --depth_;
        first_ = false;
        return false;
    }
    if (!first_) {
        if (text_[pos_] != ',') return fail(error_here("expected `,` or `}`"));
        ++pos_;
        skip_whitespace();
        if (pos_ >= text_.size()) return fail(error_here(EOF_OBJECT));
        if (text_[pos_] == '}') return fail(error_here("trailing comma"));
    }
    first_ = false;
    if (text_[pos_] != '"') return fail(error_here("key must be a string"));
    return true;
}

// A key with escapes is a view into scratch_, which the next string with escapes overwrites;
// expect_colon leaves scratch_ alone, so the view still holds on return.
JsonResult<std::optional<std::string_view>> Reader::next_key() {
    auto more = to_next_key();
    if (!more) return fail(std::move(more).error());
    if (!*more) return std::optional<std::string_view>();
    auto key = scan_string();
    if (!key) return fail(std::move(key).error());
    auto colon = expect_colon();
    if (!colon) return fail(std::move(colon).error());
    return std::optional<std::string_view>(*key);
}

// The expected key has no byte a string must escape, so when the text holds
// exactly its bytes between two quotes that string reads as the key and
// needs no scan.
JsonResult<std::optional<std::string_view>> Reader::next_key_expecting(std::string_view expected, bool& matched) {
    skip_whitespace();
    const std::size_t size = text_.size();
    // The common case in one go: the "," (none before the first key), the
    // expected key's bytes between quotes, and the ":". Anything else takes
    // the general steps from where the reader stands.
    std::size_t quote = pos_;
    if (!first_ && quote < size && text_[quote] == ',') {
        ++quote;
        while (quote < size && is_whitespace(text_[quote])) ++quote;
    }
    const std::size_t length = expected.size();
    // A later key without its comma must not match here, so that next_key reports the missing
    // comma. For `,"id":` at offset 0 and the key id, quote is 1, the closing quote is at 4 and
    // the colon at 5, so pos_ becomes 6.
    if ((first_ || quote != pos_) && quote + length + 2 <= size && text_[quote] == '"' &&
        text_[quote + 1 + length] == '"' && same_bytes(text_.data() + quote + 1, expected.data(), length)) {
        std::size_t colon = quote + length + 2;
        while (colon < size && is_whitespace(text_[colon])) ++colon;
        if (colon < size && text_[colon] == ':') {
            pos_ = colon + 1;
            first_ = false;
            matched = true;
            return std::optional<std::string_view>(text_.substr(quote + 1, length));
        }
    }
    auto key = next_key();
    // False also for a failure and for the end of the object, so matched is written on every path.
    matched = key && *key && **key == expected;
    return key;
}

JsonResult<void> Reader::finish() {
    skip_whitespace();
    if (pos_ < text_.size()) return fail(error_here("trailing characters"));
    return {};
}

}  // namespace norvex::json
