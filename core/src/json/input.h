#pragma once
// Where a record reader takes its values from: JSON text (json::Reader), a
// JSON value it has taken over (json::ValueReader), or the entries an outer
// record set aside for a flattened record. Record and field readers are
// written once against this interface and serve every source.
//
// Protocol: peek() tells the type of the next value; read exactly one value
// with one of the read_ calls, skip_value() or read_value(), or walk into it:
//   begin_array(), then next_element() before each element (false once the
//   array closed), or end_array_early() to demand the close instead;
//   begin_object(), then next_key() before each member (no key once the
//   object closed), each key followed by reading or skipping its value.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/error.h"
#include "json/value.h"

namespace norvex::json {

class Reader;

// A number as the reader met it.
struct Number {
    NumberKind kind = NumberKind::Unsigned;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;
    double float_value = 0;
};

std::string describe(const Number& number);

// How an enumeration reader treats a JSON value that is neither a string nor
// an object.
enum class OtherVariantJson : std::uint8_t {
    // From text a syntax error, from a value the invalid-type error.
    SyntaxFromText,
    // The invalid-type error from every source.
    InvalidType,
};

class Input {
public:
    virtual ~Input() = default;

    // The type of the next value. Fails at the end of the text or at a
    // character that starts no value.
    virtual JsonResult<Type> peek() = 0;

    virtual JsonResult<bool> read_bool() = 0;
    virtual JsonResult<Number> read_number() = 0;
    // The next string, its escapes resolved. The view stays valid until the
    // next call on this input.
    virtual JsonResult<std::string_view> read_string_view() = 0;
    // The next string as an owned text (moved out of a value source).
    virtual JsonResult<std::string> read_string();
    // The next string into `out` (copied from text, moved out of a value).
    virtual JsonResult<void> read_string_into(std::string& out);
    virtual JsonResult<void> read_null() = 0;
    // When the next value is null, reads it and gives true; any other value
    // is left unread (false). Fails as peek() and read_null() fail.
    virtual JsonResult<bool> take_null();

    virtual JsonResult<void> begin_array() = 0;
    virtual JsonResult<bool> next_element() = 0;
    // After the last field of an array form: the array must close here. From
    // text more elements are a syntax error ("trailing characters" or
    // "trailing comma"); from a value the invalid-length error of the whole
    // length, expecting "fewer elements in array".
    virtual JsonResult<void> end_array_early() = 0;

    virtual JsonResult<void> begin_object() = 0;
    // The next key (valid until the next call), or none once the object
    // closed.
    virtual JsonResult<std::optional<std::string_view>> next_key() = 0;
    // next_key() for a caller that knows which key most likely comes next:
    // `matched` tells whether the key is `expected`, which must be printable
    // ASCII without a quote or a backslash (such a key reads as itself).
    virtual JsonResult<std::optional<std::string_view>> next_key_expecting(std::string_view expected, bool& matched);

    // Skips the next value whatever it holds; from text it must be well
    // formed. Its levels do not count toward the nesting limit, and skipping
    // never recurses.
    virtual JsonResult<void> skip_value() = 0;
    // The next value as a dynamic value (taken over from a value source).
    virtual JsonResult<Value> read_value() = 0;

    // An enumeration value: a string naming one of `names`, or an object whose
    // only key names one and whose value is null. Gives the index of the name.
    virtual JsonResult<std::size_t> read_variant(std::span<const std::string_view> names, std::string_view expectation,
                                                 OtherVariantJson other) = 0;

    // The invalid-type error for the next value, or the syntax error met while
    // reading it to describe it.
    virtual JsonError invalid_type(std::string_view expectation) = 0;
    // Adds where the text reader stands, when this input reads text and the
    // error has no place yet.
    virtual JsonError locate(JsonError error) const = 0;

    virtual bool reads_text() const = 0;
    // The bytes of text still ahead, to size what is read; 0 when unknown.
    virtual std::size_t bytes_ahead() const { return 0; }
    // The text reader itself when this input is one: record readers then
    // take its direct calls, which read the common forms without the
    // general steps (an input that wraps a reader gives none).
    virtual Reader* text_reader() { return nullptr; }
};

// Reads from a dynamic value it owns. Texts are moved out, not copied.
class ValueReader final : public Input {
public:
    explicit ValueReader(Value root);
    // The set-aside entries of a flattened record, read as one object whose
    // keys may repeat. An enumeration's single key may then also hold an
    // empty object in place of null.
    static ValueReader from_entries(std::vector<Member> entries);
    ValueReader(ValueReader&& other) noexcept;
    ValueReader(const ValueReader&) = delete;
    ValueReader& operator=(const ValueReader&) = delete;
    ValueReader& operator=(ValueReader&&) = delete;

    JsonResult<Type> peek() override;
    JsonResult<bool> read_bool() override;
    JsonResult<Number> read_number() override;
    JsonResult<std::string_view> read_string_view() override;
    JsonResult<std::string> read_string() override;
    JsonResult<void> read_null() override;
    JsonResult<void> begin_array() override;
    JsonResult<bool> next_element() override;
    JsonResult<void> end_array_early() override;
    JsonResult<void> begin_object() override;
    JsonResult<std::optional<std::string_view>> next_key() override;
    JsonResult<void> skip_value() override;
    JsonResult<Value> read_value() override;
    JsonResult<std::size_t> read_variant(std::span<const std::string_view> names, std::string_view expectation,
                                         OtherVariantJson other) override;
    JsonError invalid_type(std::string_view expectation) override;
    JsonError locate(JsonError error) const override { return error; }
    bool reads_text() const override { return false; }

private:
    struct Frame {
        Array* array = nullptr;  // walking an array
        std::vector<Member>* members = nullptr;  // walking an object's members
        std::size_t next = 0;
    };

    ValueReader() = default;
    Value& current();

    Value root_;
    std::vector<Member> entries_;
    bool entries_root_ = false;
    bool entries_open_ = false;
    Value* slot_ = nullptr;  // the value to be read next
    std::vector<Frame> frames_;
};

}  // namespace norvex::json
