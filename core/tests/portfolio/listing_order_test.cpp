#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "portfolio/listing_order.h"
#include "settings/preferences.h"

namespace norvex {
namespace {

portfolio::Instrument listing(std::string id, std::string ticker, std::string exchange) {
    portfolio::Instrument instrument;
    instrument.id = std::move(id);
    instrument.listing.ticker = std::move(ticker);
    instrument.listing.exchange = std::move(exchange);
    return instrument;
}

TEST(ListingOrder, SortsByLowerCasedTickerThenExchangeAndKeepsTies) {
    std::vector<portfolio::Instrument> listings = {
        listing("1", "ABD", "AAA"),        listing("2", "abc", "ZZZ"), listing("3", "vwce", "XETRA"),
        listing("4", "VWCE", "amsterdam"), listing("5", "ÉVA", "BÉT"), listing("6", "éva", "bét"),
        listing("7", "ab", "Z"),
    };
    std::stable_sort(listings.begin(), listings.end(), listing_order::cmp_listing_case_insensitive);
    std::vector<std::string> ids;
    for (const auto& l : listings) ids.push_back(l.id);
    // "ab" is a prefix of "abc"; "ÉVA" lower-cases to "éva" (beyond ASCII), so
    // 5 and 6 tie and keep their order; é sorts after every ASCII letter.
    EXPECT_EQ(ids, (std::vector<std::string>{"7", "2", "1", "4", "3", "5", "6"}));
}

TEST(CollapsedGroups, RetainKeepsOnlyWhatTheRuleKeepsWithinTheAccountScope) {
    Preferences prefs;
    prefs.server_url = "https://a.example/";
    prefs.toggle_portfolio_group(7, "g1");
    prefs.toggle_portfolio_group(7, "g2");
    prefs.toggle_portfolio_group(7, "");
    prefs.toggle_portfolio_group(8, "g1");
    const auto other_scope = prefs.collapsed_portfolio_groups.at(prefs.account_scope(8));

    // Deleting a group that was not collapsed changes nothing.
    EXPECT_FALSE(prefs.retain_collapsed_groups(7, [](const std::string& id) { return id != "g9"; }));
    // A deleted group's id goes; the ungrouped section's empty id stays.
    EXPECT_TRUE(prefs.retain_collapsed_groups(7, [](const std::string& id) { return id != "g1"; }));
    EXPECT_EQ(*prefs.collapsed_groups(7), (std::set<std::string>{"", "g2"}));
    // Dropping the last ids removes the scope's entry; other scopes stay.
    EXPECT_TRUE(prefs.retain_collapsed_groups(7, [](const std::string&) { return false; }));
    EXPECT_EQ(prefs.collapsed_groups(7), nullptr);
    EXPECT_FALSE(prefs.retain_collapsed_groups(7, [](const std::string&) { return false; }));
    EXPECT_EQ(prefs.collapsed_portfolio_groups.at(prefs.account_scope(8)), other_scope);
}

}  // namespace
}  // namespace norvex
