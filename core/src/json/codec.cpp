/*
 * Holds the codec steps that need no template: reading integers and checking that an array or
 * object comes next. The integer readers take what the codecs' short path for plain digits did
 * not, so range and type errors are made here. Each function peeks before it reads, so a value of
 * the wrong type is reported against the caller's expectation.
 */
#include "json/codec.h"

namespace norvex::json {

JsonResult<std::uint64_t> read_unsigned(Input& in, std::uint64_t max, std::string_view expectation) {
    auto type = in.peek();
    if (!type) return fail(std::move(type).error());
    if (*type != Type::Number) return fail(in.invalid_type(expectation));
    auto number = in.read_number();
    if (!number) return fail(std::move(number).error());
    switch (number->kind) {
    case NumberKind::Unsigned:
        // With max 255, 255 passes and 256 is an invalid value, so the caller's narrowing cast
        // loses nothing.
        if (number->unsigned_value > max) {
            return fail(in.locate(JsonError::invalid_value(found_unsigned(number->unsigned_value), expectation)));
        }
        return number->unsigned_value;
    case NumberKind::Signed:
        // A number held as signed is refused whatever its value.
        return fail(in.locate(JsonError::invalid_value(found_signed(number->signed_value), expectation)));
    case NumberKind::Float: break;
    }
    return fail(in.locate(JsonError::invalid_type(found_float(number->float_value), expectation)));
}

JsonResult<std::int64_t> read_signed(Input& in, std::string_view expectation) {
    auto type = in.peek();
    if (!type) return fail(std::move(type).error());
    if (*type != Type::Number) return fail(in.invalid_type(expectation));
    auto number = in.read_number();
    if (!number) return fail(std::move(number).error());
    switch (number->kind) {
    case NumberKind::Unsigned:
        // The largest accepted value is 9223372036854775807; one more would not fit the cast
        // below.
        if (number->unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return fail(in.locate(JsonError::invalid_value(found_unsigned(number->unsigned_value), expectation)));
        }
        return static_cast<std::int64_t>(number->unsigned_value);
    case NumberKind::Signed: return number->signed_value;
    case NumberKind::Float: break;
    }
    return fail(in.locate(JsonError::invalid_type(found_float(number->float_value), expectation)));
}

JsonResult<void> begin_sequence(Input& in) {
    auto type = in.peek();
    if (!type) return fail(std::move(type).error());
    if (*type != Type::Array) return fail(in.invalid_type("a sequence"));
    return in.begin_array();
}

// On success the object is already open, so the caller goes straight on to its first key.
JsonResult<void> begin_map(Input& in) {
    auto type = in.peek();
    if (!type) return fail(std::move(type).error());
    if (*type != Type::Object) return fail(in.invalid_type("a map"));
    return in.begin_object();
}

}  // namespace norvex::json
