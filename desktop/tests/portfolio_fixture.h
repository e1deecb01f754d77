#pragma once
// A sample investments account for the investments page's tests, in the
// stored form the stand-in server serves: two groups, a broker, listings in
// EUR, USD and crypto, and holdings with purchases, a sale and dividends.

#include <cstddef>
#include <string>

#include "support/fake_norvex_server.h"

namespace norvex::testing {

// h1 VWCE (group g1 "Core"): 3 bought, 1 sold, two dividends (one in USD);
// h2 AAPL (ungrouped, USD, no source country); h3 BTC (group g2
// "Satellites"); h4 EUNL (g2, no price yet); plus `extra_holdings` more one-purchase holdings in g1.
FakeAccount investments_account(std::size_t extra_holdings = 0);
// investments_account with h2, the table's last row, holding forty million
// shares: its amounts are the widest of the table.
FakeAccount wide_figures_account(std::size_t extra_holdings);
// The same account with its portfolio emptied (brokers kept).
FakeAccount empty_investments_account();

}  // namespace norvex::testing
