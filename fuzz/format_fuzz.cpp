// Outside text reaches the format and scaled-decimal readers (server
// timestamps, stored quantities, typed amounts): none may crash or overflow,
// and what parses must read back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "money/decimal.h"
#include "money/format.h"
#include "money/format_dates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace norvex;

    for (Locale locale : ALL_LOCALES) {
        (void)format::format_date(locale, text);
        (void)format::format_timestamp(locale, text, "%H:%M:%S UTC%:z");
        (void)format::format_quote_time(locale, text.substr(0, 10), text);
        (void)format::format_decimal(locale, text);
        (void)format::format_units(locale, text, "share");
        (void)format::canonical_decimal(format::editable_decimal(text, locale), locale);
        (void)format::country_name(locale, text);
    }
    (void)format::display_decimal_raw(text);

    if (const auto cents = format::cents(text)) (void)format::money(Locale::Hu, *cents, format::Currency::HUF);
    if (const auto value = portfolio::scaled(text)) {
        const auto back = portfolio::scaled(portfolio::decimal(*value));
        if (!back || *back != *value) std::abort();
    }
    return 0;
}
