#pragma once
// What the tries of a new record whose answers went missing sent. The server
// may hold any one of them, so a later save that finds the record stored
// knows what it holds only when every such try sent the same values; when it
// does not know, or the form holds other values now, the found record is
// brought up to the form's values by an edit before the save counts as done.
//
// The values are what the form encodes (in the clear, as the form itself
// holds them), compared as they are: an encrypted body never compares equal
// to another of the same values.

#include <cstdint>
#include <optional>
#include <utility>

namespace norvex {

template <class Values>
class UnansweredCreates {
public:
    // A try of the create goes out with these values.
    void sending(Values values) { in_flight_ = std::move(values); }

    // Whether a record found stored under the form's id may hold other values
    // than the try going out: then they are saved onto it.
    bool found_may_differ() const {
        return !in_flight_ || !answer_lost_ || several_ || !(*answer_lost_ == *in_flight_);
    }

    // The try's answer went missing (or its failure may have come after the
    // server stored it): the server may hold what it sent.
    void answer_lost() {
        if (!in_flight_) return;
        if (!answer_lost_) {
            answer_lost_ = *in_flight_;
        } else if (!(*answer_lost_ == *in_flight_)) {
            several_ = true;
        }
    }

private:
    std::optional<Values> in_flight_;
    std::optional<Values> answer_lost_;
    bool several_ = false;  // tries with other values lost their answers too
};

// Which opening of a dialog a save's result is for, and whether the result
// is the answer of the edit of a record its create found stored.
struct SaveOrigin {
    std::uint64_t instance = 0;
    bool edited_found = false;
};

}  // namespace norvex
