#pragma once
// The body of a request that carries a password, a key or a token: a flat
// JSON object written straight into the zeroing secret type. The members
// are only viewed until `write`, which sizes its buffer once for the worst
// case (every byte escaped as \u00xx), so no growing buffer leaves a copy
// of a secret behind in freed memory.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/secret.h"

namespace norvex::json {

class SecretBody {
public:
    // The text is viewed, not copied: it must outlive `write`.
    SecretBody& text(std::string_view key, std::string_view value);
    SecretBody& number(std::string_view key, std::uint64_t value);

    // The compact object, members in the order added.
    SecretString write() const;

private:
    struct Member {
        std::string_view key;
        std::string_view text;
        std::optional<std::uint64_t> number;
    };
    std::vector<Member> members_;
};

}  // namespace norvex::json
