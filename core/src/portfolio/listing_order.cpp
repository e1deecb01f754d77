#include "portfolio/listing_order.h"

#include <algorithm>

#include "base/text.h"

namespace norvex::listing_order {

namespace {

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Below zero, zero or above as `a` lower-cased sorts before, with or after
// `b` lower-cased. ASCII texts (nearly every ticker and exchange) are
// compared as they stand, with no lower-cased copies made.
int compare_lowered(std::string_view a, std::string_view b) {
    if (!is_ascii(a) || !is_ascii(b)) return text::to_lower(a).compare(text::to_lower(b));
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(ascii_lower(a[i]));
        const auto y = static_cast<unsigned char>(ascii_lower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

bool cmp_listing_case_insensitive(const portfolio::Instrument& a, const portfolio::Instrument& b) {
    const int ticker = compare_lowered(a.listing.ticker, b.listing.ticker);
    if (ticker != 0) return ticker < 0;
    return compare_lowered(a.listing.exchange, b.listing.exchange) < 0;
}

}  // namespace norvex::listing_order
