#include "json/body.h"

namespace norvex::json {

JsonResult<void> check_body_size(std::string_view body, std::size_t limit) {
    if (body.size() > limit) return fail(JsonError::syntax("body exceeds " + std::to_string(limit) + " bytes"));
    return {};
}

JsonResult<Value> read_body_value(std::string_view body, std::size_t limit) {
    return read_body(body, any_value, limit);
}

}  // namespace norvex::json
