#pragma once
// Money amounts, decimal texts and percentages turned into display text for
// the three interface languages, and the check and parser of the amount texts
// users type. Dates, times, months and country names are in format_dates.h.
//
// Every routine is a pure function: no state, no settings, any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/currency.h"
#include "base/int128.h"
#include "base/locale.h"

namespace norvex::format {

// Characters with a fixed meaning in display text (UTF-8).
inline constexpr std::string_view MINUS_SIGN = "\u2212";  // money and percentages
inline constexpr std::string_view NO_BREAK_SPACE = "\u00A0";
inline constexpr std::string_view ABSENT = "\u2014";  // em dash: no value

// Upper-case ISO 4217 code: "EUR", "RON", ...
std::string_view currency_code(Currency currency);
// The sign a currency is shown by on its own: "€", "$", else its code.
std::string_view currency_sign(Currency currency);

// Money text of an amount in cents, "—" when absent: "€1,234.56",
// "−RON 0.05", "1 234,56 €" (hu, no-break spaces), "1.234,56 HUF" (ro).
std::string money(Locale locale, std::optional<int128::i128> cents, Currency currency);

// Plain amount text with an ASCII "-" and no grouping: -12345 is "-123.45".
std::string decimal_amount(int128::i128 cents);

// True for 1..max_whole_digits ASCII digits, optionally followed by "." and
// one or two digits. No sign, spaces, grouping or decimal comma.
bool valid_amount_str(std::string_view text, std::size_t max_whole_digits);

// Whole digits an amount of income, spending, inventory or a scenario may have.
inline constexpr std::size_t PLANNING_AMOUNT_DIGITS = 12;

// Cents of an amount text with up to 24 whole digits ("12.5" is 1250);
// absent when the text is not a valid amount.
std::optional<int128::i128> cents(std::string_view text);

// Separators only, no rounding: "1234567.5" is "1,234,567.5" (en). Keeps a
// leading "<", ">", "−" or "-". A text that is not such a decimal comes back
// unchanged.
std::string format_decimal(Locale locale, std::string_view text);

// A decimal shortened to at most two decimals, half up on the third digit
// ("1.005" is "1.01", "2.50" is "2.5"); a non-zero value below a hundredth is
// "<0.01". A text that is not a decimal comes back unchanged.
std::string display_decimal_raw(std::string_view text);

// A quantity for display: crypto assets keep every decimal, others are
// shortened to two first.
std::string format_units(Locale locale, std::string_view quantity, std::string_view asset_type);

// The number a stored decimal ("1.00000000", "2.5") stands for, to choose
// the plural form of its display text (i18n::tr_count); 0 for a text that
// is not such a decimal.
double plural_count(std::string_view decimal);

// "12.34%" (en), "12,34%" (hu), "12,34 %" (ro, no-break space).
std::string format_percent(Locale locale, std::string_view text);

// Percentage of change over base, to hundredths, half up on the magnitudes;
// "—" when the change is absent or the base is 0.
std::string gain_percent(Locale locale, std::optional<int128::i128> change_cents, int128::i128 base_cents);

// The stored form "12.5" as an input shows it in hu and ro: "12,5".
std::string editable_decimal(std::string_view text, Locale locale);

// A typed "12,5" (hu, ro) back to the stored form "12.5"; taken as typed.
std::string canonical_decimal(std::string_view text, Locale locale);

// The digits with the separator between groups of three from the right:
// "1234567" with ',' is "1,234,567". The separator may be any character; it
// is written in UTF-8.
std::string group_digits(std::string_view digits, char32_t separator);

}  // namespace norvex::format
