#pragma once
// The pieces the imports page's renders share: what one frame draws from,
// the status label and currency lookups, and the builders of each part of
// the page (proposal frame, the two review steps, the reject section).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "main/norvex_view.h"
#include "pages/imports/imports_page.h"
#include "theme/theme.h"
#include "ui.h"

namespace norvex::views {

// The place of a three-letter code in the currency order (EUR 0 … HUF 5);
// 255 for any other text.
std::uint8_t currency_index(std::string_view code);

}  // namespace norvex::views

namespace norvex::views::imports {

// The label key of an import's state.
std::string_view proposal_status_label(std::string_view state);

// The symbol of one of the six codes; `fallback` for any other text.
std::string currency_symbol(std::string_view code, std::string_view fallback);

// What a render of the page reads, for one frame.
struct Frame {
    NorvexView& view;
    const ImportReview& review;
    Locale locale;
    ui::WeakEntity<NorvexView> weak;
    ui::Window& window;
    NorvexView::Cx& cx;

    std::string tr(std::string_view key) const;
    bool popup_open(OpenPopup popup) const { return view.open_popup == popup; }
};

ui::Div labeled_select(std::string label, ui::Element select);
ui::Div labeled_input(std::string label, ui::Element input);
// A full-width text in its size and colour.
ui::Div line(std::string text, float size, ui::Hsla color);
// One line of a transaction's details: "label:" and the value.
ui::Div detail_row(std::string label, std::string value);

ui::Element render_proposal(const Frame& f);
ui::Element render_positions_step(const Frame& f);
ui::Element render_transactions_step(const Frame& f);
ui::Element render_reject_section(const Frame& f);

}  // namespace norvex::views::imports

namespace norvex::views::import_guide {

// The example proposal the guide shows and copies: 1,937 bytes, pretty JSON.
std::string_view example_proposal();
ui::Element render_import_guide(Locale locale, bool guide_open, bool guide_copied, ui::WeakEntity<NorvexView> weak);

}  // namespace norvex::views::import_guide
