/*
 * Implements the ordered object and the type queries of the dynamic value. An object keeps its
 * members in a vector and, once insert or erase leaves it with more than eight, a hash table of
 * positions into that vector. Lookups by key go through find_index, which picks the table or a
 * plain scan depending on whether the table is empty. Code that shifts or removes members must
 * therefore rebuild or clear the table before the next lookup.
 */
#include "json/value.h"

#include <functional>

#include "json/error.h"

namespace norvex::json {

namespace {

// Up to this many members an object is searched directly.
constexpr std::size_t DIRECT_SEARCH_LIMIT = 8;

std::size_t hash_key(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

Object::Object() = default;
Object Object::of_distinct_keys(std::vector<Member> members) {
    // No index: such objects are a record's few fields, found directly. The
    // index is only a shortcut; it is built once the object grows by insert.
    Object object;
    object.members_ = std::move(members);
    return object;
}

Object::Object(const Object&) = default;
Object::Object(Object&&) noexcept = default;
Object& Object::operator=(const Object&) = default;
Object& Object::operator=(Object&&) noexcept = default;
Object::~Object() = default;

std::size_t Object::size() const { return members_.size(); }
bool Object::empty() const { return members_.empty(); }
Object::iterator Object::begin() { return members_.begin(); }
Object::iterator Object::end() { return members_.end(); }
Object::const_iterator Object::begin() const { return members_.begin(); }
Object::const_iterator Object::end() const { return members_.end(); }
const Member& Object::at_index(std::size_t index) const { return members_.at(index); }

// Returns members_.size() when the key is missing, which callers compare against. The mask works
// because the table size is a power of two, and probing ends because insert and rebuild_index keep
// at least half the slots empty.
std::size_t Object::find_index(std::string_view key) const {
    if (slots_.empty()) {
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (members_[i].key == key) return i;
        }
        return members_.size();
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash_key(key) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t entry = slots_[slot];
        if (entry == 0) return members_.size();
        if (members_[entry - 1].key == key) return entry - 1;
    }
}

// Needs a table with a free slot and a key not indexed yet; neither is checked here. The stored
// position is one higher than the real one, as 0 marks a free slot.
void Object::index_insert(std::size_t member) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash_key(members_[member].key) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<std::uint32_t>(member + 1);
}

// Sizes the table to at least twice the member count. Nine members need 18 slots, so 16 doubles to
// 32; that lasts up to 16 members, and the 17th makes insert rebuild with 64.
void Object::rebuild_index() {
    slots_.clear();
    if (members_.size() <= DIRECT_SEARCH_LIMIT) return;
    std::size_t capacity = 16;
    while (capacity < members_.size() * 2) capacity *= 2;
    slots_.assign(capacity, 0);
    for (std::size_t i = 0; i < members_.size(); ++i) index_insert(i);
}

Value* Object::find(std::string_view key) {
    const std::size_t index = find_index(key);
    return index < members_.size() ? &members_[index].value : nullptr;
}

const Value* Object::find(std::string_view key) const {
    const std::size_t index = find_index(key);
    return index < members_.size() ? &members_[index].value : nullptr;
}

void Object::insert(std::string key, Value value) {
    const std::size_t index = find_index(key);
    if (index < members_.size()) {
        // The member keeps its position, so the table needs no change.
        members_[index].value = std::move(value);
        return;
    }
    members_.push_back(Member{std::move(key), std::move(value)});
    if (members_.size() > DIRECT_SEARCH_LIMIT) {
        // This also covers an object from of_distinct_keys that has no table yet: its size of 0 is
        // too small, so all members are indexed now.
        if (slots_.size() < members_.size() * 2) {
            rebuild_index();
        } else {
            index_insert(members_.size() - 1);
        }
    }
}

Value& Object::operator[](std::string_view key) {
    const std::size_t index = find_index(key);
    if (index < members_.size()) return members_[index].value;
    insert(std::string(key), Value());
    // The key was missing, so insert has just appended it at the back. The reference lasts only
    // until the vector reallocates or its members shift.
    return members_.back().value;
}

bool Object::erase(std::string_view key) {
    const std::size_t index = find_index(key);
    if (index == members_.size()) return false;
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(index));
    // Members behind the erased one have moved down by one, so their stored positions are stale.
    // This makes erase linear in the size of the object.
    rebuild_index();
    return true;
}

void Object::reserve(std::size_t count) { members_.reserve(count); }

std::vector<Member> Object::take_members() {
    std::vector<Member> members = std::move(members_);
    // A moved-from vector has no promised content, so it is emptied explicitly; the table must go
    // too, or lookups would follow positions that no longer exist.
    members_.clear();
    slots_.clear();
    return members;
}

bool Object::operator==(const Object& other) const {
    // With equal sizes and distinct keys, finding each of our members in the other object is
    // enough; no reverse check is needed.
    if (size() != other.size()) return false;
    for (const auto& member : members_) {
        const Value* theirs = other.find(member.key);
        if (theirs == nullptr || !(*theirs == member.value)) return false;
    }
    return true;
}

Type Value::type() const {
    // The numbers are positions in the Data variant, so reordering or inserting an alternative
    // there means changing these cases and the is_ methods.
    switch (data_.index()) {
    case 0: return Type::Null;
    case 1: return Type::Bool;
    case 2:
    case 3:
    case 4: return Type::Number;
    case 5: return Type::String;
    case 6: return Type::Array;
    default: return Type::Object;
    }
}

NumberKind Value::number_kind() const {
    if (is_signed()) return NumberKind::Signed;
    if (is_float()) return NumberKind::Float;
    return NumberKind::Unsigned;
}

std::string describe(const Value& value) {
    switch (value.type()) {
    case Type::Null: return std::string(FOUND_NULL);
    case Type::Bool: return found_bool(*value.as_bool());
    case Type::Number:
        // The as_ methods give null for another form, so the first match decides and a float is
        // what remains.
        if (const auto* u = value.as_unsigned()) return found_unsigned(*u);
        if (const auto* i = value.as_signed()) return found_signed(*i);
        return found_float(*value.as_float());
    case Type::String: return found_string(*value.as_string());
    case Type::Array: return std::string(FOUND_SEQUENCE);
    case Type::Object: return std::string(FOUND_MAP);
    }
    return std::string(FOUND_NULL);
}

}  // namespace norvex::json
