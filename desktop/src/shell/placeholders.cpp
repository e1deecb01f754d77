/*
 * Finds a page's title key by the page's number and builds the two title-only elements,
 * translating the key into the view's preferred language on each call.
 */
#include "shell/placeholders.h"

#include <array>
#include <string>

#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex::shell {

namespace {

// Indexed by the numeric value of Page, so the order must follow the enum's. Too many entries fail
// to compile, while too few would leave empty keys at the end.
constexpr std::array<std::string_view, PAGE_COUNT> PAGE_TITLES = {
    "dashboard",  "inventory",    "overview",    "brokers",      "tax",     "income",  "settings",
    "my profile", "tax settings", "market data", "integrations", "imports", "exports",
};

}  // namespace

// at() throws std::out_of_range for a value past the table rather than reading beyond it.
std::string_view page_title_key(Page page) { return PAGE_TITLES.at(static_cast<std::size_t>(page)); }

ui::Element render_page_placeholder(NorvexView& view, Page page) {
    const auto number = static_cast<unsigned>(page);
    return ui::div()
        .id("page-title-" + std::to_string(number))
        .px(40)
        .py(36)
        .text_size(28)
        .font_weight(600)
        .text_color(theme::ink())
        .child(ui::text(i18n::tr(view.preferences.locale, page_title_key(page))));
}

ui::Element render_dialog_placeholder(NorvexView& view, std::string id, std::string_view title_key, ui::App& app) {
    ui::Div panel = ui::div()
                        .id(id)
                        .w(480)
                        .p(24)
                        .rounded(12)
                        .bg(theme::paper())
                        .text_size(18)
                        .font_weight(600)
                        .child(ui::text(i18n::tr(view.preferences.locale, title_key)));
    // The panel was given id without a move, so it can still be moved here; host and panel share
    // it.
    ui::DialogOptions options;
    options.id = std::move(id);
    return ui::dialog_host(std::move(options), std::move(panel), app);
}

}  // namespace norvex::shell
