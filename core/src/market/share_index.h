#pragma once
// The shares of one exchange snapshot in arrival order, found by their code
// or their ISIN. Shared by the Budapest and Bucharest readers.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/text.h"

namespace norvex::share_index {

// `Code` names the share's code member; `isin` is an optional string member.
template <typename Share, std::string Share::*Code>
class ShareIndex {
public:
    // Appends the share; an index keeps the first share that carried a code
    // or ISIN.
    void add(Share share) {
        const std::size_t position = shares_.size();
        by_code_.try_emplace(share.*Code, position);
        if (share.isin) by_isin_.try_emplace(*share.isin, position);
        shares_.push_back(std::move(share));
    }

    // By code, then by ISIN; the query is trimmed and upper-cased.
    const Share* find(std::string_view query) const {
        const std::string key = text::ascii_upper(text::trim(query));
        if (auto found = by_code_.find(key); found != by_code_.end()) return &shares_[found->second];
        if (auto found = by_isin_.find(key); found != by_isin_.end()) return &shares_[found->second];
        return nullptr;
    }

    const std::vector<Share>& shares() const { return shares_; }
    bool empty() const { return shares_.empty(); }

private:
    std::vector<Share> shares_;
    std::unordered_map<std::string, std::size_t> by_code_;
    std::unordered_map<std::string, std::size_t> by_isin_;
};

}  // namespace norvex::share_index
