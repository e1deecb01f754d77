// The feed rows a frame builds: the listings' order for the loaded data,
// the rows near the view made with their inputs (the others let go unless
// the user changed them), and the heights that place them: each drawn
// row's own, and for the rows not drawn the height of the last drawn row of
// their kind.

#include <algorithm>
#include <numeric>
#include <string>
#include <unordered_set>
#include <utility>

#include "market/providers.h"
#include "page_kit/navigation.h"
#include "pages/settings/market_data/market_data_page.h"
#include "pages/settings/market_data/market_data_render.h"
#include "portfolio/listing_order.h"

namespace norvex {

namespace {

// Until a row of its kind is drawn, a row is expected to be this high.
constexpr float EXPECTED_ROW_HEIGHT = 150;

// Bits 0-3: the provider (0: none, else its place in ALL_PROVIDERS + 1);
// 4: quotes are converted; 5: a current price; 6: a name; 7: no holdings.
std::uint8_t shape_code(std::optional<ProviderId> provider, format::Currency quote_currency,
                        const portfolio::Instrument& instrument) {
    std::uint8_t code = 0;
    if (provider) {
        const auto& all = price_feeds::ALL_PROVIDERS;
        code = static_cast<std::uint8_t>(std::find(all.begin(), all.end(), *provider) - all.begin() + 1);
    }
    if (quote_currency != instrument.listing.currency) code |= 1u << 4;
    if (instrument.extras->current_price) code |= 1u << 5;
    if (!instrument.name.empty()) code |= 1u << 6;
    if (instrument.holdings_count == 0) code |= 1u << 7;
    return code;
}

std::uint8_t listing_shape(const portfolio::Instrument& instrument) {
    if (!instrument.extras->price_feed) return shape_code(std::nullopt, instrument.listing.currency, instrument);
    return shape_code(instrument.extras->price_feed->provider, instrument.extras->price_feed->quote_currency, instrument);
}

std::uint8_t row_shape(const FeedRow& row) { return shape_code(row.provider, row.quote_currency, row.instrument); }

// Which providers the settings cannot use (their rows show a hint).
std::uint16_t unusable_providers(const price_feeds::PriceProviderSettings& collected) {
    std::uint16_t mask = 0;
    for (std::size_t i = 0; i < price_feeds::ALL_PROVIDERS.size(); ++i) {
        const ProviderId provider = price_feeds::ALL_PROVIDERS[i];
        const price_feeds::ProviderSetting* setting = collected.find(provider);
        const bool usable = setting != nullptr && setting->enabled &&
                            (!price_feeds::provider_needs_key(provider) || !setting->api_key.empty());
        if (!usable) mask |= static_cast<std::uint16_t>(1u << (i + 1));
    }
    return mask;
}

std::size_t shape_slot(std::uint8_t code, std::uint16_t unusable) {
    const bool hinted = (code & 0x0F) != 0 && (unusable & (1u << (code & 0x0F))) != 0;
    return static_cast<std::size_t>(code) * 2 + (hinted ? 1 : 0);
}

float expected_height(const MarketDataState& md, std::size_t slot) {
    return md.shape_heights[slot] > 0 ? md.shape_heights[slot] : EXPECTED_ROW_HEIGHT;
}

}  // namespace

void MarketDataPage::order_listings(const NorvexView& view) {
    MarketDataState& md = market_data;
    md.listing_order.clear();
    md.listing_shapes.clear();
    md.listing_version = view.dashboard.version();
    md.tops_key.clear();
    const std::vector<portfolio::Instrument>* loaded =
        view.dashboard && view.dashboard->portfolio ? &view.dashboard->portfolio->portfolio.instruments : nullptr;
    const std::size_t count = loaded != nullptr ? loaded->size() : 0;
    md.listing_order.resize(count);
    std::iota(md.listing_order.begin(), md.listing_order.end(), std::uint32_t{0});
    std::stable_sort(md.listing_order.begin(), md.listing_order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return listing_order::cmp_listing_case_insensitive((*loaded)[a], (*loaded)[b]);
    });
    md.listing_shapes.reserve(count);
    for (std::uint32_t index : md.listing_order) md.listing_shapes.push_back(listing_shape((*loaded)[index]));
    // A row made from the data before stays only while it holds the user's
    // work on a listing still loaded. The inputs of the rows in view stay
    // too while their listings are loaded (one may hold the focus): the
    // next frame gives them to the rows it makes again.
    std::unordered_set<std::string_view> kept;
    for (auto& [id, row] : md.feed_rows) {
        row.place = SIZE_MAX;
        if (row.touched()) kept.insert(id);
    }
    std::unordered_set<std::string_view> in_view;
    for (const auto& [place, id] : md.drawn_rows) in_view.insert(id);
    std::unordered_set<std::string_view> present;
    if (!kept.empty() || !in_view.empty()) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view id = (*loaded)[i].id;
            if (kept.contains(id) || in_view.contains(id)) present.insert(id);
        }
    }
    for (auto it = md.feed_rows.begin(); it != md.feed_rows.end();) {
        if (kept.contains(it->first) && present.contains(it->first)) {
            ++it;
            continue;
        }
        it->second.cancel_search_task();
        it = md.feed_rows.erase(it);
    }
    md.row_inputs.sweep_rows([&](std::string_view id) { return present.contains(id); });
    md.drawn_rows.clear();
}

void MarketDataPage::learn_drawn_heights(ui::Window& window, std::uint16_t unusable) {
    MarketDataState& md = market_data;
    for (const auto& [place, id] : md.drawn_rows) {
        FeedRow* row = md.row(id);
        const std::optional<ui::Bounds> bounds = window.bounds_of(market_data_views::row_element_id(place));
        if (row == nullptr || !bounds) continue;
        const float height = bounds->height + market_data_views::ROW_GAP;
        const std::size_t slot = shape_slot(row_shape(*row), unusable);
        const float placed = row->height > 0 ? row->height : expected_height(md, slot);
        if (placed != height) ++md.heights_revision;
        row->height = height;
        // The tallest drawn of its kind stands for the rows not drawn: rows
        // of a kind that differ by a pixel would else move them by turns,
        // and with them which rows a frame draws, frame after frame.
        if (!row->touched() && height > md.shape_heights[slot]) {
            md.shape_heights[slot] = height;
            ++md.heights_revision;
        }
    }
}

void MarketDataPage::place_rows(const NorvexView& view, ui::Window& window, std::uint16_t unusable) {
    MarketDataState& md = market_data;
    const std::size_t count = md.listing_order.size();
    const std::vector<std::uint64_t> key{md.listing_version,
                                         count,
                                         md.heights_revision,
                                         unusable,
                                         static_cast<std::uint64_t>(view.preferences.locale),
                                         static_cast<std::uint64_t>(window.viewport().width)};
    if (key == md.tops_key && md.row_tops.size() == count + 1) return;
    std::array<float, 256> expected;
    for (std::size_t code = 0; code < expected.size(); ++code) {
        expected[code] = expected_height(md, shape_slot(static_cast<std::uint8_t>(code), unusable));
    }
    // The made rows that were drawn stand at their own heights.
    std::vector<std::pair<std::size_t, float>> own;
    for (const auto& [id, row] : md.feed_rows) {
        if (row.place < count && row.height > 0) own.emplace_back(row.place, row.height);
    }
    std::sort(own.begin(), own.end());
    md.row_tops.resize(count + 1);
    md.row_tops[0] = 0;
    auto next_own = own.begin();
    for (std::size_t i = 0; i < count; ++i) {
        float height = expected[md.listing_shapes[i]];
        if (next_own != own.end() && next_own->first == i) height = (next_own++)->second;
        md.row_tops[i + 1] = md.row_tops[i] + height;
    }
    md.tops_key = key;
}

void MarketDataPage::shown_row_input(NorvexView& view, FeedRow& row, std::size_t slot, NorvexView::Cx& cx) {
    const NorvexView::Input& input = row_input(view, row.instrument.id, slot, cx);
    // An input kept through a rebuild of its row takes the row's text.
    const std::string& text = slot == SYMBOL_SLOT ? row.symbol_text : row.search_text;
    if (input.read().text() != text) set_row_text(view, row, slot, std::string(text), cx);
}

ui::RowRange MarketDataPage::prepare_rows_in_view(NorvexView& view, ui::Window& window,
                                                  const price_feeds::PriceProviderSettings& collected,
                                                  NorvexView::Cx& cx) {
    MarketDataState& md = market_data;
    if (!view.dashboard || !view.dashboard->portfolio) return {};
    if (md.listing_version != view.dashboard.version()) order_listings(view);
    const std::uint16_t unusable = unusable_providers(collected);
    learn_drawn_heights(window, unusable);
    place_rows(view, window, unusable);
    const ui::RowRange rows =
        ui::rows_near_view(window, page_kit::scroll_area_id(view), market_data_views::FEED_ROWS_ID, md.row_tops);
    md.drawn_rows.clear();
    const std::vector<portfolio::Instrument>& loaded = view.dashboard->portfolio->portfolio.instruments;
    for (std::size_t place = rows.first; place < rows.last; ++place) {
        const std::uint32_t index = md.listing_order[place];
        if (index >= loaded.size()) continue;
        FeedRow& row = make_row(loaded[index]);
        row.place = place;
        if (row.provider) shown_row_input(view, row, SYMBOL_SLOT, cx);
        if (row.provider == ProviderId::AlphaVantage && row.search_open) shown_row_input(view, row, SEARCH_SLOT, cx);
        md.drawn_rows.emplace_back(place, loaded[index].id);
    }
    md.row_inputs.sweep();
    // What leaves the view untouched goes, and is made again when it comes back.
    std::unordered_set<std::string_view> drawn;
    for (const auto& [place, id] : md.drawn_rows) drawn.insert(id);
    for (auto it = md.feed_rows.begin(); it != md.feed_rows.end();) {
        FeedRow& row = it->second;
        if (drawn.contains(it->first) || row.touched()) {
            ++it;
            continue;
        }
        if (row.height > 0 && row.height != expected_height(md, shape_slot(row_shape(row), unusable))) {
            ++md.heights_revision;
        }
        row.cancel_search_task();
        it = md.feed_rows.erase(it);
    }
    return rows;
}

}  // namespace norvex
