#include "json/body.h"

#include <openssl/crypto.h>

#include <cstring>

namespace norvex::json {

void wipe(std::string& text) {
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

void make_valid_utf8(SecretString& body) {
    if (is_valid_utf8(body.view())) return;
    const std::size_t raw = body.size();
    const std::size_t lossy = lossy_utf8_size(body.view());
    body.resize(lossy);
    // The bytes move to the end, and the text is written from the front over
    // them: it never overtakes the bytes still to be read, and by the end it
    // has covered every byte of the moved copy's first place.
    char* data = body.data();
    std::memmove(data + (lossy - raw), data, raw);
    write_lossy_utf8(std::string_view(data + (lossy - raw), raw), data);
}

JsonResult<void> check_body_size(std::string_view body, std::size_t limit) {
    if (body.size() > limit) return fail(JsonError::syntax("body exceeds " + std::to_string(limit) + " bytes"));
    return {};
}

JsonResult<Value> read_body_value(std::string_view body, std::size_t limit) {
    return read_body(body, any_value, limit);
}

}  // namespace norvex::json
