// A change to the loaded account data reaches every figure the pages keep
// from it: each page is drawn from the data first, then a provider refresh,
// a manual price or a feed save changes them (in place, or by the reload
// that follows), and every page shows what the core computes afresh from the
// data loaded now.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "money/format.h"
#include "pages/dashboard/dashboard_page.h"
#include "pages/income/income_page.h"
#include "pages/inventory/inventory_page.h"
#include "pages/tax/tax_page.h"
#include "portfolio/tax_records.h"
#include "price_fixture.h"
#include "tax/calculator.h"
#include "testing/ui_testing.h"

namespace norvex {
namespace {

// Runs one test per entry of a table of edits, on an account that holds a purchase of VWCE, and
// drives the edit through the same controls a user would press. The page checks recompute the
// figures with the page's own selections as input and compare them with what the page object
// holds, then read the price and the menu state off the screen. The same checks run before and
// after the edit, so a mismatch in the second round can be put down to the edit. A separate test
// on the plain price fixture covers a refresh that ends under an open dialog.
class DataEditsTest;

// One row of the table. The name becomes part of the test's name, so it must be unique and hold
// letters and digits. The edit is a plain function pointer, so the lambdas given for it cannot
// capture and reach the fixture through their argument.
struct DataEdit {
    const char* name;
    // VWCE starts with its Finnhub feed; else no held listing has one.
    bool fed;
    void (*make)(DataEditsTest&);
};

// GoogleTest finds this by argument-dependent lookup and prints the name in its messages. Without
// it a parameter would show as raw bytes.
void PrintTo(const DataEdit& edit, std::ostream* out) { *out << edit.name; }

// price_account with ten VWCE bought at 90, so that its value follows its
// price; without the feed when `fed` is clear.
testing::FakeAccount edited_account(bool fed) {
    testing::FakeAccount account = price_account();
    // Repeats the trade id set below. Each sealed field gets this prefix plus its own name, for
    // example "portfolio/purchases/t1/units", so change the id in both places together.
    const std::string prefix = "portfolio/purchases/t1/";
    portfolio::WireTrade purchase;
    purchase.id = "t1";
    purchase.type = portfolio::TradeType::Buy;
    purchase.revision = 1;
    purchase.traded_on = "2025-01-10";
    purchase.units_encrypted = testing::seal(account, prefix + "units", "10");
    purchase.unit_price_encrypted = testing::seal(account, prefix + "unit_price", "90");
    purchase.commission_encrypted = testing::seal(account, prefix + "commission", "0");
    account.portfolio.holdings.front().transactions.push_back(purchase);
    if (!fed) {
        portfolio::WireInstrument& vwce = account.portfolio.instruments.front();
        // The encrypted feed and its provider are cleared as a pair, so the listing does not keep
        // half a mapping.
        vwce.price_feed_encrypted.reset();
        vwce.price_feed_provider.reset();
    }
    return account;
}

class DataEditsTest : public PricesTest, public ::testing::WithParamInterface<DataEdit> {
public:
    // GoogleTest sets the parameter before it constructs the fixture, so GetParam() can already
    // choose the account handed to the base class.
    DataEditsTest() : PricesTest({.account = edited_account(GetParam().fed)}) {}
    using PricesTest::view;
    using ViewHarness::click;
    using ViewHarness::type_into;
    using ViewHarness::choose;
    using ViewHarness::press;
    using ViewHarness::visit;

    // The update-prices menu of the overview, or of the holding h1.
    void update_prices(bool from_providers, bool on_holding) {
        // Going to the portfolio page first makes the helper work from any page. With both flags
        // set it presses "open-holding-h1", "hold-update-price-btn" and then
        // "hold-update-price-btn-item-1"; item 0 is the manual entry.
        visit(Page::Portfolio);
        if (on_holding) press("open-holding-h1");
        const std::string button = on_holding ? "hold-update-price-btn" : "port-update-prices-btn";
        press(button);
        press(button + (from_providers ? "-item-1" : "-item-0"));
    }

    // Every page as drawn now against a fresh computation of the data.
    void expect_every_page_fresh() {
        // A fatal assertion in here ends only this helper, not the test that called it. A caller
        // that must stop has to wrap the call in ASSERT_NO_FATAL_FAILURE.
        const dashboard::DashboardSnapshot& data = *view().dashboard;
        const Locale locale = view().preferences.locale;
        const format::Currency display = view().display_currency;
        // Comes before the visits, and the market-data page is not among them, so the rows are
        // examined as the last opening or edit left them.
        expect_market_data_rows_fresh();

        visit(Page::Dashboard);
        const DashboardPage& dashboard = *view().dashboard_page;
        ASSERT_TRUE(dashboard.dashboard_view);
        // The runway scenario and the doomsday draft are taken from the page itself, so a
        // difference points to stale data and not to another selection.
        EXPECT_EQ(*dashboard.dashboard_view,
                  data.compute_view(locale, display, dashboard.runway_scenario, dashboard.doomsday_draft))
            << "dashboard";

        visit(Page::Inventory);
        ASSERT_NE(view().inventory_page->shown_figures(), nullptr);
        EXPECT_EQ(*view().inventory_page->shown_figures(), compute_inventory_figures(data, locale, display))
            << "inventory";

        visit(Page::Income);
        EXPECT_EQ(view().income_page->figures(view()), compute_income_figures(view(), data.year, nullptr)) << "income";

        visit(Page::Tax);
        const TaxPage& tax = *view().tax_page;
        const AnnualTaxFigures* shown_tax = tax.figures(view());
        ASSERT_NE(shown_tax, nullptr) << "the tax figures of the data loaded now";
        // The tax records are collected again from the loaded portfolio and brokers, while the
        // year and profile are those selected on the page. Reusing records the page had kept would
        // let a stale set agree with itself.
        const portfolio::ValuationInputs& inputs = *data.portfolio;
        const tax::CollectedTaxRecords collected = tax::collect_tax_records(inputs.portfolio, inputs.brokers);
        EXPECT_EQ(*shown_tax,
                  compute_annual_tax_figures(collected, inputs.tax_settings.periods,
                                             static_cast<int>(data.today_date.year()), tax.tax_year, tax.tax_profile))
            << "tax";

        // Has to be the page on screen before the next call, which looks up its buttons.
        visit(Page::Portfolio);
        expect_portfolio_fresh();
    }

    void expect_portfolio_fresh() {
        const PortfolioFigures& kept = view().portfolio_page->figures(view());
        const PortfolioFigures fresh = compute_portfolio_figures(*view().dashboard, view().display_currency);
        EXPECT_EQ(kept.has_held_listing, fresh.has_held_listing);
        EXPECT_EQ(kept.held_listing_has_feed, fresh.held_listing_has_feed);
        EXPECT_EQ(kept.conversion_involved, fresh.conversion_involved);
        // Fatal, because the loop below uses one index for both lists and would run past the end
        // of a shorter one.
        ASSERT_EQ(kept.positions.size(), fresh.positions.size());
        for (std::size_t i = 0; i < fresh.positions.size(); ++i) {
            const portfolio::ValuedPosition& a = kept.positions[i];
            const portfolio::ValuedPosition& b = fresh.positions[i];
            SCOPED_TRACE(b.holding.id);
            EXPECT_EQ(a.holding.id, b.holding.id);
            EXPECT_EQ(a.current_price, b.current_price);
            EXPECT_EQ(a.current_price_quoted_on, b.current_price_quoted_on);
            EXPECT_EQ(a.display_market_value, b.display_market_value);
            EXPECT_EQ(a.display_net_value, b.display_net_value);
            EXPECT_EQ(a.instrument.extras->price_feed.has_value(), b.instrument.extras->price_feed.has_value());
        }
        // What the user sees of them: VWCE's price, and whether the menu
        // offers the providers.
        const portfolio::ValuedPosition& vwce = fresh.positions.front();
        // The checks below use element ids ending in "h1", so they make sense only while that
        // holding comes first.
        ASSERT_EQ(vwce.holding.id, "h1");
        // A listing may have no price yet, and then the button must be absent. The expected text
        // has a fixed euro sign and English number format, so it suits a listing priced in euros
        // and shown in English.
        if (vwce.current_price) {
            const std::string price =
                "€ " + format::format_decimal(Locale::En, format::display_decimal_raw(*vwce.current_price));
            ASSERT_TRUE(shown("quote-details-button-h1")) << "VWCE's price";
            EXPECT_EQ(text_of("quote-details-button-h1"), price + "i") << "the price and its info mark";
        } else {
            EXPECT_FALSE(shown("quote-details-button-h1"));
        }
        // The menu is opened just to read whether its provider item is enabled. Escape then closes
        // it, and the wait for idle lets that finish before the next press. This menu depends on
        // the held listings together, the holding's own menu below on VWCE alone.
        press("port-update-prices-btn");
        EXPECT_EQ(enabled("port-update-prices-btn-item-1"), fresh.held_listing_has_feed);
        ui::testing::press(window(), ui::Key::Escape);
        ASSERT_TRUE(t_.run_until_idle());
        press("open-holding-h1");
        press("hold-update-price-btn");
        EXPECT_EQ(enabled("hold-update-price-btn-item-1"), vwce.instrument.extras->price_feed.has_value());
        ui::testing::press(window(), ui::Key::Escape);
        ASSERT_TRUE(t_.run_until_idle());
        // Leaves the holding opened above, so the helper ends on the page it began on.
        visit(Page::Portfolio);
    }

    // The market-data page's rows, kept from when it was last opened, show
    // the listings as they are loaded now.
    void expect_market_data_rows_fresh() {
        const std::vector<portfolio::Instrument>& loaded = view().dashboard->portfolio->portfolio.instruments;
        // Rows are paired with listings by instrument id, so their order does not matter. With no
        // rows the loop checks nothing, which is why the test opens the market-data page at its
        // start.
        for (const auto& [id, row] : view().market_data_page->market_data.feed_rows) {
            SCOPED_TRACE(row.instrument.id);
            const auto found = std::find_if(loaded.begin(), loaded.end(),
                                            [&](const portfolio::Instrument& i) { return i.id == row.instrument.id; });
            ASSERT_NE(found, loaded.end());
            EXPECT_EQ(row.instrument.extras->current_price, found->extras->current_price);
            EXPECT_EQ(row.instrument.extras->current_price_quoted_on, found->extras->current_price_quoted_on);
            EXPECT_EQ(row.instrument.extras->price_feed.has_value(), found->extras->price_feed.has_value());
            EXPECT_EQ(row.instrument.price_feed_revision, found->price_feed_revision);
        }
    }
};

TEST_P(DataEditsTest, EveryPageShowsTheFiguresOfTheDataAsChanged) {
    // Set up before any page is opened, so the quote is ready whenever an edit asks for it.
    provider_server_.route("GET", std::string(FINNHUB_PATH), finnhub_quote("101.25"));
    // Each page keeps figures of the data as first loaded.
    for (Page page : {Page::MarketData, Page::Dashboard, Page::Inventory, Page::Income, Page::Tax, Page::Portfolio}) {
        visit(page);
    }
    ASSERT_NO_FATAL_FAILURE(expect_every_page_fresh());
    // A copy, since the edit may reload the data and replace the instrument it was read from.
    const std::optional<std::string> price_before = loaded_instrument("i1")->extras->current_price;
    const bool feed_before = loaded_instrument("i1")->extras->price_feed.has_value();

    ASSERT_NO_FATAL_FAILURE(GetParam().make(*this));
    // Guards against an edit that does nothing, which would leave every page fresh and pass. A
    // refresh or a manual price changes the first operand; a feed save turns the second from false
    // to true.
    EXPECT_TRUE(loaded_instrument("i1")->extras->current_price != price_before ||
                loaded_instrument("i1")->extras->price_feed.has_value() != feed_before)
        << "the change reached the loaded data";
    expect_every_page_fresh();
}

INSTANTIATE_TEST_SUITE_P(
    EachChange, DataEditsTest,
    ::testing::Values(DataEdit{"ProviderRefresh", true,
                               [](DataEditsTest& t) {
                                   t.update_prices(true, false);
                                   EXPECT_TRUE(std::holds_alternative<price_feeds::RefreshUpdated>(
                                       t.view().portfolio_dialogs->price_work.report_results.at(0).status));
                               }},
                      DataEdit{"ProviderRefreshOfOneHolding", true,
                               [](DataEditsTest& t) { t.update_prices(true, true); }},
                      DataEdit{"ManualPrice", true,
                               [](DataEditsTest& t) {
                                   // Opened from one holding, the dialog is filled in through its
                                   // first row, hence the index 0 in the field's id.
                                   t.update_prices(false, true);
                                   t.type_into("price-row-inp-0", "97.5");
                                   t.click("price-modal-save");
                                   EXPECT_EQ(t.view().notice, "Price saved.");
                               }},
                      DataEdit{"FeedSave", false,
                               [](DataEditsTest& t) {
                                   // This entry starts with the feed removed, so choosing a
                                   // provider is a real change to save.
                                   t.visit(Page::MarketData);
                                   // "abc" sorts first, so VWCE is row 1; option 5 is Finnhub.
                                   t.choose("md-row-1-prov", 5);
                                   t.press("md-save-feeds-btn");
                                   EXPECT_EQ(t.view().market_data_page->market_data.feed_notice,
                                             "Feed mappings saved.");
                               }}),
    [](const ::testing::TestParamInfo<DataEdit>& info) { return std::string(info.param.name); });

// A refresh ending while the price dialog is open: its row shows the
// listing's price as loaded now, not the one it was opened with.
TEST_F(PricesTest, ARefreshEndingUnderTheOpenPriceDialogShowsItsNewPrice) {
    provider_server_.route("GET", std::string(FINNHUB_PATH), finnhub_quote("101.25"));
    // Both calls share one action, so the dialog opens after the refresh has started but before
    // its answer is handled.
    act_now([](NorvexView& v, Cx& cx) {
        sync_prices(v, std::nullopt, cx);
        open_price_modal(v, std::string("i1"), cx);
    });
    ASSERT_TRUE(form());
    // Draws without running the pending work. Waiting for idle here would let the refresh finish
    // and lose the state with no price that is checked next.
    window().draw();
    ASSERT_TRUE(shown("price-modal"));
    EXPECT_FALSE(shown("price-row-current-0")) << "no price yet";
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_EQ(loaded_instrument("i1")->extras->current_price, "101.25");
    ASSERT_TRUE(shown("price-row-current-0"));
    EXPECT_NE(text_of("price-row-current-0").find("101.25"), std::string::npos) << text_of("price-row-current-0");
}

}  // namespace
}  // namespace norvex
