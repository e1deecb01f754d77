// The investments page against the stand-in server with a sample account:
// the overview's rows, group filter and totals agree with the core's
// valuation; a holding opens with its positions and activity; the load
// states render; long tables build only the rows in view. Screenshots:
// portfolio_overview_{en,hu,ro}, portfolio_filtered_en, portfolio_holding_en,
// portfolio_empty_en.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "dialogs/portfolio_dialogs.h"
#include "dialogs/trade_dialog.h"
#include "money/format.h"
#include "pages/portfolio/portfolio_page.h"
#include "portfolio/valuation.h"
#include "portfolio_fixture.h"
#include "settings/preferences.h"
#include "support/view_harness.h"
#include "tax/tax.h"

namespace norvex {
namespace {

using portfolio::ValuedPosition;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t count_ids_with_prefix(ui::Node& node, std::string_view prefix) {
    std::size_t count = node.id && node.id->starts_with(prefix) ? 1 : 0;
    for (auto& child : node.children) count += count_ids_with_prefix(*child, prefix);
    return count;
}

class PortfolioPageTest : public testing::UnlockedView {
protected:
    explicit PortfolioPageTest(testing::HarnessOptions options = {.account = testing::investments_account()})
        : UnlockedView(std::move(options)) {}

    void show_portfolio() { visit(Page::Portfolio); }

    // What the core computes on the loaded data, in the display currency.
    std::vector<ValuedPosition> valued() {
        const dashboard::DashboardSnapshot& data = *view().dashboard;
        std::optional<exchange_rates::DatedRates> rates;
        if (data.exchange_rates) rates = data.exchange_rates->as_dated();
        return portfolio::value_portfolio_positions(*data.portfolio, view().display_currency, rates ? &*rates : nullptr,
                                                    data.today);
    }
    const ValuedPosition& position(const std::vector<ValuedPosition>& all, std::string_view id) {
        return *std::find_if(all.begin(), all.end(), [&](const ValuedPosition& p) { return p.holding.id == id; });
    }
    std::string money(std::optional<int128::i128> cents, format::Currency currency = format::Currency::EUR) {
        return format::money(view().preferences.locale, cents, currency);
    }
    // The display-currency sum of one figure over the holdings named.
    std::string sum_of(const std::vector<ValuedPosition>& all, std::vector<std::string> ids,
                       std::optional<int128::i128> ValuedPosition::*figure) {
        int128::i128 sum = 0;
        for (const std::string& id : ids) sum += (position(all, id).*figure).value();
        return money(sum);
    }
    float top_of(std::string_view id) { return ui::testing::find(window(), id).rect().y; }
};

TEST_F(PortfolioPageTest, TheOverviewsRowsGroupFilterAndTotalsAgreeWithTheValuation) {
    show_portfolio();
    const std::vector<ValuedPosition> all = valued();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(text_of("page-title-2"), "investment portfolio");
    for (const ValuedPosition& p : all) {
        const std::string row = text_of("port-hold-row-" + p.holding.id);
        EXPECT_TRUE(contains(row, money(p.display_net_value))) << row;
        EXPECT_TRUE(contains(row, money(p.ledger->summary.basis_cents, p.currency))) << row;
        EXPECT_TRUE(contains(row, money(p.sale_tax, p.currency))) << row;
    }
    // Groups in the portfolio's order, the ungrouped row last.
    const char* order[] = {"port-grp-row-g1",  "port-hold-row-h1", "port-grp-row-g2",
                           "port-hold-row-h3", "port-grp-row-",    "port-hold-row-h2"};
    for (std::size_t i = 1; i < std::size(order); ++i) EXPECT_LT(top_of(order[i - 1]), top_of(order[i])) << order[i];

    // EUNL has no price: the net figures cannot be completed, the review says why.
    EXPECT_TRUE(contains(text_of("port-total-invested"),
                         sum_of(all, {"h1", "h2", "h3", "h4"}, &ValuedPosition::display_basis)));
    EXPECT_EQ(text_of("port-total-net-value"), "net liquidation value—");
    // The header counts the portfolio's own groups; the totals bar the
    // sections it sums, the ungrouped holdings' among them.
    EXPECT_TRUE(contains(text_of("port-overview"), "2 groups · 4 holdings"));
    EXPECT_TRUE(contains(text_of("portfolio-totals-bar"), "4 positions · 3 groups · in €"));
    EXPECT_TRUE(contains(text_of("portfolio-totals-bar"), "3/4 valued · price or FX missing"));
    EXPECT_TRUE(contains(text_of("port-hold-row-h4"), "not calculable"));
    click("portfolio-total-tax-review");
    EXPECT_EQ(text_of("portfolio-total-tax-review-list"), "EUNL: missing market price");
    click("portfolio-total-tax-review-h4-current price");
    EXPECT_EQ(view().portfolio_page->selected_holding, "h4") << "the review line opens the holding";
    click("holding-back-btn");

    click("port-chip-g1");
    click("port-chip-");
    EXPECT_TRUE(shown("port-hold-row-h1"));
    EXPECT_TRUE(shown("port-hold-row-h2"));
    EXPECT_FALSE(shown("port-hold-row-h3"));
    EXPECT_FALSE(shown("port-grp-row-g2"));
    EXPECT_TRUE(contains(text_of("portfolio-totals-bar"), "filtered total"));
    EXPECT_TRUE(contains(text_of("port-total-invested"), sum_of(all, {"h1", "h2"}, &ValuedPosition::display_basis)));
    EXPECT_TRUE(contains(text_of("port-overview"), "2 groups · 4 holdings"))
        << "the header counts the whole portfolio, whatever the chips show";

    click("port-chip-all");
    EXPECT_TRUE(view().portfolio_page->portfolio_group_filter.empty());
    for (auto [width, direction] : {std::pair{1100.0f, ui::FlexDirection::Column}, {1101.0f, ui::FlexDirection::Row}}) {
        window().resize({width, 880});
        show_portfolio();
        EXPECT_EQ(ui::testing::find(window(), "portfolio-totals-bar").style().direction, direction) << width;
    }
    window().resize({1320, 880});
    EXPECT_TRUE(shown("port-hold-row-h3"));

    // The display currency values every figure again.
    click("port-currency-select");
    click("port-currency-select-opt-USD");
    const std::vector<ValuedPosition> in_usd = valued();
    EXPECT_TRUE(
        contains(text_of("port-hold-row-h2"), money(position(in_usd, "h2").display_net_value, format::Currency::USD)));
}

// The figures in another display currency are made on a worker while the
// window draws: until they come, the overview shows the ones before, its
// table and its totals in one currency, and a result a later choice
// overtook is dropped.
TEST_F(PortfolioPageTest, EveryFrameOfACurrencySwitchShowsOneCurrency) {
    show_portfolio();
    const auto shown_in = [&](format::Currency currency) {
        const std::string sign(format::currency_sign(currency));
        const bool table = contains(text_of("holdings-table-header"), "net liquidation value " + sign);
        const bool totals = contains(text_of("portfolio-totals-bar"), "· in " + sign);
        EXPECT_EQ(table, totals) << sign << ": the table and the totals bar in one currency";
        return table && totals;
    };
    ASSERT_TRUE(shown_in(format::Currency::EUR));
    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.set_display_currency(format::Currency::USD, cx); });
    t_.run_ready();
    EXPECT_NE(shown_in(format::Currency::EUR), shown_in(format::Currency::USD)) << "the one before or the new one";
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_TRUE(shown_in(format::Currency::USD));
    EXPECT_TRUE(contains(text_of("port-hold-row-h2"),
                         money(position(valued(), "h2").display_net_value, format::Currency::USD)));

    for (format::Currency chosen : {format::Currency::HUF, format::Currency::EUR}) {
        act_now([chosen](NorvexView& v, NorvexView::Cx& cx) { v.set_display_currency(chosen, cx); });
    }
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_TRUE(shown_in(format::Currency::EUR)) << "the last choice, whichever result came last";
    EXPECT_TRUE(contains(text_of("port-hold-row-h2"), money(position(valued(), "h2").display_net_value)));
}

TEST_F(PortfolioPageTest, AGroupFoldsAndStaysFoldedForTheAccount) {
    show_portfolio();
    click("port-grp-row-g1");
    EXPECT_FALSE(shown("port-hold-row-h1"));
    EXPECT_TRUE(contains(text_of("port-grp-row-g1"), "▸ Core"));
    const std::set<std::string>* folded = view().preferences.collapsed_groups(view().account->user.id);
    ASSERT_NE(folded, nullptr);
    EXPECT_TRUE(folded->contains("g1"));
    EXPECT_EQ(Preferences::load().collapsed_portfolio_groups.size(), 1u) << "saved at once";
    click("port-grp-row-g1");
    EXPECT_TRUE(shown("port-hold-row-h1"));
}

// A sale whose saved calculation came without a recorded withheld tax shows
// neither the tax withheld nor what is left after it: the ledger's 0 is no
// figure of the broker's statement. A recorded withheld tax, or a sale
// without a saved calculation, shows the ledger's figures.
TEST_F(PortfolioPageTest, ASaleCalculatedWithoutARecordedWithholdingShowsNoWithholdingFigures) {
    struct Case {
        std::string name;
        bool snapshot;
        std::optional<std::string> withheld;
        bool figures_shown;
    };
    const Case cases[] = {
        {"no calculation, nothing recorded", false, std::nullopt, true},
        {"a calculation, nothing recorded", true, std::nullopt, false},
        {"a calculation and a recorded 0", true, "0", true},
        {"a calculation and a recorded withholding", true, "0.50", true},
    };
    window().resize({1320, 3000});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.edit([&](testing::FakeAccount& account) {
            portfolio::WireTrade& sale = account.portfolio.holdings[0].transactions[2];
            ASSERT_EQ(sale.id, "s1");
            const std::string prefix = "portfolio/sales/s1/";
            sale.tax_snapshot_encrypted.reset();
            sale.withheld_encrypted.reset();
            if (c.snapshot) {
                sale.tax_snapshot_encrypted = testing::seal(account, prefix + "tax", tax::TaxSnapshot{}.write_json());
            }
            if (c.withheld) sale.withheld_encrypted = testing::seal(account, prefix + "withheld", *c.withheld);
        });
        reload();
        show_portfolio();
        click("open-holding-h1");
        click("act-trade-s1-calc");
        const std::vector<ValuedPosition> all = valued();
        const ValuedPosition& vwce = position(all, "h1");
        EXPECT_EQ(vwce.holding.trades[2].withheld, c.withheld) << "nothing recorded is kept apart from 0";
        ASSERT_EQ(vwce.ledger->sales.size(), 1u);
        const portfolio::SaleRecord& sale = vwce.ledger->sales.front();
        const std::string shown = c.figures_shown ? money(sale.withheld_cents) : "—";
        const std::string after = c.figures_shown ? money(sale.net_cents) : "—";
        EXPECT_TRUE(contains(text_of("hold-activity"), "tax withheld" + shown + "after recorded withholding" + after))
            << text_of("hold-activity");
    }
}

TEST_F(PortfolioPageTest, AHoldingOpensWithItsPositionsDividendsAndActivity) {
    window().resize({1320, 3000});
    show_portfolio();
    click("open-holding-h1");
    const std::vector<ValuedPosition> all = valued();
    const ValuedPosition& vwce = position(all, "h1");
    EXPECT_EQ(text_of("page-title-2"), "VWCE");
    const std::string summary = text_of("hold-summary");
    for (auto figure : {vwce.net_value, std::optional(vwce.ledger->realized_cents), vwce.sale_tax}) {
        EXPECT_TRUE(contains(summary, money(figure))) << summary;
    }
    // Two lots left after one of three units was sold first in, first out.
    ASSERT_EQ(vwce.ledger->open_lots.size(), 2u);
    EXPECT_TRUE(shown("hold-open-row-0"));
    EXPECT_TRUE(shown("hold-open-row-1"));
    EXPECT_TRUE(shown("hold-sale-row-s1"));
    EXPECT_TRUE(shown("hold-div-row-d2"));

    // Five events, newest first, three until all are asked for.
    EXPECT_TRUE(shown("hold-act-row-act-div-d2"));
    EXPECT_TRUE(shown("hold-act-row-act-trade-s1"));
    EXPECT_FALSE(shown("hold-act-row-act-trade-t1"));
    click("hold-toggle-all-activity");
    EXPECT_TRUE(shown("hold-act-row-act-trade-t1"));
    EXPECT_EQ(text_of("hold-toggle-all-activity"), "show less");

    click("hold-sale-row-s1");
    EXPECT_TRUE(contains(text_of("hold-closed-positions"), "FIFO · "));
    click("hold-div-row-d2");
    EXPECT_TRUE(contains(text_of("hold-dividends"), "Dividend after tax in €")) << "a dividend paid in USD";
    click("hold-edit-sale-s1");
    EXPECT_EQ(view().portfolio_page->expanded_activity_rows, (std::vector<std::string>{"trade-s1", "dividend-d2"}))
        << "the edit link leaves the panel as it was";
    ASSERT_TRUE(view().portfolio_dialogs->trade_form) << "the sale opens in the trade dialog";
    EXPECT_EQ(view().portfolio_dialogs->trade_form->trade_id, "s1");
    act([](NorvexView& v, NorvexView::Cx& cx) { close_trade_modal(v, true, cx); });

    click("holding-back-btn");
    EXPECT_TRUE(shown("port-overview"));
    EXPECT_TRUE(view().portfolio_page->expanded_activity_rows.empty());

    act([](NorvexView& v, NorvexView::Cx& cx) { v.portfolio_page->open_holding(v, "gone", cx); });
    EXPECT_TRUE(shown("holding-not-found"));
    EXPECT_FALSE(shown("portfolio-totals-bar"));
}

// In Hungarian the edit links of the dividend and sale rows wrap in their
// columns: every line ends at the column's end, where the content of the
// column stands, and is underlined on its own.
TEST_F(PortfolioPageTest, WrappedEditLinksEndAtTheirColumnsEdge) {
    window().resize({1320, 3000});
    act([](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(Locale::Hu, cx); });
    show_portfolio();
    click("open-holding-h1");
    for (const auto& [row, wrap] : {std::pair{"hold-edit-div-d2", "hold-edit-div-wrap-d2"},
                                    std::pair{"hold-edit-sale-s1", "hold-edit-sale-wrap-s1"}}) {
        const ui::testing::ElementRef link = ui::testing::find(window(), row);
        const ui::testing::ElementRef column = ui::testing::find(window(), wrap);
        ASSERT_TRUE(link && column) << row;
        const ui::testing::ElementRef label = link.child(0);
        EXPECT_EQ(label.lines().size(), 2u) << row << ": " << label.text();
        EXPECT_EQ(label.text_style().align, ui::TextAlign::Right) << row;
        EXPECT_TRUE(label.text_style().underline) << row;
        EXPECT_EQ(link.rect().right(), column.rect().right()) << row;
    }
}

// A long instrument name wraps in the ticker column, and the row is as
// tall as its lines, so the whole name and exchange can be read.
class LongNamePortfolio : public PortfolioPageTest {
protected:
    static testing::FakeAccount account() {
        testing::FakeAccount account = testing::investments_account();
        account.portfolio.instruments[0].name_encrypted =
            testing::seal(account, "portfolio/instruments/i1/name", std::string(LONG_NAME));
        return account;
    }
    LongNamePortfolio() : PortfolioPageTest({.account = account()}) {}
    static constexpr std::string_view LONG_NAME = "Vanguard FTSE All-World UCITS ETF USD Accumulating";
};

TEST_F(LongNamePortfolio, ATitleThatDoesNotFitWrapsAndItsRowGrows) {
    show_portfolio();
    for (Locale locale : ALL_LOCALES) {
        act([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });
        const ui::testing::ElementRef title = ui::testing::find(window(), "open-holding-h1");
        const ui::testing::ElementRef row = ui::testing::find(window(), "port-hold-row-h1");
        const ui::testing::ElementRef other = ui::testing::find(window(), "port-hold-row-h2");
        ASSERT_TRUE(title && row && other);
        const std::vector<std::string> lines = title.child(0).lines();
        EXPECT_GT(lines.size(), 1u);
        std::string shown;
        for (const std::string& line : lines) shown += (shown.empty() ? "" : " ") + line;
        EXPECT_EQ(shown, "VWCE · " + std::string(LONG_NAME)) << "nothing cut";
        const ui::testing::ElementRef subtitle = ui::testing::find(window(), "port-hold-row-h1").child(0).child(1);
        EXPECT_NE(subtitle.child(0).lines().back().find("XETR"), std::string::npos) << "the exchange shows";
        EXPECT_GT(row.rect().height, other.rect().height);
        EXPECT_GE(title.rect().y, row.rect().y) << "the lines stay inside their row";
        EXPECT_LE(subtitle.rect().bottom(), row.rect().bottom());
    }
}

TEST_F(PortfolioPageTest, EachLoadStateRenders) {
    show_portfolio();
    EXPECT_TRUE(shown("port-overview"));
    struct Case {
        const char* name;
        std::function<void(NorvexView&)> set;
        const char* expected;  // text shown, or none for the blank frame
    };
    const Case cases[] = {
        {"loading", [](NorvexView& v) { v.account_loading = true; }, "loading investments…"},
        {"failed", [](NorvexView& v) { v.account_error = "The service is unavailable. Please try again."; },
         "The service is unavailable. Please try again.try again"},
        {"blank", [](NorvexView&) {}, ""},
    };
    for (const Case& c : cases) {
        act([&](NorvexView& v, NorvexView::Cx& cx) {
            v.dashboard.reset();
            v.account_loading = false;
            v.account_error.clear();
            c.set(v);
            cx.notify();
        });
        EXPECT_EQ(text_of("port-state"), c.expected) << c.name;
        EXPECT_FALSE(shown("portfolio-totals-bar")) << c.name;
    }
    reload();
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.dashboard.edit().portfolio_unavailable = true;
        cx.notify();
    });
    EXPECT_EQ(text_of("port-state"), "Portfolio unavailabletry again");
    click("inv-port-retry-failed");
    EXPECT_TRUE(shown("port-overview")) << "try again loads the data again";
}

TEST_F(PortfolioPageTest, AnEmptyPortfolioShowsItsTextAndZeroTotals) {
    serve("/api/v1/portfolio", R"({"groups":[],"instruments":[],"holdings":[]})");
    reload();
    show_portfolio();
    EXPECT_TRUE(contains(text_of("holdings-table"), "No holdings yet."));
    EXPECT_FALSE(shown("port-chip-"));
    EXPECT_TRUE(contains(text_of("port-total-invested"), money(0)));
    EXPECT_FALSE(enabled("port-update-prices-btn")) << "no listing is held";
}

TEST_F(PortfolioPageTest, TheShownHoldingCountsOnlyWhileTheLoadedPortfolioHasIt) {
    PriceHistoryPager& price_history = view().portfolio_dialogs->price_history;
    view().page = Page::Portfolio;
    view().portfolio_page->selected_holding = "h1";
    price_history.instrument_id = "i2";
    EXPECT_FALSE(view().portfolio_page->has_selected_holding(view())) << "the price history of another instrument";
    price_history.instrument_id = "i1";
    EXPECT_TRUE(view().portfolio_page->has_selected_holding(view()));

    serve("/api/v1/portfolio", R"({"groups":[],"instruments":[],"holdings":[]})");
    reload();
    EXPECT_FALSE(view().portfolio_page->has_selected_holding(view()));
    EXPECT_EQ(view().portfolio_dialogs->price_history.instrument_id, "")
        << "the render closes the history of a holding gone";
}

// The figures of the data a reload replaces go with it: their positions
// share their holdings' trades, and kept until the page is shown again they
// would keep the whole previous portfolio alive.
TEST_F(PortfolioPageTest, AReloadLetsGoOfTheFiguresOfTheDataItReplaces) {
    show_portfolio();
    const std::vector<portfolio::PortfolioHolding>& holdings = view().dashboard->portfolio->portfolio.holdings;
    const auto traded = std::find_if(holdings.begin(), holdings.end(),
                                     [](const portfolio::PortfolioHolding& h) { return !h.trades.empty(); });
    ASSERT_NE(traded, holdings.end());
    const portfolio::TradeList replaced = traded->trades;
    visit(Page::Dashboard);
    reload();
    const long held_after_the_reload = replaced.holders();
    show_portfolio();
    EXPECT_EQ(held_after_the_reload, replaced.holders()) << "only this copy and its own ledger hold the old trades";
}

// The investments page holds figures of the data while it shows them: a
// refresh from the user menu while the overview shows keeps its figures on
// the screen until those of the new data are made, and a holding's page
// shows figures made anew. Either way the data a load replaced go once the
// new figures are there, also after the page is left.
TEST_F(PortfolioPageTest, ALoadWhileThePageShowsLetsGoOfTheDataItReplaces) {
    struct Case {
        const char* name;
        const char* holding;  // the holding whose page shows, or none: the overview
    };
    for (const Case& c : {Case{"the overview", nullptr}, Case{"a holding's page", "h1"}}) {
        SCOPED_TRACE(c.name);
        show_portfolio();
        if (c.holding != nullptr) click(std::string("open-holding-") + c.holding);
        const std::vector<portfolio::PortfolioHolding>& holdings = view().dashboard->portfolio->portfolio.holdings;
        const auto traded = std::find_if(holdings.begin(), holdings.end(),
                                         [](const portfolio::PortfolioHolding& h) { return !h.trades.empty(); });
        ASSERT_NE(traded, holdings.end());
        const portfolio::TradeList replaced = traded->trades;
        // What a ledger of these trades holds of them, as the one kept with
        // them does.
        long ledger_holds = 0;
        {
            const long without = replaced.holders();
            const auto ledger = portfolio::holding_ledger(replaced, std::nullopt);
            ASSERT_TRUE(ledger);
            ledger_holds = replaced.holders() - without;
        }
        const std::uint64_t shown_before = view().dashboard.version();
        click("user-menu-trigger");
        click("menu-refresh");
        ASSERT_NE(view().dashboard.version(), shown_before);
        EXPECT_EQ(shown("port-overview"), c.holding == nullptr);
        visit(Page::Dashboard);
        EXPECT_EQ(replaced.holders(), 1 + ledger_holds) << "only this copy and its kept ledger hold the old trades";
    }
}

class LongPortfolio : public PortfolioPageTest {
protected:
    LongPortfolio() : PortfolioPageTest({.account = testing::investments_account(300)}) {}
};

TEST_F(LongPortfolio, OnlyTheRowsInViewAreBuiltAndScrollingBringsTheRest) {
    show_portfolio();
    const std::size_t built = count_ids_with_prefix(*window().root(), "port-hold-row-");
    EXPECT_GT(built, 5u);
    EXPECT_LT(built, 60u);
    EXPECT_FALSE(shown("port-hold-row-h3"));
    for (int i = 0; i < 80 && !shown("port-hold-row-h2"); ++i) {
        ASSERT_TRUE(ui::testing::wheel(window(), "investments-overview-scroll", 0, 600));
        ASSERT_TRUE(t_.run_until_idle());
    }
    EXPECT_TRUE(shown("port-hold-row-h2")) << "the last row, after scrolling";
    EXPECT_LT(count_ids_with_prefix(*window().root(), "port-hold-row-"), 60u);
}

// The columns take what every row of the table needs, built or not: the
// last row's amounts widen them before it is scrolled to, and they stay as
// they are when it is built, when it is not, and when a group folds.
class WideLastRow : public PortfolioPageTest {
protected:
    WideLastRow() : PortfolioPageTest({.account = testing::wide_figures_account(300)}) {}
    std::vector<float> column_widths() {
        std::vector<float> widths;
        const ui::testing::ElementRef header = ui::testing::find(window(), "holdings-table-header");
        for (std::size_t i = 0; i < header.child_count(); ++i) widths.push_back(header.child(i).rect().width);
        return widths;
    }
};

TEST_F(WideLastRow, TheColumnsAreAsWideWhicheverRowsAreBuilt) {
    show_portfolio();
    ASSERT_FALSE(shown("port-hold-row-h2"));
    const std::vector<float> widths = column_widths();
    ASSERT_EQ(widths.size(), 11u);
    for (int i = 0; i < 80 && !shown("port-hold-row-h2"); ++i) {
        ASSERT_TRUE(ui::testing::wheel(window(), "investments-overview-scroll", 0, 600));
        ASSERT_TRUE(t_.run_until_idle());
    }
    ASSERT_TRUE(shown("port-hold-row-h2"));
    EXPECT_EQ(column_widths(), widths) << "built, the widest row widens nothing";
    ASSERT_TRUE(ui::testing::wheel(window(), "investments-overview-scroll", 0, -1e7f));
    ASSERT_TRUE(t_.run_until_idle());
    click("port-grp-row-g1");
    EXPECT_FALSE(shown("port-hold-row-x0"));
    EXPECT_EQ(column_widths(), widths) << "a folded group narrows nothing";
}

// However the ticker column's width moves between frames, the table asks
// for one more frame once for each figures, language and table width:
// widths that take turns ask for one frame, not for frames without end.
TEST(HoldingsTableFrames, AnExtraFrameIsAskedForOncePerFiguresLanguageAndWidth) {
    using Rows = PortfolioPage::MeasuredRows;
    Rows measured;
    const Rows::FrameKey first{1, Locale::En, 1000};
    EXPECT_FALSE(measured.remeasure(first, 150).extra_frame) << "the first frame measures at its own width";
    int asked = 0;
    for (int turn = 0; turn < 10; ++turn) {
        for (float width : {160.0f, 170.0f, 150.0f}) asked += measured.remeasure(first, width).extra_frame ? 1 : 0;
    }
    EXPECT_EQ(asked, 1);
    const struct {
        Rows::FrameKey key;
        float width;
        bool heights;
        bool extra_frame;
    } cases[] = {
        {first, 150, false, false},  // nothing changed
        {{2, Locale::En, 1000}, 150, true, false},  // new figures, the width kept
        {{2, Locale::En, 1000}, 160, true, true},  // then a new width for them
        {{2, Locale::Hu, 1000}, 170, true, true},
        {{2, Locale::Hu, 1100}, 180, true, true},
        {{2, Locale::Hu, 1100}, 190, true, false},
    };
    for (const auto& c : cases) {
        const Rows::Remeasure again = measured.remeasure(c.key, c.width);
        EXPECT_EQ(again.heights, c.heights) << c.width;
        EXPECT_EQ(again.extra_frame, c.extra_frame) << c.width;
    }
}

// New figures laid out at the width the rows were measured at may move the
// ticker column in that same frame: once it is drawn at another width, one
// more frame is asked for, once for those figures, language and table width.
TEST(HoldingsTableFrames, AFrameIsAskedForWhenTheDrawnTickerColumnMovedFromItsRowsWidth) {
    using Rows = PortfolioPage::MeasuredRows;
    Rows measured;
    const Rows::FrameKey first{1, Locale::En, 1000};
    measured.remeasure(first, 150);
    EXPECT_FALSE(measured.frame_for_drawn_width(first, 150)) << "drawn as measured";
    const Rows::FrameKey next{2, Locale::En, 1000};
    EXPECT_FALSE(measured.remeasure(next, 150).extra_frame);
    EXPECT_TRUE(measured.frame_for_drawn_width(next, 170)) << "the new figures moved the column";
    EXPECT_FALSE(measured.frame_for_drawn_width(next, 160)) << "once for those figures";
    EXPECT_FALSE(measured.remeasure(next, 170).extra_frame);
    EXPECT_FALSE(measured.frame_for_drawn_width(next, 170));
}

class PortfolioScreens : public PortfolioPageTest {
protected:
    PortfolioScreens() : PortfolioPageTest({.account = testing::investments_account(), .real_fonts = true}) {}
    void in(Locale locale) {
        act([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });
    }
};

TEST_F(PortfolioScreens, OverviewFilteredHoldingAndEmpty) {
    show_portfolio();
    for (auto [locale, code] : {std::pair{Locale::En, "en"}, {Locale::Hu, "hu"}, {Locale::Ro, "ro"}}) {
        in(locale);
        screenshot(std::string("portfolio_overview_") + code);
    }
    in(Locale::En);
    click("port-chip-g1");
    screenshot("portfolio_filtered_en");
    click("port-chip-all");

    window().resize({1320, 2100});
    click("open-holding-h1");
    click("hold-sale-row-s1");
    click("hold-div-row-d2");
    screenshot("portfolio_holding_en");
    in(Locale::Hu);
    screenshot("portfolio_holding_hu");
    in(Locale::En);
    click("holding-back-btn");

    window().resize({1320, 880});
    serve("/api/v1/portfolio", R"({"groups":[],"instruments":[],"holdings":[]})");
    reload();
    screenshot("portfolio_empty_en");
}

}  // namespace
}  // namespace norvex
