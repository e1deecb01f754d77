#pragma once
// What the portfolio dialogs' tests share: an account with two holdings and
// recorded trades, and a stand-in for the portfolio writes the dialogs send
// (today's stand-in server answers portfolio reads only). It keeps the
// portfolio in its stored form, checks the ledger revision of every trade
// write like the server, and serves the changed portfolio to the next load.

#include <cstdint>
#include <memory>
#include <string>

#include "portfolio/wire.h"
#include "support/fake_norvex_server.h"
#include "support/view_harness.h"

namespace norvex::testing {

// account_with_data, resident in DE (25 % on sales and dividends), with the
// broker b1 "Broker One", the groups g1 "Core" and g2 "Income", and two
// holdings: h1 of VWCE (EUR, in g1) with purchases t1 (2024-01-02, 10 at 100)
// and t2 (2024-06-03, 5 at 120), and h2 of AAPL (USD, in g2) without trades.
FakeAccount dialogs_account();

class PortfolioStandIn {
public:
    PortfolioStandIn(HttpsTestServer& http, FakeAccount account);
    // Accepts PUT and DELETE of this trade path from now on.
    void accept_trade(const std::string& holding_id, const std::string& trade_id, bool sale);
    // Accepts PUT (create) and DELETE of this holding path from now on.
    void accept_holding(const std::string& holding_id);
    // Accepts renames and deletions of the stored groups and the order.
    void accept_groups();
    // Accepts PUT of this income entry as a dividend of its holding.
    void accept_dividend(const std::string& entry_id);
    portfolio::WirePortfolio stored() const;
    std::size_t writes() const;

private:
    struct State;
    HttpsTestServer& http_;
    std::shared_ptr<State> state_;
};

}  // namespace norvex::testing
