// The market-data page's state: its rows and their resets, what the inputs
// describe, the build from the loaded data and the rule that decides
// whether an account load may rebuild it.

#include <algorithm>
#include <string>
#include <utility>

#include "base/text.h"
#include "main/input_updates.h"
#include "main/view_inputs.h"
#include "market/feed_venues.h"
#include "pages/settings/market_data/market_data_page.h"
#include "settings/i18n.h"

namespace norvex {

namespace {

namespace write = input_entity_update;
using price_feeds::ALL_PROVIDERS;

constexpr std::string_view SYMBOL_PLACEHOLDER = "e.g. VWCE.DEX or BTCEUR";
constexpr std::string_view SEARCH_PLACEHOLDER = "Ticker or fund name";

// CoinGecko works without a key but accepts one, so it gets an input too. Providers refused here
// have no entry in provider_key_inputs, and the lookups below read that as an empty key.
bool takes_key(ProviderId provider) {
    return provider == ProviderId::CoinGecko || price_feeds::provider_needs_key(provider);
}

// Returns the untranslated text, which locale_changed needs in order to translate it afresh for
// each new locale.
std::string_view key_placeholder(ProviderId provider) {
    return provider == ProviderId::CoinGecko ? "leave blank for public access" : "paste your API key";
}

// The input's text trimmed, in wiped memory.
SecretString trimmed_secret(const NorvexView::Input& input) { return SecretString(text::trim(input.read().text())); }

// Two absent feeds are equal, and an absent one differs from any present one. Otherwise all four
// fields must agree, so a change of scale alone counts as a different feed.
bool same_feed(const std::optional<price_feeds::InstrumentPriceFeed>& a,
               const std::optional<price_feeds::InstrumentPriceFeed>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return a->provider == b->provider && a->symbol == b->symbol && a->quote_currency == b->quote_currency &&
           a->scale == b->scale;
}

}  // namespace

// ---- FeedRow -----------------------------------------------------------------

void FeedRow::cancel_search_task() {
    if (search_task) search_task->cancel();
    search_task.reset();
    // The result goes with the task, so cancelling also removes matches or a message from a search
    // that had already ended.
    search_result = std::monostate{};
}

// Wider than edited(): it also counts an open search, a running or finished check and a changed
// search text. The ticker is the comparison because make_row starts the search text with it.
bool FeedRow::touched() const {
    return edited() || search_open || testing || search_task || quote_preview || test_error ||
           !std::holds_alternative<std::monostate>(search_result) || search_text != instrument.listing.ticker;
}

// Discards what was found out about the feed but not the feed itself: provider, symbol text,
// currency and hundredths keep their values.
void FeedRow::reset() {
    cancel_search_task();
    ++generation;
    quote_preview.reset();
    test_error.reset();
    testing = false;
}

// Builds the feed the row describes at this moment; no provider means no feed, whatever symbol is
// typed. An empty symbol still gives a feed, so callers can't take a value here as proof of a
// complete one.
std::optional<price_feeds::InstrumentPriceFeed> FeedRow::feed_config() const {
    if (!provider) return std::nullopt;
    const std::string_view typed = text::trim(symbol_text);
    price_feeds::InstrumentPriceFeed feed;
    feed.provider = *provider;
    // Normalising here makes the comparison and the saved form agree: " vwce.dex " becomes
    // "VWCE.DEX", while for CoinGecko "Bitcoin" becomes "bitcoin".
    feed.symbol = *provider == ProviderId::CoinGecko ? text::to_lower(typed) : text::to_upper(typed);
    feed.quote_currency = quote_currency;
    feed.scale = hundredths ? price_feeds::PriceScale::Hundredth : price_feeds::PriceScale::One;
    return feed;
}

// Compares the normalised feed, not the raw text. With "VWCE.DEX" saved, typing "vwce.dex" is no
// edit, and a symbol typed without a provider on a row that has no saved feed is none either.
bool FeedRow::edited() const { return !same_feed(feed_config(), instrument.extras->price_feed); }

// True both before any check and after a rejected one; only a quote that was not rejected makes it
// false.
bool FeedRow::check_missing_or_failed() const {
    return !quote_preview || std::holds_alternative<price_feeds::RejectedQuote>(*quote_preview);
}

// ---- MarketDataState ---------------------------------------------------------

void MarketDataState::reset() {
    // Counts on and is not set back to zero, so a number held by a task from before the reset
    // can't match again.
    ++generation;
    // The keys are wiped in both copies, the last loaded settings and the baseline the editors are
    // compared with.
    saved_providers.zeroize_keys();
    saved_settings.zeroize_keys();
    providers_revision = 0;
    saved_revision = 0;
    provider_settings_error.reset();
    force_rebuild = false;
    provider_enabled.clear();
    provider_key_inputs.clear();
    provider_tests.clear();
    saving_providers = false;
    provider_notice.clear();
    provider_error.clear();
    clear_feed_rows();
    shape_heights = {};
    saving_feeds = false;
    confirm_remove.reset();
    removing_listing.reset();
    feed_notice.clear();
    feed_error.clear();
}

// Searches are cancelled before their rows are destroyed. This also drops the inputs and the
// record of drawn rows, which is why build_feed_rows moves those out first.
void MarketDataState::clear_feed_rows() {
    for (auto& [id, row] : feed_rows) row.cancel_search_task();
    feed_rows.clear();
    row_inputs.clear();
    listing_order.clear();
    listing_shapes.clear();
    listing_version = 0;
    row_tops.clear();
    tops_key.clear();
    drawn_rows.clear();
}

// Null when no row has been made for the id. The pointer must not be kept across a rebuild or a
// removal, since both destroy rows.
FeedRow* MarketDataState::row(std::string_view instrument_id) {
    const auto found = feed_rows.find(instrument_id);
    return found == feed_rows.end() ? nullptr : &found->second;
}

// Maps a place in the displayed order to an instrument id, or to an empty view if the place or the
// loaded data doesn't reach that far. The view points into the loaded portfolio and is valid only
// as long as that list is unchanged.
std::string_view MarketDataState::listing_id_at(const NorvexView& view, std::size_t place) const {
    if (place >= listing_order.size() || !view.dashboard || !view.dashboard->portfolio) return {};
    const std::vector<portfolio::Instrument>& loaded = view.dashboard->portfolio->portfolio.instruments;
    // The order holds positions in the loaded list: with {2, 0, 1}, place 0 gives the id of
    // loaded[2].
    const std::uint32_t index = listing_order[place];
    return index < loaded.size() ? std::string_view(loaded[index].id) : std::string_view();
}

const NorvexView::Input* MarketDataState::symbol_input(std::string_view instrument_id) const {
    return row_inputs.find(instrument_id, SYMBOL_SLOT);
}

const NorvexView::Input* MarketDataState::search_input(std::string_view instrument_id) const {
    return row_inputs.find(instrument_id, SEARCH_SLOT);
}

// Compares the editors with the baseline from the last build, not with the settings loaded last.
// Before the editors exist there is nothing to compare, so the answer is false.
bool MarketDataState::providers_changed() const {
    if (provider_key_inputs.empty()) return false;
    for (ProviderId provider : ALL_PROVIDERS) {
        const price_feeds::ProviderSetting* saved = saved_settings.find(provider);
        // A provider without a saved entry counts as switched off with an empty key.
        const bool saved_on = saved != nullptr && saved->enabled;
        const std::string_view saved_key = saved != nullptr ? saved->api_key.view() : std::string_view();
        auto enabled = provider_enabled.find(provider);
        if ((enabled != provider_enabled.end() && enabled->second) != saved_on) return true;
        auto input = provider_key_inputs.find(provider);
        const std::string_view typed =
            input == provider_key_inputs.end() ? std::string_view() : text::trim(input->second.read().text());
        // The typed key is trimmed first, so a pasted trailing space is not a change.
        if (typed != saved_key) return true;
    }
    return false;
}

// Gathers the switches and typed keys into the form used for saving.
price_feeds::PriceProviderSettings MarketDataState::collect_provider_settings() const {
    price_feeds::PriceProviderSettings settings;
    for (ProviderId provider : ALL_PROVIDERS) {
        auto enabled = provider_enabled.find(provider);
        const bool on = enabled != provider_enabled.end() && enabled->second;
        auto input = provider_key_inputs.find(provider);
        SecretString key = input == provider_key_inputs.end() ? SecretString() : trimmed_secret(input->second);
        // A key is kept for a provider that is switched off, so turning it on later doesn't need
        // the key again. Only a provider that is off and has no key is left out.
        if (on || !key.empty()) settings.set(provider, std::move(key), on);
    }
    return settings;
}

// Looks at edited rows only; a feed that is unchanged never asks for a test.
bool MarketDataState::feeds_need_testing() const {
    for (const auto& [id, row] : feed_rows) {
        if (!row.edited()) continue;
        // For this provider and venue the check is mandatory: having none is as bad as a rejected
        // one.
        if (row.provider == ProviderId::AlphaVantage &&
            price_feeds::canonical_venue(row.instrument.listing.exchange) == "XAMS" && row.check_missing_or_failed()) {
            return true;
        }
        // Elsewhere a missing check is accepted, and of the rejections only the mismatch counts,
        // recognised by its message text. Rewording that constant is harmless as long as both
        // sides use it.
        if (row.quote_preview && std::holds_alternative<price_feeds::RejectedQuote>(*row.quote_preview) &&
            std::get<price_feeds::RejectedQuote>(*row.quote_preview).error.message == price_feeds::MISMATCH_MESSAGE) {
            return true;
        }
    }
    return false;
}

bool MarketDataState::any_row_edited() const {
    return std::any_of(feed_rows.begin(), feed_rows.end(), [](const auto& entry) { return entry.second.edited(); });
}

// Reads the key from its input, saved or not, so a search can use a key that was just pasted.
// Empty when the provider has no input.
SecretString MarketDataState::typed_key(ProviderId provider) const {
    auto input = provider_key_inputs.find(provider);
    return input == provider_key_inputs.end() ? SecretString() : trimmed_secret(input->second);
}

// ---- The page's build ----------------------------------------------------------

MarketDataPage MarketDataPage::create(NorvexView&, NorvexView::Cx&) { return {}; }

// Replaces only the loaded copy; the editors and their baseline stay as they are until
// build_provider_editors runs. A failed load sets the revision to 0 and keeps the error for
// display.
void MarketDataPage::take_provider_settings(Result<jobs::SavedPriceProviders, std::string> loaded) {
    market_data.saved_providers.zeroize_keys();
    if (loaded) {
        market_data.saved_providers = std::move(loaded->settings);
        market_data.providers_revision = loaded->revision;
        market_data.provider_settings_error.reset();
    } else {
        market_data.providers_revision = 0;
        market_data.provider_settings_error = std::move(loaded).error();
    }
}

// The settings must be stored first, because the rebuild copies them into the editors' baseline.
void MarketDataPage::account_data_loaded(NorvexView& view, jobs::AccountData& data, NorvexView::Cx& cx) {
    take_provider_settings(std::move(data.price_providers));
    rebuild_after_load(view, cx);
}

void MarketDataPage::rebuild_after_load(NorvexView& view, NorvexView::Cx& cx) {
    MarketDataState& md = market_data;
    // A rebuild during a save would replace the inputs and clear the saving flags. A pending
    // force_rebuild stays set for a later load.
    if (md.saving_providers || md.saving_feeds) return;
    // A forced rebuild discards unsaved edits. The error texts are copied out because the build
    // clears both, and they usually explain to the user why the page was rebuilt.
    if (md.force_rebuild) {
        std::string provider_error = md.provider_error;
        std::string feed_error = md.feed_error;
        md.force_rebuild = false;
        prepare_market_data(view, cx);
        md.provider_error = std::move(provider_error);
        md.feed_error = std::move(feed_error);
        return;
    }
    // Unsaved edits survive a background reload.
    if (!md.provider_key_inputs.empty() && (md.providers_changed() || md.any_row_edited())) return;
    prepare_market_data(view, cx);
}

// Starts a new generation and builds everything from the loaded data. The old subscriptions go
// first because the provider editors add a new one for each input they make.
void MarketDataPage::prepare_market_data(NorvexView& view, NorvexView::Cx& cx) {
    ++market_data.generation;
    market_data_subscriptions.clear();
    build_provider_editors(view, cx);
    build_feed_rows(view, cx);
    cx.notify();
}

void MarketDataPage::build_provider_editors(NorvexView& view, NorvexView::Cx& cx) {
    MarketDataState& md = market_data;
    // Settings in a failed load keep the baseline empty: the page cannot save.
    md.saved_settings = md.saved_providers;
    // Kept together with the baseline, so that the revision belongs to the settings the edits
    // started from, even if a later load brings newer ones.
    md.saved_revision = md.providers_revision;
    md.provider_enabled.clear();
    md.provider_key_inputs.clear();
    md.provider_tests.clear();
    md.saving_providers = false;
    md.provider_notice.clear();
    md.provider_error.clear();
    const Locale locale = view.preferences.locale;
    // Filling in a saved key is not typing, and the change handler returns early while this flag
    // is set.
    view.suppress_input_events = true;
    for (ProviderId provider : ALL_PROVIDERS) {
        const price_feeds::ProviderSetting* saved = md.saved_settings.find(provider);
        md.provider_enabled[provider] = saved != nullptr && saved->enabled;
        md.provider_tests[provider] = ProviderTest{};
        // Skipped only after the switch and test entries are made, because every provider has
        // those, with or without a key.
        if (!takes_key(provider)) continue;
        NorvexView::Input input = make_input(
            {.masked = true, .placeholder = key_placeholder(provider), .translated = true}, locale, cx.app());
        if (saved != nullptr) write::set_text(input, saved->api_key.view(), cx.app());
        market_data_subscriptions.push_back(cx.subscribe<ui::InputEvent>(
            input, [provider](NorvexView& v, const ui::InputEvent& event, NorvexView::Cx& vcx) {
                MarketDataPage& page = *v.market_data_page;
                if (event.kind == ui::InputEvent::Kind::Change) {
                    if (v.suppress_input_events) return;
                    // Reached only by real typing. Enter below doesn't look at the flag and saves
                    // all providers, not just this one.
                    page.on_key_input_changed(v, provider, vcx);
                } else if (event.kind == ui::InputEvent::Kind::Enter) {
                    page.save_price_providers(v, vcx);
                }
            }));
        md.provider_key_inputs.emplace(provider, std::move(input));
    }
    view.suppress_input_events = false;
}

// Drops all rows and leaves the new order to order_listings. Row inputs and the drawn rows are
// moved out before clear_feed_rows and put back afterwards, since it would empty them.
void MarketDataPage::build_feed_rows(NorvexView& view, NorvexView::Cx&) {
    MarketDataState& md = market_data;
    // The inputs of the rows in view outlive the rebuild (order_listings).
    std::vector<std::pair<std::size_t, std::string>> in_view = std::move(md.drawn_rows);
    ShownInputs inputs = std::move(md.row_inputs);
    md.clear_feed_rows();
    md.drawn_rows = std::move(in_view);
    md.row_inputs = std::move(inputs);
    md.saving_feeds = false;
    md.feed_notice.clear();
    md.feed_error.clear();
    order_listings(view);
}

// Returns the row already made for the instrument, edits included, and otherwise builds one from
// its saved feed. Calling it repeatedly is therefore harmless to what the user typed.
FeedRow& MarketDataPage::make_row(const portfolio::Instrument& instrument) {
    MarketDataState& md = market_data;
    if (FeedRow* made = md.row(instrument.id)) return *made;
    FeedRow row;
    if (instrument.extras->price_feed) {
        row.provider = instrument.extras->price_feed->provider;
        row.quote_currency = instrument.extras->price_feed->quote_currency;
        row.hundredths = instrument.extras->price_feed->scale == price_feeds::PriceScale::Hundredth;
        row.symbol_text = instrument.extras->price_feed->symbol;
    } else {
        // Without a saved feed the currency starts as the listing's, and hundredths keeps its
        // default.
        row.quote_currency = instrument.listing.currency;
    }
    row.search_text = instrument.listing.ticker;
    // The counter is not reset by clear_feed_rows, so a row made after a rebuild gets a key no
    // earlier row had.
    row.key = md.next_row_key++;
    // The row owns a copy, whose price_feed is the baseline edited() compares against.
    row.instrument = instrument;
    return md.feed_rows.emplace(instrument.id, std::move(row)).first->second;
}

// Gets the input from row_inputs; the callback describes its starting state. The text comes from
// the row, so an input made anew shows what was typed before.
const NorvexView::Input& MarketDataPage::row_input(NorvexView& view, const std::string& instrument_id, std::size_t slot,
                                                   NorvexView::Cx& cx) {
    return market_data.row_inputs.input(
        instrument_id, slot,
        [&]() {
            const FeedRow* row = market_data.row(instrument_id);
            const bool symbol = slot == SYMBOL_SLOT;
            ShownInputs::Start start;
            start.options = {.placeholder = symbol ? SYMBOL_PLACEHOLDER : SEARCH_PLACEHOLDER, .translated = true};
            if (row != nullptr) start.text = symbol ? row->symbol_text : row->search_text;
            start.disabled = market_data.saving_feeds;
            // The handler captures the id and not the row, because the row can be destroyed while
            // the input lives on.
            start.on_event = [instrument_id, symbol](NorvexView& v, const ui::InputEvent& event, NorvexView::Cx& vcx) {
                MarketDataPage& page = *v.market_data_page;
                if (event.kind == ui::InputEvent::Kind::Change) {
                    page.take_row_text(v, instrument_id, symbol ? SYMBOL_SLOT : SEARCH_SLOT, vcx);
                } else if (event.kind == ui::InputEvent::Kind::Enter) {
                    if (symbol) {
                        // Enter in a symbol input saves the feed mappings of the page, while in
                        // the search input it searches for this row alone.
                        page.save_feed_mappings(v, vcx);
                    } else {
                        page.search_symbols(v, instrument_id, vcx);
                    }
                }
            };
            return start;
        },
        view, cx);
}

// Copies the input's text into the row, which is what feed_config and the search read.
void MarketDataPage::take_row_text(NorvexView& view, const std::string& instrument_id, std::size_t slot,
                                   NorvexView::Cx& cx) {
    FeedRow* row = market_data.row(instrument_id);
    const NorvexView::Input* input = market_data.row_inputs.find(instrument_id, slot);
    if (row == nullptr || input == nullptr) return;
    (slot == SYMBOL_SLOT ? row->symbol_text : row->search_text) = std::string(input->read().text());
    // Placed after the copy: a suppressed event still brings the row up to date but doesn't set
    // off the reaction to typing.
    if (view.suppress_input_events) return;
    if (slot == SYMBOL_SLOT) {
        on_symbol_input_changed(view, instrument_id, cx);
    } else {
        on_search_input_changed(view, instrument_id, cx);
    }
}

// Writes the row first, so the text holds even if the row has no input at the moment; one made
// later starts from it. The flag keeps this write from being handled as typing.
void MarketDataPage::set_row_text(NorvexView& view, FeedRow& row, std::size_t slot, std::string_view text,
                                  NorvexView::Cx& cx) {
    (slot == SYMBOL_SLOT ? row.symbol_text : row.search_text) = std::string(text);
    if (const NorvexView::Input* input = market_data.row_inputs.find(row.instrument.id, slot)) {
        view.suppress_input_events = true;
        write::set_text(*input, text, cx.app());
        view.suppress_input_events = false;
    }
}

void MarketDataPage::locale_changed(NorvexView& view, NorvexView::Cx& cx) {
    const Locale locale = view.preferences.locale;
    for (auto& [provider, input] : market_data.provider_key_inputs) {
        write::set_placeholder(input, i18n::tr(locale, key_placeholder(provider)), cx.app());
    }
    market_data.row_inputs.translate(locale, cx.app());
}

// Brings the rows' instruments up to date after the loaded portfolio was changed in place, without
// a rebuild, so typed text and checks survive.
void MarketDataPage::loaded_data_edited(NorvexView& view, NorvexView::Cx& cx) {
    if (!view.dashboard || !view.dashboard->portfolio) return;
    const std::vector<portfolio::Instrument>& loaded = view.dashboard->portfolio->portfolio.instruments;
    for (auto& [id, row] : market_data.feed_rows) {
        const auto found = std::find_if(loaded.begin(), loaded.end(),
                                        [&](const portfolio::Instrument& i) { return i.id == row.instrument.id; });
        // A row whose instrument is no longer loaded is left as it was, not removed.
        if (found == loaded.end()) continue;
        portfolio::Instrument updated = *found;
        // The feed and its revision stay those of the row, as the pair its edits are measured
        // against; only the rest of the instrument is renewed.
        updated.extras.edit().price_feed = std::move(row.instrument.extras->price_feed);
        updated.price_feed_revision = row.instrument.price_feed_revision;
        row.instrument = std::move(updated);
    }
    cx.notify();
}

// Discards checks and searches on rows set to this provider, leaving their typed text alone. Rows
// without a provider never match.
void MarketDataPage::reset_rows_of(ProviderId provider) {
    for (auto& [id, row] : market_data.feed_rows) {
        if (row.provider == provider) row.reset();
    }
}

// Reaches only inputs that exist now; those made later take their state from saving_feeds in
// row_input, so the two must agree.
void MarketDataPage::set_row_inputs_disabled(bool disabled, ui::App& app) const {
    market_data.row_inputs.each([&](std::string_view, std::size_t, const NorvexView::Input& input) {
        input.update(app, [&](ui::TextInput& in, ui::Context<ui::TextInput>& icx) { in.set_disabled(disabled, icx); });
    });
}

}  // namespace norvex
