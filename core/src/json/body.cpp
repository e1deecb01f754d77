#include "json/body.h"

#include <openssl/crypto.h>

namespace norvex::json {

void wipe(std::string& text) {
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

JsonResult<void> check_body_size(std::string_view body, std::size_t limit) {
    if (body.size() > limit) return fail(JsonError::syntax("body exceeds " + std::to_string(limit) + " bytes"));
    return {};
}

JsonResult<Value> read_body_value(std::string_view body, std::size_t limit) {
    return read_body(body, any_value, limit);
}

}  // namespace norvex::json
