/*
 * Plain functions over the one `currency` codec, so text, dynamic values and record members share
 * its name table and error rules. The functions for optional values wrap the same codec in
 * optional_of, which handles the absent case, so nothing here tests for it.
 */
#include "json/currency.h"

namespace norvex::json {

std::string_view currency_code(format::Currency value) { return currency.name(value); }

JsonResult<format::Currency> read_currency_json(std::string_view text) { return read_json(text, currency); }

JsonResult<format::Currency> currency_from_json_value(Value value) {
    // The value is consumed here; a caller that still needs it must pass a copy.
    return from_json_value(std::move(value), currency);
}

Value currency_to_json_value(format::Currency value) { return currency.to_value(value); }

void write_field_currency(Writer& out, std::string_view key, format::Currency value) {
    write_field(out, key, currency, value);
}

void value_field_currency(Object& object, std::string_view key, format::Currency value) {
    value_field(object, key, currency, value);
}

void write_field_opt_currency(Writer& out, std::string_view key, const std::optional<format::Currency>& value) {
    write_field(out, key, optional_of(currency), value);
}

void value_field_opt_currency(Object& object, std::string_view key, const std::optional<format::Currency>& value) {
    value_field(object, key, optional_of(currency), value);
}

}  // namespace norvex::json
