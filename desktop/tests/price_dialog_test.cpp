// The price dialog end to end: typed prices and a provider's quote saved
// through the stand-in server, what is refused before anything is sent, and
// the results that arrive after their dialog is gone. With more than 500
// listings: the dialog saves at most 500 prices in one request, and a
// provider refresh sends them in chunks of 500, each stored whole or not at
// all by the stand-in server, which refuses a chunk with a listing changed
// since it was loaded.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <variant>

#include "dialogs/dividend_dialog.h"
#include "dialogs/groups_dialog.h"
#include "dialogs/holding_dialog.h"
#include "dialogs/trade_dialog.h"
#include "price_fixture.h"
#include "settings/i18n.h"
#include "support/answer_gate.h"

namespace norvex {
namespace {

TEST_F(PricesTest, ATypedPriceIsSavedAndBecomesTheHoldingsCurrentPrice) {
    open_dialog("i1");
    ASSERT_TRUE(form());
    EXPECT_EQ(text_of("price-modal-title"), "update price");
    EXPECT_EQ(text_of("price-modal-subtitle"), "VWCE · XETR · € · 1 holding");
    EXPECT_FALSE(enabled("price-modal-save")) << "nothing typed yet";
    // The price goes in first because a row without a price does not show its market time field,
    // so typing the time before it would find no field.
    type_into("price-row-inp-0", "101.5");
    type_into("price-market-time-0", "14:30");
    click("price-kind-0-bid");
    EXPECT_EQ(form()->rows[0].observed_type, "bid");
    click("price-modal-save");

    EXPECT_FALSE(form()) << "a saved dialog closes";
    EXPECT_EQ(view().notice, "Price saved.");
    // The same words are kept in two places: the notice of the whole view and the status line of
    // the portfolio page. They are cleared separately, so both are checked.
    EXPECT_EQ(view().portfolio_page->portfolio_status, "Price saved.");
    ASSERT_NE(loaded_instrument("i1"), nullptr);
    EXPECT_EQ(loaded_instrument("i1")->extras->current_price, "101.5") << "the reload brings the saved price";
    EXPECT_EQ(loaded_instrument("i1")->extras->current_price_type, "bid");
    // No date was typed, so the quote is dated with today's local date, and the typed time is sent
    // unshifted as UTC: 14:30 becomes T14:30:00.000Z on that date.
    const std::string body = last_save_body();
    EXPECT_NE(body.find(R"("quoted_at":")" + price_feeds::today_local_str() + "T14:30:00.000Z\""), std::string::npos)
        << body;

    // The next opening shows the new price as the listing's current one.
    open_dialog("i1");
    // The expected text is made from the reloaded value by the same formatting calls, so the check
    // does not depend on how the locale writes 101.5.
    const portfolio::Instrument& saved = *loaded_instrument("i1");
    EXPECT_NE(text_of("price-row-current-0")
                  .find(format::format_decimal(Locale::En, format::display_decimal_raw(*saved.extras->current_price))),
              std::string::npos);
}

// "Price saved." speaks of the listing just priced: opening any of the
// investments dialogs takes the line away, so that it stands neither on
// another holding's page nor on the overview long after.
TEST_F(PricesTest, OpeningAnInvestmentsDialogTakesTheLastSavesLineAway) {
    // `dialog` is the element id that must appear and later disappear, and it also names the case
    // in a failure message; `open` is the call that should clear the status line.
    struct Case {
        const char* dialog;
        std::function<void(NorvexView&, Cx&)> open;
    };
    // The price dialog is opened here for i2, while the save before it was for i1: the line must
    // go even when the dialog opened next is of the same kind.
    const Case cases[] = {
        {"trade-modal", [](NorvexView& v, Cx& cx) { open_trade_modal(v, std::string("h2"), std::nullopt, cx); }},
        {"holding-modal", [](NorvexView& v, Cx& cx) { open_holding_modal(v, std::nullopt, cx); }},
        {"dividend-modal", [](NorvexView& v, Cx& cx) { open_dividend_modal(v, "h2", std::nullopt, cx); }},
        {"group-modal", [](NorvexView& v, Cx& cx) { open_groups_modal(v, cx); }},
        {"price-modal", [](NorvexView& v, Cx& cx) { open_price_modal(v, std::string("i2"), cx); }},
    };
    // Each round saves a price again so that there is a line to take away. Without that, the first
    // case would leave the status empty and the later ones would pass without testing anything;
    // the check of port-status before the dialog opens guards this.
    for (const Case& c : cases) {
        show_holding("h1");
        open_dialog("i1");
        type_into("price-row-inp-0", "101.5");
        click("price-modal-save");
        ASSERT_EQ(text_of("port-status"), "Price saved.") << c.dialog;
        act(c.open);
        ASSERT_TRUE(shown(c.dialog));
        EXPECT_EQ(view().portfolio_page->portfolio_status, "") << c.dialog;
        ui::testing::press(window(), ui::Key::Escape);
        ASSERT_TRUE(t_.run_until_idle());
        ASSERT_FALSE(shown(c.dialog)) << "Escape closes it";
        // The price was saved while h1's page was shown. Going to h2 after the dialog has closed
        // shows that the line was really removed and not just covered by the dialog.
        show_holding("h2");
        EXPECT_FALSE(shown("port-status")) << c.dialog << ": the line is not on another holding's page";
    }
}

// The row's type line: "observed price type", then "preferred price" and the
// listing's preferred type after it, with no colon, in each language.
TEST_F(PricesTest, TheTypeLineNamesThePreferredPriceInEachLanguage) {
    // The dialog is opened once and the language changes under it, so the label has to be made
    // again from the current locale. A text translated at opening and then kept would fail from
    // the second language on.
    open_dialog("i2");
    for (const Locale locale : {Locale::En, Locale::Hu, Locale::Ro}) {
        act([locale](NorvexView& v, Cx& cx) { v.set_locale(locale, cx); });
        EXPECT_EQ(text_of("price-kind-label-0"), i18n::tr(locale, "observed price type") + " · " +
                                                     i18n::tr(locale, "preferred price") + " " +
                                                     i18n::tr(locale, "closing price"));
    }
}

TEST_F(PricesTest, OneRowAListingSortedWithoutCaseAndOnlyFilledRowsSent) {
    // An id that matches no listing gives no rows, and then no form is made. An absent id, as in
    // the next opening, asks for the listings together.
    open_dialog("no-such-instrument");
    EXPECT_FALSE(form()) << "nothing to price, no dialog";
    open_dialog(std::nullopt);
    ASSERT_TRUE(form());
    ASSERT_EQ(form()->rows.size(), 2u);
    EXPECT_EQ(form()->rows[0].instrument_id, "i2") << "abc sorts before VWCE";
    // i2 is held by two holdings and still has one row: rows are made per listing, and the
    // holdings are just counted on them.
    EXPECT_EQ(form()->rows[0].holdings_count, 2u);
    EXPECT_EQ(text_of("price-modal-title"), "update prices");
    EXPECT_FALSE(shown("price-modal-feed")) << "a dialog of many listings offers no provider quote";
    EXPECT_FALSE(shown("price-market-time-1")) << "an empty row hides its market time";
    // The spaces stay in row 1 until the save below. They must neither be sent nor make the save
    // fail as an invalid price, so a blank row counts as an empty one.
    type_into("price-row-inp-1", "   ");
    EXPECT_FALSE(shown("price-market-time-1")) << "spaces are no price";
    type_into("price-row-inp-0", "13.25");
    EXPECT_TRUE(shown("price-market-time-0"));
    click("price-modal-save");
    EXPECT_FALSE(form());
    // The plural follows from the dialog being one for many listings, not from the number of
    // prices sent: one price was sent here.
    EXPECT_EQ(view().notice, "Prices saved.");
    const std::string body = last_save_body();
    EXPECT_NE(body.find(R"("instrument_id":"i2")"), std::string::npos);
    EXPECT_EQ(body.find(R"("instrument_id":"i1")"), std::string::npos) << "an empty row is not sent";
}

// Every case stops in the checks before the request, and the count of PUT requests after the loop
// covers all the rounds together. The form must come out of a refusal open, not saving, and with
// its typed price unchanged.
TEST_F(PricesTest, InvalidInputIsNotSentAndKeepsWhatWasTyped) {
    // An empty price or time means that the field is not touched, and a null date leaves the date
    // the dialog opened with. `error` is the exact message expected in the form and on the screen.
    struct Case {
        const char* price;
        const char* time;
        const char* date;
        const char* error;
    };
    // Each case has one thing wrong, so the message cannot come from another check. 2026-13-01 has
    // the right shape but no such month, and 1.123456789 has nine decimals, one more than the
    // eight allowed.
    const Case cases[] = {
        {"10", "2pm", nullptr, "Enter a valid UTC time."},
        {"10", "", "2026-13-01", "Enter a valid quote date in YYYY-MM-DD format."},
        {"10", "", "2999-01-01", "The quote date is in the future."},
        {"", "", nullptr, "Change at least one price before saving."},
        {"1.123456789", "", nullptr, "Enter a decimal number with up to 8 decimal places."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // The dialog has to start afresh in each round. The case with the empty price shows it:
        // the "1" typed at the end of the round before must not be found in its row.
        open_dialog("i1");
        if (*c.price) type_into("price-row-inp-0", c.price);
        if (*c.time) type_into("price-market-time-0", c.time);
        if (c.date) {
            act([&](NorvexView& v, Cx& cx) {
                // The text is set on the input itself, which replaces the date already standing
                // there; typing would have to deal with the old text first.
                input_entity_update::set_text(v.portfolio_dialogs->quote_date_input, c.date, cx.app());
            });
        }
        // Enter saves whatever the state of the save button.
        act([](NorvexView& v, Cx& cx) { save_prices(v, cx); });
        ASSERT_TRUE(form());
        EXPECT_EQ(form()->error, c.error);
        EXPECT_EQ(text_of("price-modal-error"), c.error);
        EXPECT_FALSE(form()->saving);
        EXPECT_EQ(form()->rows[0].price_text, c.price);
        // The edit is made in the price field even when the time or the date was refused, so a
        // change of the price is enough to remove an error about another field.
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
    EXPECT_EQ(form()->rows[0].price_text, "99");
    // The button has its usual label again, so the user can correct the price and save once more.
    EXPECT_EQ(text_of("price-modal-save"), "save price");
    EXPECT_FALSE(view().notice);
}

TEST_F(PricesTest, ASaveAnsweringAfterItsDialogClosedChangesNoOtherForm) {
    // First a refusal that comes late, then a success that comes late:
    // each answer is held until the dialog that saved was closed and
    // another one opened.
    testing::AnswerGate refusal;
    open_dialog("i1");
    type_into("price-row-inp-0", "77");
    server_.http().route("PUT", std::string(PRICES_PATH),
                         refusal.holding(testing::json_response(422, R"({"message":"Refused."})")));
    // The answer is held by the gate, so the save is started without waiting for it to end; the
    // form must still be saving when the next line looks.
    act_now([](NorvexView& v, Cx& cx) { save_prices(v, cx); });
    ASSERT_TRUE(form()->saving);
    // The second dialog is opened for many listings while the first was for one. That makes
    // `single` tell the two forms apart in the checks that follow the release.
    act_now([](NorvexView& v, Cx& cx) {
        close_price_modal(v, cx);
        open_price_modal(v, std::nullopt, cx);
    });
    refusal.release();
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_TRUE(form());
    EXPECT_FALSE(form()->single);
    EXPECT_TRUE(form()->error.empty()) << "the other dialog's refusal is not this one's";
    EXPECT_FALSE(form()->saving);

    act([](NorvexView& v, Cx& cx) { close_price_modal(v, cx); });
    open_dialog("i1");
    type_into("price-row-inp-0", "78");
    testing::AnswerGate success;
    // The held answer is worked out from the request that really arrives, so the price is stored
    // as in an ordinary save. The handler keeps its own copy of the book pointer and does not need
    // the fixture object.
    server_.http().route("PUT", std::string(PRICES_PATH),
                         success.holding([book = book_](const testing::LoggedRequest& request) {
                             return save_into(*book, request);
                         }));
    act_now([](NorvexView& v, Cx& cx) { save_prices(v, cx); });
    act_now([](NorvexView& v, Cx& cx) {
        close_price_modal(v, cx);
        open_price_modal(v, std::nullopt, cx);
    });
    // Read after the second dialog is open and before the answer is let go, so the rise by one can
    // come only from the reload that the late success starts.
    const std::uint64_t loads = view().account_generation;
    success.release();
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_TRUE(form()) << "a late success closes only the dialog that saved";
    EXPECT_FALSE(form()->single);
    // The singular wording belongs to the dialog that saved, although the one now open is for many
    // listings. The user still learns that the save went through.
    EXPECT_EQ(view().notice, "Price saved.");
    EXPECT_EQ(view().account_generation, loads + 1) << "and the data are reloaded";
}

TEST_F(PricesTest, AProviderQuoteFillsTheRowAndIsSavedAsTheFeedsQuote) {
    provider_server_.route("GET", std::string(FINNHUB_PATH), finnhub_quote("101.25"));
    // Hungarian writes decimals with a comma, so the text in the field differs from the provider's
    // number. The request must still carry 101.25 with a point, which the last check of the body
    // confirms.
    act([](NorvexView& v, Cx& cx) { v.set_locale(Locale::Hu, cx); });
    open_dialog("i1");
    EXPECT_EQ(text_of("price-modal-feed-name"), "Finnhub · VWCE.DE");
    // Something is typed before the fetch to show that the quote replaces the row's text and is
    // not added to it or held back by it.
    type_into("price-row-inp-0", "5");
    click("price-modal-fetch-feed-btn");
    ASSERT_TRUE(work().fetched_quote) << work().quote_error;
    EXPECT_EQ(form()->rows[0].price_text, format::editable_decimal("101.25", Locale::Hu));
    EXPECT_EQ(form()->rows[0].observed_type, work().fetched_quote->price_type);
    EXPECT_EQ(dialogs().quote_date_input.read().text(), work().fetched_quote->quoted_on);
    EXPECT_TRUE(shown("price-modal-quote"));
    EXPECT_FALSE(shown("price-kind-0-bid")) << "the quote's type is the provider's";
    EXPECT_TRUE(price_field(0).read().disabled());
    // The buttons for the type are hidden by now, so the function is called directly: it has to
    // refuse the change itself while a quote is in the row, not rely on the buttons being gone.
    act([](NorvexView& v, Cx& cx) { set_price_row_type(v, 0, "bid", cx); });
    EXPECT_EQ(form()->rows[0].observed_type, work().fetched_quote->price_type) << "the quote's type stays";

    click("price-modal-save");
    EXPECT_FALSE(form());
    // The source and the provider must go with the price, since they are what marks the saved
    // value as the provider's quote and not as a typed price.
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
    // Going back to typing does not keep the quote's values as a starting point: the price is
    // emptied, the date returns to today, the type to last_trade, and the field is unlocked.
    click("price-modal-enter-manually");
    EXPECT_FALSE(work().fetched_quote);
    EXPECT_EQ(form()->rows[0].price_text, "");
    EXPECT_EQ(dialogs().quote_date_input.read().text(), price_feeds::today_local_str());
    EXPECT_EQ(form()->rows[0].observed_type, "last_trade");
    EXPECT_FALSE(price_field(0).read().disabled());

    // The provider answers with status 200, so the failure has to be recognised from the zero
    // price and time in the body and not from the HTTP status.
    provider_server_.route("GET", std::string(FINNHUB_PATH), testing::json_response(200, R"({"c":0,"t":0})"));
    click("price-modal-fetch-feed-btn");
    EXPECT_EQ(text_of("price-modal-quote-error"), "Symbol not found at this price provider.");
    EXPECT_FALSE(work().quote_fetching);
}

TEST_F(PricesTest, AQuoteArrivingAfterTheDialogReopenedChangesNothing) {
    testing::AnswerGate gate;
    provider_server_.route("GET", std::string(FINNHUB_PATH), gate.holding(finnhub_quote("101.25")));
    open_dialog("i1");
    act_now([](NorvexView& v, Cx& cx) { fetch_feed_quote(v, cx); });
    ASSERT_TRUE(work().quote_fetching);
    // The dialog is reopened for the same listing, so comparing listing ids would not show that
    // the answer is late. The quote has to be tied to the opening that asked for it.
    act_now([](NorvexView& v, Cx& cx) {
        close_price_modal(v, cx);
        open_price_modal(v, std::string("i1"), cx);
    });
    gate.release();
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_FALSE(work().fetched_quote);
    // The new dialog must not take over the fetching state of the old one, or it would look busy
    // with a fetch it did not start.
    EXPECT_FALSE(work().quote_fetching);
    EXPECT_EQ(form()->rows[0].price_text, "");
}

// The rows read their listings where the loaded data hold them: reloaded
// while the dialog is open, a row shows its listing as loaded now and saves
// it with its new revision; a listing no longer held leaves the dialog, and
// what was typed for the others stays.
TEST_F(PricesTest, TheRowsFollowTheListingsAsReloaded) {
    open_dialog(std::nullopt);
    ASSERT_EQ(form()->rows.size(), 2u);
    ASSERT_EQ(form()->rows[1].instrument_id, "i1");
    // This goes into row 1. After the reload the same listing is row 0, so text kept by row
    // position would be lost or shown for the wrong listing.
    type_into("price-row-inp-1", "101.5");
    {
        std::lock_guard lock(book_->mutex);
        portfolio::WirePortfolio& stored = book_->portfolio;
        // The listing and its holdings are removed together, so that no holding is left pointing
        // to a listing that is gone. With i2 erased, the first instrument is i1.
        std::erase_if(stored.instruments, [](const portfolio::WireInstrument& i) { return i.id == "i2"; });
        std::erase_if(stored.holdings,
                      [](const portfolio::WirePortfolioHolding& h) { return h.instrument_id == "i2"; });
        portfolio::WireInstrument& vwce = stored.instruments.front();
        // The revision is changed along with the price so that the request shows which copy of the
        // listing the row reads: a row still holding the listing from the opening would send the
        // earlier revision.
        vwce.details_revision = 5;
        vwce.current_price = "99.5";
        vwce.current_price_quoted_on = "2026-03-03";
        vwce.current_price_type = "close";
    }
    reload();

    ASSERT_TRUE(form()) << "the dialog stays open";
    ASSERT_EQ(form()->rows.size(), 1u);
    EXPECT_EQ(form()->rows[0].instrument_id, "i1");
    EXPECT_EQ(form()->rows[0].price_text, "101.5");
    // The form's text and the input field are separate, so both are checked: each must have moved
    // with the listing from row 1 to row 0.
    EXPECT_EQ(price_field(0).read().text(), "101.5") << "the field holds what was typed";
    EXPECT_NE(
        text_of("price-row-current-0").find(format::format_decimal(Locale::En, format::display_decimal_raw("99.5"))),
        std::string::npos)
        << "the price as reloaded";
    click("price-modal-save");
    EXPECT_FALSE(form());
    const std::string body = last_save_body();
    EXPECT_NE(body.find(R"("details_revision":5)"), std::string::npos) << body;
    EXPECT_EQ(body.find(R"("instrument_id":"i2")"), std::string::npos);
}

// price_account with 500 more listings p000 … p499 (tickers T000 …, Finnhub
// symbols T000.DE …), each held once: 501 listings with a feed.
testing::FakeAccount many_listings_account() {
    testing::FakeAccount account = price_account();
    // Taken as a copy, not a reference: the push_back calls below may move the instruments to new
    // storage, which would leave a reference dangling.
    const portfolio::WireInstrument vwce = account.portfolio.instruments.front();
    price_feeds::InstrumentPriceFeed feed;
    feed.provider = price_feeds::ProviderId::Finnhub;
    feed.symbol = "VWCE.DE";
    feed.quote_currency = format::Currency::EUR;
    for (int i = 0; i < 500; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "p%03d", i);
        portfolio::WireInstrument instrument = vwce;
        instrument.id = id;
        // `id + 1` skips the letter p, so p007 gives the ticker T007 and, in the next line, the
        // symbol T007.DE.
        instrument.listing.ticker = "T" + std::string(id + 1);
        feed.symbol = instrument.listing.ticker + ".DE";
        // The feed is encoded with the account's key and id and the listing's own id, so it is
        // made anew for each listing; the one copied from the template was made for another id.
        instrument.price_feed_encrypted = *price_feeds::encode_instrument_price_feed(account.key, account.id, id, feed);
        account.portfolio.instruments.push_back(instrument);
        portfolio::WirePortfolioHolding holding;
        holding.id = std::string("h") + id;
        holding.broker_id = "b1";
        holding.instrument_id = id;
        account.portfolio.holdings.push_back(holding);
    }
    return account;
}

// Prices kept by the stand-in server itself, with the providers on a
// loopback server.
class ManyListings : public testing::UnlockedView {
protected:
    ManyListings() : UnlockedView({.account = many_listings_account()}) {}
    void SetUp() override {
        // The base goes first because the view used below is its work. The providers are then
        // replaced before a test body runs, so the refreshes and quotes of these tests go to the
        // loopback server, whose certificate is given as the trust anchor.
        UnlockedView::SetUp();
        price_feeds::ProviderEnvironment providers;
        providers.endpoints = price_feeds::ProviderEndpoints::all_at(provider_server_.base_url());
        providers.trust_anchors_pem = provider_server_.ca_pem();
        view().environment->providers = providers;
        provider_server_.route("GET", std::string(FINNHUB_PATH), finnhub_quote("101.25"));
    }
    PortfolioDialogs& dialogs() { return *view().portfolio_dialogs; }
    // The rows of each PUT of prices, in order.
    std::vector<std::size_t> price_requests() {
        // The list shows both how many requests were made and how they were divided, for example
        // {500, 1}. A body that is not valid JSON counts as 0 rows, so it still appears in the
        // comparison.
        std::vector<std::size_t> rows;
        for (const auto& request : server_.http().requests()) {
            if (request.method != "PUT" || request.path != PRICES_PATH) continue;
            auto body = json::parse(request.body);
            rows.push_back(body ? body->as_object()->find("quotes")->as_array()->size() : 0);
        }
        return rows;
    }
    static std::size_t stored_observations(const testing::FakeAccount& account, const std::string& id) {
        // A listing without a stored price has no entry in the history at all; it is looked up
        // with find, as the account is const, and counts as 0.
        const auto found = account.price_history.find(id);
        return found == account.price_history.end() ? 0 : found->second.size();
    }
    // The pointer leads into the portfolio the view has loaded, so it should be asked for again
    // after a reload and not kept across one.
    const portfolio::Instrument* loaded_instrument(std::string_view id) {
        for (const portfolio::Instrument& instrument : view().dashboard->portfolio->portfolio.instruments) {
            if (instrument.id == id) return &instrument;
        }
        return nullptr;
    }

    // As a member it exists before SetUp runs, which needs its address and certificate.
    testing::HttpsTestServer provider_server_;
};

TEST_F(ManyListings, TheDialogSavesAtMost500PricesInOneRequest) {
    act([](NorvexView& v, Cx& cx) { open_price_modal(v, std::nullopt, cx); });
    ASSERT_TRUE(dialogs().price_form);
    // The 500 added listings and the two of price_account. One of those two has no feed, which is
    // why a refresh handles 501 while this dialog has 502 rows.
    ASSERT_EQ(dialogs().price_form->rows.size(), 502u);
    EXPECT_EQ(text_of("price-modal-limit"), "You can change up to 500 prices per save.");
    EXPECT_LT(dialogs().price_form->inputs.size(), 40u) << "only the rows near the view have fields";
    // The prices are set by row number and not typed, because most of these rows have no field to
    // type into. Rows 0 to 499 are filled, which reaches the limit exactly and leaves rows 500 and
    // 501 empty.
    act([](NorvexView& v, Cx& cx) {
        for (std::size_t i = 0; i < 500; ++i) set_price_row_text(v, i, PRICE_SLOT, "12.5", cx);
    });
    // The save is full: a row drawn from now on comes with its field locked.
    // The first price has the focus, where End moves the caret: the
    // wheel goes to the end.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(ui::testing::wheel(window(), "price-modal-scroll", 0, 1e6f));
        ASSERT_TRUE(t_.run_until_idle());
    }
    ASSERT_TRUE(shown("price-row-inp-501"));
    EXPECT_FALSE(shown("price-row-inp-0"));
    // At the limit an empty row is locked, since filling it would make 501 prices, but a filled
    // one stays open so that its price can still be corrected or removed.
    EXPECT_FALSE(dialogs().price_form->inputs.find("499", PRICE_SLOT)->read().disabled()) << "a filled row";
    EXPECT_TRUE(dialogs().price_form->inputs.find("501", PRICE_SLOT)->read().disabled());
    act([](NorvexView& v, Cx& cx) { save_prices(v, cx); });
    EXPECT_FALSE(dialogs().price_form) << "a saved dialog closes";
    EXPECT_EQ(price_requests(), std::vector<std::size_t>{500});
    // The sum runs over every listing, so 500 means that the filled rows were stored and that
    // nothing was added for the two left empty.
    std::size_t stored = 0;
    const testing::FakeAccount account = server_.account();
    for (const portfolio::WireInstrument& instrument : account.portfolio.instruments) {
        stored += stored_observations(account, instrument.id);
        if (stored_observations(account, instrument.id) == 1) {
            EXPECT_EQ(loaded_instrument(instrument.id)->extras->current_price, "12.5") << instrument.id;
        }
    }
    EXPECT_EQ(stored, 500u);
}

TEST_F(ManyListings, ARefreshSendsItsPricesInChunksOf500) {
    act([](NorvexView& v, Cx& cx) { sync_prices(v, std::nullopt, cx); });
    // 501 listings have a feed: the first request takes 500 of them and the second the one that
    // remains.
    EXPECT_EQ(price_requests(), (std::vector<std::size_t>{500, 1}));
    const testing::FakeAccount account = server_.account();
    for (const portfolio::WireInstrument& instrument : account.portfolio.instruments) {
        if (!instrument.price_feed_encrypted) continue;
        // Exactly one observation for each listing: none was left out where the chunks meet, and
        // none was sent in both.
        EXPECT_EQ(stored_observations(account, instrument.id), 1u) << instrument.id;
        EXPECT_EQ(loaded_instrument(instrument.id)->extras->current_price, "101.25") << instrument.id;
    }
}

// The stale listing refuses its chunk with nothing of it stored; each row is
// then sent alone and only the stale one fails, so no price is stored twice.
TEST_F(ManyListings, AChunkWithAListingChangedMeanwhileIsStoredWholeOrNotAtAll) {
    // The server's revision moves on after the view has loaded its data, so the refresh sends p200
    // with a revision the server no longer accepts.
    server_.edit([](testing::FakeAccount& account) {
        for (portfolio::WireInstrument& instrument : account.portfolio.instruments) {
            if (instrument.id == "p200") ++instrument.details_revision;
        }
    });
    act([](NorvexView& v, Cx& cx) { sync_prices(v, std::nullopt, cx); });
    const std::vector<std::size_t> requests = price_requests();
    // 1 + 500 + 1 = 502. The last chunk, with its single row, is still sent after the refusal in
    // the first.
    ASSERT_EQ(requests.size(), 502u) << "the chunk, its 500 rows alone, then the last chunk";
    EXPECT_EQ(requests.front(), 500u);
    const testing::FakeAccount account = server_.account();
    EXPECT_EQ(stored_observations(account, "p200"), 0u);
    for (const portfolio::WireInstrument& instrument : account.portfolio.instruments) {
        if (instrument.price_feed_encrypted && instrument.id != "p200") {
            EXPECT_EQ(stored_observations(account, instrument.id), 1u) << instrument.id;
        }
    }
    // The loop checks failed results and passes over the others, so with no failure at all it
    // would check nothing. The flag makes sure that the stale listing was reported, and a failure
    // of another ticker fails the comparison with T200.
    bool named = false;
    for (const price_feeds::ProviderRefreshResult& result : dialogs().price_work.report_results) {
        if (const auto* failed = std::get_if<price_feeds::RefreshFailed>(&result.status)) {
            EXPECT_EQ(result.ticker, "T200");
            EXPECT_EQ(failed->error.message, "The listing or price feed changed. Reload before saving.");
            named = true;
        }
    }
    EXPECT_TRUE(named);
}

}  // namespace
}  // namespace norvex
