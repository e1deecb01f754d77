#pragma once
// The strict JSON text reader (RFC 8259): the token reader behind every
// record read from text and behind json::parse. It reports duplicate keys to
// the record readers (they see every key), tells integers from floats, gives
// line and column with every failure, limits nesting while it reads, and
// skips unknown values without recursion.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/input.h"

namespace norvex::json {

// Arrays and objects read into a record or a value may nest this deep; one
// level more fails with "recursion limit exceeded".
inline constexpr std::size_t MAX_DEPTH = 127;

class Reader final : public Input {
public:
    // The text must outlive the reader. Strings inside it must be UTF-8.
    explicit Reader(std::string_view text);
    // The scratch buffer of escaped strings is wiped: it may have held a
    // secret (a token in a sign-in answer).
    ~Reader() override;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    JsonResult<Type> peek() override;
    JsonResult<bool> read_bool() override;
    JsonResult<Number> read_number() override;
    JsonResult<std::string_view> read_string_view() override;
    JsonResult<void> read_string_into(std::string& out) override;
    JsonResult<void> read_null() override;
    JsonResult<bool> take_null() override;
    JsonResult<void> begin_array() override;
    JsonResult<bool> next_element() override;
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

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    // Set right after a container opened, so the first element needs no ",".
    bool first_ = false;
    mutable bool made_failure_ = false;
    std::string scratch_;
    std::vector<bool> skip_stack_;
};

// Parses a whole JSON text into a value: nesting limited to MAX_DEPTH,
// nothing but whitespace after it; a key repeated in an object keeps the
// later value at the first place.
JsonResult<Value> parse(std::string_view text);

}  // namespace norvex::json
