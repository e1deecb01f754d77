// The market-data page against the stand-in server and a loopback server
// that answers as every price provider: a provider key tested, saved and
// kept encrypted; a listing mapped to a feed and its quote tested; the
// Alpha Vantage symbol search; and late results that must land nowhere.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "dialogs/portfolio_dialogs.h"
#include "dialogs/price_dialog.h"
#include "main/norvex_view.h"
#include "market/feed_settings.h"
#include "market/quote_normalise.h"
#include "money/format.h"
#include "page_kit/navigation.h"
#include "pages/settings/market_data/market_data_page.h"
#include "settings/i18n.h"
#include "support/answer_gate.h"
#include "support/https_test_server.h"
#include "support/sample_portfolio.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

using price_feeds::ProviderId;
using Cx = NorvexView::Cx;
// The path is what tells the two providers apart: SetUp points all provider endpoints at one
// loopback server, which has a route for each of these two paths.
constexpr std::string_view FINNHUB_PATH = "/api/v1/quote";
constexpr std::string_view ALPHA_VANTAGE_PATH = "/query";

// Returns the value as it stands in the URL, without percent-decoding, and an empty string for a
// missing key, so a missing key and an empty value look alike. The name has to follow "?" or "&":
// in "/query?function=SYMBOL_SEARCH&apikey=av-key" a lookup of "key" finds nothing, although
// "apikey=" contains it.
std::string query_value(std::string_view target, std::string_view key) {
    const std::string needle = std::string(key) + "=";
    std::size_t at = target.find("?" + needle);
    if (at == std::string_view::npos) at = target.find("&" + needle);
    if (at == std::string_view::npos) return {};
    // `at` is the position of the "?" or "&", which the needle's length leaves out; hence the
    // extra 1. For "/q?a=b" and key "a", at is 2, the needle "a=" has 2 characters, and the value
    // starts at 5.
    const std::size_t start = at + needle.size() + 1;
    // For the last parameter find gives npos; npos - start is still a huge count, and substr cuts
    // it to the end of the target.
    return std::string(target.substr(start, target.find('&', start) - start));
}

// A Finnhub answer of `price` quoted a minute ago.
testing::CannedResponse finnhub_quote(std::string_view price) {
    // Worked out anew on each call, in whole Unix seconds, so the quote is a minute old when it is
    // asked for, however long the test has been running.
    const auto minute_ago = std::chrono::duration_cast<std::chrono::seconds>(
                                (std::chrono::system_clock::now() - std::chrono::minutes(1)).time_since_epoch())
                                .count();
    // The price goes in without quotes, as a JSON number: "101.5" gives {"c":101.5,"t":...}.
    return testing::json_response(200, R"({"c":)" + std::string(price) + R"(,"t":)" + std::to_string(minute_ago) + "}");
}

// The provider's limit in the tests, far past what loopback takes; the
// test of a provider that does not answer sets a short one.
constexpr std::chrono::milliseconds PROVIDER_TIMEOUT = std::chrono::minutes(1);
// Must stay far below the ten minutes that finnhub() holds back the answer to "slow-key", so that
// the client gives up first.
constexpr std::chrono::milliseconds SHORT_PROVIDER_TIMEOUT = std::chrono::milliseconds(1500);

// Finnhub as the tests need it: "refused-key" is refused, "slow-key" does
// not answer (until its client has gone), every other key is good.
testing::CannedResponse finnhub(const testing::LoggedRequest& request) {
    // The token in the request alone decides the answer, so a test picks an outcome by the key it
    // types or has saved.
    const std::string token = query_value(request.target, "token");
    if (token == "refused-key") return testing::json_response(401, R"({"error":"Invalid API key"})");
    testing::CannedResponse answer = finnhub_quote("101.5");
    if (token == "slow-key") answer.delay = std::chrono::minutes(10);
    return answer;
}

// Two matches for one search: the first has the ticker and the euro currency of the VWCE listing,
// the second another ticker and US dollars. The search test relies on this order, because the ids
// of the use buttons end in the match's index.
constexpr std::string_view SEARCH_ANSWER =
    R"({"bestMatches":[)"
    R"({"1. symbol":"VWCE.DEX","2. name":"Vanguard FTSE All-World","3. type":"ETF","4. region":"XETRA",)"
    R"("8. currency":"EUR"},)"
    R"({"1. symbol":"VWRA.LON","2. name":"Vanguard FTSE All-World USD","3. type":"ETF","4. region":"United Kingdom",)"
    R"("8. currency":"USD"}]})";

// account_with_data (VWCE held, a Finnhub key) with the euro rates and an
// unused listing OLD that sorts before VWCE.
testing::FakeAccount market_account() {
    testing::FakeAccount account = testing::account_with_data();
    // With 1.08 dollars to the euro, a quote of 101.5 USD comes to about 93.98 EUR. The quote test
    // reads these rates back from the server for the price it expects.
    account.exchange_rates = exchange_rates::ExchangeRates{
        "ECB", "EUR", "2026-03-02", {{format::Currency::EUR, "1"}, {format::Currency::USD, "1.08"}}};
    // OLD is appended after VWCE in the stored account but comes before it on the page. So
    // instruments.front() is VWCE, with id i1, while on the page OLD (i2) is row 0 and VWCE row 1.
    // The tests' row ids depend on this.
    portfolio::WireInstrument old;
    old.id = "i2";
    old.listing = portfolio::Listing{"OLD", "XAMS", format::Currency::EUR};
    old.asset_type = "share";
    old.preferred_price = "close";
    old.holdings_count = 0;
    account.portfolio.instruments.push_back(old);
    return account;
}

// market_account with `count` more listings that no holding uses.
testing::FakeAccount with_listings(int count) {
    testing::FakeAccount account = market_account();
    testing::add_unused_listings(account, count);
    return account;
}

// The fixture opens an unlocked view on the market-data page. Tests edit through the drawn
// controls or set_text, then check three places: the page's state(), what is drawn, and what
// server_ or providers_ received.
class MarketDataPageTest : public testing::UnlockedView {
protected:
    // The account has to be complete here, since it is handed to the base class's constructor; a
    // test that needs more listings passes their number through its own fixture.
    explicit MarketDataPageTest(bool real_fonts = false, int more_listings = 0)
        : UnlockedView({.account = with_listings(more_listings), .real_fonts = real_fonts}) {}

    // The order matters: the base SetUp comes first because view() is used below, and the routes
    // and the provider environment are in place before the page is visited, so no request made
    // from it can go to a real provider.
    void SetUp() override {
        UnlockedView::SetUp();
        providers_.route("GET", std::string(FINNHUB_PATH), testing::Responder(finnhub));
        // A fixed answer, whatever the query says. A test that cares what was asked has to look at
        // the logged request.
        providers_.route("GET", std::string(ALPHA_VANTAGE_PATH),
                         testing::json_response(200, std::string(SEARCH_ANSWER)));
        price_feeds::ProviderEnvironment environment;
        environment.endpoints = price_feeds::ProviderEndpoints::all_at(providers_.base_url());
        // The loopback server speaks HTTPS with a certificate from its own authority, which the
        // provider client has to be told to accept.
        environment.trust_anchors_pem = providers_.ca_pem();
        environment.timeout = PROVIDER_TIMEOUT;
        view().environment->providers = environment;
        visit(Page::MarketData);
    }

    MarketDataState& state() { return view().market_data_page->market_data; }
    void set_text(const NorvexView::Input& input, std::string_view text) {
        act([&](NorvexView&, Cx& cx) { set_input_text(input, text, cx.app()); });
    }
    void set_key(ProviderId provider, std::string_view key) { set_text(state().provider_key_inputs.at(provider), key); }
    // The symbol field of a drawn row.
    void set_symbol(std::string_view instrument_id, std::string_view symbol) {
        // A row that is not drawn has no input, hence the null check. ASSERT_NE leaves only this
        // helper: the test is marked as failed but goes on with its next line.
        const NorvexView::Input* input = state().symbol_input(instrument_id);
        ASSERT_NE(input, nullptr) << instrument_id;
        set_text(*input, symbol);
    }
    // The placeholder lets a comparison fail with a readable text when the element is missing,
    // instead of asking for the text of something that is not there.
    std::string shown_text(const std::string& id) { return shown(id) ? text_of(id) : std::string("<not shown>"); }

    testing::HttpsTestServer providers_;
};

TEST_F(MarketDataPageTest, TheAccountLoadTakesTheSavedProviderSettings) {
    // Revision 9 and the key "finnhub-key" come with the sample account; market_account leaves
    // both as they are.
    EXPECT_EQ(state().providers_revision, 9u);
    EXPECT_FALSE(state().provider_settings_error);
    const price_feeds::ProviderSetting* finnhub = state().saved_providers.find(ProviderId::Finnhub);
    ASSERT_NE(finnhub, nullptr);
    EXPECT_EQ(finnhub->api_key.view(), "finnhub-key");
}

TEST_F(MarketDataPageTest, WithoutDataThePageShowsTheLoadOrItsFailure) {
    EXPECT_TRUE(shown("md-providers-card"));
    EXPECT_TRUE(shown("md-zbr-credit"));
    // The loading state is set by hand, with no request behind it, so it stays until the next step
    // changes it.
    act([](NorvexView& v, Cx& cx) {
        v.dashboard.reset();
        v.account_loading = true;
        cx.notify();
    });
    EXPECT_TRUE(shown("md-loading"));
    EXPECT_FALSE(shown("md-providers-card"));
    EXPECT_FALSE(shown("md-zbr-credit"));
    // The dashboard is still empty here. The error takes the place of the cards because there is
    // no data to show, and only the retry below makes a real load.
    act([](NorvexView& v, Cx& cx) {
        v.account_loading = false;
        v.account_error = "Something went wrong. Please try again.";
        cx.notify();
    });
    EXPECT_TRUE(shown("md-load-error"));
    EXPECT_FALSE(shown("md-providers-card"));
    press("md-retry-load-btn");
    // The load brings the data back and the page is ready again.
    EXPECT_TRUE(shown("md-providers-card"));
    // Its rows are made as they come into view.
    bring_into_view("md-row-1-prov-trig");
    EXPECT_TRUE(shown("md-row-1-prov-trig"));
}

TEST_F(MarketDataPageTest, AProviderKeyIsTestedSavedAndKeptEncrypted) {
    for (std::string_view code : price_feeds::PROVIDER_CODES) {
        EXPECT_TRUE(shown("md-prov-toggle-" + std::string(code))) << code;
        EXPECT_TRUE(shown("md-prov-test-btn-" + std::string(code))) << code;
    }
    // Binance has a switch and a test button like the others but no key field.
    EXPECT_FALSE(shown("md-prov-inp-binance"));
    // The saved key is in the input but shown only as dots.
    EXPECT_EQ(state().provider_key_inputs.at(ProviderId::Finnhub).read().text(), "finnhub-key");
    // text_of gives what is drawn, while read().text() above gives the content of the input; the
    // key may be in the second but not in the first.
    EXPECT_EQ(text_of("md-prov-inp-finnhub").find("finnhub-key"), std::string::npos);
    EXPECT_FALSE(enabled("md-save-providers-btn"));

    const struct {
        std::string key;
        std::string id;
        std::string text;
    } cases[] = {
        {"refused-key", "md-prov-test-error-finnhub", "Check the API key for this price provider."},
        {"slow-key", "md-prov-test-error-finnhub", "Could not reach the price provider."},
        {"good-key", "md-prov-test-result-finnhub", "Connected · AAPL 101.5"},
    };
    // The order of the cases matters: "good-key" comes last and stays in the field, and it is the
    // key that the save further down has to store.
    for (const auto& c : cases) {
        set_key(ProviderId::Finnhub, c.key);
        // Set before the press so that it holds for that test. Only "slow-key" waits out its
        // limit, and the short one keeps that to a second and a half; the other keys get the full
        // minute, so a busy machine does not fail them.
        view().environment->providers.timeout = c.key == "slow-key" ? SHORT_PROVIDER_TIMEOUT : PROVIDER_TIMEOUT;
        press("md-prov-test-btn-finnhub");
        // Only the start of the text is compared, so the page may add something after it. The
        // 101.5 is the price that finnhub() answers with.
        EXPECT_EQ(shown_text(c.id).substr(0, c.text.size()), c.text) << c.key;
    }

    // Twelve Data switched on without a key is refused before anything is sent.
    press("md-prov-toggle-twelvedata");
    press("md-save-providers-btn");
    EXPECT_EQ(shown_text("md-prov-error"), "Enter an API key to enable this provider.");
    // The second press switches Twelve Data off again, which also takes the error away and lets
    // the save below go through.
    press("md-prov-toggle-twelvedata");
    EXPECT_FALSE(shown("md-prov-error"));

    press("md-save-providers-btn");
    EXPECT_EQ(shown_text("md-prov-notice"), "Price provider settings saved.");
    EXPECT_FALSE(enabled("md-save-providers-btn"));
    const testing::FakeAccount stored = server_.account();
    // One row only: Twelve Data, switched off again and without a key, leaves nothing in the
    // store.
    ASSERT_EQ(stored.price_providers.providers.size(), 1u);
    const price_feeds::ProviderRow& row = stored.price_providers.providers.front();
    ASSERT_TRUE(row.api_key_encrypted);
    // What the server holds is checked from both sides: the stored text carries the "v1." prefix
    // and not the plain key, and decoding it with the account's key and id gives "good-key" back.
    EXPECT_TRUE(row.api_key_encrypted->starts_with("v1."));
    EXPECT_EQ(row.api_key_encrypted->find("good-key"), std::string::npos);
    auto decoded = price_feeds::decode_provider_rows(stored.key, stored.id, stored.price_providers.providers);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->find(ProviderId::Finnhub)->api_key.view(), "good-key");

    // After the reload the field can only be filled from what was stored, so this shows that the
    // saved key makes the whole way back, and that the notice and the unsaved state do not.
    reload();
    act([](NorvexView& v, Cx& cx) { page_kit::show_page(v, Page::MarketData, cx); });
    EXPECT_EQ(state().provider_key_inputs.at(ProviderId::Finnhub).read().text(), "good-key");
    EXPECT_EQ(text_of("md-prov-inp-finnhub").find("good-key"), std::string::npos);
    EXPECT_FALSE(shown("md-prov-notice"));
    EXPECT_FALSE(enabled("md-save-providers-btn"));
}

TEST_F(MarketDataPageTest, AListingIsMappedAndItsQuoteTestedInAnotherCurrency) {
    // OLD sorts first, so VWCE is row 1.
    EXPECT_EQ(state().listing_id_at(view(), 1), "i1");
    ASSERT_TRUE(state().row("i1"));
    EXPECT_EQ(state().row("i1")->instrument.listing.ticker, "VWCE");
    EXPECT_FALSE(shown("md-row-1-test-btn"));
    EXPECT_FALSE(enabled("md-save-feeds-btn"));
    choose("md-row-1-prov", 5);  // Finnhub
    // Typed in small letters on purpose: the request and the saved feed are both checked for
    // "VWCE.DE".
    set_symbol("i1", "vwce.de");
    choose("md-row-1-curr", 2);  // USD
    EXPECT_EQ(shown_text("md-row-1-conversion-note"),
              "Quotes in $ are converted to € using the latest ECB exchange rate.");

    press("md-row-1-test-btn");
    ASSERT_TRUE(shown("md-row-1-quote-preview"));
    const exchange_rates::DatedRates rates = server_.account().exchange_rates->as_dated();
    // The first pass checks the quote already tested above; the second switches the scale, which
    // discards that preview, and tests again. With hundredths 101.5 counts as 1.015 USD, so about
    // 0.94 EUR instead of 93.98. The expected price comes from the same conversion function the
    // feeds use, so what is checked here is that the page passes the right currencies, scale and
    // rates and formats the result.
    for (bool hundredths : {false, true}) {
        if (hundredths) {
            choose("md-row-1-scale", 1);
            EXPECT_FALSE(shown("md-row-1-quote-preview"));  // the row was reset
            press("md-row-1-test-btn");
        }
        const std::optional<std::string> price = price_feeds::convert_feed_price_to_listing_currency(
            "101.5", hundredths, format::Currency::USD, format::Currency::EUR, &rates);
        ASSERT_TRUE(price);
        EXPECT_EQ(shown_text("md-row-1-portfolio-price"),
                  "Portfolio price · " + format::format_decimal(Locale::En, format::display_decimal_raw(*price)) + " €")
            << hundredths;
    }
    EXPECT_EQ(query_value(providers_.requests().back().target, "symbol"), "VWCE.DE");

    press("md-save-feeds-btn");
    EXPECT_EQ(shown_text("md-feed-notice"), "Feed mappings saved.");
    EXPECT_FALSE(enabled("md-save-feeds-btn"));
    const testing::FakeAccount stored = server_.account();
    const portfolio::WireInstrument& vwce = stored.portfolio.instruments.front();
    auto feed = price_feeds::decode_instrument_price_feed(stored.key, stored.id, "i1", vwce.price_feed_encrypted);
    // Two levels: the outer one says that decoding worked, the inner one that a feed is set at
    // all.
    ASSERT_TRUE(feed && *feed);
    EXPECT_EQ((*feed)->provider, ProviderId::Finnhub);
    EXPECT_EQ((*feed)->symbol, "VWCE.DE");
    EXPECT_EQ((*feed)->quote_currency, format::Currency::USD);
    // The scale chosen in the second pass of the loop above, which is what the row held when it
    // was saved.
    EXPECT_EQ((*feed)->scale, price_feeds::PriceScale::Hundredth);
}

// The row's controls stay on one line, their labels ending level however
// many lines a label takes.
TEST_F(MarketDataPageTest, AFeedRowKeepsItsControlsAndLabelsOnOneLine) {
    set_key(ProviderId::AlphaVantage, "av-key");
    press("md-prov-toggle-alphavantage");
    choose("md-row-1-prov", 7);
    for (Locale locale : ALL_LOCALES) {
        act([locale](NorvexView& v, Cx& cx) { v.set_locale(locale, cx); });
        const std::optional<ui::Bounds> provider = window().bounds_of("md-row-1-prov-label");
        const std::optional<ui::Bounds> trigger = window().bounds_of("md-row-1-prov-trig");
        ASSERT_TRUE(provider && trigger);
        EXPECT_GE(trigger->width, 210);
        for (const char* label : {"md-row-1-sym-label", "md-row-1-curr-label", "md-row-1-scale-label"}) {
            const std::optional<ui::Bounds> other = window().bounds_of(label);
            ASSERT_TRUE(other) << label;
            // Bottom edges are compared, not tops: a label that wraps to two lines starts higher
            // and must still end level with the others.
            EXPECT_EQ(other->bottom(), provider->bottom()) << label << " in " << static_cast<int>(locale);
        }
        const std::optional<ui::Bounds> test = window().bounds_of("md-row-1-test-btn");
        ASSERT_TRUE(test);
        EXPECT_EQ(test->bottom(), trigger->bottom()) << "test quote stays in the row";
    }
}

TEST_F(MarketDataPageTest, AListingsDetailsNameItsPreferredPriceAsALabelOfItsOwn) {
    for (Locale locale : ALL_LOCALES) {
        act([locale](NorvexView& v, Cx& cx) { v.set_locale(locale, cx); });
        // The row is made as it comes into view.
        bring_into_view("md-row-1-details");
        const std::string details = text_of("md-row-1-details");
        // With an empty type the translation leaves just the label in the current language, so the
        // check needs no list of translated texts.
        const std::string label = i18n::tr_params(locale, "preferred price: {type}", {{"type", ""}});
        EXPECT_NE(details.find(" · " + label), std::string::npos) << details;
        // Two separators with nothing between them would mean that an empty part was joined into
        // the line.
        EXPECT_EQ(details.find(" ·  · "), std::string::npos) << details;
    }
}

TEST_F(MarketDataPageTest, TheSymbolSearchOffersTheMatchesThatFitTheListing) {
    // The key is typed but never saved; the check of "apikey" below shows that the search uses
    // what is in the field.
    set_key(ProviderId::AlphaVantage, "av-key");
    choose("md-row-1-prov", 7);  // Alpha Vantage
    press("md-row-1-symbol-search-toggle");
    ASSERT_TRUE(state().search_input("i1"));
    // The query starts out as the listing's ticker, so a search can be made without typing.
    EXPECT_EQ(state().search_input("i1")->read().text(), "VWCE");
    press("md-row-1-symbol-search");
    const std::string target = providers_.requests().back().target;
    EXPECT_EQ(query_value(target, "function"), "SYMBOL_SEARCH");
    EXPECT_EQ(query_value(target, "keywords"), "VWCE");
    EXPECT_EQ(query_value(target, "apikey"), "av-key");
    EXPECT_TRUE(shown("md-row-1-use-symbol-0"));
    // The second match is listed under "Other listing" but has no button to take it over.
    EXPECT_FALSE(shown("md-row-1-use-symbol-1"));
    EXPECT_NE(text_of("md-row-1-symbol-results").find("Other listing"), std::string::npos);

    press("md-row-1-use-symbol-0");
    ASSERT_TRUE(state().symbol_input("i1"));
    EXPECT_EQ(state().symbol_input("i1")->read().text(), "VWCE.DEX");
    EXPECT_FALSE(shown("md-row-1-symbol-query"));
    EXPECT_TRUE(enabled("md-save-feeds-btn"));
}

TEST_F(MarketDataPageTest, ALateResultOfARemovedListingLandsOnNoOtherRow) {
    // Both rows on Finnhub (whose key is saved); i2's quote is held until
    // its listing was removed and the rows below it moved up.
    choose("md-row-1-prov", 5);
    set_symbol("i1", "VWCE.DE");
    choose("md-row-0-prov", 5);
    set_symbol("i2", "SLOW");
    testing::AnswerGate gate;
    // This replaces the route from SetUp, so it has to come before the quote is asked for. The
    // gate keeps the answer back until release().
    providers_.route("GET", std::string(FINNHUB_PATH), gate.holding(testing::Responder(finnhub)));
    // Started with act_now, not with a press: the quote cannot finish while the gate is closed,
    // and the test has to go on while it is under way.
    act_now([](NorvexView& v, Cx& cx) { v.market_data_page->test_price_feed(v, "i2", cx); });
    ASSERT_TRUE(state().row("i2"));
    EXPECT_TRUE(state().row("i2")->testing);

    act_now([](NorvexView& v, Cx& cx) { v.market_data_page->ask_remove_listing(v, "i2", cx); });
    act_now([](NorvexView& v, Cx& cx) { v.market_data_page->remove_listing(v, "i2", cx); });
    // Waits for the removal itself and not for idle, because the held quote is still open at this
    // point.
    ASSERT_TRUE(t_.run_until([&] { return state().listing_count() == 1u && !state().row("i2"); }));
    // Only now may the quote arrive. VWCE has moved from row 1 to row 0, the place i2 had when its
    // test began, so a result delivered by position would show up on VWCE; the checks below look
    // for just that.
    gate.release();
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_EQ(state().listing_count(), 1u);
    EXPECT_EQ(state().listing_id_at(view(), 0), "i1");
    EXPECT_FALSE(state().row("i2"));
    EXPECT_EQ(shown_text("md-feed-notice"), "Listing removed.");
    EXPECT_EQ(view().notice, "Listing removed.") << "in the section and as the notice";
    ASSERT_TRUE(state().row("i1"));
    EXPECT_FALSE(state().row("i1")->quote_preview);
    EXPECT_FALSE(state().row("i1")->test_error);
    EXPECT_FALSE(shown("md-row-0-quote-preview"));
    EXPECT_FALSE(shown("md-row-1-prov-trig"));
}

TEST_F(MarketDataPageTest, ALateSearchOfAResetRowIsDropped) {
    set_key(ProviderId::AlphaVantage, "av-key");
    choose("md-row-1-prov", 7);
    press("md-row-1-symbol-search-toggle");
    // act_now leaves the search running, so that the edit below meets it before its answer has
    // been taken in.
    act_now([](NorvexView& v, Cx& cx) { v.market_data_page->search_symbols(v, "i1", cx); });
    // Editing the query cancels the running search.
    ASSERT_TRUE(state().search_input("i1"));
    set_text(*state().search_input("i1"), "VWCE2");
    ASSERT_TRUE(state().row("i1"));
    // monostate stands for no result at all, neither matches nor an error.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(state().row("i1")->search_result));
    EXPECT_FALSE(state().row("i1")->search_task);
    EXPECT_FALSE(shown("md-row-1-use-symbol-0"));
}

// A reload rebuilds the rows from the data it brings; the field the user is
// in keeps the focus (and shows the loaded symbol) while its row is in view.
TEST_F(MarketDataPageTest, AReloadKeepsTheFocusInTheFieldOfARowInView) {
    choose("md-row-1-prov", 5);  // Finnhub
    set_symbol("i1", "VWCE.DE");
    // The symbol has to be saved first: the reload makes the row from the stored feed, and an
    // unsaved symbol would not be in it.
    press("md-save-feeds-btn");
    ASSERT_EQ(shown_text("md-feed-notice"), "Feed mappings saved.");
    press("md-row-1-sym-inp");
    ASSERT_EQ(window().focused_element(), "md-row-1-sym-inp");

    act([](NorvexView& v, Cx& cx) { v.load_account_data(false, cx); });
    ASSERT_TRUE(state().row("i1"));
    EXPECT_FALSE(state().row("i1")->edited()) << "the row was made again from the loaded feed";
    EXPECT_EQ(window().focused_element(), "md-row-1-sym-inp");
    ASSERT_TRUE(state().symbol_input("i1"));
    EXPECT_EQ(state().symbol_input("i1")->read().text(), "VWCE.DE");
    // End puts the caret behind the loaded symbol, so the typed X makes "VWCE.DEX". It reaches
    // symbol_text only if the rebuilt field is both focused and tied to the new row.
    ui::testing::press(window(), ui::Key::End);
    ui::testing::type(window(), "X");
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(state().row("i1")->symbol_text, "VWCE.DEX") << "typing still reaches the row";
}

TEST_F(MarketDataPageTest, ThePriceDialogsLinkOpensAFreshlyPreparedPage) {
    // Switched on but not saved, so that there is an edit which the link must not bring back.
    press("md-prov-toggle-binance");
    EXPECT_TRUE(state().provider_enabled.at(ProviderId::Binance));
    act([](NorvexView& v, Cx& cx) {
        v.page = Page::Portfolio;
        open_price_modal(v, std::string("i1"), cx);
    });
    click("price-modal-cfg-feeds-btn");
    EXPECT_EQ(view().page, Page::MarketData);
    EXPECT_FALSE(view().portfolio_dialogs->price_form);
    // The edit left on the earlier visit is gone.
    EXPECT_FALSE(state().provider_enabled.at(ProviderId::Binance));
    bring_into_view("md-row-1-prov-trig");
    EXPECT_TRUE(shown("md-row-1-prov-trig"));
}

// Only the rows near the view are made, with their inputs, however many
// listings there are; a row the user changed keeps what was typed while it
// is out of view, and shows it again when it comes back.
class ManyListingsMarketData : public MarketDataPageTest {
protected:
    // 400 more listings besides VWCE and OLD make 402, so the last row is md-row-401.
    ManyListingsMarketData() : MarketDataPageTest(false, 400) {}
    // Pressed twice, with the view settling in between, so that the second press works from the
    // layout the first one left.
    void press_key(ui::Key key) {
        for (int i = 0; i < 2; ++i) {
            ui::testing::press(window(), key);
            ASSERT_TRUE(t_.run_until_idle());
        }
    }
};

TEST_F(ManyListingsMarketData, OnlyTheRowsNearTheViewAreMadeAndATypedSymbolSurvivesLeavingIt) {
    ASSERT_EQ(state().listing_count(), 402u);
    // 40 is a generous bound, not an exact count: it only has to be far below 402.
    EXPECT_LT(state().feed_rows.size(), 40u) << "a row is made when it comes into view";
    EXPECT_FALSE(shown("md-row-401"));
    choose("md-row-0-prov", 5);  // OLD on Finnhub
    set_symbol("i2", "OLD.AS");
    EXPECT_EQ(state().row_inputs.size(), 1u) << "only a row with a provider has a symbol field";
    EXPECT_TRUE(enabled("md-save-feeds-btn"));

    ASSERT_TRUE(ui::testing::move_to(window(), "md-feeds-card"));
    press_key(ui::Key::End);
    EXPECT_TRUE(shown("md-row-401"));
    EXPECT_FALSE(shown("md-row-0"));
    // The typed text lives in the row's symbol_text, apart from the input. The input goes when the
    // row leaves the view and is filled from symbol_text when it returns, which is why the changed
    // row itself has to stay.
    EXPECT_EQ(state().symbol_input("i2"), nullptr) << "its input went with the row's leaving the view";
    ASSERT_TRUE(state().row("i2")) << "a changed row stays";
    EXPECT_EQ(state().row("i2")->symbol_text, "OLD.AS");
    // Still under the bound after the jump to the end: unchanged rows that left the view are not
    // kept, or the number would grow with scrolling.
    EXPECT_LT(state().feed_rows.size(), 40u);
    EXPECT_TRUE(enabled("md-save-feeds-btn"));

    press_key(ui::Key::Home);
    EXPECT_TRUE(shown("md-row-0"));
    ASSERT_TRUE(state().symbol_input("i2"));
    EXPECT_EQ(state().symbol_input("i2")->read().text(), "OLD.AS");
    EXPECT_FALSE(shown("md-row-401"));
}

class MarketDataScreenshots : public MarketDataPageTest {
protected:
    // Real fonts, because these pictures are meant to be looked at; the other tests here run
    // without them.
    MarketDataScreenshots() : MarketDataPageTest(true) {}

    // Scrolls downwards only, so within one language the targets have to be asked for in page
    // order after a scroll_top(). It stops once the element has a centre in the window, then goes
    // three steps (360) further so that more than its upper edge is in the picture.
    void scroll_to(std::string_view id) {
        for (int i = 0; i < 60 && !ui::testing::center_of(window(), id); ++i) {
            ASSERT_TRUE(ui::testing::wheel(window(), "workspace-main-scroll-9", 0, 120));
            ASSERT_TRUE(t_.run_until_idle());
        }
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(ui::testing::wheel(window(), "workspace-main-scroll-9", 0, 120));
        ASSERT_TRUE(t_.run_until_idle());
    }
    void scroll_top() {
        for (int i = 0; i < 80; ++i) ASSERT_TRUE(ui::testing::wheel(window(), "workspace-main-scroll-9", 0, -120));
        ASSERT_TRUE(t_.run_until_idle());
    }
};

// The quote test and the search are made once, before the loop, so the pictures of all three
// languages show the same state.
TEST_F(MarketDataScreenshots, InEachLanguage) {
    set_key(ProviderId::AlphaVantage, "av-key");
    press("md-prov-toggle-alphavantage");
    press("md-prov-test-btn-finnhub");
    choose("md-row-1-prov", 7);
    press("md-row-1-symbol-search-toggle");
    press("md-row-1-symbol-search");
    for (Locale locale : {Locale::En, Locale::Hu, Locale::Ro}) {
        act([locale](NorvexView& v, Cx& cx) { v.set_locale(locale, cx); });
        // Anything but English and Hungarian ends up as "ro"; another locale in the list above
        // needs its own suffix here, or it would share the Romanian file names.
        const std::string suffix(locale == Locale::En ? "en" : locale == Locale::Hu ? "hu" : "ro");
        scroll_top();
        screenshot("market_data_providers_" + suffix);
        scroll_to("md-prov-test-result-finnhub");
        screenshot("market_data_test_result_" + suffix);
        scroll_to("md-row-1-symbol-results");
        screenshot("market_data_search_open_" + suffix);
    }
}

}  // namespace
}  // namespace norvex
