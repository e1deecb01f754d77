#pragma once
// Reading the JSON bodies of outside answers (the server, price providers):
// capped in size, invalid UTF-8 replaced by U+FFFD before reading, exactly
// one value with nothing but whitespace after it.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/secret.h"
#include "base/utf8.h"
#include "json/codec.h"

namespace norvex::json {

// Largest body read from the product's server: an account's own data, which
// grows with its years of trades (2,000 holdings come to about 80 MB), so
// far past any real account; the cap only stops a server that never ends.
inline constexpr std::size_t SERVER_BODY_LIMIT = 512u * 1024 * 1024;
// Largest body read from a price provider, and of the release manifest the
// update check reads before any sign-in: small documents.
inline constexpr std::size_t PROVIDER_BODY_LIMIT = 16u * 1024 * 1024;
inline constexpr std::size_t RELEASE_MANIFEST_BODY_LIMIT = 64u * 1024 * 1024;

// Overwrites the text's storage with zeros (a body may carry a token).
void wipe(std::string& text);

// Replaces each maximal ill-formed part of the body by U+FFFD, as
// lossy_utf8 does, in the body's own buffer: it grows to the new text's
// size and no second copy is made, so a body that is not UTF-8 costs at
// most three times its size (each byte replaced).
void make_valid_utf8(SecretString& body);

// Fails with a syntax error ("body exceeds {limit} bytes") for a longer body.
JsonResult<void> check_body_size(std::string_view body, std::size_t limit);

// One answer body read by the codec under the reading rules of the answers.
template <Codec C>
JsonResult<typename C::value_type> read_body(std::string_view body, const C& codec,
                                             std::size_t limit = SERVER_BODY_LIMIT) {
    auto sized = check_body_size(body, limit);
    if (!sized) return fail(std::move(sized).error());
    {
        // The reader refuses every byte outside ASCII but the well-formed
        // sequences inside strings, so a read that made no failure has shown
        // the body to be UTF-8 without a pass of its own. Otherwise the body
        // is checked, and only a body that is not UTF-8 is read again, from
        // its lossy text, for the very result reading that text gives.
        Reader reader(body);
        auto value = read_whole_text(reader, codec);
        if ((value && !reader.made_failure()) || is_valid_utf8(body)) return value;
    }
    std::string text = lossy_utf8(body);
    auto value = read_json(text, codec);
    wipe(text);
    return value;
}

// What is known of a body's text before it is read.
enum class BodyText : unsigned char {
    Unchecked,  // any bytes; a body that is not UTF-8 is read from its lossy text
    Utf8,  // UTF-8 throughout already: an answer of the client, made so as it came (make_valid_utf8)
};

// Bodies from this size on are read letting their text go (read_body_giving_back).
inline constexpr std::size_t GIVE_BACK_BODY_SIZE = 4u * 1024 * 1024;

// As read_body, for a long body read once: the text already read is wiped
// and its memory handed back while the rest is read, so the whole text and
// the whole result are never both held. `body` reads as zeros afterwards.
// A body that is not UTF-8 is read whole as read_body reads it (its lossy
// reading needs the text again); a body known to be UTF-8 is not checked a
// second time.
template <Codec C>
JsonResult<typename C::value_type> read_body_giving_back(SecretString& body, const C& codec,
                                                         std::size_t limit = SERVER_BODY_LIMIT,
                                                         BodyText text = BodyText::Unchecked) {
    if (body.size() < GIVE_BACK_BODY_SIZE || body.size() > limit ||
        (text != BodyText::Utf8 && !is_valid_utf8(body.view()))) {
        return read_body(body.view(), codec, limit);
    }
    // UTF-8 throughout, so a failure here is the failure read_body gives.
    Reader reader(body.view());
    reader.release_behind(
        [](void* text, std::size_t offset) { static_cast<SecretString*>(text)->give_back_front(offset); }, &body);
    return read_whole_text(reader, codec);
}

// The body as a dynamic value, under the same rules.
JsonResult<Value> read_body_value(std::string_view body, std::size_t limit = SERVER_BODY_LIMIT);

}  // namespace norvex::json
