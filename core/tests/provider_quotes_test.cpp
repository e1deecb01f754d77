/*
 * Checks when a provider fetch must stay off the network: with no items, with a cancelled token,
 * and for the Bse and Bvb exchanges. Each test runs fetches, reads the quotes and the errors keyed
 * by item, and ends by requiring that the fake server's request log is still empty.
 */
#include "provider_quotes.h"

#include <gtest/gtest.h>

#include "provider_fakes.h"

namespace norvex {
namespace {

using price_feeds::PriceFeedError;
using price_feeds::PriceFeedErrorKind;
using price_feeds::ProviderId;

class QuoteDispatch : public testing::ProviderFake {
protected:
    // Lets a test choose the client, or none. Key and cancel token are fresh defaults, so the
    // result turns on the client and the items. The outcome has two layers, the job's and the
    // fetch's, and both must hold a value.
    price_feeds::ProviderQuotes fetch_with_client(std::vector<price_feeds::ProviderRequestItem> requests,
                                                  ProviderId provider, std::optional<api::NorvexClient> client) {
        auto outcome = testing::run_job(price_feeds::fetch_provider_quote(std::move(requests), provider, SecretString(),
                                                                          std::move(client), 0,
                                                                          price_feeds::SyncCancelToken(), environment()));
        EXPECT_TRUE(outcome.has_value() && outcome->has_value());
        return std::move(**outcome);
    }
};

TEST_F(QuoteDispatch, NothingToAskOrCancelledSendsNothing) {
    for (ProviderId provider : {ProviderId::Binance, ProviderId::Bse, ProviderId::Bvb, ProviderId::Finnhub}) {
        auto empty = fetch({}, provider);
        EXPECT_TRUE(empty.quotes.empty() && empty.errors.empty());
    }
    price_feeds::SyncCancelToken cancelled;
    cancelled.cancel();
    // A key and an item are supplied here, so only the cancelled token explains the empty result;
    // cancelling adds no error entry either.
    for (ProviderId provider : {ProviderId::CoinGecko, ProviderId::TwelveData, ProviderId::Eulerpool, ProviderId::Bse}) {
        auto none = fetch({item("a", "AAA:XNAS")}, provider, "key", 0, cancelled);
        EXPECT_TRUE(none.quotes.empty() && none.errors.empty()) << price_feeds::provider_code(provider);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(QuoteDispatch, ExchangesNeedASignedInClient) {
    auto bse = fetch_with_client({item("a", "OTP"), item("b", "MOL")}, ProviderId::Bse, std::nullopt);
    EXPECT_EQ(bse.errors["a"], PriceFeedError::make(PriceFeedErrorKind::AccessDenied, "Sign in to refresh BSE prices."));
    EXPECT_EQ(bse.errors["b"], bse.errors["a"]);
    auto bvb = fetch_with_client({item("a", "TLV")}, ProviderId::Bvb, std::nullopt);
    EXPECT_EQ(bvb.errors["a"], PriceFeedError::make(PriceFeedErrorKind::AccessDenied, "Sign in to refresh BVB prices."));

    auto client = api::NorvexClient::create(server.base_url(), SecretString(std::string_view("t")), Locale::En);
    ASSERT_TRUE(client.has_value());
    // With a client the refusal changes from AccessDenied to Unreachable, still without a request
    // reaching the server.
    auto signed_in = fetch_with_client({item("a", "TLV")}, ProviderId::Bvb, *client);
    EXPECT_EQ(signed_in.errors["a"].kind, PriceFeedErrorKind::Unreachable);
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace norvex
