#pragma once
// What the market-data page's two cards share while one frame is drawn.

#include <string>
#include <string_view>

#include "market/providers.h"
#include "pages/settings/market_data/market_data_page.h"
#include "settings/i18n.h"
#include "ui.h"

namespace norvex::market_data_views {

// Above every feed row, its border included in its height.
inline constexpr float ROW_GAP = 18;
inline constexpr std::string_view FEED_ROWS_ID = "md-feed-rows";
// "md-row-{place}": the row of the listing at that place, and its elements' stem.
std::string row_element_id(std::size_t place);

struct Frame {
    const NorvexView& view;
    const MarketDataState& md;
    ui::WeakEntity<NorvexView> weak;
    ui::Window& window;
    ui::App& app;
    // What the provider inputs describe now (keys in clear, wiped with the
    // frame).
    const price_feeds::PriceProviderSettings& collected;
    // The rows this frame builds.
    const ui::RowRange& rows;
    Locale locale() const { return view.preferences.locale; }
    std::string tr(std::string_view key) const { return i18n::tr(view.preferences.locale, key); }
};

// A line of text at `size` in `color`, wrapping.
ui::Div text_line(std::string text, float size, ui::Hsla color);
// One of the page's cards, `max_width` wide at most, opening with its title
// and the note under it.
ui::Div section_card(std::string id, float max_width, std::string title, std::string note);
// The provider's option label: its name, marked "(disabled)" when the
// settings cannot use it.
std::string provider_status_text(Locale locale, const price_feeds::PriceProviderSettings& settings,
                                 price_feeds::ProviderId provider);

ui::Div providers_card(const Frame& f);
// Below a feed row's controls; `prefix` is the row's "md-row-{index}".
ui::Div row_hints(const Frame& f, const FeedRow& row, const std::string& prefix);
ui::Div feeds_card(const Frame& f);

}  // namespace norvex::market_data_views
