#pragma once
// The settings home: the language choice, the cards that lead to the other
// settings pages and the desktop app and updates card. It keeps no state of
// its own beyond what the update card evaluates once per manifest.

#include <optional>
#include <string>
#include <string_view>

#include "main/norvex_view.h"
#include "settings/i18n.h"
#include "ui.h"
#include "updates/updater.h"

namespace norvex {

struct SettingsPage {
    // Where an install would go: found when a manifest arrives, when the
    // page state is built and on window activation, never per frame
    // (finding it touches the disk).
    std::optional<updater::InstallTarget> install_target;

    static SettingsPage create(NorvexView& view, NorvexView::Cx& cx);
    ui::Element render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);

    // The card clicks: each closes any popup and shows its page.
    void open_profile(NorvexView& view, NorvexView::Cx& cx);
    void open_tax_settings(NorvexView& view, NorvexView::Cx& cx);
    void open_market_data(NorvexView& view, NorvexView::Cx& cx);
    void open_integrations(NorvexView& view, NorvexView::Cx& cx);
    void choose_language(NorvexView& view, Locale locale, NorvexView::Cx& cx);
};

namespace settings_views {

// The date and time of an ISO date-time as the connection rows show it:
// the formatted date and the hours and minutes as written; "never" when
// there is none.
std::string timestamp_label(Locale locale, const std::optional<std::string>& text);

// A navigation card of the settings pages.
ui::Div settings_card(std::string id, std::string title, std::string description, ui::ClickHandler on_click);

// The legal links and the maker credit under a settings page.
ui::Div settings_footer(const NorvexView& view, std::string_view id_prefix);

}  // namespace settings_views

}  // namespace norvex
