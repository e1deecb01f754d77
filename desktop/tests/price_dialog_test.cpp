// The price dialog end to end: typed prices and a provider's quote saved
// through the stand-in server, what is refused before anything is sent, and
// the results that arrive after their dialog is gone.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "price_fixture.h"

namespace norvex {
namespace {

TEST_F(PricesTest, ATypedPriceIsSavedAndBecomesTheHoldingsCurrentPrice) {
    open_dialog("i1");
    ASSERT_TRUE(form());
    EXPECT_EQ(text_of("price-modal-title"), "update price");
    EXPECT_EQ(text_of("price-modal-subtitle"), "VWCE · XETR · € · 1 holding");
    EXPECT_FALSE(enabled("price-modal-save")) << "nothing typed yet";
    type_into("price-row-inp-0", "101.5");
    type_into("price-market-time-0", "14:30");
    click("price-kind-0-bid");
    EXPECT_EQ(form()->rows[0].observed_type, "bid");
    click("price-modal-save");

    EXPECT_FALSE(form()) << "a saved dialog closes";
    EXPECT_EQ(view().notice, "Price saved.");
    EXPECT_EQ(view().portfolio_page->portfolio_status, "Price saved.");
    ASSERT_NE(loaded_instrument("i1"), nullptr);
    EXPECT_EQ(loaded_instrument("i1")->current_price, "101.5") << "the reload brings the saved price";
    EXPECT_EQ(loaded_instrument("i1")->current_price_type, "bid");
    const std::string body = last_save_body();
    EXPECT_NE(body.find(R"("quoted_at":")" + price_feeds::today_local_str() + "T14:30:00.000Z\""), std::string::npos)
        << body;

    // The next opening shows the new price as the listing's current one.
    open_dialog("i1");
    const portfolio::Instrument& saved = *loaded_instrument("i1");
    EXPECT_NE(text_of("price-row-current-0")
                  .find(format::format_decimal(Locale::En, format::display_decimal_raw(*saved.current_price))),
              std::string::npos);
}

TEST_F(PricesTest, OneRowAListingSortedWithoutCaseAndOnlyFilledRowsSent) {
    open_dialog("no-such-instrument");
    EXPECT_FALSE(form()) << "nothing to price, no dialog";
    open_dialog(std::nullopt);
    ASSERT_TRUE(form());
    ASSERT_EQ(form()->rows.size(), 2u);
    EXPECT_EQ(form()->rows[0].instrument.id, "i2") << "abc sorts before VWCE";
    EXPECT_EQ(form()->rows[0].holdings_count, 2u);
    EXPECT_EQ(text_of("price-modal-title"), "update prices");
    EXPECT_FALSE(shown("price-modal-feed")) << "a dialog of many listings offers no provider quote";
    EXPECT_FALSE(shown("price-market-time-1")) << "an empty row hides its market time";
    type_into("price-row-inp-1", "   ");
    EXPECT_FALSE(shown("price-market-time-1")) << "spaces are no price";
    type_into("price-row-inp-0", "13.25");
    EXPECT_TRUE(shown("price-market-time-0"));
    click("price-modal-save");
    EXPECT_FALSE(form());
    EXPECT_EQ(view().notice, "Prices saved.");
    const std::string body = last_save_body();
    EXPECT_NE(body.find(R"("instrument_id":"i2")"), std::string::npos);
    EXPECT_EQ(body.find(R"("instrument_id":"i1")"), std::string::npos) << "an empty row is not sent";
}

TEST_F(PricesTest, InvalidInputIsNotSentAndKeepsWhatWasTyped) {
    struct Case {
        const char* price;
        const char* time;
        const char* date;
        const char* error;
    };
    const Case cases[] = {
        {"10", "2pm", nullptr, "Enter a valid UTC time."},
        {"10", "", "2026-13-01", "Enter a valid quote date in YYYY-MM-DD format."},
        {"10", "", "2999-01-01", "The quote date is in the future."},
        {"", "", nullptr, "Change at least one price before saving."},
        {"1.123456789", "", nullptr, "Enter a decimal number with up to 8 decimal places."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        open_dialog("i1");
        if (*c.price) type_into("price-row-inp-0", c.price);
        if (*c.time) type_into("price-market-time-0", c.time);
        if (c.date) {
            act([&](NorvexView& v, Cx& cx) {
                input_entity_update::set_text(v.portfolio_dialogs->quote_date_input, c.date, cx.app());
            });
        }
        // Enter saves whatever the state of the save button.
        act([](NorvexView& v, Cx& cx) { save_prices(v, cx); });
        ASSERT_TRUE(form());
        EXPECT_EQ(form()->error, c.error);
        EXPECT_EQ(text_of("price-modal-error"), c.error);
        EXPECT_FALSE(form()->saving);
        EXPECT_EQ(form()->rows[0].price_input.read().text(), c.price);
        type_into("price-row-inp-0", "1");
        EXPECT_TRUE(form()->error.empty()) << "an edit removes the error";
    }
    EXPECT_EQ(requests_to("PUT", PRICES_PATH), 0u);
}

TEST_F(PricesTest, ARefusedSaveKeepsTheDialogWithTheServersMessage) {
    server_.http().route("PUT", std::string(PRICES_PATH),
                         testing::json_response(409, R"({"message":"The listing changed. Reload before saving."})"));
    open_dialog("i1");
    type_into("price-row-inp-0", "99");
    click("price-modal-save");
    ASSERT_TRUE(form());
    EXPECT_FALSE(form()->saving);
    EXPECT_EQ(text_of("price-modal-error"), "The listing changed. Reload before saving.");
    EXPECT_EQ(form()->rows[0].price_input.read().text(), "99");
    EXPECT_EQ(text_of("price-modal-save"), "save price");
    EXPECT_FALSE(view().notice);
}

TEST_F(PricesTest, ASaveAnsweringAfterItsDialogClosedChangesNoOtherForm) {
    testing::CannedResponse slow = testing::json_response(422, R"({"message":"Refused."})");
    slow.delay = std::chrono::milliseconds(300);
    open_dialog("i1");
    type_into("price-row-inp-0", "77");
    // First a refusal that comes late, then a success that comes late.
    server_.http().route("PUT", std::string(PRICES_PATH), slow);
    act_now([](NorvexView& v, Cx& cx) { save_prices(v, cx); });
    ASSERT_TRUE(form()->saving);
    act_now([](NorvexView& v, Cx& cx) {
        close_price_modal(v, cx);
        open_price_modal(v, std::nullopt, cx);
    });
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_TRUE(form());
    EXPECT_FALSE(form()->single);
    EXPECT_TRUE(form()->error.empty()) << "the other dialog's refusal is not this one's";
    EXPECT_FALSE(form()->saving);

    act([](NorvexView& v, Cx& cx) { close_price_modal(v, cx); });
    open_dialog("i1");
    type_into("price-row-inp-0", "78");
    server_.http().route("PUT", std::string(PRICES_PATH), [book = book_](const testing::LoggedRequest& request) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return save_into(*book, request);
    });
    act_now([](NorvexView& v, Cx& cx) { save_prices(v, cx); });
    act_now([](NorvexView& v, Cx& cx) {
        close_price_modal(v, cx);
        open_price_modal(v, std::nullopt, cx);
    });
    const std::uint64_t loads = view().account_generation;
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_TRUE(form()) << "a late success closes only the dialog that saved";
    EXPECT_FALSE(form()->single);
    EXPECT_EQ(view().notice, "Price saved.");
    EXPECT_EQ(view().account_generation, loads + 1) << "and the data are reloaded";
}

TEST_F(PricesTest, AProviderQuoteFillsTheRowAndIsSavedAsTheFeedsQuote) {
    provider_server_.route("GET", std::string(FINNHUB_PATH), finnhub_quote("101.25"));
    act([](NorvexView& v, Cx& cx) { v.set_locale(Locale::Hu, cx); });
    open_dialog("i1");
    EXPECT_EQ(text_of("price-modal-feed-name"), "Finnhub · VWCE.DE");
    type_into("price-row-inp-0", "5");
    click("price-modal-fetch-feed-btn");
    ASSERT_TRUE(work().fetched_quote) << work().quote_error;
    EXPECT_EQ(form()->rows[0].price_input.read().text(), format::editable_decimal("101.25", Locale::Hu));
    EXPECT_EQ(form()->rows[0].observed_type, work().fetched_quote->price_type);
    EXPECT_EQ(dialogs().quote_date_input.read().text(), work().fetched_quote->quoted_on);
    EXPECT_TRUE(shown("price-modal-quote"));
    EXPECT_FALSE(shown("price-kind-0-bid")) << "the quote's type is the provider's";
    EXPECT_TRUE(form()->rows[0].price_input.read().disabled());
    act([](NorvexView& v, Cx& cx) { set_price_row_type(v, 0, "bid", cx); });
    EXPECT_EQ(form()->rows[0].observed_type, work().fetched_quote->price_type) << "the quote's type stays";

    click("price-modal-save");
    EXPECT_FALSE(form());
    const std::string body = last_save_body();
    EXPECT_NE(body.find(R"("source":"feed")"), std::string::npos) << body;
    EXPECT_NE(body.find(R"("provider":"finnhub")"), std::string::npos) << body;
    EXPECT_NE(body.find(R"("price":"101.25")"), std::string::npos) << body;
}

TEST_F(PricesTest, EnteringManuallyLeavesTheQuoteAndAFailedFetchSaysWhy) {
    provider_server_.route("GET", std::string(FINNHUB_PATH), finnhub_quote("101.25"));
    open_dialog("i1");
    click("price-modal-fetch-feed-btn");
    ASSERT_TRUE(work().fetched_quote);
    click("price-modal-enter-manually");
    EXPECT_FALSE(work().fetched_quote);
    EXPECT_EQ(form()->rows[0].price_input.read().text(), "");
    EXPECT_EQ(dialogs().quote_date_input.read().text(), price_feeds::today_local_str());
    EXPECT_EQ(form()->rows[0].observed_type, "last_trade");
    EXPECT_FALSE(form()->rows[0].price_input.read().disabled());

    provider_server_.route("GET", std::string(FINNHUB_PATH), testing::json_response(200, R"({"c":0,"t":0})"));
    click("price-modal-fetch-feed-btn");
    EXPECT_EQ(text_of("price-modal-quote-error"), "Symbol not found at this price provider.");
    EXPECT_FALSE(work().quote_fetching);
}

TEST_F(PricesTest, AQuoteArrivingAfterTheDialogReopenedChangesNothing) {
    testing::CannedResponse slow = finnhub_quote("101.25");
    slow.delay = std::chrono::milliseconds(300);
    provider_server_.route("GET", std::string(FINNHUB_PATH), slow);
    open_dialog("i1");
    act_now([](NorvexView& v, Cx& cx) { fetch_feed_quote(v, cx); });
    ASSERT_TRUE(work().quote_fetching);
    act_now([](NorvexView& v, Cx& cx) {
        close_price_modal(v, cx);
        open_price_modal(v, std::string("i1"), cx);
    });
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_FALSE(work().fetched_quote);
    EXPECT_FALSE(work().quote_fetching);
    EXPECT_EQ(form()->rows[0].price_input.read().text(), "");
}

}  // namespace
}  // namespace norvex
