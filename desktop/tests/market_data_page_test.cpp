// The market-data page against the stand-in server: the provider settings
// each account load brings.

#include <gtest/gtest.h>

#include "pages/market_data/market_data_page.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

class MarketDataPageTest : public testing::UnlockedView {
protected:
    MarketDataPageTest() : UnlockedView({.account = testing::account_with_data()}) {}
};

TEST_F(MarketDataPageTest, TheAccountLoadTakesTheSavedProviderSettings) {
    const MarketDataState& state = view().market_data_page->market_data;
    EXPECT_EQ(state.providers_revision, 9u);
    EXPECT_FALSE(state.provider_settings_error);
    const price_feeds::ProviderSetting* finnhub = state.saved_providers.find(price_feeds::ProviderId::Finnhub);
    ASSERT_NE(finnhub, nullptr);
    EXPECT_EQ(finnhub->api_key.view(), "finnhub-key");
}

}  // namespace
}  // namespace norvex
