/*
 * Builds the logo, the brand header, the credit link and the legal links as element trees returned
 * by value, keeping nothing between calls. The builder calls consume the element and return it,
 * which is why loops assign the result of a moved element back to the same variable. Clicks on the
 * credit and on the legal links both end in detail::open_in_browser, which hands the address to
 * the app's URL service. The legal links come from one table: legal_footer turns its entries into
 * ids, translated titles and addresses, and legal_url composes the address.
 */
#include "theme/brand.h"

#include <algorithm>
#include <array>
#include <utility>

#include "settings/i18n.h"
#include "theme/icons.h"
#include "theme/kit_internal.h"
#include "theme/tokens.h"

#ifndef NORVEX_MAKER_URL
#error "NORVEX_MAKER_URL must be defined by the build"
#endif

namespace norvex::theme {

// ---- Brand -----------------------------------------------------------------

ui::Div brand_mark(float size) {
    // The heights add up to 194 of the 250 units. justify_between spreads the remaining 56 over
    // the four gaps, 14 units each, so changing a height also changes the gaps.
    static constexpr std::array<int, 5> BAR_UNITS{56, 46, 38, 30, 24};
    const float s = size / 250.0f;
    // The floor keeps corners visibly round on small marks. At size 28 the scale is 0.112 and the
    // radius 1.568; below about 26.8 px the 1.5 floor takes over.
    const float radius = std::max(s * 14.0f, 1.5f);
    ui::Div mark = ui::div().w(size).h(size).flex_shrink_0().flex_col().items_center().justify_between();
    for (std::size_t i = 0; i < BAR_UNITS.size(); ++i) {
        const float height = s * static_cast<float>(BAR_UNITS[i]);
        ui::Div bar = ui::div().w(s * 220.0f).h(height).bg(brand_bar(static_cast<int>(i)));
        // The last bar is rounded below only, by its full height.
        if (i + 1 == BAR_UNITS.size())
            bar = std::move(bar).rounded_b(std::max(height, 2.5f));
        else
            bar = std::move(bar).rounded(radius);
        mark = std::move(mark).child(std::move(bar));
    }
    return mark;
}

// on_dark switches the name between paper and ink, while the mark keeps its own bar colours, as
// brand_mark is given no such flag.
ui::Div brand_header(std::string font_family, bool on_dark) {
    return ui::div()
        .flex_row()
        .items_center()
        .gap(7)
        .child(brand_mark(28))
        .child(ui::div()
                   .mt(-1.5f)
                   .font_family(std::move(font_family))
                   .font_weight(500)
                   .text_size(text_size::brand)
                   .line_height(20)
                   .text_color(on_dark ? paper() : ink())
                   .child(ui::text("Norvex")));
}

// ---- Credit ----------------------------------------------------------------

namespace detail {

// The URL service may be unset, in which case a click does nothing. The result of open is
// discarded, so a failure to open is not reported to the user.
void open_in_browser(ui::App& app, const std::string& url) {
    if (auto& urls = app.services().urls) (void)urls->open(url);
}

}  // namespace detail

// The address is fixed when the program is built; the check at the top stops compilation if the
// macro is missing.
std::string_view maker_site_url() { return NORVEX_MAKER_URL; }

namespace {

void open_maker_site(const ui::ClickEvent&, ui::Window&, ui::App& app) {
    detail::open_in_browser(app, std::string(maker_site_url()));
}

}  // namespace

ui::Div credit_link(std::string id, std::string label) {
    // The gold layer lies in the normal flow and the ink layer is placed absolutely at its top
    // left corner. relative() makes this 24 px box the origin of that placement, so both layers
    // coincide.
    ui::Div mark =
        ui::div()
            .relative()
            .size(24)
            .flex_shrink_0()
            .child(icon("norvex/zbr-gold.svg", gold(), 24, 24))
            .child(ui::div().absolute().top(0).left(0).size(24).child(icon("norvex/zbr-ink.svg", black(), 24, 24)));
    return ui::div()
        .id(std::move(id))
        .role(ui::Role::Link)
        .flex_row()
        .items_center()
        .gap(8)
        .rounded(radius::xxs)
        .text_size(text_size::small)
        .line_height(16)
        .font_weight(500)
        .text_color(muted())
        .cursor_pointer()
        .hover(ui::HoverStyle().text_color(ink()))
        .child(std::move(mark))
        .child(ui::div().mt(-1).child(ui::text(std::move(label))))
        .on_click(open_maker_site);
}

// ---- Legal footer ------------------------------------------------------------

namespace {

// English is also the fallback: a value matching no case leaves the switch and returns "en".
std::string_view locale_code(Locale locale) {
    switch (locale) {
    case Locale::Hu: return "hu";
    case Locale::Ro: return "ro";
    case Locale::En: break;
    }
    return "en";
}

// The key goes into the element id, the path into the address, and the title is the English text
// that i18n::tr looks up. The views point at string literals, so they stay valid for the whole
// run.
struct LegalLink {
    std::string_view key;
    std::string_view path;
    std::string_view title;
};

constexpr std::array<LegalLink, 3> LEGAL_LINKS{{
    {"terms", "/terms", "Terms and Conditions"},
    {"privacy", "/privacy", "Privacy Policy"},
    {"key-policy", "/key-policy", "Key Policy"},
}};

// The handler owns its string, as it runs long after the footer was built, when the caller's
// base_url view may no longer be valid.
ui::ClickHandler open_url(std::string url) {
    return
        [url = std::move(url)](const ui::ClickEvent&, ui::Window&, ui::App& app) { detail::open_in_browser(app, url); };
}

}  // namespace

// The path must bring its own leading "/", as none is inserted, and no query, as "?locale="
// follows it directly. An empty base passes the loop untouched: "/terms" with Locale::Hu then
// gives "/terms?locale=hu".
std::string legal_url(std::string_view base_url, std::string_view path, Locale locale) {
    while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
    std::string url(base_url);
    url += path;
    url += "?locale=";
    url += locale_code(locale);
    return url;
}

// A prefix "login" gives ids such as "login-legal-key-policy", so two footers shown together need
// different prefixes. Titles and addresses are settled here; after a change of locale the footer
// must be built again.
ui::Div legal_footer(std::string_view id_prefix, std::string_view base_url, Locale locale) {
    ui::Div row = ui::div()
                      .flex_row()
                      .flex_wrap()
                      .items_center()
                      .gap_x(18)
                      .gap_y(6)
                      .text_size(text_size::small)
                      .text_color(muted());
    for (const LegalLink& link : LEGAL_LINKS) {
        std::string id(id_prefix);
        id += "-legal-";
        id += link.key;
        // Each opens a web page: a link, as the reader tells it.
        row = std::move(row).child(ui::div()
                                       .id(std::move(id))
                                       .role(ui::Role::Link)
                                       .cursor_pointer()
                                       .hover(ui::HoverStyle().text_color(ink()))
                                       .child(ui::text(i18n::tr(locale, link.title)))
                                       .on_click(open_url(legal_url(base_url, link.path, locale))));
    }
    return row;
}

}  // namespace norvex::theme
