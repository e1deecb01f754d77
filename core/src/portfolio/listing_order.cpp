#include "portfolio/listing_order.h"

#include "base/text.h"

namespace norvex::listing_order {

bool cmp_listing_case_insensitive(const portfolio::Instrument& a, const portfolio::Instrument& b) {
    const std::string ticker_a = text::to_lower(a.listing.ticker);
    const std::string ticker_b = text::to_lower(b.listing.ticker);
    if (ticker_a != ticker_b) return ticker_a < ticker_b;
    return text::to_lower(a.listing.exchange) < text::to_lower(b.listing.exchange);
}

}  // namespace norvex::listing_order
