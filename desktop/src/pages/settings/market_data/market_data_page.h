#pragma once
// The market-data settings page: the eight price providers with their enable
// switches, API keys and connection tests, and one price feed row per
// listing of the portfolio with its test quote and (for Alpha Vantage) the
// symbol search.
//
// Rows are addressed by their listing's instrument id everywhere: listeners,
// input subscriptions and late results name the listing, never the row's
// place, so a removal or a rebuild in between can never put one listing's
// result on another's row. Only the rows in view are built, each made with
// its inputs when it comes into view; an account of any number of listings
// holds a screenful of them, and the rows the user changed. Every task captures the page's generation (and
// its row's or provider's counter); a result whose counter moved on is
// dropped.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "api/jobs/account_data.h"
#include "api/jobs/portfolio.h"
#include "main/norvex_view.h"
#include "main/shown_inputs.h"
#include "market/provider_alphavantage.h"
#include "market/provider_quotes.h"
#include "market/providers.h"
#include "market/quote_preview.h"
#include "ui.h"

namespace norvex {

using price_feeds::ProviderId;

inline constexpr std::size_t SYMBOL_SLOT = 0;
inline constexpr std::size_t SEARCH_SLOT = 1;

// A provider's connection test.
struct ProviderTest {
    // The last success: the probe's quote, or none when the provider only
    // confirmed the key. Absent until a test succeeded.
    std::optional<std::optional<price_feeds::RawFeedQuote>> outcome;
    // The last failure (an English text); empty when none.
    std::string message;
    // Raised by every key edit; a result must match it.
    std::uint64_t counter = 0;
    bool testing = false;
};

// A test quote that reached the provider: the quote with its listing check
// (RejectedQuote: the check failed; PricedQuote: the price in listing terms).
using QuotePreview = std::variant<price_feeds::RejectedQuote, price_feeds::PricedQuote>;

// Nothing, the matches in the provider's order, or an English error text.
using SymbolSearchResult = std::variant<std::monostate, std::vector<price_feeds::AlphaVantageSymbolMatch>, std::string>;

// A listing's row, made when a frame first draws it and kept while it is
// drawn or holds anything of the user's (touched); the others are drawn
// from the loaded data as they come into view.
struct FeedRow {
    // As loaded when the row was made: edits made on it survive a reload.
    portfolio::Instrument instrument;
    SymbolSearchResult search_result;
    std::optional<QuotePreview> quote_preview;
    std::optional<price_feeds::PriceFeedError> test_error;
    // What the provider symbol and the symbol search fields hold; their
    // inputs exist only while the row is drawn.
    std::string symbol_text;
    std::string search_text;
    std::optional<ui::TaskHandle> search_task;
    // Which search the row holds; a search result must match it.
    std::uint64_t search_serial = 0;
    // Raised by every reset; a test quote result must match it.
    std::uint64_t generation = 0;
    // Never reused while the page lives: names the row's open drop-down.
    std::uint32_t key = 0;
    bool search_open = false;
    bool hundredths = false;
    bool testing = false;
    format::Currency quote_currency = format::Currency::EUR;
    std::optional<ProviderId> provider;
    // Its height, gap included, and its place, as the last frame that drew
    // it laid it out.
    float height = 0;
    std::size_t place = SIZE_MAX;

    // Aborts a running search and forgets its result.
    void cancel_search_task();
    // Forgets the search, the test quote and its error; late results of
    // either are dropped.
    void reset();
    // The feed the row describes now; none without a provider.
    std::optional<price_feeds::InstrumentPriceFeed> feed_config() const;
    // The feed differs from the instrument's saved one.
    bool edited() const;
    // The listing check of the test quote failed, or there is none.
    bool check_missing_or_failed() const;
    // Holds anything a fresh row of its listing would not: it is kept when
    // it leaves the view.
    bool touched() const;
};

struct MarketDataState {
    // The account data's provider settings as last loaded or saved, with
    // their revision; why they could not be read, when they could not: the
    // page cannot save then, so a damaged stored value is never overwritten.
    price_feeds::PriceProviderSettings saved_providers;
    std::uint64_t providers_revision = 0;
    std::optional<std::string> provider_settings_error;
    // The baseline the provider inputs are compared with, and the revision
    // the next save sends.
    price_feeds::PriceProviderSettings saved_settings;
    std::uint64_t saved_revision = 0;
    // Raised by every rebuild of the page and by reset.
    std::uint64_t generation = 0;

    std::map<ProviderId, bool> provider_enabled;
    std::map<ProviderId, NorvexView::Input> provider_key_inputs;
    std::map<ProviderId, ProviderTest> provider_tests;
    std::string provider_notice;
    std::string provider_error;
    bool saving_providers = false;
    // The next account load rebuilds the page even over unsaved edits.
    bool force_rebuild = false;

    // The loaded listings in the order the page shows them (by ticker and
    // exchange): their places in the loaded portfolio's instruments, as of
    // the data version `listing_version`.
    std::vector<std::uint32_t> listing_order;
    std::uint64_t listing_version = 0;
    // The rows made (drawn now, or touched), by instrument id.
    std::map<std::string, FeedRow, std::less<>> feed_rows;
    // The rows' symbol and search inputs, while drawn.
    ShownInputs row_inputs;
    // The kind of row each listing of the order gets (its feed's provider,
    // whether it converts, has a price, a name, no holdings), which decides
    // its height: a row not drawn yet is expected to be as high as the last
    // drawn one of its kind (and as whether its provider is usable).
    std::vector<std::uint8_t> listing_shapes;
    std::array<float, 512> shape_heights{};
    // Each listing's top in the list of rows, then the list's height, for
    // what `tops_key` names.
    std::vector<float> row_tops;
    std::vector<std::uint64_t> tops_key;
    // Raised when a drawn row is not as high as its kind was expected to be.
    std::uint64_t heights_revision = 0;
    // The rows the last frame drew: their places and instrument ids.
    std::vector<std::pair<std::size_t, std::string>> drawn_rows;
    std::optional<std::string> confirm_remove;
    std::optional<std::string> removing_listing;
    std::string feed_notice;
    std::string feed_error;
    bool saving_feeds = false;
    std::uint32_t next_row_key = 1;

    // Wipes every key held and empties the state.
    void reset();
    void clear_feed_rows();
    // The made row of the listing; none while it is neither drawn nor touched.
    FeedRow* row(std::string_view instrument_id);
    // The listings shown, and the id of the one at `place`.
    std::size_t listing_count() const { return listing_order.size(); }
    std::string_view listing_id_at(const NorvexView& view, std::size_t place) const;
    // A drawn row's input (none while its row is not drawn).
    const NorvexView::Input* symbol_input(std::string_view instrument_id) const;
    const NorvexView::Input* search_input(std::string_view instrument_id) const;
    // Whether a switch or a trimmed key input differs from the baseline.
    bool providers_changed() const;
    // The settings the switches and key inputs describe (keys trimmed).
    price_feeds::PriceProviderSettings collect_provider_settings() const;
    // An edited row must first pass a test quote.
    bool feeds_need_testing() const;
    bool any_row_edited() const;
    // The provider's key input, trimmed, in wiped memory (empty without one).
    SecretString typed_key(ProviderId provider) const;
};

struct MarketDataPage {
    MarketDataState market_data;
    // The subscriptions of the page's inputs, dropped with every rebuild.
    std::vector<ui::Subscription> market_data_subscriptions;

    static MarketDataPage create(NorvexView& view, NorvexView::Cx& cx);
    void reset() {
        market_data.reset();
        market_data_subscriptions.clear();
    }
    ui::Element render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);
    void account_data_loaded(NorvexView& view, jobs::AccountData& data, NorvexView::Cx& cx);
    void locale_changed(NorvexView& view, NorvexView::Cx& cx);
    // The loaded data were changed in place: each row's copy of its listing
    // takes the loaded one's prices and details, keeping the saved feed its
    // inputs are compared with.
    void loaded_data_edited(NorvexView& view, NorvexView::Cx& cx);
    void take_provider_settings(Result<jobs::SavedPriceProviders, std::string> loaded);

    // Rebuilds the page from the loaded data (unsaved edits are dropped);
    // every door to the page does it (page_kit::show_page).
    void prepare_market_data(NorvexView& view, NorvexView::Cx& cx);

    // The providers card.
    void back_to_settings(NorvexView& view, NorvexView::Cx& cx);
    void toggle_provider(NorvexView& view, ProviderId provider, NorvexView::Cx& cx);
    void test_price_provider(NorvexView& view, ProviderId provider, NorvexView::Cx& cx);
    void save_price_providers(NorvexView& view, NorvexView::Cx& cx);
    void on_key_input_changed(NorvexView& view, ProviderId provider, NorvexView::Cx& cx);

    // The feed rows, each named by its instrument id.
    void toggle_row_popup(NorvexView& view, std::uint32_t select, std::string instrument_id, NorvexView::Cx& cx);
    void suggest_feed_symbol(NorvexView& view, std::string instrument_id, std::optional<ProviderId> provider,
                             NorvexView::Cx& cx);
    void choose_quote_currency(NorvexView& view, std::string instrument_id, format::Currency currency,
                               NorvexView::Cx& cx);
    void choose_unit_scale(NorvexView& view, std::string instrument_id, bool hundredths, NorvexView::Cx& cx);
    void test_price_feed(NorvexView& view, std::string instrument_id, NorvexView::Cx& cx);
    void toggle_symbol_search(NorvexView& view, std::string instrument_id, NorvexView::Cx& cx);
    void search_symbols(NorvexView& view, std::string instrument_id, NorvexView::Cx& cx);
    void use_symbol_match(NorvexView& view, std::string instrument_id, std::size_t match, NorvexView::Cx& cx);
    void ask_remove_listing(NorvexView& view, std::string instrument_id, NorvexView::Cx& cx);
    void cancel_remove_listing(NorvexView& view, NorvexView::Cx& cx);
    void remove_listing(NorvexView& view, std::string instrument_id, NorvexView::Cx& cx);
    void save_feed_mappings(NorvexView& view, NorvexView::Cx& cx);
    void open_investments(NorvexView& view, NorvexView::Cx& cx);
    void on_symbol_input_changed(NorvexView& view, std::string instrument_id, NorvexView::Cx& cx);
    void on_search_input_changed(NorvexView& view, std::string instrument_id, NorvexView::Cx& cx);

    // Result callbacks; each drops a result its counters no longer match.
    void on_save_price_providers_done(NorvexView& view, TaskOutcome<price_feeds::WirePriceProviders> outcome,
                                      std::uint64_t generation, price_feeds::PriceProviderSettings settings,
                                      NorvexView::Cx& cx);
    void on_test_price_provider_done(
        NorvexView& view,
        ui::JobOutcome<Result<std::optional<price_feeds::RawFeedQuote>, price_feeds::PriceFeedError>> outcome,
        std::uint64_t generation, ProviderId provider, std::uint64_t counter, NorvexView::Cx& cx);
    void on_test_price_feed_done(NorvexView& view, ui::JobOutcome<price_feeds::ListingQuotePreview> outcome,
                                 std::uint64_t generation, std::string instrument_id, std::uint64_t row_generation,
                                 NorvexView::Cx& cx);
    void on_search_symbols_done(
        NorvexView& view,
        ui::JobOutcome<Result<std::vector<price_feeds::AlphaVantageSymbolMatch>, price_feeds::PriceFeedError>> outcome,
        std::string instrument_id, std::uint64_t serial, NorvexView::Cx& cx);
    void on_save_feed_mappings_done(NorvexView& view, TaskOutcome<std::map<std::string, std::uint64_t>> outcome,
                                    std::vector<jobs::PriceFeedRow> sent,
                                    std::vector<std::optional<price_feeds::InstrumentPriceFeed>> feeds,
                                    std::uint64_t generation, NorvexView::Cx& cx);
    void on_remove_listing_done(NorvexView& view, TaskOutcome<void> outcome, std::string instrument_id,
                                std::uint64_t generation, NorvexView::Cx& cx);

    // The row of the loaded listing, made from it when it has none.
    FeedRow& make_row(const portfolio::Instrument& instrument);
    // The input `slot` (SYMBOL_SLOT, SEARCH_SLOT) of a made row, made when
    // the row has none drawn.
    const NorvexView::Input& row_input(NorvexView& view, const std::string& instrument_id, std::size_t slot,
                                       NorvexView::Cx& cx);
    // The row's input `slot` for a frame that draws it, holding the row's text.
    void shown_row_input(NorvexView& view, FeedRow& row, std::size_t slot, NorvexView::Cx& cx);
    // A drawn input's text into its row, then the row's change handler.
    void take_row_text(NorvexView& view, const std::string& instrument_id, std::size_t slot, NorvexView::Cx& cx);
    // Writes a row's field text, into its input too while it is drawn.
    void set_row_text(NorvexView& view, FeedRow& row, std::size_t slot, std::string_view text, NorvexView::Cx& cx);
    // Before a frame: the listings' order for the loaded data, the heights
    // the last frame drew, the rows near the view made with their inputs,
    // and the others let go unless touched.
    ui::RowRange prepare_rows_in_view(NorvexView& view, ui::Window& window,
                                      const price_feeds::PriceProviderSettings& collected, NorvexView::Cx& cx);

private:
    // The rebuild rule after an account load.
    void rebuild_after_load(NorvexView& view, NorvexView::Cx& cx);
    void build_provider_editors(NorvexView& view, NorvexView::Cx& cx);
    void build_feed_rows(NorvexView& view, NorvexView::Cx& cx);
    // The listings' order for the loaded data as it is now; the made rows of
    // listings no longer loaded go, and so do the untouched ones (the data
    // they were made from changed).
    void order_listings(const NorvexView& view);
    // The heights the last frame drew the rows at, and the listings' tops
    // from them (`unusable`: the providers the settings cannot use).
    void learn_drawn_heights(ui::Window& window, std::uint16_t unusable);
    void place_rows(const NorvexView& view, ui::Window& window, std::uint16_t unusable);
    void reset_rows_of(ProviderId provider);
    void set_row_inputs_disabled(bool disabled, ui::App& app) const;
};

}  // namespace norvex
