/*
 * Gathers keys and values in call order and renders them in two passes over the same list: the
 * first adds up an upper bound for the length, the second writes into a buffer reserved to that
 * bound. Strings go through the writer's append_escaped, numbers through a stack buffer.
 */
#include "json/secret_body.h"

#include <charconv>

#include "json/writer.h"

namespace norvex::json {

namespace {

// Quotes, a colon and a comma around each member.
constexpr std::size_t MEMBER_PUNCTUATION = 6;
// The widest escape of one input byte.
constexpr std::size_t ESCAPE_WIDTH = 6;
// The largest 64-bit unsigned value, 18446744073709551615, has 20 digits, so to_chars cannot run
// out of room in write.
constexpr std::size_t NUMBER_DIGITS = 20;

}  // namespace

SecretBody& SecretBody::text(std::string_view key, std::string_view value) {
    members_.push_back(Member{key, value, std::nullopt});
    return *this;
}

SecretBody& SecretBody::number(std::string_view key, std::uint64_t value) {
    members_.push_back(Member{key, {}, value});
    return *this;
}

SecretString SecretBody::write() const {
    std::size_t worst = 2;  // the braces
    for (const Member& member : members_) {
        // For key "a" and text "b" the bound is 2 + 6 + 6 * 2 = 20, while `{"a":"b"}` takes 9. A
        // number member has an empty text, so only its key counts here.
        worst += MEMBER_PUNCTUATION + ESCAPE_WIDTH * (member.key.size() + member.text.size());
        if (member.number) worst += NUMBER_DIGITS;
    }
    SecretString body;
    body.reserve(worst);
    body.push_back('{');
    bool first = true;
    for (const Member& member : members_) {
        if (!first) body.push_back(',');
        first = false;
        append_escaped(body, member.key);
        body.push_back(':');
        if (member.number) {
            char digits[NUMBER_DIGITS];
            const auto written = std::to_chars(digits, digits + NUMBER_DIGITS, *member.number);
            body.append(digits, static_cast<std::size_t>(written.ptr - digits));
        } else {
            append_escaped(body, member.text);
        }
    }
    body.push_back('}');
    return body;
}

}  // namespace norvex::json
