#include "json/fields.h"

#include <bitset>
#include <cstdlib>

namespace norvex::json::detail {

namespace {

// Records have few fields; which were met is kept in one word.
constexpr std::size_t MAX_FIELDS = 64;
using Seen = std::bitset<MAX_FIELDS>;

bool has_default(FieldKind kind) { return kind == FieldKind::Defaulted || kind == FieldKind::OptionalDefaulted; }

// The key the record expects next, when the field after the last key met
// can stand for it. With repeated keys the first field of the key must win,
// so then the fields are searched in order and no key is expected.
const FieldSlot* expected_field(const Shape& shape, std::size_t guess) {
    return guess < shape.expected.size() ? shape.expected[guess] : nullptr;
}

// A field's read, from the text reader through its direct calls.
template <class In>
JsonResult<void> read_field(In& in, const FieldSlot& field, void* record) {
    if constexpr (std::is_same_v<In, Reader>) {
        return field.read_text(in, record);
    } else {
        return field.read(in, record);
    }
}

template <class In>
JsonResult<void> read_object_form(In& in, const Shape& shape, void* record) {
    auto begun = in.begin_object();
    if (!begun) return begun;
    Seen seen;
    std::vector<Member> kept;
    // Keys mostly come in the order of the fields: the one after the last
    // key met is tried first.
    std::size_t next = 0;
    for (;;) {
        const FieldSlot* expected = expected_field(shape, next);
        std::size_t index = next;
        std::string_view key;
        bool taken = false;
        if constexpr (std::is_same_v<In, Reader>) {
            taken = expected != nullptr && in.take_key_opener(expected->opener);
            if (taken) {
                // The common case: the field expected, not yet met.
                if (!seen[index]) {
                    seen[index] = true;
                    next = index + 1;
                    auto read = read_field(in, *expected, record);
                    if (!read) return read;
                    continue;
                }
                key = expected->key;
            }
        }
        if (!taken) {
            bool matched = false;
            auto found = expected != nullptr ? in.next_key_expecting(expected->key, matched) : in.next_key();
            if (!found) return fail(std::move(found).error());
            if (!*found) break;
            key = **found;
            index = matched ? next : shape.find(key);
        }
        next = index + 1;
        if (index < shape.fields.size()) {
            if (seen[index]) return fail(in.locate(JsonError::duplicate_field(key)));
            seen[index] = true;
            auto read = read_field(in, *shape.fields[index], record);
            if (!read) return read;
        } else if (shape.has_flattened) {
            std::string name(key);
            auto value = in.read_value();
            if (!value) return fail(std::move(value).error());
            kept.push_back(Member{std::move(name), std::move(*value)});
        } else {
            auto skipped = in.skip_value();
            if (!skipped) return skipped;
        }
    }
    if ((seen.to_ullong() & shape.own_fields) != shape.own_fields) {
        for (std::size_t i = 0; i < shape.fields.size(); ++i) {
            const FieldSlot& field = *shape.fields[i];
            if (seen[i] || field.flattened) continue;
            if (field.kind == FieldKind::Required) return fail(in.locate(JsonError::missing_field(field.key)));
            field.set_default(record);
        }
    }
    if (!shape.has_flattened) return {};
    std::size_t remaining = 0;
    for (const auto& field : shape.fields) remaining += field->flattened ? 1 : 0;
    for (const auto& field : shape.fields) {
        if (!field->flattened) continue;
        // The last flattened record may take the entries; the others get a copy.
        auto read =
            --remaining == 0 ? field->read_flattened(std::move(kept), record) : field->read_flattened(kept, record);
        if (!read) return fail(in.locate(std::move(read).error()));
    }
    return {};
}

template <class In>
JsonResult<void> read_array_form(In& in, const Shape& shape, void* record) {
    auto begun = in.begin_array();
    if (!begun) return begun;
    bool open = true;
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        const FieldSlot& field = *shape.fields[i];
        if (open) {
            auto more = in.next_element();
            if (!more) return fail(std::move(more).error());
            open = *more;
        }
        if (open) {
            auto read = read_field(in, field, record);
            if (!read) return read;
        } else if (has_default(field.kind)) {
            field.set_default(record);
        } else {
            return fail(in.locate(JsonError::invalid_length(i, shape.length_expectation)));
        }
    }
    if (open) return in.end_array_early();
    return {};
}

}  // namespace

JsonResult<void> FieldSlot::read_flattened(std::vector<Member>, void*) const { return {}; }

bool FieldSlot::is_plain_key(std::string_view key) {
    for (const char c : key) {
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
    }
    return true;
}

std::size_t Shape::find(std::string_view key) const {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const FieldSlot& field = *fields[i];
        if (!field.flattened && field.key == key) return i;
    }
    return fields.size();
}

std::shared_ptr<const Shape> make_shape(std::string_view name, std::vector<std::shared_ptr<FieldSlot>> fields) {
    // A record description is fixed program text; one past the limit is a
    // fault of the program, found the first time the record is used.
    if (fields.size() > MAX_FIELDS) std::abort();
    auto shape = std::make_shared<Shape>();
    shape->name = std::string(name);
    shape->type_expectation = struct_expectation(name);
    shape->length_expectation = struct_length_expectation(name, fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        shape->has_flattened = shape->has_flattened || fields[i]->flattened;
        if (!fields[i]->flattened) shape->own_fields |= std::uint64_t{1} << i;
        for (std::size_t j = 0; j < i; ++j) {
            if (!fields[i]->flattened && !fields[j]->flattened && fields[i]->key == fields[j]->key) {
                shape->distinct_keys = false;
            }
        }
    }
    for (const auto& field : fields) {
        const bool expectable = shape->distinct_keys && !field->flattened && field->plain_key;
        shape->expected.push_back(expectable ? field.get() : nullptr);
    }
    shape->fields = std::move(fields);
    return shape;
}

JsonResult<void> read_record(Input& in, const Shape& shape, void* record) {
    if (Reader* text = in.text_reader()) return read_record_text(*text, shape, record);
    auto type = in.peek();
    if (!type) return fail(std::move(type).error());
    if (*type == Type::Object) return read_object_form(in, shape, record);
    if (*type == Type::Array && !shape.has_flattened) return read_array_form(in, shape, record);
    return fail(in.invalid_type(shape.type_expectation));
}

JsonResult<void> read_record_text(Reader& in, const Shape& shape, void* record) {
    if (in.at('{')) return read_object_form(in, shape, record);
    auto type = in.peek();
    if (!type) return fail(std::move(type).error());
    if (*type == Type::Object) return read_object_form(in, shape, record);
    if (*type == Type::Array && !shape.has_flattened) return read_array_form(in, shape, record);
    return fail(in.invalid_type(shape.type_expectation));
}

JsonResult<void> read_record_entries(std::vector<Member> entries, const Shape& shape, void* record) {
    ValueReader reader = ValueReader::from_entries(std::move(entries));
    return read_object_form(reader, shape, record);
}

namespace {

struct MemberAt {
    std::size_t field;
    std::size_t value;  // where its value starts
};

// Finds, from a place on, where one of the shape's own keys stands as a
// member's key (quoted, then a colon). Each key's search only moves
// forward, so a whole text costs one pass a key.
class MemberFinder {
public:
    MemberFinder(std::string_view text, const Shape& shape)
        : text_(text),
          shape_(shape),
          next_(shape.fields.size(), 0),
          searched_(shape.fields.size(), std::string_view::npos) {}

    std::optional<MemberAt> next(std::size_t from) {
        std::optional<MemberAt> first;
        std::size_t first_key = std::string_view::npos;
        for (std::size_t index = 0; index < shape_.fields.size(); ++index) {
            const FieldSlot& field = *shape_.fields[index];
            if (field.flattened || !field.plain_key) continue;
            const std::size_t at = key_at(index, from);
            if (at < first_key) {
                first_key = at;
                first = MemberAt{index, value_start(at, field.key.size() + 2)};
            }
        }
        return first;
    }

private:
    // The first place from `from` on where the field's key stands as a
    // member's key.
    std::size_t key_at(std::size_t index, std::size_t from) {
        if (next_[index] >= from && searched_[index] <= from) return next_[index];
        const std::string quoted = "\"" + shape_.fields[index]->key + "\"";
        std::size_t at = text_.find(quoted, from);
        // An escaped quote belongs to a string; a key is followed by a colon.
        while (at != std::string_view::npos &&
               ((at > 0 && text_[at - 1] == '\\') || value_start(at, quoted.size()) == std::string_view::npos)) {
            at = text_.find(quoted, at + 1);
        }
        next_[index] = at;
        searched_[index] = from;
        return at;
    }

    // Past the quoted key at `at` and the colon after it, or npos when no
    // colon follows.
    std::size_t value_start(std::size_t at, std::size_t quoted_size) const {
        std::size_t colon = at + quoted_size;
        while (colon < text_.size() &&
               (text_[colon] == ' ' || text_[colon] == '\t' || text_[colon] == '\n' || text_[colon] == '\r')) {
            ++colon;
        }
        return colon < text_.size() && text_[colon] == ':' ? colon + 1 : std::string_view::npos;
    }

    std::string_view text_;
    const Shape& shape_;
    // Per field: the key's next place found, and from where it was looked for.
    std::vector<std::size_t> next_;
    std::vector<std::size_t> searched_;
};

// A damaged text once its syntax failed: each member of one of the shape's
// keys not read yet is looked for in the whole text and read on its own,
// so a value cut off or holding a stray byte loses that value alone (a
// quote lost in it may have made the next member's key part of a string,
// so the search starts from the beginning). The first value that reads
// wins, as in the intact part.
void salvage_after_damage(std::string_view text, const Shape& shape, Seen& seen, void* record, const void* before) {
    MemberFinder finder(text, shape);
    std::size_t from = 0;
    while (std::optional<MemberAt> member = finder.next(from)) {
        Reader in(text.substr(member->value));
        auto value = in.read_value();
        // A string's closing quote may be the next key's opening one, the
        // value having lost its own.
        from = member->value + (value && in.offset() > 0 ? in.offset() - 1 : 0);
        if (!value || seen[member->field]) continue;
        const FieldSlot& field = *shape.fields[member->field];
        ValueReader reader(std::move(*value));
        if (field.read(reader, record)) {
            seen[member->field] = true;
        } else {
            field.copy_member(before, record);
        }
    }
}

}  // namespace

std::optional<JsonError> salvage_record(std::string_view text, const Shape& shape, void* record, const void* before) {
    Reader in(text);
    std::optional<JsonError> first;
    Seen seen;
    const auto damaged = [&](JsonError error) {
        if (!first) first = std::move(error);
        salvage_after_damage(text, shape, seen, record, before);
        return first;
    };
    auto begun = in.begin_object();
    if (!begun) return damaged(std::move(begun).error());
    for (;;) {
        auto key = in.next_key();
        if (!key) return damaged(std::move(key).error());
        if (!*key) break;
        const std::size_t index = shape.find(**key);
        if (index < shape.fields.size() && seen[index] && !first) {
            first = in.locate(JsonError::duplicate_field(**key));
        }
        if (index == shape.fields.size() || seen[index]) {
            auto skipped = in.skip_value();
            if (!skipped) return damaged(std::move(skipped).error());
            continue;
        }
        seen[index] = true;
        // Read whole first, so that a value of the wrong kind leaves the
        // text reader at the next member.
        auto value = in.read_value();
        if (!value) {
            seen[index] = false;
            return damaged(std::move(value).error());
        }
        const FieldSlot& field = *shape.fields[index];
        ValueReader member(std::move(*value));
        auto read = field.read(member, record);
        if (!read) {
            field.copy_member(before, record);
            if (!first) first = in.locate(std::move(read).error());
        }
    }
    auto finished = in.finish();
    if (!finished && !first) first = std::move(finished).error();
    return first;
}

void write_record_keys(Writer& out, const Shape& shape, const void* record) {
    for (const auto& field : shape.fields) {
        if (field->flattened) {
            field->write(out, record);
            continue;
        }
        if (field->omitted(record)) continue;
        out.key(field->key);
        field->write(out, record);
    }
}

void write_record(Writer& out, const Shape& shape, const void* record) {
    out.begin_object();
    write_record_keys(out, shape, record);
    out.end_object();
}

void put_record_keys(Object& object, const Shape& shape, const void* record) {
    for (const auto& field : shape.fields) {
        if (!field->flattened && field->omitted(record)) continue;
        field->put(object, record);
    }
}

Object record_object(const Shape& shape, const void* record) {
    if (shape.has_flattened || !shape.distinct_keys) {
        Object object;
        object.reserve(shape.fields.size());
        put_record_keys(object, shape, record);
        return object;
    }
    // The record's own keys are distinct, so its members need no lookup.
    Seen written;
    std::size_t count = 0;
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        written[i] = !shape.fields[i]->omitted(record);
        count += written[i] ? 1 : 0;
    }
    std::vector<Member> members;
    members.reserve(count);
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        if (written[i]) members.push_back(Member{shape.fields[i]->key, shape.fields[i]->value(record)});
    }
    return Object::of_distinct_keys(std::move(members));
}

}  // namespace norvex::json::detail
