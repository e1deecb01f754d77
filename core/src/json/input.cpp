/*
 * Supplies the shared fallback reads that any input can use, built from its string, peek, null and
 * key calls, and the reader that walks a value already held in memory. That reader keeps one
 * pointer to the value to read next and a stack of frames, one for each array or object being
 * walked. Stepping to an element or key moves the pointer, and the read calls then act on whatever
 * it points at. Frames and the pointer refer into the owned tree itself, so values can be moved
 * out but the containers must keep their shape during a walk.
 */
#include "json/input.h"

namespace norvex::json {

namespace {

constexpr std::string_view FEWER_ELEMENTS = "fewer elements in array";

// Requires a value already known to be a number: the last branch dereferences the float without
// testing it.
Number number_of(const Value& value) {
    Number number;
    if (const auto* u = value.as_unsigned()) {
        number.kind = NumberKind::Unsigned;
        number.unsigned_value = *u;
    } else if (const auto* i = value.as_signed()) {
        number.kind = NumberKind::Signed;
        number.signed_value = *i;
    } else {
        number.kind = NumberKind::Float;
        number.float_value = *value.as_float();
    }
    return number;
}

}  // namespace

JsonResult<std::string> Input::read_string() {
    auto view = read_string_view();
    if (!view) return fail(std::move(view).error());
    return std::string(*view);
}

JsonResult<void> Input::read_string_into(std::string& out) {
    auto text = read_string();
    if (!text) return fail(std::move(text).error());
    // Assigned only after success, so a failed read leaves `out` as it was.
    out = std::move(*text);
    return {};
}

JsonResult<bool> Input::take_null() {
    auto type = peek();
    if (!type) return fail(std::move(type).error());
    if (*type != Type::Null) return false;
    auto null = read_null();
    if (!null) return fail(std::move(null).error());
    return true;
}

JsonResult<std::optional<std::string_view>> Input::next_key_expecting(std::string_view expected, bool& matched) {
    auto key = next_key();
    // False also when the read failed or the object closed; the key itself is returned either way,
    // so a mismatch loses nothing.
    matched = key && *key && **key == expected;
    return key;
}

ValueReader::ValueReader(Value root) : root_(std::move(root)), slot_(&root_) {}

ValueReader ValueReader::from_entries(std::vector<Member> entries) {
    ValueReader reader;
    reader.entries_ = std::move(entries);
    reader.entries_root_ = true;
    return reader;
}

ValueReader::ValueReader(ValueReader&& other) noexcept
    : root_(std::move(other.root_)),
      entries_(std::move(other.entries_)),
      entries_root_(other.entries_root_),
      entries_open_(other.entries_open_) {
    // Only a reader that has not started is ever moved (when it is made).
    slot_ = entries_root_ ? nullptr : &root_;
}

// The value to read next. At the root of set-aside entries that is the
// entries gathered into one object (their repeated keys collapse), which
// only a caller that does not walk them as an object ever asks for.
Value& ValueReader::current() {
    if (slot_ == nullptr) {
        Object object;
        for (auto& entry : entries_) object.insert(std::move(entry.key), std::move(entry.value));
        entries_.clear();
        root_ = Value(std::move(object));
        slot_ = &root_;
    }
    return *slot_;
}

JsonResult<Type> ValueReader::peek() {
    // Answers without gathering the entries, so a following begin_object() can still walk them
    // with their repeated keys.
    if (slot_ == nullptr) return Type::Object;
    return slot_->type();
}

JsonResult<bool> ValueReader::read_bool() {
    const bool* value = current().as_bool();
    if (value == nullptr) return fail(invalid_type("a boolean"));
    return *value;
}

JsonResult<Number> ValueReader::read_number() {
    if (!current().is_number()) return fail(invalid_type("a number"));
    // `slot_` cannot be null here, since current() has just set it if it was.
    return number_of(*slot_);
}

JsonResult<std::string_view> ValueReader::read_string_view() {
    const std::string* text = current().as_string();
    if (text == nullptr) return fail(invalid_type("a string"));
    return std::string_view(*text);
}

JsonResult<std::string> ValueReader::read_string() {
    std::string* text = current().as_string();
    if (text == nullptr) return fail(invalid_type("a string"));
    // Leaves the string in the tree moved-from, so it can be read only once; read_string_view()
    // leaves it intact.
    return std::move(*text);
}

JsonResult<void> ValueReader::read_null() {
    if (!current().is_null()) return fail(invalid_type("null"));
    return {};
}

JsonResult<void> ValueReader::begin_array() {
    Array* array = current().as_array();
    if (array == nullptr) return fail(invalid_type("a sequence"));
    frames_.push_back(Frame{array, nullptr, 0});
    return {};
}

JsonResult<bool> ValueReader::next_element() {
    Frame& frame = frames_.back();
    if (frame.next < frame.array->size()) {
        // Advances before the element is read, so `next` counts the elements handed out.
        slot_ = &(*frame.array)[frame.next++];
        return true;
    }
    frames_.pop_back();
    return false;
}

JsonResult<void> ValueReader::end_array_early() {
    // A copy, because the pop destroys the frame that is still needed for the check. With 3 of 5
    // elements taken, 3 < 5 fails and reports length 5, not the 2 left over.
    const Frame frame = frames_.back();
    frames_.pop_back();
    if (frame.next < frame.array->size()) {
        return fail(JsonError::invalid_length(frame.array->size(), FEWER_ELEMENTS));
    }
    return {};
}

JsonResult<void> ValueReader::begin_object() {
    // `slot_` stays null until the first key is taken, so `entries_open_` records that the walk
    // has begun.
    if (slot_ == nullptr && !entries_open_) {
        entries_open_ = true;
        frames_.push_back(Frame{nullptr, &entries_, 0});
        return {};
    }
    Object* object = current().as_object();
    if (object == nullptr) return fail(invalid_type("a map"));
    frames_.push_back(Frame{nullptr, &object->members_, 0});
    return {};
}

JsonResult<std::optional<std::string_view>> ValueReader::next_key() {
    Frame& frame = frames_.back();
    if (frame.next < frame.members->size()) {
        Member& member = (*frame.members)[frame.next++];
        slot_ = &member.value;
        return std::optional<std::string_view>(member.key);
    }
    frames_.pop_back();
    return std::optional<std::string_view>();
}

// Nothing to consume: the next next_key() or next_element() points `slot_` elsewhere or closes the
// level.
JsonResult<void> ValueReader::skip_value() { return {}; }

JsonResult<Value> ValueReader::read_value() { return std::move(current()); }

// The last parameter is unnamed because both of its choices give the invalid-type error when
// reading from a value.
JsonResult<std::size_t> ValueReader::read_variant(std::span<const std::string_view> names, std::string_view expectation,
                                                  OtherVariantJson) {
    Value& value = current();
    auto match = [&](std::string_view name) -> JsonResult<std::size_t> {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) return i;
        }
        return fail(JsonError::unknown_variant(name, names));
    };
    if (const std::string* name = value.as_string()) return match(*name);
    if (const Object* object = value.as_object()) {
        if (object->size() != 1) return fail(JsonError::invalid_value(FOUND_MAP, "map with a single key"));
        const Member& member = object->at_index(0);
        // The name is checked before the value, so an unknown key is reported as such even if its
        // value is wrong too.
        auto index = match(member.key);
        if (!index) return index;
        // Given {"a": {}} with "a" a known name, a reader made from entries accepts it, while one
        // made from a plain value fails, expecting "unit".
        const bool unit =
            member.value.is_null() || (entries_root_ && member.value.is_object() && member.value.as_object()->empty());
        if (!unit) return fail(JsonError::invalid_type(describe(member.value), "unit"));
        return index;
    }
    return fail(JsonError::invalid_type(describe(value), expectation));
}

JsonError ValueReader::invalid_type(std::string_view expectation) {
    return JsonError::invalid_type(describe(current()), expectation);
}

}  // namespace norvex::json
