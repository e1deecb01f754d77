#pragma once
// The order in which listings are offered (the price dialog, the market-data
// feed rows): by ticker, then by exchange, each compared after full Unicode
// lower-casing, byte by byte as UTF-8.

#include "portfolio/portfolio.h"

namespace norvex::listing_order {

// The "less than" of a stable sort: listings with equal keys keep their order.
bool cmp_listing_case_insensitive(const portfolio::Instrument& a, const portfolio::Instrument& b);

}  // namespace norvex::listing_order
