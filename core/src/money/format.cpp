/*
 * Builds the display text of money, quantities and percentages per locale, and reads plain decimal
 * text back into cents. Calculations run on unsigned 128-bit magnitudes, with the sign added as
 * text at the end. Quantities and percentages are first written with a "." mark and then pass
 * through format_decimal, which groups the digits and puts in the locale's mark; money assembles
 * its own text. Formatters given text they cannot read return it unchanged instead of failing,
 * while a missing amount or an undefined percentage becomes ABSENT.
 */
#include "money/format.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "base/utf8.h"

namespace norvex::format {
namespace {

using int128::i128;
using int128::u128;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True for an empty text, so callers that need at least one digit test for emptiness themselves.
bool all_digits(std::string_view text) { return std::all_of(text.begin(), text.end(), is_digit); }

// A code point rather than a char, because the Hungarian no-break space takes two bytes in UTF-8;
// group_digits encodes it.
char32_t group_separator(Locale locale) {
    switch (locale) {
    case Locale::En: return U',';
    case Locale::Hu: return U'\u00A0';
    case Locale::Ro: return U'.';
    }
    return U',';
}

char decimal_mark(Locale locale) { return locale == Locale::En ? '.' : ','; }

// Needs a value below 100, which callers ensure with % 100. The leading zero is kept: 7 gives
// "07".
std::string two_digits(unsigned value) {
    return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// "12.5" split at its first "." into whole "12" and fraction "5".
struct DecimalParts {
    // Both parts are views into the split text, which must outlive them. An absent fraction means
    // there was no dot, an empty one that nothing followed it: callers treat "12" and "12."
    // differently.
    std::string_view whole;
    std::optional<std::string_view> fraction;
};

DecimalParts split_at_dot(std::string_view text) {
    const auto dot = text.find('.');
    if (dot == std::string_view::npos) return {text, std::nullopt};
    return {text.substr(0, dot), text.substr(dot + 1)};
}

// The symbol Hungarian and Romanian money text ends with.
std::string_view trailing_symbol(Currency currency) { return currency_sign(currency); }

// floor((a * 10000 + floor(b / 2)) / b) for b > 0: a percentage in
// hundredths, half up. a * 10000 may exceed 128 bits, so the numerator is
// formed in 256 bits (two halves) and divided one bit at a time. Absent when
// the quotient itself does not fit in 128 bits.
std::optional<u128> hundredths_of_percent(u128 a, u128 b) {
    u128 product;
    u128 numerator;
    // The usual path, when the numerator fits 128 bits. For a = 1 and b = 3 it is (10000 + 1) / 3
    // = 3333, shown as 33.33.
    if (!__builtin_mul_overflow(a, u128(10000), &product) && !__builtin_add_overflow(product, b / 2, &numerator)) {
        return numerator / b;
    }
    constexpr u128 low64 = (u128(1) << 64) - 1;
    const u128 low_product = (a & low64) * 10000;  // < 2^78
    const u128 high_product = (a >> 64) * 10000;  // < 2^78
    // The high product counts units of 2^64, so it straddles the two halves: its upper bits go to
    // `hi` and its lower 64 bits to the top of `lo`. The two additions below carry into `hi`.
    u128 hi = high_product >> 64;
    u128 lo = high_product << 64;
    if (__builtin_add_overflow(lo, low_product, &lo)) ++hi;
    if (__builtin_add_overflow(lo, b / 2, &lo)) ++hi;

    // b <= 2^127 here (a magnitude of a signed value), so the remainder
    // shifted left by one still fits.
    u128 remainder = 0;
    u128 quotient_hi = 0;
    u128 quotient_lo = 0;
    // Long division from the top bit down. The remainder is below b before each step, so after
    // taking in one more bit a single subtraction is enough to bring it back below b.
    for (int bit = 255; bit >= 0; --bit) {
        const u128 next = bit >= 128 ? (hi >> (bit - 128)) & 1 : (lo >> bit) & 1;
        remainder = (remainder << 1) | next;
        if (remainder >= b) {
            remainder -= b;
            if (bit >= 128) {
                quotient_hi |= u128(1) << (bit - 128);
            } else {
                quotient_lo |= u128(1) << bit;
            }
        }
    }
    // Any bit in the upper half means a quotient of 2^128 or more.
    if (quotient_hi != 0) return std::nullopt;
    return quotient_lo;
}

// "digits, one separator, digits" with the separator swapped; either side may
// be empty. Anything else comes back unchanged.
std::string swap_decimal_separator(std::string_view text, char from, char to) {
    const auto at = text.find(from);
    if (at == std::string_view::npos) return std::string(text);
    const auto before = text.substr(0, at);
    const auto after = text.substr(at + 1);
    // Also refuses a sign, a second separator or grouped digits, so "1.234,5" is left alone rather
    // than half converted.
    if (!all_digits(before) || !all_digits(after)) return std::string(text);
    std::string out(text);
    out[at] = to;
    return out;
}

}  // namespace

std::string_view currency_code(Currency currency) {
    switch (currency) {
    case Currency::EUR: return "EUR";
    case Currency::RON: return "RON";
    case Currency::USD: return "USD";
    case Currency::GBP: return "GBP";
    case Currency::CHF: return "CHF";
    case Currency::HUF: return "HUF";
    }
    return "EUR";
}

std::string_view currency_sign(Currency currency) {
    switch (currency) {
    case Currency::EUR: return "€";
    case Currency::USD: return "$";
    default: return currency_code(currency);
    }
}

std::string group_digits(std::string_view digits, char32_t separator) {
    std::string encoded_separator;
    json::append_utf8(encoded_separator, separator);
    std::string out;
    out.reserve(digits.size() + (digits.size() / 3) * encoded_separator.size());
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes before a digit when the digits left, this one included, are a multiple
        // of three: in "1234567" that is before the 2 and the 5. The test on i keeps "123" from
        // starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += encoded_separator;
        out += digits[i];
    }
    return out;
}

std::string money(Locale locale, std::optional<i128> cents, Currency currency) {
    if (!cents) return std::string(ABSENT);
    // The magnitude is unsigned so that the most negative amount has one too.
    const u128 magnitude = int128::unsigned_abs(*cents);
    const std::string whole = group_digits(int128::to_string(magnitude / 100), group_separator(locale));
    const std::string cc = two_digits(static_cast<unsigned>(magnitude % 100));

    std::string out(*cents < 0 ? MINUS_SIGN : "");
    // English puts the symbol or code before the number, the other locales after it. 123456 cents
    // in euros read "€1,234.56" in English, and "1.234,56" followed by NO_BREAK_SPACE and "€" in
    // Romanian.
    if (locale == Locale::En) {
        if (currency == Currency::EUR) {
            out += "€";
        } else if (currency == Currency::USD) {
            out += "$";
        } else {
            out += currency_code(currency);
            out += NO_BREAK_SPACE;
        }
        out += whole;
        out += '.';
        out += cc;
    } else {
        out += whole;
        out += ',';
        out += cc;
        out += NO_BREAK_SPACE;
        out += trailing_symbol(currency);
    }
    return out;
}

// Independent of locale: no grouping, a "." mark and an ASCII minus, so -5 gives "-0.05". cents()
// reads the result back only when it has no sign, since it refuses one.
std::string decimal_amount(i128 cents) {
    const u128 magnitude = int128::unsigned_abs(cents);
    std::string out = cents < 0 ? "-" : "";
    out += int128::to_string(magnitude / 100);
    out += '.';
    out += two_digits(static_cast<unsigned>(magnitude % 100));
    return out;
}

bool valid_amount_str(std::string_view text, std::size_t max_whole_digits) {
    const auto [whole, fraction] = split_at_dot(text);
    // Leading zeros count towards the limit too.
    if (whole.empty() || whole.size() > max_whole_digits || !all_digits(whole)) return false;
    if (!fraction) return true;
    // A second "." is not a digit, so it fails here too.
    return (fraction->size() == 1 || fraction->size() == 2) && all_digits(*fraction);
}

std::optional<i128> cents(std::string_view text) {
    if (!valid_amount_str(text, 24)) return std::nullopt;
    const auto [whole, fraction] = split_at_dot(text);
    // At most 24 whole digits: whole * 100 + 99 stays far below 2^127.
    const auto whole_value = int128::parse_unsigned(whole);
    // Padding on the right makes "12.5" mean 50 hundredths, thus 1250 cents, and a missing
    // fraction "00".
    std::string padded(fraction.value_or(""));
    padded.resize(2, '0');
    const auto fraction_value = int128::parse_unsigned(padded);
    // Both parses can be dereferenced unchecked: valid_amount_str has ensured that the texts are
    // digits and short enough.
    return static_cast<i128>(*whole_value * 100 + *fraction_value);
}

std::string format_decimal(Locale locale, std::string_view text) {
    std::string_view rest = text;
    std::string_view prefix;
    // At most one prefix is taken off and later put back as it came. "<" has to be accepted
    // because display_decimal_raw can return "<0.01"; either form of minus is kept, not turned
    // into the other.
    if (!rest.empty() && (rest.front() == '<' || rest.front() == '>')) {
        prefix = rest.substr(0, 1);
    } else if (rest.starts_with(MINUS_SIGN)) {
        prefix = MINUS_SIGN;
    } else if (rest.starts_with('-')) {
        prefix = "-";
    }
    rest.remove_prefix(prefix.size());

    const auto [whole, fraction] = split_at_dot(rest);
    if (whole.empty() || !all_digits(whole)) return std::string(text);
    if (fraction && (fraction->empty() || !all_digits(*fraction))) return std::string(text);

    std::string out(prefix);
    out += group_digits(whole, group_separator(locale));
    if (fraction) {
        out += decimal_mark(locale);
        // The fraction is copied digit for digit, neither rounded nor grouped.
        out += *fraction;
    }
    return out;
}

std::string display_decimal_raw(std::string_view text) {
    std::string_view rest = text;
    const bool negative = rest.starts_with('-');
    if (negative) rest.remove_prefix(1);

    const auto [whole, fraction_part] = split_at_dot(rest);
    const std::string_view fraction = fraction_part.value_or("");
    if (whole.empty() || !all_digits(whole) || !all_digits(fraction)) return std::string(text);

    // A whole part too long for 128 bits is far outside any stored quantity:
    // it is shown as it came rather than wrapped.
    const auto whole_value = int128::parse_unsigned(whole);
    u128 hundredths;
    if (!whole_value || __builtin_mul_overflow(*whole_value, u128(100), &hundredths)) {
        return std::string(text);
    }
    std::string first_two(fraction.substr(0, 2));
    first_two.resize(2, '0');
    // Only the third decimal decides the rounding, which is half up on the magnitude: "0.005"
    // gives one hundredth, "0.0049" gives none.
    const u128 round_up = fraction.size() > 2 && fraction[2] > '4' ? 1 : 0;
    // Adding to the combined hundredths lets the carry reach the whole part: "1.999" is 100 + 99 +
    // 1 = 200, shown as "2".
    if (__builtin_add_overflow(hundredths, *int128::parse_unsigned(first_two) + round_up, &hundredths)) {
        return std::string(text);
    }

    // A quantity that is not zero must not be shown as "0". The rounded number no longer tells the
    // two apart, so the original digits are searched: "0.004" gives "<0.01", "0.000" gives "0".
    if (hundredths == 0 && rest.find_first_of("123456789") != std::string_view::npos) return "<0.01";

    std::string out = negative ? "-" : "";
    out += int128::to_string(hundredths / 100);
    // Trailing zeros are dropped, and the mark with them when nothing is left: 150 hundredths give
    // "1.5", 200 give "2".
    std::string cc = two_digits(static_cast<unsigned>(hundredths % 100));
    while (!cc.empty() && cc.back() == '0') cc.pop_back();
    if (!cc.empty()) {
        out += '.';
        out += cc;
    }
    return out;
}

std::string format_units(Locale locale, std::string_view quantity, std::string_view asset_type) {
    // Crypto quantities keep all their decimals; everything else is rounded to two first.
    if (asset_type == "crypto") return format_decimal(locale, quantity);
    return format_decimal(locale, display_decimal_raw(quantity));
}

double plural_count(std::string_view decimal) {
    double count = 0;
    const auto [end, error] = std::from_chars(decimal.data(), decimal.data() + decimal.size(), count);
    // The entire text has to be consumed, so a number followed by anything else counts as 0. The
    // mark must be "." in every locale.
    return error == std::errc() && end == decimal.data() + decimal.size() ? count : 0.0;
}

std::string format_percent(Locale locale, std::string_view text) {
    std::string out = format_decimal(locale, text);
    // Only Romanian separates the number from the percent sign.
    if (locale == Locale::Ro) out += NO_BREAK_SPACE;
    out += '%';
    return out;
}

std::string gain_percent(Locale locale, std::optional<i128> change_cents, i128 base_cents) {
    // This test also provides the b > 0 that hundredths_of_percent needs to divide.
    if (!change_cents || base_cents == 0) return std::string(ABSENT);
    const auto q = hundredths_of_percent(int128::unsigned_abs(*change_cents), int128::unsigned_abs(base_cents));
    if (!q) return std::string(ABSENT);
    // The magnitudes were divided, so the sign is worked out apart: negative when change and base
    // differ in sign, and none for a zero change. -250 on a base of 10000 is minus 2.50, while -50
    // on -1000 is plus 5.00.
    const bool negative = *change_cents != 0 && ((*change_cents < 0) != (base_cents < 0));
    std::string text(negative ? MINUS_SIGN : "");
    text += int128::to_string(*q / 100);
    text += '.';
    text += two_digits(static_cast<unsigned>(*q % 100));
    // `text` uses MINUS_SIGN and ".", both of which format_decimal reads, so grouping and the
    // locale's mark are applied there.
    return format_percent(locale, text);
}

std::string editable_decimal(std::string_view text, Locale locale) {
    if (locale == Locale::En) return std::string(text);
    // No grouping is added, so canonical_decimal can turn the edited text back by swapping the one
    // separator.
    return swap_decimal_separator(text, '.', ',');
}

std::string canonical_decimal(std::string_view text, Locale locale) {
    if (locale == Locale::En) return std::string(text);
    // Text without a comma comes back as it is, so "1.5" typed in a comma locale keeps its dot.
    return swap_decimal_separator(text, ',', '.');
}

}  // namespace norvex::format
