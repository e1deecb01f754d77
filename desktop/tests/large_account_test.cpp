// The large sample account (2,000 holdings of 50 trades, 5,000 income
// entries, 500 assets and debts; about 80 MB of answers) signed into as a
// user does, through the login and personal-key screens against the
// stand-in server: its data loads whole, the dashboard and the annual tax
// page show what the core computes from it, the inventory builds only its
// rows in view, the trade dialog's holding drop-down is worked through by
// keys, and so are the paging keys on the pages of long lists. Its billions
// of forints in the smallest window stay inside their boxes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "dialogs/portfolio_dialogs.h"
#include "dialogs/trade_preview.h"
#include "page_kit/navigation.h"
#include "pages/dashboard/dashboard_page.h"
#include "pages/inventory/inventory_page.h"
#include "pages/portfolio/holdings_layout.h"
#include "pages/portfolio/portfolio_page.h"
#include "pages/tax/tax_page.h"
#include "portfolio/tax_records.h"
#include "support/page_focus.h"
#include "support/view_harness.h"
#include "tax/calculator.h"
#include "testing/layout_check.h"
#include "theme/tokens.h"

namespace norvex {
namespace {

// The large account is loaded, and its figures computed on a worker, under
// the sanitizers: every wait for the jobs may take minutes.
constexpr auto LARGE_LOAD_TIME = std::chrono::minutes(4);

class LargeAccount : public testing::ViewHarness {
protected:
    LargeAccount() : ViewHarness({.account = testing::sample_account(testing::SampleSize::Large)}) {
        t_.idle_limit = LARGE_LOAD_TIME;
    }

    void click_and_wait(std::string_view id) {
        ASSERT_TRUE(ui::testing::click(window(), id)) << id;
        ASSERT_TRUE(t_.run_until_idle()) << id;
    }
    void press(ui::Key key) {
        ui::testing::press(window(), key);
        ASSERT_TRUE(t_.run_until_idle());
    }
    void check_inventory_rows();
    void check_trade_holding_menu();
    void check_holdings_table_end();
    void check_paging_keys();
};

TEST_F(LargeAccount, SignsInLoadsWholeAndShowsTheCoresFigures) {
    start();
    type_into("login-email", server_.account().email);
    type_into("login-password", server_.account().password);
    click_and_wait("submit-login-btn");
    ASSERT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey) << view().auth_error;
    type_into("personal-key-input", std::string(testing::SAMPLE_PERSONAL_KEY));
    click_and_wait("submit-key-btn");
    ASSERT_EQ(view().session_phase, SessionPhase::Unlocked) << view().auth_error;
    ASSERT_TRUE(view().dashboard) << view().account_error;
    ASSERT_TRUE(view().dashboard->portfolio) << "the portfolio answer is taken, not refused";
    EXPECT_EQ(view().dashboard->portfolio->portfolio.holdings.size(), 2000u);
    EXPECT_EQ(view().dashboard->entries.size(), 5000u);
    EXPECT_EQ(view().dashboard->assets.size() + view().dashboard->debts.size(), 500u);

    const DashboardPage& dashboard = *view().dashboard_page;
    ASSERT_TRUE(dashboard.dashboard_view) << "the figures came from the worker";
    const dashboard::DashboardView fresh = view().dashboard->compute_view(
        view().preferences.locale, view().display_currency, dashboard.runway_scenario, dashboard.doomsday_draft);
    EXPECT_EQ(*dashboard.dashboard_view, fresh);
    EXPECT_EQ(text_of("dash-net-worth"),
              format::money(view().preferences.locale, fresh.balances.net_worth, view().display_currency));

    visit(Page::Tax);
    ASSERT_TRUE(t_.run_until_idle());
    const TaxPage& tax_page = *view().tax_page;
    const AnnualTaxFigures* shown = tax_page.figures(view());
    ASSERT_NE(shown, nullptr) << "the tax figures came from the worker";
    const portfolio::ValuationInputs& inputs = *view().dashboard->portfolio;
    const AnnualTaxFigures computed = compute_annual_tax_figures(
        tax::collect_tax_records(inputs.portfolio, inputs.brokers), inputs.tax_settings.periods,
        static_cast<int>(view().dashboard->today_date.year()), tax_page.tax_year, tax_page.tax_profile);
    EXPECT_EQ(*shown, computed);
    EXPECT_GT(shown->years.size(), 1u) << "the years of the account's sales are offered";

    check_inventory_rows();
    check_trade_holding_menu();
    check_holdings_table_end();
    check_paging_keys();
}

// The inventory's 400 assets and 100 debts, of which only the rows near the
// view are built: its figures are the core's, the assets' columns are as
// wide with the last rows built as with the first, and the wheel reaches the
// last debt.
void LargeAccount::check_inventory_rows() {
    visit(Page::Inventory);
    ASSERT_TRUE(t_.run_until_idle());
    const InventoryFigures* shown = view().inventory_page->shown_figures();
    ASSERT_NE(shown, nullptr) << "the figures came from the worker";
    EXPECT_EQ(*shown, compute_inventory_figures(*view().dashboard, view().preferences.locale, view().display_currency));
    EXPECT_EQ(text_of("inv-assets-total"),
              format::money(view().preferences.locale, shown->balances.assets_total, view().display_currency));
    const std::size_t asset_rows = shown->groups.size() + 1 + view().dashboard->assets.size();
    EXPECT_LT(ui::testing::find(window(), "inv-asset-rows").child_count(), asset_rows / 4)
        << "only the rows in view are built";

    // The header's cells are as wide as the columns, whichever rows are built.
    const auto column_widths = [&] {
        std::vector<float> widths;
        const ui::testing::ElementRef header = ui::testing::find(window(), "inv-assets-header");
        for (std::size_t i = 0; header && i < header.child_count(); ++i) widths.push_back(header.child(i).rect().width);
        return widths;
    };
    const std::string area = page_kit::scroll_area_id(view());
    const auto wheel_to = [&](const std::string& id) {
        for (int i = 0; i < 200 && !ui::testing::center_of(window(), id); ++i) {
            ASSERT_TRUE(ui::testing::wheel(window(), area, 0, 500)) << area;
            ASSERT_TRUE(t_.run_until_idle());
        }
        ASSERT_TRUE(ui::testing::center_of(window(), id)) << id;
    };
    const std::vector<float> with_first_rows = column_widths();
    ASSERT_EQ(with_first_rows.size(), 5u);
    std::string last_asset;
    for (const inventory::InventoryGroup& group : shown->groups) {
        if (!group.items.empty()) last_asset = "inv-asset-row-" + group.items.back().item.id;
    }
    ASSERT_FALSE(last_asset.empty());
    ASSERT_NO_FATAL_FAILURE(wheel_to(last_asset));
    EXPECT_FALSE(ui::testing::find(window(), "inv-grp-row-" + shown->groups.front().label))
        << "the first rows are no longer built";
    EXPECT_EQ(column_widths(), with_first_rows) << "the columns fit every row, built or not";
    ASSERT_FALSE(shown->debts.empty());
    ASSERT_NO_FATAL_FAILURE(wheel_to("inv-debt-row-" + shown->debts.back().item.id));
}

// The trade dialog's drop-down of the 2,000 holdings, by keys: in the order
// of the portfolio's holding list, only the rows in view built, and the keys reach any of
// them, by End and by typing the first letters of one far down the list.
void LargeAccount::check_trade_holding_menu() {
    if (!view().investments_expanded) click_and_wait("nav-investments-toggle");
    click_and_wait("nav-sub-overview");
    ASSERT_EQ(view().page, Page::Portfolio);
    ASSERT_TRUE(window().focus_element("port-add-tx-btn"));
    press(ui::Key::Enter);
    ASSERT_TRUE(shown("trade-modal"));
    ASSERT_TRUE(window().focus_element("trade-holding-dd"));
    press(ui::Key::Enter);
    ASSERT_TRUE(shown("trade-holding-dd-menu"));
    const ui::testing::ElementRef menu = ui::testing::find(window(), "trade-holding-dd-menu");
    EXPECT_LT(menu.child_count(), 60u) << "only the rows in view are built";
    EXPECT_GE(menu.rect().width, 360);
    EXPECT_GE(menu.rect().width, window().bounds_of("trade-holding-dd")->width) << "as wide as its select at least";

    const portfolio::ValuationInputs& data = *view().dashboard->portfolio;
    std::vector<std::pair<std::string, std::string>> by_label;
    for (const portfolio::PortfolioHolding& h : data.portfolio.holdings)
        by_label.emplace_back(text::to_lower(portfolio_modals::holding_label(data, h)), h.id);
    const auto chosen = [&] { return view().portfolio_dialogs->trade_form->holding_id; };

    press(ui::Key::End);
    press(ui::Key::Enter);
    EXPECT_EQ(chosen(), by_label.back().second);

    const std::string typed = by_label[1500].first.substr(0, 6);
    const auto first =
        std::find_if(by_label.begin(), by_label.end(), [&](const auto& row) { return row.first.starts_with(typed); });
    press(ui::Key::Enter);
    ui::testing::type(window(), typed);
    ASSERT_TRUE(t_.run_until_idle());
    press(ui::Key::Enter);
    EXPECT_EQ(chosen(), first->second) << typed;

    // A wheel that scrolls the focused row away leaves the focus in the
    // menu: letters still jump, and Escape gives it back to the select.
    press(ui::Key::Enter);
    ASSERT_TRUE(ui::testing::wheel(window(), "trade-holding-dd-menu", 0, 4000));
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_TRUE(window().focused_element().starts_with("trade-holding-dd-opt-")) << window().focused_element();
    t_.advance(std::chrono::seconds(2));
    ui::testing::type(window(), by_label.front().first.substr(0, 6));
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_TRUE(window().focused_element().starts_with("trade-holding-dd-opt-")) << window().focused_element();
    press(ui::Key::Escape);
    EXPECT_FALSE(shown("trade-holding-dd-menu"));
    EXPECT_EQ(window().focused_element(), "trade-holding-dd");
    EXPECT_EQ(chosen(), first->second) << "Escape chose nothing";
    press(ui::Key::Escape);
    ASSERT_FALSE(shown("trade-modal"));
}

// The 2,000 rows of the holdings table, of which only those in view are
// built: End takes the focus along to a row in view, and Tab goes on from
// there through the last holdings to what follows the table, never back to
// the sidebar.
void LargeAccount::check_holdings_table_end() {
    ASSERT_EQ(view().page, Page::Portfolio);
    const portfolio::ValuationInputs& data = *view().dashboard->portfolio;
    const auto inside = [&](std::string_view id) {
        const std::optional<ui::Bounds> outer = window().bounds_of(id);
        const std::optional<ui::Bounds> at = window().bounds_of(window().focused_element());
        return outer && at && outer->contains({at->x + 1, at->y + 1});
    };
    const auto in_table = [&] { return inside("holdings-table-rows"); };
    for (int i = 0; i < 200 && !window().focused_element().starts_with("open-holding-"); ++i) press(ui::Key::Tab);
    ASSERT_TRUE(window().focused_element().starts_with("open-holding-")) << window().focused_element();
    press(ui::Key::End);
    EXPECT_TRUE(in_table()) << "the focus went to " << window().focused_element();
    press(ui::Key::Tab);
    ASSERT_FALSE(inside("sidebar")) << "Tab after End went back to the sidebar";
    std::size_t stops = 1;
    for (int i = 0; i < 400 && in_table(); ++i) {
        press(ui::Key::Tab);
        ++stops;
    }
    EXPECT_FALSE(in_table()) << "past the last holding: " << window().focused_element();
    EXPECT_LT(stops, data.portfolio.holdings.size() / 10) << "a screenful of Tabs, not the whole list";
}

// The holdings table, the income entries and the inventory's assets, of
// which only the rows near the view are built, in the smallest window: from
// a row's control, each PageDown, PageUp, End and Home leaves the focus on a
// control wholly in view with its ring, clear of the overview's totals bar.
void LargeAccount::check_paging_keys() {
    window().resize({960, 640});
    for (const testing::ListPage& c : testing::long_list_pages()) {
        SCOPED_TRACE(c.row_control);
        visit(c.page);
        ASSERT_TRUE(t_.run_until_idle());
        ASSERT_TRUE(window().focus_element(first_id(c.row_control))) << c.row_control;
        ASSERT_TRUE(t_.run_until_idle());
        const std::vector<std::pair<ui::Key, const char*>> keys{
            {ui::Key::PageDown, "PageDown"}, {ui::Key::PageDown, "PageDown"}, {ui::Key::PageDown, "PageDown"},
            {ui::Key::PageUp, "PageUp"},     {ui::Key::End, "End"},           {ui::Key::PageUp, "PageUp"},
            {ui::Key::Home, "Home"},
        };
        for (const auto& [key, name] : keys) {
            press(key);
            EXPECT_EQ(testing::focus_off_the_page(view(), window()), "") << name;
        }
    }
}

// Unlocked into the large account with the program's fonts.
class LargeAccountScreens : public testing::SampleView {
protected:
    LargeAccountScreens()
        : SampleView({.account = testing::sample_account(testing::SampleSize::Large), .real_fonts = true}) {
        t_.idle_limit = LARGE_LOAD_TIME;
    }
    void SetUp() override {
        store_token(server_.account().token);
        remember_key(server_.account().key);
        open();
        ASSERT_TRUE(t_.run_until_idle());
        ASSERT_EQ(view().session_phase, SessionPhase::Unlocked) << view().auth_error;
        ASSERT_TRUE(view().dashboard) << view().account_error;
    }
    // The window as drawn; its layout is checked where it matters here.
    void picture(const std::string& name) {
        window().draw();
        auto image = ui::render_window(window());
        ASSERT_TRUE(image) << image.error();
        ASSERT_TRUE(ui::save_png(*image, testing::screenshot_path(name)));
    }
    void expect_no_layout_faults(const std::string& where) {
        for (const std::string& fault : ui::testing::layout_faults(window())) ADD_FAILURE() << where << ": " << fault;
    }
    void scroll_dashboard_to(std::string_view id) {
        for (int i = 0; i < 40 && !ui::testing::center_of(window(), id); ++i) {
            ASSERT_TRUE(ui::testing::wheel(window(), "workspace-main-scroll-0", 0, 120));
            ASSERT_TRUE(t_.run_until_idle());
        }
    }
};

TEST_F(LargeAccountScreens, BillionsOfForintsInTheSmallestWindowStayInTheirBoxes) {
    window().resize({960, 640});
    for (const auto& [locale, code] :
         {std::pair{Locale::Hu, "hu"}, std::pair{Locale::Ro, "ro"}, std::pair{Locale::En, "en"}}) {
        SCOPED_TRACE(code);
        act([locale](NorvexView& v, NorvexView::Cx& cx) {
            v.set_locale(locale, cx);
            v.set_display_currency(format::Currency::HUF, cx);
        });
        show_page(Page::Dashboard);
        ASSERT_TRUE(ui::testing::wheel(window(), "workspace-main-scroll-0", 0, -100000));
        ASSERT_TRUE(t_.run_until_idle());
        expect_no_layout_faults("the net-worth card");
        picture(std::string("dashboard_large_960x640_") + code);
        const ui::Bounds card = *window().bounds_of("dash-net-worth-card");
        EXPECT_LE(window().bounds_of("dash-debts")->right(), card.right()) << "the debts figure stays on the card";

        // A spending of billions: the gap's column takes what its figure needs.
        act([](NorvexView& v, NorvexView::Cx& cx) {
            set_input_text(v.dashboard_page->runway_spending_input, "99999999999", cx.app());
        });
        scroll_dashboard_to("rw-gap");
        expect_no_layout_faults("the runway card");
        const ui::testing::ElementRef gap = ui::testing::find(window(), "rw-gap");
        EXPECT_EQ(gap.child(0).lines().size(), 1u) << "the gap on one line: " << gap.text();
        picture(std::string("dashboard_runway_large_960x640_") + code);
        act([](NorvexView& v, NorvexView::Cx& cx) { v.dashboard_page->reset_runway_scenario(v, cx); });

        show_page(Page::Inventory);
        expect_no_layout_faults("the inventory");
        EXPECT_GE(window().bounds_of("page-title-1")->width, theme::page_layout::title_least)
            << "the title and subtitle keep a readable width";
        picture(std::string("inventory_large_960x640_") + code);

        show_page(Page::Portfolio);
        ASSERT_TRUE(t_.run_until_idle());
        EXPECT_LE(window().bounds_of("portfolio-totals-bar")->height, 640.0f / 5)
            << "the totals bar leaves the page most of the window";
        picture(std::string("portfolio_large_960x640_") + code);
    }
}

// Each width the ticker column takes (the window's, the display
// currency's) has its rows' heights measured on a worker: once they came,
// the height kept for every holding, built or not, is what its ticker lines
// ask at that width, and a built row is as tall as kept.
TEST_F(LargeAccountScreens, EveryHoldingRowIsCountedAtTheHeightItsTickerLinesTakeAtTheColumnsWidth) {
    show_page(Page::Portfolio);
    ui::TextMeasurer& measurer = window().app().text_measurer();
    for (const ui::Size size : {ui::Size{1320, 880}, ui::Size{960, 640}}) {
        for (const format::Currency currency : {format::Currency::EUR, format::Currency::HUF}) {
            SCOPED_TRACE(std::to_string(int(size.width)) + " " + std::string(format::currency_code(currency)));
            window().resize(size);
            act([currency](NorvexView& v, NorvexView::Cx& cx) { v.set_display_currency(currency, cx); });
            ASSERT_TRUE(t_.run_until_idle());
            const PortfolioPage& page = *view().portfolio_page;
            EXPECT_FALSE(page.measured_rows.standing_in);
            const float ticker = window().bounds_of("holdings-table-head-ticker")->width;
            std::size_t built = 0;
            std::size_t wrapped = 0;
            for (const portfolio::ValuedPosition& position : view().portfolio_page->figures(view()).positions) {
                const std::string& id = position.holding.id;
                const auto kept = page.measured_rows.heights.find(id);
                ASSERT_NE(kept, page.measured_rows.heights.end()) << id;
                const float height = investments::holding_row_height(measurer, view().ui_font_family,
                                                                     view().preferences.locale, position, ticker);
                EXPECT_EQ(kept->second, height) << id;
                wrapped += height > investments::least_row_height(position);
                if (const ui::testing::ElementRef row = ui::testing::find(window(), "port-hold-row-" + id)) {
                    // Its edges are drawn at whole pixels.
                    EXPECT_NEAR(row.rect().height, kept->second, 1.0f) << id;
                    ++built;
                }
            }
            EXPECT_GE(built, 3u);
            if (size.width < 1320) {
                EXPECT_GT(wrapped, 0u) << "some ticker lines wrap in the narrow window";
            }
        }
    }
}

}  // namespace
}  // namespace norvex
