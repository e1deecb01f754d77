#pragma once
// Value codecs: how one field type is read from any Input and written to text
// or to a dynamic value, with the accepted JSON and the expectation texts of
// the record rules. Records (json/fields.h) are codecs too, so codecs nest:
//   json::list_of(residence_record()), json::optional_of(json::text),
//   json::map_of(json::text), json::enumeration<Regime>(REGIME_NAMES).
//
// A codec is a small copyable object with
//   using value_type = T;
//   JsonResult<T> read(Input&) const;
//   void write(Writer&, const T&) const;
//   Value to_value(const T&) const;
// and, where it saves a move, JsonResult<void> read_into(Input&, T&) const,
// which reads into a freshly made value (on failure the value is left
// half-read, so only readers that drop it on failure call it).
// Write your own for a field type that needs special handling.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json/error.h"
#include "json/input.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace norvex::json {

template <class C>
concept Codec = std::copy_constructible<C> &&
    requires(const C& codec, Input& in, Writer& out, const typename C::value_type& value) {
    { codec.read(in) } -> std::same_as<JsonResult<typename C::value_type>>;
    codec.write(out, value);
    { codec.to_value(value) } -> std::same_as<Value>;
};

// A codec that can also read into a value in place.
template <class C>
concept ReadsInto = Codec<C> && requires(const C& codec, Input& in, typename C::value_type& slot) {
    { codec.read_into(in, slot) } -> std::same_as<JsonResult<void>>;
};

// ---- scalars ---------------------------------------------------------------

// A JSON string only ("a string"); no other JSON value becomes a text.
//
// The readers of the codecs below are templates on the input, so a text
// reader's calls are direct (and its short common paths inline).
struct TextCodec {
    using value_type = std::string;
    template <class In>
    JsonResult<std::string> read(In& in) const {
        return in.read_string();
    }
    // A value source hands its text over; from text it is copied straight
    // into place.
    template <class In>
    JsonResult<void> read_into(In& in, std::string& value) const {
        return in.read_string_into(value);
    }
    void write(Writer& out, const std::string& value) const { out.string(value); }
    Value to_value(const std::string& value) const { return Value(value); }
};

// true or false ("a boolean").
struct BoolCodec {
    using value_type = bool;
    template <class In>
    JsonResult<bool> read(In& in) const {
        return in.read_bool();
    }
    void write(Writer& out, bool value) const { out.boolean(value); }
    Value to_value(bool value) const { return Value(value); }
};

// A whole number from 0 to `max` held as an integer; a float never fills it
// (invalid type), an integer out of range is an invalid value.
JsonResult<std::uint64_t> read_unsigned(Input& in, std::uint64_t max, std::string_view expectation);
// A whole number in the signed 64-bit range ("i64").
JsonResult<std::int64_t> read_signed(Input& in, std::string_view expectation);

template <class T, std::uint64_t Max, const std::string_view& Name>
struct UnsignedCodec {
    using value_type = T;
    template <class In>
    JsonResult<T> read(In& in) const {
        if constexpr (std::is_same_v<In, Reader>) {
            std::uint64_t plain = 0;
            if (in.take_plain_unsigned(Max, plain)) return static_cast<T>(plain);
        }
        auto value = read_unsigned(in, Max, Name);
        if (!value) return fail(std::move(value).error());
        return static_cast<T>(*value);
    }
    void write(Writer& out, T value) const { out.number(static_cast<std::uint64_t>(value)); }
    Value to_value(T value) const { return Value(static_cast<std::uint64_t>(value)); }
};

inline constexpr std::string_view U8_NAME = "u8";
inline constexpr std::string_view U32_NAME = "u32";
inline constexpr std::string_view U64_NAME = "u64";
inline constexpr std::string_view USIZE_NAME = "usize";
inline constexpr std::string_view I64_NAME = "i64";

using U8Codec = UnsignedCodec<std::uint8_t, 255, U8_NAME>;
using U32Codec = UnsignedCodec<std::uint32_t, 4294967295u, U32_NAME>;
using U64Codec = UnsignedCodec<std::uint64_t, std::numeric_limits<std::uint64_t>::max(), U64_NAME>;
// A count: read like u64, named "usize" in errors.
using UsizeCodec = UnsignedCodec<std::size_t, std::numeric_limits<std::size_t>::max(), USIZE_NAME>;

struct I64Codec {
    using value_type = std::int64_t;
    template <class In>
    JsonResult<std::int64_t> read(In& in) const {
        if constexpr (std::is_same_v<In, Reader>) {
            std::uint64_t plain = 0;
            if (in.take_plain_unsigned(std::numeric_limits<std::int64_t>::max(), plain)) {
                return static_cast<std::int64_t>(plain);
            }
        }
        return read_signed(in, I64_NAME);
    }
    void write(Writer& out, std::int64_t value) const { out.number(value); }
    Value to_value(std::int64_t value) const { return Value(value); }
};

// Any JSON value, kept as a dynamic value.
struct ValueCodec {
    using value_type = Value;
    template <class In>
    JsonResult<Value> read(In& in) const {
        return in.read_value();
    }
    void write(Writer& out, const Value& value) const { out.value(value); }
    Value to_value(const Value& value) const { return value; }
};

inline constexpr TextCodec text{};
inline constexpr BoolCodec boolean{};
inline constexpr U8Codec u8{};
inline constexpr U32Codec u32{};
inline constexpr U64Codec u64{};
inline constexpr UsizeCodec usize{};
inline constexpr I64Codec i64{};
inline constexpr ValueCodec any_value{};

// ---- enumerations ------------------------------------------------------------

// An enumeration whose values are 0..N-1 in declaration order, named by
// `names` (which must outlive the codec: keep them in a static array).
// Read from a string naming a value or an object whose only key names one
// with the value null; written as the name.
template <class E>
struct EnumCodec {
    using value_type = E;
    std::span<const std::string_view> names;
    std::string_view expectation = "string or map";
    OtherVariantJson other = OtherVariantJson::SyntaxFromText;

    template <class In>
    JsonResult<E> read(In& in) const {
        if constexpr (std::is_same_v<In, Reader>) {
            const std::size_t plain = in.take_plain_name(names);
            if (plain < names.size()) return static_cast<E>(plain);
        }
        auto index = in.read_variant(names, expectation, other);
        if (!index) return fail(std::move(index).error());
        return static_cast<E>(*index);
    }
    std::string_view name(E value) const { return names[static_cast<std::size_t>(value)]; }
    void write(Writer& out, E value) const { out.string(name(value)); }
    Value to_value(E value) const { return Value(name(value)); }
};

template <class E, std::size_t N>
constexpr EnumCodec<E> enumeration(const std::array<std::string_view, N>& names,
                                   std::string_view expectation = "string or map",
                                   OtherVariantJson other = OtherVariantJson::SyntaxFromText) {
    return EnumCodec<E>{std::span<const std::string_view>(names), expectation, other};
}

// ---- containers --------------------------------------------------------------

// JSON null for absent, otherwise the inner codec; written as null when absent.
template <Codec C>
struct OptionalCodec {
    using value_type = std::optional<typename C::value_type>;
    C inner;

    template <class In>
    JsonResult<value_type> read(In& in) const {
        if constexpr (std::is_same_v<In, Reader>) {
            if (const std::optional<bool> null = in.take_plain_null()) {
                if (*null) return value_type{};
                return read_present(in);
            }
        }
        auto null = in.take_null();
        if (!null) return fail(std::move(null).error());
        if (*null) return value_type{};
        return read_present(in);
    }
    template <class In>
    JsonResult<value_type> read_present(In& in) const {
        auto value = inner.read(in);
        if (!value) return fail(std::move(value).error());
        return value_type{std::move(*value)};
    }
    template <class In>
    JsonResult<void> read_into(In& in, value_type& value) const requires ReadsInto<C> {
        if constexpr (std::is_same_v<In, Reader>) {
            if (const std::optional<bool> null = in.take_plain_null()) {
                if (!*null) return inner.read_into(in, value.emplace());
                value.reset();
                return {};
            }
        }
        auto null = in.take_null();
        if (!null) return fail(std::move(null).error());
        if (*null) {
            value.reset();
            return {};
        }
        return inner.read_into(in, value.emplace());
    }
    void write(Writer& out, const value_type& value) const {
        if (value) {
            inner.write(out, *value);
        } else {
            out.null();
        }
    }
    Value to_value(const value_type& value) const { return value ? inner.to_value(*value) : Value(); }
};

// Present whenever there is a value to read, JSON null included (the inner
// codec decides what null means); for fields whose left-out key and null
// differ, such as an optional text that may also be chosen as none.
template <Codec C>
struct PresentCodec {
    using value_type = std::optional<typename C::value_type>;
    C inner;

    template <class In>
    JsonResult<value_type> read(In& in) const {
        auto value = inner.read(in);
        if (!value) return fail(std::move(value).error());
        return value_type{std::move(*value)};
    }
    void write(Writer& out, const value_type& value) const {
        if (value) {
            inner.write(out, *value);
        } else {
            out.null();
        }
    }
    Value to_value(const value_type& value) const { return value ? inner.to_value(*value) : Value(); }
};

// Checks that the next value is an array, else the invalid-type error
// expecting "a sequence".
JsonResult<void> begin_sequence(Input& in);
// Checks that the next value is an object, else expecting "a map".
JsonResult<void> begin_map(Input& in);

// begin_sequence with the text reader's direct call for an array that
// starts right here.
template <class In>
JsonResult<void> begin_sequence_of(In& in) {
    if constexpr (std::is_same_v<In, Reader>) {
        if (in.at('[')) return in.begin_array();
    }
    return begin_sequence(in);
}

namespace detail {

// Sizes a vector being read from text: once it is full, the bytes its
// elements took so far and the bytes still ahead give the number of
// elements likely to follow, so a long list is not moved again and again as
// it grows. The guess is bounded, and a list that ends well short of it
// gives the spare room back.
class ListSizer {
public:
    template <class In>
    ListSizer(const In& in, const void* list) : start_ahead_(in.bytes_ahead()), list_(list) {
        if constexpr (std::is_same_v<In, Reader>) hint_ = in.list_size_hint(list);
    }

    template <class T, class In>
    void before_append(std::vector<T>& items, const In& in) {
        const std::size_t size = items.size();
        if (size < items.capacity()) return;
        // A list like one met before in the text gets that list's room; past
        // it, it grows as any vector does, as a nested list's bytes ahead
        // tell nothing of where it ends.
        if (hint_ > 0) {
            hinted_ = true;
            items.reserve(size == 0 ? hint_ : size * 2);
            return;
        }
        if (size < MIN_MEASURED || start_ahead_ == 0) return;
        const std::size_t ahead = in.bytes_ahead();
        const std::size_t per_element = std::max<std::size_t>((start_ahead_ - ahead) / size, 1);
        const std::size_t guess = size + ahead / per_element + ahead / per_element / 8 + 1;
        const std::size_t doubled = size * 2;
        const std::size_t wanted = std::clamp(guess, doubled, size * MAX_GROWTH);
        if (wanted > doubled) guessed_ = true;
        items.reserve(wanted);
    }
    template <class T, class In>
    void finish(std::vector<T>& items, In& in) const {
        if ((guessed_ || hinted_) && items.capacity() > 2 * items.size()) items.shrink_to_fit();
        if constexpr (std::is_same_v<In, Reader>) in.remember_list_size(list_, items.size());
    }

private:
    static constexpr std::size_t MIN_MEASURED = 8;
    static constexpr std::size_t MAX_GROWTH = 16;
    std::size_t start_ahead_;
    const void* list_;
    std::size_t hint_ = 0;
    bool guessed_ = false;
    bool hinted_ = false;
};

}  // namespace detail

// A JSON array, element by element; the first failing element ends the read.
// Records are read straight into their place at the end of a vector.
template <Codec C, class Container = std::vector<typename C::value_type>>
struct ListCodec {
    using value_type = Container;
    C element;

    template <class In>
    JsonResult<Container> read(In& in) const {
        auto begun = begin_sequence_of(in);
        if (!begun) return fail(std::move(begun).error());
        Container items;
        if constexpr (ReadsInto<C> && std::is_same_v<Container, std::vector<typename C::value_type>>) {
            detail::ListSizer sizer(in, this);
            for (;;) {
                auto more = in.next_element();
                if (!more) return fail(std::move(more).error());
                if (!*more) break;
                sizer.before_append(items, in);
                items.emplace_back();
                auto read = element.read_into(in, items.back());
                if (!read) return fail(std::move(read).error());
                if constexpr (std::is_same_v<In, Reader>) in.element_read();
            }
            sizer.finish(items, in);
            return items;
        }
        for (;;) {
            auto more = in.next_element();
            if (!more) return fail(std::move(more).error());
            if (!*more) return items;
            auto item = element.read(in);
            if (!item) return fail(std::move(item).error());
            if constexpr (requires { items.push_back(std::move(*item)); }) {
                items.push_back(std::move(*item));
            } else {
                items.insert(std::move(*item));
            }
            if constexpr (std::is_same_v<In, Reader>) in.element_read();
        }
    }
    void write(Writer& out, const Container& items) const {
        out.begin_array();
        for (const auto& item : items) element.write(out, item);
        out.end_array();
    }
    Value to_value(const Container& items) const {
        Array array;
        array.reserve(items.size());
        for (const auto& item : items) array.push_back(element.to_value(item));
        return Value(std::move(array));
    }
};

// A JSON object from text keys to values read by the codec; a key repeated
// in JSON text keeps its last value. Written in the container's order.
template <Codec C, class Container = std::map<std::string, typename C::value_type>>
struct MapCodec {
    using value_type = Container;
    C element;

    template <class In>
    JsonResult<Container> read(In& in) const {
        auto begun = begin_map(in);
        if (!begun) return fail(std::move(begun).error());
        Container entries;
        for (;;) {
            auto key = in.next_key();
            if (!key) return fail(std::move(key).error());
            if (!*key) return entries;
            std::string name(**key);
            auto item = element.read(in);
            if (!item) return fail(std::move(item).error());
            entries.insert_or_assign(std::move(name), std::move(*item));
        }
    }
    void write(Writer& out, const Container& entries) const {
        out.begin_object();
        for (const auto& [key, item] : entries) {
            out.key(key);
            element.write(out, item);
        }
        out.end_object();
    }
    Value to_value(const Container& entries) const {
        Object object;
        object.reserve(entries.size());
        for (const auto& [key, item] : entries) object.insert(key, element.to_value(item));
        return Value(std::move(object));
    }
};

template <Codec C>
constexpr OptionalCodec<C> optional_of(C inner) {
    return OptionalCodec<C>{std::move(inner)};
}
template <Codec C>
constexpr ListCodec<C> list_of(C element) {
    return ListCodec<C>{std::move(element)};
}
// A JSON array read into a std::set (each element kept once, in order).
template <Codec C>
constexpr ListCodec<C, std::set<typename C::value_type>> set_of(C element) {
    return ListCodec<C, std::set<typename C::value_type>>{std::move(element)};
}
template <Codec C>
constexpr MapCodec<C> map_of(C element) {
    return MapCodec<C>{std::move(element)};
}

// ---- the codec a field type gets when none is named ------------------------

// Specialise for your own enumerations and records:
//   template <> struct norvex::json::DefaultCodec<tax::Regime> {
//       static auto get() { return json::enumeration<tax::Regime>(REGIME_NAMES); }
//   };
template <class T>
struct DefaultCodec;

template <>
struct DefaultCodec<std::string> {
    static constexpr TextCodec get() { return {}; }
};
template <>
struct DefaultCodec<bool> {
    static constexpr BoolCodec get() { return {}; }
};
template <>
struct DefaultCodec<std::uint8_t> {
    static constexpr U8Codec get() { return {}; }
};
template <>
struct DefaultCodec<std::uint32_t> {
    static constexpr U32Codec get() { return {}; }
};
template <>
struct DefaultCodec<std::uint64_t> {
    static constexpr U64Codec get() { return {}; }
};
template <>
struct DefaultCodec<std::int64_t> {
    static constexpr I64Codec get() { return {}; }
};
template <>
struct DefaultCodec<Value> {
    static constexpr ValueCodec get() { return {}; }
};
template <class T>
struct DefaultCodec<std::optional<T>> {
    static auto get() { return optional_of(DefaultCodec<T>::get()); }
};
template <class T>
struct DefaultCodec<std::vector<T>> {
    static auto get() { return list_of(DefaultCodec<T>::get()); }
};
template <class T>
struct DefaultCodec<std::set<T>> {
    static auto get() { return set_of(DefaultCodec<T>::get()); }
};
template <class T>
struct DefaultCodec<std::map<std::string, T>> {
    static auto get() { return map_of(DefaultCodec<T>::get()); }
};
// Written in the map's own (unspecified) order.
template <class T>
struct DefaultCodec<std::unordered_map<std::string, T>> {
    static auto get() {
        using Element = decltype(DefaultCodec<T>::get());
        return MapCodec<Element, std::unordered_map<std::string, T>>{DefaultCodec<T>::get()};
    }
};

template <class T>
auto default_codec() {
    return DefaultCodec<T>::get();
}

// ---- whole texts, values and field writers -----------------------------------

// Reads one value from the reader's whole text: whitespace around it,
// nothing else.
template <Codec C>
JsonResult<typename C::value_type> read_whole_text(Reader& reader, const C& codec) {
    auto value = codec.read(reader);
    if (!value) return value;
    auto finished = reader.finish();
    if (!finished) return fail(std::move(finished).error());
    return value;
}

// Reads one value from a whole JSON text: whitespace around it, nothing else.
template <Codec C>
JsonResult<typename C::value_type> read_json(std::string_view text, const C& codec) {
    Reader reader(text);
    return read_whole_text(reader, codec);
}

// Reads one value from a dynamic value, which it takes over.
template <Codec C>
JsonResult<typename C::value_type> from_json_value(Value value, const C& codec) {
    ValueReader reader(std::move(value));
    return codec.read(reader);
}

template <Codec C>
std::string write_json(const C& codec, const typename C::value_type& value) {
    Writer out(Style::Compact);
    codec.write(out, value);
    return out.take();
}

template <Codec C>
std::string write_pretty(const C& codec, const typename C::value_type& value) {
    Writer out(Style::Pretty);
    codec.write(out, value);
    return out.take();
}

// Writes the key and the value as one member of the object being written.
template <Codec C>
void write_field(Writer& out, std::string_view key, const C& codec, const typename C::value_type& value) {
    out.key(key);
    codec.write(out, value);
}

// Adds the key with the value to an object being built (a key already there
// keeps its place and takes this value).
template <Codec C>
void value_field(Object& object, std::string_view key, const C& codec, const typename C::value_type& value) {
    object.insert(std::string(key), codec.to_value(value));
}

}  // namespace norvex::json
