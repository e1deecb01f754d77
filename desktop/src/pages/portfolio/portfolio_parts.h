#pragma once
// What the investments page's render files share: text helpers, the net
// value review, the price labels and update-prices button, the tables'
// builders and the window of rows a long table builds. Not for other pages.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main/norvex_view.h"
#include "pages/portfolio/portfolio_page.h"
#include "portfolio/position_totals.h"
#include "portfolio/price_feeds.h"
#include "portfolio/valuation.h"
#include "tax/tax.h"
#include "ui.h"

namespace norvex::investments {

using Weak = ui::WeakEntity<NorvexView>;
using Position = portfolio::ValuedPosition;
using format::Currency;
using int128::i128;
using Lines = std::vector<std::pair<std::string, std::string>>;

// ---- texts --------------------------------------------------------------------

std::string tr(Locale locale, std::string_view key);
// The count written with the locale's thousands separators.
std::string tr_count(Locale locale, std::string_view key, std::size_t count);
std::string count_text(Locale locale, std::size_t count);
std::string cash(Locale locale, std::optional<i128> cents, Currency currency);
// cash for a table's cell: the line may break between the number and the
// currency's sign, so that a narrow column shows the sign under the number
// rather than cut it.
std::string table_cash(Locale locale, std::optional<i128> cents, Currency currency);
// The label, a space and the decimal written for the locale; "—" without one.
std::string price_text(Locale locale, Currency currency, const std::optional<std::string>& decimal);
std::string average_price_text(Locale locale, const Position& position);
// Above zero green, below zero red, else ink (or paper on the ink band).
ui::Hsla sign_colour(std::optional<i128> amount);
ui::Hsla sign_colour_on_ink(std::optional<i128> amount);

// ---- net value review --------------------------------------------------------

// The "details" link that lists why net values cannot be calculated; each
// fixable line leads to the holding, the brokers page or the tax settings.
ui::Div render_net_value_popover(std::string id, Locale locale, portfolio::ReviewCauses causes, bool on_dark, Weak view,
                                 ui::Window& window, ui::App& app);
// The review of the totals bar ("portfolio-total-tax-review").
ui::Div render_total_tax_review(std::vector<portfolio::LiquidationReviewCause> causes, Locale locale, Weak view,
                                ui::Window& window, ui::App& app);

// ---- price labels ---------------------------------------------------------------

std::string_view provider_display_name(price_feeds::ProviderId provider);
std::string quote_caption(Locale locale, const portfolio::Instrument& instrument);
// "update prices" (every held listing) or "update price" (one listing),
// with its menu of manual entry and the configured providers.
// `has_listing`: the button has a listing to update; `has_feed`: one of
// them has a price feed.
struct UpdatePricesOptions {
    bool syncing = false;
    std::optional<std::string> instrument_id{};
    bool has_listing = false;
    bool has_feed = false;
};
ui::Div render_update_prices_button(UpdatePricesOptions options, Locale locale, Weak view, ui::Window& window,
                                    ui::App& app);

// ---- shared blocks -----------------------------------------------------------------

// The legal links and the maker credit closing a page.
ui::Div render_page_footer(const NorvexView& view, std::string_view prefix, std::string credit_id);
// The grey panel of label and value pairs under an unfolded row.
ui::Div render_detail_panel(const Lines& lines);
// The height of a detail panel of that many lines.
float panel_height(std::size_t lines);
// The lines explaining a saved tax calculation; none without one.
Lines render_tax_details(Locale locale, const tax::TaxSnapshot* snapshot);
// A whole number of cents as text, shown as money; "—" when unreadable.
std::string snapshot_money(Locale locale, Currency currency, const std::optional<std::string>& text);
// A "date" cell value and the like.
std::string date_text(Locale locale, std::string_view date);

// ---- pages -------------------------------------------------------------------------------

// The overview of `overview`'s figures, in its currency.
ui::Element render_overview(NorvexView& view, PortfolioPage& page, const OverviewFigures& overview, ui::Window& window,
                            NorvexView::Cx& cx);
// Below a page's header: its status text, then the last price refresh's
// report when its scope is this page's (`instrument_id`; none: the overview).
ui::Div with_status_and_report(ui::Div column, NorvexView& view, const PortfolioPage& page,
                               std::optional<std::string> instrument_id, NorvexView::Cx& cx);
ui::Div render_holdings_table(NorvexView& view, PortfolioPage& page, const OverviewFigures& overview,
                              const PortfolioPage::OverviewGroups& shown, ui::Window& window, NorvexView::Cx& cx);
ui::Element render_totals_bar(NorvexView& view, PortfolioPage& page, const OverviewFigures& overview,
                              ui::Window& window, NorvexView::Cx& cx);
ui::Element render_holding_detail(NorvexView& view, PortfolioPage& page, ui::Window& window, NorvexView::Cx& cx);
ui::Div render_holding_positions(NorvexView& view, PortfolioPage& page, const Position& position, ui::Window& window,
                                 Weak weak);
ui::Div render_holding_activity(NorvexView& view, PortfolioPage& page, const Position& position, ui::Window& window,
                                Weak weak);

// ---- rows in view -----------------------------------------------------------------------------

// A long list of rows of known heights inside the page's scroll area:
// only the rows near the visible part are built, spacers stand for the
// others. `list_id` names the list; the rows' positions are read from the
// last frame's layout.
struct RowWindow {
    std::size_t first = 0;
    std::size_t last = 0;  // one past
    float above = 0;
    float below = 0;
};
RowWindow rows_in_view(const PortfolioPage& page, ui::Window& window, std::string_view scroll_id,
                       std::string_view list_id, const std::vector<float>& heights);
ui::Div windowed_list(std::string list_id, const RowWindow& rows, const std::function<ui::Element(std::size_t)>& row);
// The scroll area the shell draws the page in.
std::string page_scroll_id(const PortfolioPage& page);

}  // namespace norvex::investments
