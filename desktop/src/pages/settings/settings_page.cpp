/*
 * Draws the settings home and supplies the pieces other settings pages share: the timestamp label,
 * the navigation card and the footer. A card click goes through on_view to an open method, which
 * hands the target page to page_kit::show_page. A language choice comes back from the menu as a
 * code, is matched to a locale in the LANGUAGES table and ends in the view's set_locale. Whether
 * the menu is open is kept in the view's open_popup, so each draw reads it from there.
 */
#include "pages/settings/settings_page.h"

#include <array>
#include <string>
#include <utility>

#include "main/listeners.h"
#include "money/format_dates.h"
#include "page_kit/navigation.h"
#include "pages/settings/integrations/integrations_page.h"
#include "pages/settings/market_data/market_data_page.h"
#include "pages/settings/profile/profile_page.h"
#include "pages/settings/update_card.h"
#include "theme/theme.h"

namespace norvex {

namespace {

namespace ts = theme::text_size;
constexpr float CARD_WIDTH = 672;

// The code is both the option's id in the menu and the key by which the choice is found again, so
// it must be unique. The native name is not translated: readers find their own language whatever
// the current one is.
struct Language {
    Locale locale;
    const char* code;
    const char* native_name;
};
// English must stay first, since language_of falls back to entry 0. A new language needs a row
// here and a larger array size.
constexpr std::array<Language, 3> LANGUAGES{{
    {Locale::En, "en", "English"},
    {Locale::Hu, "hu", "Magyar"},
    {Locale::Ro, "ro", "Română"},
}};

// The reference points into the constant table, so callers may keep it.
const Language& language_of(Locale locale) {
    for (const Language& language : LANGUAGES)
        if (language.locale == locale) return language;
    // Reached only by a locale without a row; the card then shows English.
    return LANGUAGES[0];
}

// Lower-cases the ASCII letters only: the translated label keeps its accents.
std::string lower_ascii(std::string text) {
    // In UTF-8 each byte of an accented letter lies above the ASCII range, so the test skips it
    // and no character is broken. "Language" becomes "language".
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// True when a UTF-8 character begins at this byte. Continuation bytes have the top bits 10: 0xA9 &
// 0xC0 is 0x80 and fails, while 0xC3 & 0xC0 is 0xC0 and passes. A position at or past the end
// gives false, so callers test an exact length separately.
bool starts_character(std::string_view text, std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

ui::Div language_card(const NorvexView& view, ui::WeakEntity<NorvexView> weak) {
    const Locale locale = view.preferences.locale;
    // Another open popup leaves this menu closed.
    const bool open = view.open_popup && view.open_popup->variant == OpenPopup::SettingsLanguage;
    const std::string title = lower_ascii(i18n::tr(locale, "Language"));
    ui::Div trigger =
        theme::select_trigger({.id = "settings-lang-trigger",
                               .label = language_of(locale).native_name,
                               .open = open,
                               .accessible_label = title},
                              on_view(weak, &NorvexView::toggle_popup, OpenPopup::of(OpenPopup::SettingsLanguage)));
    std::vector<theme::ChoiceOption> options;
    for (const Language& language : LANGUAGES) options.push_back({.id = language.code, .label = language.native_name});
    ui::Div menu = theme::choice_menu(
        {.id = "settings-lang",
         .options = std::move(options),
         .chosen = language_of(locale).code,
         .open = open,
         .row_id_prefix = "settings-lang-opt-",
         .box_id = "settings-lang-trigger",
         .min_width = 130},
        std::move(trigger),
        [weak](std::string code, ui::Window&, ui::App& app) {
            weak.update(app, [&](NorvexView& v, NorvexView::Cx& cx) {
                // Turns the option id back into a locale; a code that matches no row changes
                // nothing. It works on the view passed in, as the handler runs after the draw that
                // made it.
                for (const Language& language : LANGUAGES)
                    if (code == language.code) v.settings_page->choose_language(v, language.locale, cx);
            });
        },
        on_view(weak, &NorvexView::close_popup, OpenPopup::SettingsLanguage));
    return ui::div()
        .id("settings-lang-card")
        .w_full()
        .max_w(CARD_WIDTH)
        .p(24)
        .rounded(theme::radius::card)
        .border(1)
        .border_color(theme::line())
        .bg(theme::paper())
        .flex_row()
        .items_center()
        .justify_between()
        .gap(16)
        .child(ui::div().text_size(ts::heading).line_height(22).font_weight(500).child(ui::text(title)))
        .child(std::move(menu));
}

}  // namespace

namespace settings_views {

// Cuts the text by position and converts no time zone: "2024-05-17T09:30:00Z" gives the formatted
// date followed by "09:30". An empty text counts as no time at all.
std::string timestamp_label(Locale locale, const std::optional<std::string>& text) {
    if (!text || text->empty()) return i18n::tr(locale, "never");
    const std::string_view value = *text;
    // Cuts after ten bytes only where a character ends, as unexpected text could otherwise be
    // split inside one. Shorter text goes to format_date whole.
    const std::string_view date_part =
        (value.size() == 10 || starts_character(value, 10)) ? value.substr(0, 10) : value;
    std::string date = format::format_date(locale, date_part);
    // The time takes bytes 11 to 15, so at least 16 are needed, and both ends of the cut must fall
    // between characters. "2024-05-17T09:30" has exactly 16 and passes; a bare date of 10 does
    // not. The separator at byte 10 may be any single-byte character.
    const bool has_time =
        value.size() >= 16 && starts_character(value, 11) && (value.size() == 16 || starts_character(value, 16));
    if (!has_time) return date;
    return date + " " + std::string(value.substr(11, 5));
}

// The whole card is the click target. The text column grows but has a minimum width of 0, so a
// long description wraps instead of pushing the arrow out.
ui::Div settings_card(std::string id, std::string title, std::string description, ui::ClickHandler on_click) {
    return ui::div()
        .id(std::move(id))
        .w_full()
        .max_w(CARD_WIDTH)
        .p(24)
        .rounded(theme::radius::card)
        .border(1)
        .border_color(theme::line())
        .bg(theme::paper())
        .cursor_pointer()
        .flex_row()
        .items_center()
        .justify_between()
        .gap(16)
        .on_click(std::move(on_click))
        .child(ui::div()
                   .flex_grow(1)
                   .min_w(0)
                   .flex_col()
                   .gap(4)
                   .child(ui::div()
                              .text_size(ts::heading)
                              .line_height(22)
                              .font_weight(500)
                              .text_color(theme::ink())
                              .child(ui::text(std::move(title))))
                   .child(ui::div()
                              .text_size(ts::label)
                              .line_height(20)
                              .text_color(theme::muted())
                              .child(ui::text(std::move(description)))))
        .child(theme::icon("norvex/arrow-right.svg", theme::ink(), 18, 18));
}

// The prefix keeps ids apart between pages: "set" gives "set-zbr-credit", "prof" gives
// "prof-zbr-credit".
ui::Div settings_footer(const NorvexView& view, std::string_view id_prefix) {
    const Locale locale = view.preferences.locale;
    return ui::div()
        .w_full()
        .mt(16)
        .pt(16)
        .border_t(1)
        .border_color(theme::line())
        .flex_row()
        .flex_wrap()
        .items_center()
        .justify_between()
        .gap(24)
        .child(theme::legal_footer(id_prefix, view.preferences.server_url, locale))
        .child(theme::credit_link(std::string(id_prefix) + "-zbr-credit", i18n::tr(locale, "A Zebrant product")));
}

}  // namespace settings_views

// Looks for the install folder only when a release is already known, which covers a manifest that
// came before this page state was built. One that comes later sets install_target in
// on_check_done.
SettingsPage SettingsPage::create(NorvexView& view, NorvexView::Cx&) {
    SettingsPage page;
    if (view.update.update_available) page.install_target = view.environment->updates.detect_target();
    return page;
}

// Reads only state already at hand; the handlers get copies of the weak handle, never the view
// reference.
ui::Element SettingsPage::render(NorvexView& view, ui::Window&, NorvexView::Cx& cx) {
    const Locale locale = view.preferences.locale;
    const ui::WeakEntity<NorvexView> weak = cx.weak_entity();
    auto tr = [locale](std::string_view key) { return i18n::tr(locale, key); };
    using settings_views::settings_card;
    return ui::div()
        .id("settings-page")
        .w_full()
        .pt(32)
        .pr(40)
        .pb(36)
        .pl(40)
        .flex_col()
        .gap(16)
        .text_color(theme::ink())
        .child(ui::div()
                   .id("page-title-6")
                   .role(ui::Role::Heading)
                   .mb(8)
                   .text_size(ts::workspace_title)
                   .line_height(35)
                   .font_weight(400)
                   .child(ui::text(tr("settings"))))
        .child(settings_card("settings-card-profile", tr("my profile"), tr("Name, sign-in email and password"),
                             on_view(weak, &SettingsPage::open_profile)))
        .child(language_card(view, weak))
        .child(settings_card("settings-card-tax", tr("tax"), tr("Tax residence, filing currency and broker defaults"),
                             on_view(weak, &SettingsPage::open_tax_settings)))
        .child(settings_card("settings-card-market-data", tr("market data"),
                             tr("Connect a market data provider to fetch prices for your portfolio."),
                             on_view(weak, &SettingsPage::open_market_data)))
        .child(settings_card(
            "settings-card-integrations", tr("integrations"),
            tr("Connect AI assistants for market prices, portfolio questions, context sharing and investment imports"),
            on_view(weak, &SettingsPage::open_integrations)))
        .child(render_update_card(view, weak))
        .child(settings_views::settings_footer(view, "set"));
}

void SettingsPage::open_profile(NorvexView& view, NorvexView::Cx& cx) { page_kit::show_page(view, Page::Profile, cx); }

void SettingsPage::open_tax_settings(NorvexView& view, NorvexView::Cx& cx) {
    page_kit::show_page(view, Page::TaxSettings, cx);
}

void SettingsPage::open_market_data(NorvexView& view, NorvexView::Cx& cx) {
    page_kit::show_page(view, Page::MarketData, cx);
}

void SettingsPage::open_integrations(NorvexView& view, NorvexView::Cx& cx) {
    page_kit::show_page(view, Page::Integrations, cx);
}

// Goes through the view because the locale belongs to its preferences, which the other pages read
// too.
void SettingsPage::choose_language(NorvexView& view, Locale locale, NorvexView::Cx& cx) { view.set_locale(locale, cx); }

}  // namespace norvex
