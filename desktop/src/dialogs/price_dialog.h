#pragma once
// The price dialog (typed prices, or a listing's latest provider quote), the
// price history dialog with its pager, and the price synchronisation through
// the providers with its refresh report: their records, the actions the
// pages' buttons call and the renders. The dialog is open exactly while the
// shared dialogs hold its form; the history while its pager names an
// instrument.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/compact_string.h"
#include "main/norvex_view.h"
#include "main/shown_inputs.h"
#include "market/provider_quotes.h"
#include "market/refresh_report.h"
#include "portfolio/portfolio.h"
#include "portfolio/price_history.h"
#include "portfolio/prices.h"
#include "ui.h"

namespace norvex {

// At most this many prices go in one save.
inline constexpr std::size_t PRICE_SAVE_LIMIT = portfolio::MAX_PRICES_PER_SAVE;

struct PriceFormRow {
    // The row's listing, read where the loaded data hold it: by its id, at
    // its place in the loaded portfolio's instruments.
    CompactString instrument_id;
    std::uint32_t place = 0;
    // The observed price type code of the row's new price.
    std::string observed_type;
    // What the price and the market time (UTC, optional) fields hold; their
    // inputs exist only while the row is drawn.
    std::string price_text;
    std::string market_time_text;
    std::uint64_t holdings_count = 0;
    // Its height, gap included, as the last frame that drew it laid it out.
    float height = 0;
    // The typed price without surrounding white space.
    std::string typed_price() const;
};

inline constexpr std::size_t PRICE_SLOT = 0;
inline constexpr std::size_t MARKET_TIME_SLOT = 1;

struct PriceForm {
    // One row per listing, by ticker and then exchange, without case. Only
    // the rows near the view are drawn, with their inputs.
    std::vector<PriceFormRow> rows;
    ShownInputs inputs;
    // The rows the last frame drew, and the height of the last drawn row of
    // each kind (with a current price line, with the market time field).
    std::vector<std::size_t> drawn_rows;
    std::array<float, 4> kind_heights{};
    std::string error;  // an English message key; empty: none
    // Kept across failed saves, so a retry reuses each price's observation id.
    portfolio::PriceSubmissionAttempts submission_attempts;
    // The version of the loaded data the rows' places were found in.
    std::uint64_t data_version = 0;
    bool single = false;  // opened for one listing
    bool saving = false;
    // Which opening of the dialog this is: a save's or a quote's result
    // applies only to the form that started it.
    std::uint64_t instance = 0;

    // The loaded listing of the row; none where the loaded data no longer
    // hold it at the row's place.
    const portfolio::Instrument* listing(const NorvexView& view, std::size_t row) const;
    // After the loaded data changed: each row finds its listing again by
    // its id. A row whose listing they no longer hold leaves the form, with
    // what was typed in it, as it can no longer be saved.
    void follow_loaded(const NorvexView& view);
};

// The listings the price dialog of every listing offers, in its order, with
// how many holdings refer to each: made once for each version of the loaded
// data, so that the dialog opens without sorting them again.
struct PriceListings {
    std::uint64_t data_version = 0;
    std::vector<std::uint32_t> places;  // in the loaded portfolio's instruments
    std::vector<std::uint64_t> holdings;  // one count a place
};

// The load PriceHistoryPager::begin started.
struct PriceHistoryRequest {
    std::string request_id;
    std::optional<std::string> cursor;  // none: the first page
};

// The pages of one instrument's price history loaded so far.
struct PriceHistoryPager {
    std::string request_id;  // of the newest load started
    std::string instrument_id;  // empty: the dialog is closed
    std::vector<price_history::PriceHistoryEntry> entries;
    std::string error;
    std::optional<std::string> next_cursor;
    bool loaded = false;
    bool loading = false;

    // A first page (`more` false) starts afresh for `instrument_id`; a next
    // page only while idle, for the same instrument, with a cursor.
    std::optional<PriceHistoryRequest> begin(std::string instrument_id, bool more);
    // Takes the page (or the failure's message) of the newest load only.
    void apply_page(const std::string& request_id, std::variant<price_history::PriceHistoryPage, std::string> result);
};

// The provider quote of the price dialog and the price synchronisation,
// with the report of the last synchronisation.
struct PriceWork {
    std::optional<portfolio::FetchedQuote> fetched_quote;
    std::string quote_error;
    bool quote_fetching = false;
    // Dropping it aborts the fetch.
    std::optional<ui::TaskHandle> quote_fetch_task;

    bool syncing = false;
    std::optional<std::string> sync_scope;  // of the running sync
    // Shared with a running synchronisation: a session reset stops it
    // between two provider requests.
    price_feeds::SyncCancelToken sync_token;
    // The report: a failure of the whole refresh, or one result per
    // listing; shown on the page its scope names.
    std::string report_message;
    std::vector<price_feeds::ProviderRefreshResult> report_results;
    std::optional<std::string> report_scope;  // the instrument id; none: the whole portfolio
    bool report_details_open = false;

    std::uint64_t form_instances = 0;

    void cancel_quote_fetch();
    void clear_refresh_report();
};

// ---- actions (listeners bind them with on_view) --------------------------
// The dialog for the one listing given (the holding page), or for every
// listing a holding refers to (the overview).
void open_price_modal(NorvexView& view, std::optional<std::string> instrument_id, NorvexView::Cx& cx);
void set_price_row_type(NorvexView& view, std::size_t row, std::string code, NorvexView::Cx& cx);
// What a row's field (PRICE_SLOT, MARKET_TIME_SLOT) holds now, as typed;
// into its input too while the row is drawn.
void set_price_row_text(NorvexView& view, std::size_t row, std::size_t slot, std::string text, NorvexView::Cx& cx);
// The input of a row's field, made when the row has none drawn.
const NorvexView::Input& price_row_input(NorvexView& view, std::size_t row, std::size_t slot, NorvexView::Cx& cx);
void close_price_modal(NorvexView& view, NorvexView::Cx& cx);
// Leaves a fetched quote for the first row's typed price.
void enter_price_manually(NorvexView& view, NorvexView::Cx& cx);
void save_prices(NorvexView& view, NorvexView::Cx& cx);
// The inputs follow the form's state (saving, fetching, a quote held, the
// save full); after each change of it.
void refresh_price_inputs(NorvexView& view, ui::App& app);
void fetch_feed_quote(NorvexView& view, NorvexView::Cx& cx);
// Closes the dialog and opens the market-data settings.
void configure_price_feeds(NorvexView& view, NorvexView::Cx& cx);
// The backdrop: closes an open popup first, the dialog only when none was.
void dismiss_price_modal(NorvexView& view, NorvexView::Cx& cx);

// Every listing's price (or the one given) through its provider.
void sync_prices(NorvexView& view, std::optional<std::string> instrument_id, NorvexView::Cx& cx);
void close_price_report(NorvexView& view, NorvexView::Cx& cx);
void toggle_price_report_details(NorvexView& view, NorvexView::Cx& cx);

// The first page (`more` false) or the next page of an instrument's history.
void load_price_history(NorvexView& view, std::string instrument_id, bool more, NorvexView::Cx& cx);
void close_price_history(NorvexView& view, NorvexView::Cx& cx);
// After the account data were loaded again: an open history starts over.
void reload_open_price_history(NorvexView& view, NorvexView::Cx& cx);

// ---- renders -------------------------------------------------------------
// The open price dialog; makes the inputs of the rows it draws.
ui::Element render_price_dialog(NorvexView& view, NorvexView::Cx& cx);
ui::Element render_price_history_dialog(NorvexView& view, NorvexView::Cx& cx);
// The refresh report where its scope matches `instrument_id` (none: the
// overview); nothing when there is no report.
std::optional<ui::Element> render_price_report(NorvexView& view, const std::optional<std::string>& instrument_id,
                                               NorvexView::Cx& cx);

}  // namespace norvex
