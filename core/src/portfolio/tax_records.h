#pragma once
// The annual tax page's records gathered from the portfolio: the saved tax
// calculations of its dividends and sales, read through each holding's
// ledger.

#include <vector>

#include "portfolio/portfolio.h"
#include "tax/calculator.h"

namespace norvex::tax {

// The saved calculations of the portfolio's dividends and sales, newest
// first, and the sales that still lack one.
CollectedTaxRecords collect_tax_records(const portfolio::Portfolio& portfolio,
                                        const std::vector<portfolio::Broker>& brokers);

}  // namespace norvex::tax
