#pragma once
// Records: a typed record described once by its name and its fields in
// declaration order, then read in the object form or the array form from any
// Input, and written as a JSON object in compact or pretty text or as a
// dynamic value. A Record is itself a codec, so records nest.
//
//   const json::Record<Residence>& residence_record() {
//       static const json::Record<Residence> record("Residence", {
//           json::required("from", &Residence::from),
//           json::required("country", &Residence::country),
//           json::required("currency", &Residence::currency),
//           json::defaulted("dividendRate", &Residence::dividend_rate),
//           json::defaulted("saleRate", &Residence::sale_rate),
//       });
//       return record;
//   }
//
// Field kinds:             key left out      null           array too short
//   required               missing field     invalid type   invalid length
//   optional (std::optional) absent          absent         invalid length
//   defaulted              the default       invalid type   the default
//   optional_defaulted     absent            absent         absent
//   present_if_key         absent            present (null) absent
// A defaulted field's default is the member type's value-initialised value
// (0, false, empty) unless given with defaulted_to.
//
// Writing emits every field in declaration order (an absent optional as
// null) unless the field was marked omit_if_absent() or omit_if_empty().
// A flattened record's keys stand among the outer record's keys; the outer
// record then has only the object form and keeps its unknown entries for the
// flattened record, which is read after the outer record's own fields.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/codec.h"

namespace norvex::json {

enum class FieldKind : std::uint8_t { Required, Optional, Defaulted, OptionalDefaulted };
enum class Omit : std::uint8_t { Never, IfAbsent, IfEmpty };

namespace detail {

// One field, its record type erased, so the reading rules live in one place.
class FieldSlot {
public:
    FieldSlot(std::string_view key, FieldKind kind)
        : key(key), kind(kind), plain_key(is_plain_key(key)), opener(",\"" + std::string(key) + "\":") {}
    virtual ~FieldSlot() = default;

    virtual JsonResult<void> read(Input& in, void* record) const = 0;
    // read() from the text reader, through its direct calls.
    virtual JsonResult<void> read_text(Reader& in, void* record) const = 0;
    virtual void set_default(void* record) const = 0;
    virtual bool omitted(const void* record) const = 0;
    // The value alone (the engine writes the key), or for a flattened field
    // its keys and values.
    virtual void write(Writer& out, const void* record) const = 0;
    virtual void put(Object& object, const void* record) const = 0;
    // The value alone as a dynamic value (not for flattened fields).
    virtual Value value(const void* record) const = 0;
    // Flattened fields only: read the inner record from the kept entries.
    virtual JsonResult<void> read_flattened(std::vector<Member> entries, void* record) const;
    // Sets the field of `to` to the field's value in `from`.
    virtual void copy_member(const void* from, void* to) const = 0;

    // Printable ASCII without a quote or a backslash: the key's JSON string
    // is its bytes between quotes.
    static bool is_plain_key(std::string_view key);

    std::string key;
    FieldKind kind;
    bool plain_key;
    // The key as a member after another one is written in compact text:
    // `,"key":` (meant for plain keys only).
    std::string opener;
    Omit omit = Omit::Never;
    bool flattened = false;
};

struct Shape {
    std::string name;
    std::string type_expectation;  // "struct {name}"
    std::string length_expectation;  // "struct {name} with {n} elements"
    std::vector<std::shared_ptr<FieldSlot>> fields;
    bool has_flattened = false;
    bool distinct_keys = true;  // no key named by two fields
    // One bit for each field that is not flattened: once an object named all
    // of them no field needs a default and none is missing.
    std::uint64_t own_fields = 0;
    // For each field, itself when a key may be matched against it as the
    // key expected next (keys distinct, the field not flattened, its key
    // plain), else null.
    std::vector<const FieldSlot*> expected;

    // The field of an own key, or fields.size().
    std::size_t find(std::string_view key) const;
};

std::shared_ptr<const Shape> make_shape(std::string_view name, std::vector<std::shared_ptr<FieldSlot>> fields);
JsonResult<void> read_record(Input& in, const Shape& shape, void* record);
JsonResult<void> read_record_text(Reader& in, const Shape& shape, void* record);
JsonResult<void> read_record_entries(std::vector<Member> entries, const Shape& shape, void* record);
std::optional<JsonError> salvage_record(std::string_view text, const Shape& shape, void* record, const void* before);
void write_record(Writer& out, const Shape& shape, const void* record);
void write_record_keys(Writer& out, const Shape& shape, const void* record);
void put_record_keys(Object& object, const Shape& shape, const void* record);
// The record as a new object.
Object record_object(const Shape& shape, const void* record);

template <class M>
bool is_absent(const M& value) {
    if constexpr (requires { value.has_value(); }) {
        return !value.has_value();
    } else {
        return false;
    }
}

template <class M>
bool is_empty(const M& value) {
    if constexpr (requires { value.has_value(); }) {
        return !value.has_value() || is_empty(*value);
    } else if constexpr (requires { value.empty(); }) {
        return value.empty();
    } else {
        return false;
    }
}

template <class R, class M, Codec C>
class MemberField final : public FieldSlot {
public:
    MemberField(std::string_view key, FieldKind kind, M R::*member, C codec, std::optional<M> fallback)
        : FieldSlot(key, kind), member_(member), codec_(std::move(codec)), fallback_(std::move(fallback)) {}

    JsonResult<void> read(Input& in, void* record) const override { return read_from(in, record); }
    JsonResult<void> read_text(Reader& in, void* record) const override { return read_from(in, record); }

    template <class In>
    JsonResult<void> read_from(In& in, void* record) const {
        // The record is dropped when a field fails, so the field may be read
        // straight into place.
        if constexpr (ReadsInto<C>) {
            return codec_.read_into(in, static_cast<R*>(record)->*member_);
        }
        auto value = codec_.read(in);
        if (!value) return fail(std::move(value).error());
        static_cast<R*>(record)->*member_ = std::move(*value);
        return {};
    }
    void set_default(void* record) const override { static_cast<R*>(record)->*member_ = fallback_ ? *fallback_ : M{}; }
    void copy_member(const void* from, void* to) const override {
        static_cast<R*>(to)->*member_ = static_cast<const R*>(from)->*member_;
    }
    bool omitted(const void* record) const override {
        const M& value = static_cast<const R*>(record)->*member_;
        switch (omit) {
        case Omit::Never: return false;
        case Omit::IfAbsent: return is_absent(value);
        case Omit::IfEmpty: return is_empty(value);
        }
        return false;
    }
    void write(Writer& out, const void* record) const override {
        codec_.write(out, static_cast<const R*>(record)->*member_);
    }
    void put(Object& object, const void* record) const override { object.insert(key, value(record)); }
    Value value(const void* record) const override { return codec_.to_value(static_cast<const R*>(record)->*member_); }

private:
    M R::*member_;
    C codec_;
    std::optional<M> fallback_;
};

}  // namespace detail

template <class R>
class Record;

// A field of record R, as the builders below make it.
template <class R>
class Field {
public:
    explicit Field(std::shared_ptr<detail::FieldSlot> slot) : slot_(std::move(slot)) {}
    // Leave the key out when the optional value is absent (never write null).
    Field&& omit_if_absent() && {
        slot_->omit = Omit::IfAbsent;
        return std::move(*this);
    }
    // Leave the key out when the value is absent or empty (text, list, map).
    Field&& omit_if_empty() && {
        slot_->omit = Omit::IfEmpty;
        return std::move(*this);
    }
    const std::shared_ptr<detail::FieldSlot>& slot() const { return slot_; }

private:
    std::shared_ptr<detail::FieldSlot> slot_;
};

template <class R>
class Record {
public:
    using value_type = R;

    Record(std::string_view name, std::initializer_list<Field<R>> fields) {
        std::vector<std::shared_ptr<detail::FieldSlot>> slots;
        slots.reserve(fields.size());
        for (const auto& field : fields) slots.push_back(field.slot());
        shape_ = detail::make_shape(name, std::move(slots));
    }

    const std::string& name() const { return shape_->name; }

    // The record at the input's place, in the object or the array form.
    template <class In>
    JsonResult<R> read(In& in) const {
        R record{};
        auto done = read_into(in, record);
        if (!done) return fail(std::move(done).error());
        return record;
    }
    // The record at the input's place into `record`, which must hold a
    // value-initialised R; on failure it holds part of the record.
    template <class In>
    JsonResult<void> read_into(In& in, R& record) const {
        if constexpr (std::is_same_v<In, Reader>) {
            return detail::read_record_text(in, *shape_, &record);
        } else {
            return detail::read_record(in, *shape_, &record);
        }
    }
    // The whole text holds the record and nothing else but whitespace.
    JsonResult<R> read_json(std::string_view text) const { return json::read_json(text, *this); }
    JsonResult<R> from_json_value(Value value) const { return json::from_json_value(std::move(value), *this); }
    // What can be saved of a damaged object text, read member by member
    // into `record`: each field whose value reads takes it; a field whose
    // value fails, or whose key repeats (the first value stands), keeps
    // what `record` held, and so do fields left out, required or not, and
    // flattened fields. Past a syntax error (a value cut off, a stray byte)
    // each later member with one of the record's keys is still read on its
    // own, so the damage costs only the value it hit. Gives the first
    // failure met, none when there was none.
    std::optional<JsonError> salvage_json(std::string_view text, R& record) const {
        const R before = record;
        return detail::salvage_record(text, *shape_, &record, &before);
    }
    // A flattened record from the entries its outer record set aside.
    JsonResult<R> read_entries(std::vector<Member> entries) const {
        R record{};
        auto done = detail::read_record_entries(std::move(entries), *shape_, &record);
        if (!done) return fail(std::move(done).error());
        return record;
    }

    void write(Writer& out, const R& record) const { detail::write_record(out, *shape_, &record); }
    Value to_value(const R& record) const { return Value(detail::record_object(*shape_, &record)); }
    std::string write_json(const R& record) const { return json::write_json(*this, record); }
    std::string write_pretty(const R& record) const { return json::write_pretty(*this, record); }
    // The record's members into an object the caller opened and will close.
    void write_keys(Writer& out, const R& record) const { detail::write_record_keys(out, *shape_, &record); }
    void put_keys(Object& object, const R& record) const { detail::put_record_keys(object, *shape_, &record); }

private:
    std::shared_ptr<const detail::Shape> shape_;
};

namespace detail {

template <class R, class M>
class FlattenedField final : public FieldSlot {
public:
    FlattenedField(M R::*member, Record<M> inner)
        : FieldSlot("", FieldKind::Defaulted), member_(member), inner_(std::move(inner)) {
        flattened = true;
    }
    JsonResult<void> read(Input&, void*) const override { return {}; }
    JsonResult<void> read_text(Reader&, void*) const override { return {}; }
    void set_default(void* record) const override { static_cast<R*>(record)->*member_ = M{}; }
    void copy_member(const void* from, void* to) const override {
        static_cast<R*>(to)->*member_ = static_cast<const R*>(from)->*member_;
    }
    bool omitted(const void*) const override { return false; }
    void write(Writer& out, const void* record) const override {
        inner_.write_keys(out, static_cast<const R*>(record)->*member_);
    }
    void put(Object& object, const void* record) const override {
        inner_.put_keys(object, static_cast<const R*>(record)->*member_);
    }
    // Its keys stand in the outer record; record_object puts them.
    Value value(const void*) const override { return Value(); }
    JsonResult<void> read_flattened(std::vector<Member> entries, void* record) const override {
        auto inner = inner_.read_entries(std::move(entries));
        if (!inner) return fail(std::move(inner).error());
        static_cast<R*>(record)->*member_ = std::move(*inner);
        return {};
    }

private:
    M R::*member_;
    Record<M> inner_;
};

template <class R, class M, Codec C>
Field<R> make_field(std::string_view key, FieldKind kind, M R::*member, C codec, std::optional<M> fallback = {}) {
    static_assert(std::is_same_v<typename C::value_type, M>, "the codec must read the member's type");
    return Field<R>(std::make_shared<MemberField<R, M, C>>(key, kind, member, std::move(codec), std::move(fallback)));
}

}  // namespace detail

// ---- field builders ------------------------------------------------------------

template <class R, class M, Codec C>
Field<R> required(std::string_view key, M R::*member, C codec) {
    return detail::make_field(key, FieldKind::Required, member, std::move(codec));
}
template <class R, class M>
Field<R> required(std::string_view key, M R::*member) {
    return required(key, member, default_codec<M>());
}

// The member is a std::optional; `codec` reads the inner type.
template <class R, class M, Codec C>
Field<R> optional(std::string_view key, std::optional<M> R::*member, C codec) {
    return detail::make_field(key, FieldKind::Optional, member, optional_of(std::move(codec)));
}
template <class R, class M>
Field<R> optional(std::string_view key, std::optional<M> R::*member) {
    return optional(key, member, default_codec<M>());
}

template <class R, class M, Codec C>
Field<R> defaulted(std::string_view key, M R::*member, C codec) {
    return detail::make_field(key, FieldKind::Defaulted, member, std::move(codec));
}
template <class R, class M>
Field<R> defaulted(std::string_view key, M R::*member) {
    return defaulted(key, member, default_codec<M>());
}
// A defaulted field whose default is `fallback` rather than the empty value.
template <class R, class M, class D, Codec C>
Field<R> defaulted_to(std::string_view key, M R::*member, D&& fallback, C codec) {
    return detail::make_field(key, FieldKind::Defaulted, member, std::move(codec),
                              std::optional<M>(M(std::forward<D>(fallback))));
}
template <class R, class M, class D>
Field<R> defaulted_to(std::string_view key, M R::*member, D&& fallback) {
    return defaulted_to(key, member, std::forward<D>(fallback), default_codec<M>());
}

// The member is a std::optional; left out, null or a missing array element
// all give absent.
template <class R, class M, Codec C>
Field<R> optional_defaulted(std::string_view key, std::optional<M> R::*member, C codec) {
    return detail::make_field(key, FieldKind::OptionalDefaulted, member, optional_of(std::move(codec)));
}
template <class R, class M>
Field<R> optional_defaulted(std::string_view key, std::optional<M> R::*member) {
    return optional_defaulted(key, member, default_codec<M>());
}

// Absent only when the key is left out (or the array form ends before it);
// a value that is there, JSON null included, is read by `codec` for M and
// makes the field present. For three-state fields such as
// std::optional<std::optional<std::string>>: left out, null, or a text.
template <class R, class M, Codec C>
Field<R> present_if_key(std::string_view key, std::optional<M> R::*member, C codec) {
    return detail::make_field(key, FieldKind::OptionalDefaulted, member, PresentCodec<C>{std::move(codec)});
}
template <class R, class M>
Field<R> present_if_key(std::string_view key, std::optional<M> R::*member) {
    return present_if_key(key, member, default_codec<M>());
}

// The inner record's keys stand among the outer record's keys.
template <class R, class M>
Field<R> flattened(M R::*member, const Record<M>& inner) {
    return Field<R>(std::make_shared<detail::FlattenedField<R, M>>(member, inner));
}

}  // namespace norvex::json
