#pragma once
// The one dynamic JSON value of the program. Objects keep their keys in the
// order of first insertion; numbers keep the form they were parsed or built
// in (unsigned 64-bit, signed 64-bit or double), so 5 and 5.0 stay apart.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/compact_string.h"

namespace norvex::json {

class Value;
struct Member;

using Array = std::vector<Value>;

// An object: each key once, in insertion order. Lookup is by a hash index
// once the object grows, so hostile input with many keys stays linear.
class Object {
public:
    using iterator = std::vector<Member>::iterator;
    using const_iterator = std::vector<Member>::const_iterator;

    Object();
    // An object of members whose keys the caller knows to be distinct, such
    // as a record's own fields: built without a lookup per member.
    static Object of_distinct_keys(std::vector<Member> members);
    Object(const Object&);
    Object(Object&&) noexcept;
    Object& operator=(const Object&);
    Object& operator=(Object&&) noexcept;
    ~Object();

    std::size_t size() const;
    bool empty() const;
    // Members in order. Values may be changed through the iterators; keys
    // must not be, since the index refers to them.
    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;
    const Member& at_index(std::size_t index) const;

    Value* find(std::string_view key);
    const Value* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    // Adds the key at the end; a key already present keeps its place and
    // takes the new value.
    void insert(std::string key, Value value);
    // The value of the key, inserting null at the end when it is missing.
    Value& operator[](std::string_view key);
    bool erase(std::string_view key);
    void reserve(std::size_t count);

    // Takes the members out, leaving the object empty.
    std::vector<Member> take_members();

    // Equal when both hold the same keys with equal values, in any order.
    bool operator==(const Object& other) const;

private:
    friend class ValueReader;

    std::size_t find_index(std::string_view key) const;
    void rebuild_index();
    void index_insert(std::size_t member);

    std::vector<Member> members_;
    // Open addressing over member positions (position + 1; 0 is empty). Left
    // empty while the object is small enough to search directly.
    std::vector<std::uint32_t> slots_;
};

enum class Type : std::uint8_t { Null, Bool, Number, String, Array, Object };
enum class NumberKind : std::uint8_t { Unsigned, Signed, Float };

class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool value) : data_(value) {}
    // Whole numbers: not below 0 is held unsigned, below 0 signed.
    template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) Value(I value) : data_(whole_number(value)) {}
    // Always held as a float, even when whole (1.0) or -0.
    Value(double value) : data_(value) {}
    Value(std::string value) : data_(std::move(value)) {}
    Value(std::string_view value) : data_(std::string(value)) {}
    Value(const char* value) : data_(std::string(value)) {}
    Value(const CompactString& value) : data_(value.str()) {}
    Value(Array value) : data_(std::move(value)) {}
    Value(Object value) : data_(std::move(value)) {}

    Type type() const;
    bool is_null() const { return data_.index() == 0; }
    bool is_bool() const { return data_.index() == 1; }
    bool is_number() const { return data_.index() >= 2 && data_.index() <= 4; }
    bool is_unsigned() const { return data_.index() == 2; }
    bool is_signed() const { return data_.index() == 3; }
    bool is_float() const { return data_.index() == 4; }
    bool is_string() const { return data_.index() == 5; }
    bool is_array() const { return data_.index() == 6; }
    bool is_object() const { return data_.index() == 7; }
    // Only meaningful for numbers.
    NumberKind number_kind() const;

    // Each gives the held value, or null when the value is of another type.
    const bool* as_bool() const { return std::get_if<bool>(&data_); }
    const std::uint64_t* as_unsigned() const { return std::get_if<std::uint64_t>(&data_); }
    const std::int64_t* as_signed() const { return std::get_if<std::int64_t>(&data_); }
    const double* as_float() const { return std::get_if<double>(&data_); }
    const std::string* as_string() const { return std::get_if<std::string>(&data_); }
    std::string* as_string() { return std::get_if<std::string>(&data_); }
    const Array* as_array() const { return std::get_if<Array>(&data_); }
    Array* as_array() { return std::get_if<Array>(&data_); }
    const Object* as_object() const { return std::get_if<Object>(&data_); }
    Object* as_object() { return std::get_if<Object>(&data_); }

    // Numbers are equal only in the same form: 5 differs from 5.0.
    bool operator==(const Value& other) const { return data_ == other.data_; }

private:
    using Data = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>;

    template <class I>
    static Data whole_number(I value) {
        if constexpr (std::is_signed_v<I>) {
            if (value < 0) return Data(std::in_place_index<3>, static_cast<std::int64_t>(value));
        }
        return Data(std::in_place_index<2>, static_cast<std::uint64_t>(value));
    }

    Data data_;
};

struct Member {
    std::string key;
    Value value;
    bool operator==(const Member&) const = default;
};

// The held value, or null when there is none.
template <class T>
Value or_null(const std::optional<T>& value) {
    return value ? Value(*value) : Value();
}

// The {found} text of a value in reader errors: "null", "integer `5`",
// "string \"x\"", "sequence", "map" and so on.
std::string describe(const Value& value);

}  // namespace norvex::json
