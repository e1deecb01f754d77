#pragma once
// The members of a record that most of its values leave empty, kept together
// on the heap only once one of them is set: while none is, they cost one
// pointer. Reading never allocates (an absent set reads as one made empty);
// edit() makes the set to change it. Copies are deep, and comparison is by
// value, an absent set equal to an empty one.

#include <memory>

namespace norvex {

template <class Members>
class RareMembers {
public:
    RareMembers() = default;
    RareMembers(const RareMembers& other) : members_(other.members_ ? std::make_unique<Members>(*other.members_) : nullptr) {}
    RareMembers(RareMembers&&) noexcept = default;
    RareMembers& operator=(const RareMembers& other) {
        if (this != &other) members_ = other.members_ ? std::make_unique<Members>(*other.members_) : nullptr;
        return *this;
    }
    RareMembers& operator=(RareMembers&&) noexcept = default;
    ~RareMembers() = default;

    const Members& operator*() const { return members_ ? *members_ : empty(); }
    const Members* operator->() const { return &**this; }
    Members& edit() {
        if (!members_) members_ = std::make_unique<Members>();
        return *members_;
    }
    // Whether the set was ever made, for a reader that counts what it holds.
    bool allocated() const { return members_ != nullptr; }

    friend bool operator==(const RareMembers& a, const RareMembers& b) { return *a == *b; }

private:
    static const Members& empty() {
        static const Members members;
        return members;
    }

    std::unique_ptr<Members> members_;
};

}  // namespace norvex
