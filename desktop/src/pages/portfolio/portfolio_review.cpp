// The net value review (why a net value cannot be calculated, with a way
// to fix each cause), the price labels and the update-prices button.

#include <array>
#include <memory>

#include "forms/options.h"
#include "main/listeners.h"
#include "market/providers.h"
#include "money/format.h"
#include "money/format_dates.h"
#include "pages/portfolio/portfolio_dialog_links.h"
#include "pages/portfolio/portfolio_parts.h"
#include "portfolio/prices.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex::investments {

namespace {

namespace ts = theme::text_size;

// Turns the reasons a net value is missing into translated lines in a popover, and builds the
// caption and update button for prices. A cause's reason is looked up in a table that gives its
// text key and, where one exists, the page that can fix it; such a cause becomes a link that
// closes the popover and then hands the holding and the page to PortfolioPage::open_review_fix.
// The click handlers and the menu hold copies of what they use, because a click comes after the
// render call has returned, and they reach the view through a weak handle.
struct ReviewText {
    std::string_view reason;
    std::string_view key;
    // Without a page the cause is shown as plain text that cannot be clicked.
    std::optional<Page> fix;
};

// Matched on the whole reason code, byte for byte.
constexpr std::array<ReviewText, 13> REVIEW_TEXTS{{
    {"tax rate", "missing tax rate", Page::TaxSettings},
    {"current price", "missing market price", Page::Portfolio},
    {"sale fee rate", "missing sale fee rate", Page::Brokers},
    {"tax residence", "missing tax residence", Page::TaxSettings},
    {"sale tax rule", "sale tax rule", Page::TaxSettings},
    {"valuation date", "invalid valuation date", std::nullopt},
    {"acquisition dates", "invalid acquisition dates", Page::Portfolio},
    {"filing exchange rate", "missing filing exchange rate", std::nullopt},
    {"invalid sale fee rate", "invalid sale fee rate", Page::Brokers},
    {"withholding treatment", "unclear withholding treatment", Page::TaxSettings},
    {"estimated withholding", "missing estimated withholding", Page::TaxSettings},
    {"invalid sale tax settings", "invalid sale tax settings", Page::TaxSettings},
    {"incompatible annual tax rates", "incompatible annual tax rates", Page::TaxSettings},
}};

// A reason outside the table serves as its own translation key and gets no link, as happens to
// "Check exchange rates." from the totals bar. In that case the returned views point into the
// argument, so the caller's string must outlive the result.
ReviewText review_text(std::string_view reason) {
    for (const ReviewText& text : REVIEW_TEXTS) {
        if (text.reason == reason) return text;
    }
    return {reason, reason, std::nullopt};
}

// Builds one line per cause in the order given, each starting with the ticker. The list scrolls
// once it is taller than 190, so a long review cannot outgrow the popover.
ui::Element review_list(const std::string& id, Locale locale, const portfolio::ReviewCauses& causes, Weak view) {
    ui::Div list = ui::div()
                       .id(id + "-list")
                       .flex_col()
                       .items_start()
                       .gap(4)
                       .max_h(190)
                       .overflow_y_scroll()
                       .text_size(ts::small)
                       .text_color(theme::ink());
    for (const portfolio::LiquidationReviewCause& cause : causes) {
        const ReviewText text = review_text(cause.reason);
        std::string line = cause.ticker + ": " + tr(locale, text.key);
        // Handled first, because the link below dereferences the page.
        if (!text.fix) {
            list = std::move(list).child(ui::div().child(ui::text(std::move(line))));
            continue;
        }
        auto open_fix = on_view(view, &PortfolioPage::open_review_fix, cause.holding_id, *text.fix);
        // The holding and the reason are both part of the id, so two causes of one holding stay
        // apart. The accessible label copies the line before the last call in the chain moves it
        // away; keep that order.
        list = std::move(list).child(
            ui::div()
                .id(id + "-" + cause.holding_id + "-" + cause.reason)
                .accessible_label(line)
                .whitespace_normal()
                .text_left()
                .underline()
                .cursor_pointer()
                .on_click([id, open_fix](const ui::ClickEvent& event, ui::Window& window, ui::App& app) {
                    // The id must be the one given to ui::popover, since the open state is kept in
                    // the window under it. Closing comes first, so the popover is not left open
                    // over the page the link leads to.
                    window.set_popover_open(id, false);
                    open_fix(event, window, app);
                })
                .child(ui::text(std::move(line))));
    }
    return list;
}

}  // namespace

ui::Div render_net_value_popover(std::string id, Locale locale, portfolio::ReviewCauses causes, bool on_dark, Weak view,
                                 ui::Window& window, ui::App& app) {
    ui::Div trigger = ui::div()
                          .id(id + "-trigger")
                          .h(24)
                          .flex_row()
                          .items_center()
                          .cursor_pointer()
                          .child(ui::div()
                                     .text_size(ts::tiny)
                                     .text_color(on_dark ? theme::paper() : theme::ink())
                                     .underline()
                                     .child(ui::text(tr(locale, "details"))));
    // Captures by value: the arguments of the surrounding call are gone by the time a later click
    // needs them.
    auto content = [id, locale, causes, view](ui::Window&, ui::App&) -> ui::Element {
        return ui::div().max_w(320).child(review_list(id, locale, causes, view));
    };
    // On the dark bar the popover is placed from the top right corner with an offset of -4,
    // elsewhere from the bottom right with 4, so the gap to the link is equally wide both ways.
    const ui::Placement placement =
        on_dark ? ui::Placement{ui::Corner::TopRight, {0, -4}} : ui::Placement{ui::Corner::BottomRight, {0, 4}};
    // The visible text says only "details", so the wrapper carries the full question as the
    // button's accessible label.
    ui::Div control = ui::div()
                          .role(ui::Role::Button)
                          .accessible_label(tr(locale, "why net value cannot be calculated"))
                          .child(std::move(trigger));
    return ui::popover(id, std::move(control), content, window, app, placement);
}

ui::Div render_total_tax_review(std::vector<portfolio::LiquidationReviewCause> causes, Locale locale, Weak view,
                                ui::Window& window, ui::App& app) {
    // The id is fixed, which suits a single totals bar per window; a second one would share its
    // open state.
    return render_net_value_popover("portfolio-total-tax-review", locale,
                                    portfolio::ReviewCauses::shared(std::move(causes)), true, view, window, app);
}

// ---- price labels ------------------------------------------------------------------

std::string_view provider_display_name(price_feeds::ProviderId provider) {
    using price_feeds::ProviderId;
    // There is no default case, so a compiler that checks switches over enums can point out a
    // provider added later. Without a case of its own it would be labelled "Eulerpool" by the
    // return below.
    switch (provider) {
    case ProviderId::Binance: return "Binance";
    case ProviderId::Bse: return "BSE";
    case ProviderId::Bvb: return "BVB";
    case ProviderId::CoinGecko: return "CoinGecko";
    case ProviderId::Finnhub: return "Finnhub";
    case ProviderId::TwelveData: return "Twelve Data";
    case ProviderId::AlphaVantage: return "Alpha Vantage";
    case ProviderId::Eulerpool: break;
    }
    return "Eulerpool";
}

// Joins the kind of price, the provider, the source and the quote time with " · ", leaving out an
// absent provider or source. A bid from Binance without a source reads as the text for "last known
// bid", then "Binance", then the time.
std::string quote_caption(Locale locale, const portfolio::Instrument& instrument) {
    // value_or returns a new string, which this reference keeps alive until the function ends; a
    // view into it stays valid that long.
    const std::string& type = instrument.extras->current_price_type.value_or("");
    std::string_view type_key = forms::price_kind_key(type);
    // Bid and ask replace whatever key the form options gave for the type.
    if (instrument.extras->current_price_type == "bid") type_key = "last known bid";
    if (instrument.extras->current_price_type == "ask") type_key = "last known ask";
    std::string caption = tr(locale, type_key);
    if (instrument.extras->current_price_provider) {
        // A stored code that matches no provider is skipped together with its separator.
        if (auto provider = price_feeds::provider_from_code(*instrument.extras->current_price_provider)) {
            caption += " · " + std::string(provider_display_name(*provider));
        }
    }
    if (instrument.extras->current_price_source) caption += " · " + tr(locale, *instrument.extras->current_price_source);
    // These views borrow the strings held by the instrument and stay empty where it has none; the
    // formatter receives both and the caption always ends with its result.
    std::optional<std::string_view> quoted_on, quoted_at;
    if (instrument.extras->current_price_quoted_on) quoted_on = *instrument.extras->current_price_quoted_on;
    if (instrument.extras->current_price_quoted_at) quoted_at = *instrument.extras->current_price_quoted_at;
    caption += " · " + format::format_quote_time(locale, quoted_on, quoted_at);
    return caption;
}

ui::Div render_update_prices_button(UpdatePricesOptions options, Locale locale, Weak view, ui::Window& window,
                                    ui::App& app) {
    const bool syncing = options.syncing;
    const bool has_feed = options.has_feed;
    const std::optional<std::string> instrument_id = options.instrument_id;
    const std::string id = instrument_id ? "hold-update-price-btn" : "port-update-prices-btn";
    // Syncing wins over the other two labels, for one listing as well as for all.
    const std::string label = tr(locale, syncing         ? "syncing prices…"
                                         : instrument_id ? "update price"
                                                         : "update prices");
    ui::Div button = ui::div()
                         .h(38)
                         .px(14)
                         .flex_row()
                         .items_center()
                         .justify_between()
                         .gap(10)
                         .rounded(theme::radius::lg)
                         .border(1)
                         .border_color(theme::line())
                         .bg(theme::paper())
                         .text_size(ts::label)
                         .font_weight(500)
                         .text_color(theme::ink())
                         .role(ui::Role::Button)
                         .tooltip(label)
                         .child(ui::text(label))
                         .child(theme::icon("norvex/chevron-down.svg", theme::ink(), 10, 10));
    // Returns before the hover style and the menu are attached, so a button with nothing to update
    // is faded and opens nothing.
    if (!options.has_listing) return std::move(button).id(id).opacity(0.55f).accessible_states({.disabled = true});
    button = std::move(button).hover(ui::HoverStyle().border_color(theme::hover_border()));
    // The menu is built while it is drawn, from the flag of this frame.
    auto items = [view, locale, instrument_id, has_feed, syncing]() {
        std::vector<ui::MenuItem> entries;
        // The false is the disabled flag: manual entry stays available without a feed and during a
        // sync.
        entries.push_back(
            {tr(locale, "manually"), false, [view, instrument_id](ui::Window&, ui::App& a) {
                 view.update(a, [&](NorvexView& v, NorvexView::Cx& cx) { open_price_dialog(v, instrument_id, cx); });
             }});
        // Disabled without a feed and also while syncing, so a second sync cannot be started from
        // here: with has_feed and syncing both true, !true || true gives true.
        entries.push_back({tr(locale, "from configured providers"), !has_feed || syncing,
                           [view, instrument_id](ui::Window&, ui::App& a) {
                               view.update(a, [&](NorvexView& v, NorvexView::Cx& cx) {
                                   investments::sync_prices(v, instrument_id, cx);
                               });
                           }});
        return entries;
    };
    return ui::dropdown_menu(id, std::move(button), items, window, app, {ui::Corner::BottomRight, {0, 4}});
}

}  // namespace norvex::investments
