#pragma once
// What the portfolio's decoders share: a field opened under its path, with
// or without the padding the encoders add, the one message a decoder fails
// with, and the stable sort that makes each record's key once.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "security/crypto.h"

namespace norvex::portfolio::decode_fields {

using Message = std::string;

inline Message message(std::string_view text) { return Message(text); }

// The plaintext of a field, or none when it does not open under the path
// `path_head` + `path_tail`.
inline std::optional<std::string> open(crypto::FieldOpener& opener, std::string_view path_head,
                                       std::string_view path_tail, std::string_view field) {
    auto plain = opener.open(path_head, path_tail, field);
    if (!plain) return std::nullopt;
    return std::string(*plain);
}

// An amount or JSON text: the encoders fill them with spaces.
inline std::optional<std::string> open_trimmed(crypto::FieldOpener& opener, std::string_view path_head,
                                               std::string_view path_tail, std::string_view field) {
    auto plain = opener.open(path_head, path_tail, field);
    if (!plain) return std::nullopt;
    return std::string(text::trim_end(*plain));
}

// Lower-case sort keys are made once per record, not once per comparison.
template <class T, class Key>
void stable_sort_by(std::vector<T>& records, Key key_of) {
    using KeyType = decltype(key_of(records.front()));
    std::vector<std::pair<KeyType, std::size_t>> keys;
    keys.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) keys.emplace_back(key_of(records[i]), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<T> sorted;
    sorted.reserve(records.size());
    for (auto& [key, index] : keys) sorted.push_back(std::move(records[index]));
    records = std::move(sorted);
}

// A stable sort that moves each record about once: records as large as an
// instrument cost more to move than to compare, so their places are sorted
// and the records then follow the cycles of the new order within the one

}  // namespace norvex::portfolio::decode_fields
