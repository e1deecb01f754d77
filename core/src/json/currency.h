#pragma once
// The JSON form of a currency: its upper-case ISO code as a JSON string, read
// also from an object whose only key is the code with the value null. The
// codes compare exactly ("eur" is an unknown variant).

#include <array>
#include <string_view>

#include "base/currency.h"
#include "json/codec.h"

namespace norvex::json {

inline constexpr std::array<std::string_view, 6> CURRENCY_NAMES = {"EUR", "RON", "USD", "GBP", "CHF", "HUF"};

// Any JSON value but a string or an object is the invalid-type error
// expecting "string or map", from text as from a value.
inline constexpr EnumCodec<format::Currency> currency{std::span<const std::string_view>(CURRENCY_NAMES),
                                                      "string or map", OtherVariantJson::InvalidType};

template <>
struct DefaultCodec<format::Currency> {
    static constexpr EnumCodec<format::Currency> get() { return currency; }
};

std::string_view currency_code(format::Currency value);

// A currency from a whole JSON text (Currency::read_json).
JsonResult<format::Currency> read_currency_json(std::string_view text);
// A currency from a JSON value (Currency::from_json_value).
JsonResult<format::Currency> currency_from_json_value(Value value);
// The JSON string of the code (Currency::to_json_value).
Value currency_to_json_value(format::Currency value);

// The member `key` with the quoted code, in compact or pretty text.
void write_field_currency(Writer& out, std::string_view key, format::Currency value);
// Adds `key` with the code string to an object being built.
void value_field_currency(Object& object, std::string_view key, format::Currency value);
void write_field_opt_currency(Writer& out, std::string_view key, const std::optional<format::Currency>& value);
void value_field_opt_currency(Object& object, std::string_view key, const std::optional<format::Currency>& value);

}  // namespace norvex::json
