#pragma once
// The sample account's portfolio (brokers, groups, listings, holdings,
// trades and dividends with their income entries), and the large account's
// whole data, both drawn from the caller's seeded generator.

#include <random>
#include <string_view>

#include "support/fake_norvex_server.h"

namespace norvex::testing {

inline constexpr std::string_view SAMPLE_HU_BROKER = "broker-bamberg";
inline constexpr std::string_view SAMPLE_RO_BROKER = "broker-somes";
inline constexpr std::string_view SAMPLE_US_BROKER = "broker-lakeshore";

void add_sample_portfolio(FakeAccount& account, std::mt19937& random);
// 2,000 holdings of 50 trades, 5,000 income entries in 2026, 500 assets
// and debts.
void add_large_data(FakeAccount& account, std::mt19937& random);
// `count` listings that no holding refers to, each with only what a listing
// must carry: its id, ticker, exchange, currency, asset type and preferred
// price.
void add_unused_listings(FakeAccount& account, int count);

}  // namespace norvex::testing
