#pragma once
// A JSON string read straight into the zeroing secret type: the token of a
// sign-in answer, a new integration key. The text never passes through an
// ordinary std::string on the way in.

#include <string>

#include "base/secret.h"
#include "json/codec.h"

namespace norvex::json {

struct SecretTextCodec {
    using value_type = SecretString;
    JsonResult<SecretString> read(Input& in) const {
        auto text = in.read_string_view();
        if (!text) return fail(std::move(text).error());
        return SecretString(*text);
    }
    void write(Writer& out, const SecretString& value) const { out.string(value.view()); }
    // Leaves the secret's protection: only for callers that must.
    Value to_value(const SecretString& value) const { return Value(value.view()); }
};

inline constexpr SecretTextCodec secret_text{};

template <>
struct DefaultCodec<SecretString> {
    static constexpr SecretTextCodec get() { return {}; }
};

}  // namespace norvex::json
