// The market-data page's frame (back link, header, the loading, failed and
// ready states, footer) and its providers card.

#include <array>
#include <string>
#include <utility>

#include "dialogs/price_texts.h"
#include "main/listeners.h"
#include "page_kit/load_cancel.h"
#include "pages/settings/market_data/market_data_render.h"
#include "pages/settings/market_data/quote_texts.h"
#include "pages/settings/settings_page.h"
#include "theme/theme.h"

namespace norvex {

namespace market_data_views {

namespace {

namespace ts = theme::text_size;
using P = MarketDataPage;
// Caps the header, the loading and failed cards, the providers card and the footer. The feeds card
// has its own constant, ROWS_CONTENT_WIDTH, with the same 920, so change both together or the two
// cards stop lining up.
constexpr float CONTENT_WIDTH = 920;
// Lines up what hangs under a provider with the provider's text: the 17 wide switch box plus the
// 11 gap beside it in provider_switch make 28. Change it together with either of those.
constexpr float KEY_INDENT = 28;

// Fixed facts about one provider. The texts are literals, so the pointers stay valid for the whole
// run. The description goes through Frame::tr, which makes its English wording the translation
// key: editing it here means editing the translations too.
struct ProviderInfo {
    ProviderId id;
    const char* description;
    const char* price_types;  // codes, comma separated
    const char* key_page;  // none when the provider takes no key
};

// Blocks are drawn in this order. The feed rows' select goes through price_feeds::ALL_PROVIDERS
// instead, so a provider added there gets its switch, key field and test button only once it has
// an entry here. Keep the array size equal to the number of entries: a spare one would be
// zero-filled and reach provider_block with a null description.
constexpr std::array<ProviderInfo, 8> PROVIDERS{{
    {ProviderId::Binance, "Free public crypto spot pairs (such as BTCEUR or BTCUSDC) without an API key.",
     "bid,ask,last_trade", nullptr},
    {ProviderId::Bse, "Budapest Stock Exchange shares (Main Market and Xtend) in HUF or EUR without an API key.",
     "bid,ask,last_trade", nullptr},
    {ProviderId::Bvb, "Bucharest Stock Exchange shares (Regulated Market and AeRO) in RON without an API key.",
     "last_trade", nullptr},
    {ProviderId::CoinGecko,
     "Free crypto quotes by CoinGecko coin ID (such as bitcoin or ethereum). Optional Demo API key.", "reference",
     "https://www.coingecko.com/en/api"},
    {ProviderId::Finnhub, "Personal API key · strong US equity and ETF coverage (up to 60 calls/min on the free plan).",
     "provider_price", "https://finnhub.io/register"},
    {ProviderId::TwelveData, "Personal API key · batched US and selected global quotes (up to 800 credits/day, 8/min).",
     "close,provider_price", "https://twelvedata.com/pricing"},
    {ProviderId::AlphaVantage,
     "Search stocks and ETFs by ticker or name, including Amsterdam (.AMS), London (.LON) and Xetra (.DEX). Quotes "
     "are daily closes. The free plan allows 25 requests per day.",
     "close", "https://www.alphavantage.co/support/#api-key"},
    {ProviderId::Eulerpool,
     "Dated provider prices and daily closing prices for European stocks and ETFs by ISIN or ticker and exchange MIC.",
     "close,provider_price", "https://eulerpool.com/developers"},
}};

std::string code_of(ProviderId provider) { return std::string(price_feeds::provider_code(provider)); }

// Cuts the list at each comma and joins the translated labels with ", ". For
// "close,provider_price" the first pass takes "close" and leaves "provider_price"; the second
// finds no comma, takes the rest and ends the loop. Nothing is trimmed, so a space after a comma
// would become part of the code. An empty list gives an empty text.
std::string price_type_labels(const Frame& f, std::string_view codes) {
    std::string out;
    while (!codes.empty()) {
        const std::size_t comma = codes.find(',');
        const std::string code(codes.substr(0, comma));
        if (!out.empty()) out += ", ";
        out += f.tr(price_texts::price_type_label(code));
        // The npos test is what ends the loop: npos + 1 wraps to 0, and substr(0) would hand back
        // the same last code for ever.
        codes = comma == std::string_view::npos ? std::string_view() : codes.substr(comma + 1);
    }
    return out;
}

// The handler owns its copy of the address because it runs long after the frame that built it is
// gone. When the app has no UrlOpener the click does nothing.
ui::ClickHandler open_link(std::string url) {
    return [url = std::move(url)](const ui::ClickEvent&, ui::Window&, ui::App& app) {
        if (const std::shared_ptr<ui::UrlOpener>& urls = app.services().urls) urls->open(url);
    };
}

// The outer row keeps the link only as wide as its icon and word; without it the clickable area
// could stretch across the page.
ui::Div back_row(const Frame& f) {
    return ui::div().flex_row().items_start().child(
        ui::div()
            .id("md-back-settings-btn")
            .flex_row()
            .items_center()
            .gap(6)
            .text_size(ts::label)
            .text_color(theme::ink())
            .cursor_pointer()
            .hover(ui::HoverStyle().opacity(0.75f))
            .on_click(on_view(f.weak, &P::back_to_settings))
            .child(theme::icon("norvex/arrow-left.svg", theme::ink(), 14, 14))
            .child(ui::div().underline().child(ui::text(f.tr("settings")))));
}

ui::Div header(const Frame& f) {
    return ui::div()
        .w_full()
        .max_w(CONTENT_WIDTH)
        .flex_col()
        .gap(6)
        .child(ui::div()
                   .id("page-title-9")
                   .role(ui::Role::Heading)
                   .text_size(ts::workspace_title)
                   .line_height(35)
                   .font_weight(400)
                   .text_color(theme::ink())
                   .child(ui::text(f.tr("market data"))))
        .child(text_line(f.tr("Connect a market data provider to fetch prices for your portfolio."), ts::label,
                         theme::muted())
                   .line_height(20));
}

// Only a picture of the state: the click belongs to the whole row built by provider_switch.
// Shrinking is turned off so that a long description beside it cannot squeeze the square.
ui::Div switch_box(bool enabled) {
    ui::Div box = ui::div()
                      .size(17)
                      .flex_shrink_0()
                      .mt(2)
                      .rounded(theme::radius::xs)
                      .border(1)
                      .flex()
                      .items_center()
                      .justify_center();
    if (!enabled) return std::move(box).bg(theme::paper()).border_color(theme::line());
    return std::move(box)
        .bg(theme::ink())
        .border_color(theme::ink())
        .child(theme::icon("norvex/check.svg", theme::paper(), 11, 11));
}

// Draws the switch with the provider's name, key hint, description and price types as one
// clickable area. The state shown is the edited one in MarketDataState, which may not be saved
// yet.
ui::Div provider_switch(const Frame& f, const ProviderInfo& info, bool key_needed) {
    auto enabled = f.md.provider_enabled.find(info.id);
    // A provider with no entry in the map counts as switched off.
    const bool on = enabled != f.md.provider_enabled.end() && enabled->second;
    ui::Div row =
        ui::div()
            .id("md-prov-toggle-" + code_of(info.id))
            .flex_1()
            .min_w(0)
            .flex_row()
            .items_start()
            .gap(11)
            .child(switch_box(on))
            .child(ui::div()
                       .flex_1()
                       .min_w(0)
                       .flex_col()
                       .gap(3)
                       .child(ui::div()
                                  .flex_row()
                                  .flex_wrap()
                                  .items_baseline()
                                  .gap(8)
                                  .child(ui::div()
                                             .text_size(ts::rule_title)
                                             .font_weight(500)
                                             .text_color(theme::ink())
                                             .child(ui::text(std::string(price_texts::provider_display_name(info.id)))))
                                  .child(text_line("· " + f.tr(key_needed ? "personal API key" : "no API key needed"),
                                                   ts::hint, theme::muted())))
                       .child(text_line(f.tr(info.description), ts::note, theme::muted()).line_height(19))
                       .child(text_line(f.tr("available price types") + " · " + price_type_labels(f, info.price_types),
                                        ts::note, theme::muted())));
    // While providers are being saved the row comes back without its pointer cursor and click
    // handler, so a switch cannot be flipped in the middle of a save.
    if (f.md.saving_providers) return row;
    return std::move(row).cursor_pointer().on_click(on_view(f.weak, &P::toggle_provider, info.id));
}

ui::Div provider_actions(const Frame& f, const ProviderInfo& info) {
    auto test = f.md.provider_tests.find(info.id);
    const bool testing = test != f.md.provider_tests.end() && test->second.testing;
    ui::Div actions = ui::div().flex_row().items_center().gap(12);
    // The link depends on key_page alone, not on whether a key is required: CoinGecko's key is
    // optional, yet it has a page and so gets the link.
    if (info.key_page != nullptr) {
        // The chain consumes the moved Div, so its result has to be assigned back; otherwise the
        // added child is lost. The same pattern recurs in both cards.
        actions = std::move(actions).child(theme::link_button(
            {.id = "md-prov-key-link-" + code_of(info.id), .label = f.tr("get API key ↗"), .font_size = ts::note},
            open_link(info.key_page)));
    }
    // Blocked by this provider's own running test and by a save of the providers, but not by a
    // test running for another provider.
    return std::move(actions).child(theme::secondary_button({.id = "md-prov-test-btn-" + code_of(info.id),
                                                             .label = f.tr(testing ? "testing…" : "test connection"),
                                                             .compact = true,
                                                             .disabled = testing || f.md.saving_providers},
                                                            on_view(f.weak, &P::test_price_provider, info.id)));
}

// Builds the success line of a finished test. It gives nothing when the provider was never tested
// or its test has no outcome, and provider_block then adds no line. Failures are not shown here
// but through the test's message.
std::optional<ui::Div> test_outcome_line(const Frame& f, ProviderId provider) {
    auto test = f.md.provider_tests.find(provider);
    if (test == f.md.provider_tests.end() || !test->second.outcome) return std::nullopt;
    const std::string id = "md-prov-test-result-" + code_of(provider);
    // The outcome is an optional inside an optional: the outer one says that the test succeeded,
    // the inner one whether it brought a quote. The check above covers only the outer one, so the
    // quote still needs its own test below.
    const std::optional<price_feeds::RawFeedQuote>& quote = *test->second.outcome;
    std::string text;
    if (quote) {
        text = i18n::tr_params(f.locale(), "Connected · {symbol} {price}",
                               {{"symbol", quote_identity_text(f.locale(), provider, *quote)},
                                {"price", price_text(f.locale(), *quote)}}) +
               " · " + quote_time_text(f.locale(), *quote);
    } else {
        // Reached when a test succeeded without a quote, so there is no symbol, price or time to
        // show.
        text = f.tr("Eulerpool accepted the API key. Test an instrument to check its price.");
    }
    return text_line(std::move(text), ts::note, theme::success()).id(id).pl(KEY_INDENT);
}

// Stacks one provider's parts from top to bottom: switch and actions, key field, test outcome,
// test error. The last three appear only when the page state has something for them.
ui::Div provider_block(const Frame& f, const ProviderInfo& info) {
    const bool key_needed = price_feeds::provider_needs_key(info.id);
    ui::Div block = ui::div()
                        .w_full()
                        .flex_col()
                        .gap(10)
                        .border_t(1)
                        .border_color(theme::line())
                        .pt(16)
                        .child(ui::div()
                                   .w_full()
                                   .flex_row()
                                   .flex_wrap()
                                   .items_start()
                                   .justify_between()
                                   .gap(12)
                                   .child(provider_switch(f, info, key_needed))
                                   .child(provider_actions(f, info)));
    // The presence of an input decides whether a key field is drawn; key_needed only picks between
    // the "API key" and "optional API key" labels.
    if (auto input = f.md.provider_key_inputs.find(info.id); input != f.md.provider_key_inputs.end()) {
        const std::string id = "md-prov-inp-" + code_of(info.id);
        std::string label = f.tr(key_needed ? "API key" : "optional API key");
        // The cap adds the indent, 460 + 28 = 488, so that the left padding does not eat into the
        // field's own width. The label is copied for the visible text and moved only by the last
        // call of the chain; moving it earlier would leave the field without its accessible label.
        block = std::move(block).child(
            ui::div()
                .pl(KEY_INDENT)
                .w_full()
                .max_w(460 + KEY_INDENT)
                .flex_col()
                .gap(6)
                .child(ui::div().text_size(ts::note).font_weight(500).text_color(theme::ink()).child(ui::text(label)))
                .child(theme::secret_field(input->second, id, f.window, f.app, {f.tr("show"), f.tr("hide")})
                           .accessible_label(std::move(label))));
    }
    if (std::optional<ui::Div> outcome = test_outcome_line(f, info.id))
        block = std::move(block).child(std::move(*outcome));
    auto test = f.md.provider_tests.find(info.id);
    // Checked apart from the outcome, so nothing here keeps the two lines from showing together:
    // whoever updates a test has to clear the one that no longer applies. An empty message means
    // no error.
    if (test != f.md.provider_tests.end() && !test->second.message.empty()) {
        block = std::move(block).child(text_line(f.tr(test->second.message), ts::note, theme::error_text())
                                           .id("md-prov-test-error-" + code_of(info.id))
                                           .pl(KEY_INDENT));
    }
    return block;
}

ui::Element loading_card(const Frame& f) {
    return page_kit::with_load_cancel(theme::card()
                                          .id("md-loading")
                                          .w_full()
                                          .max_w(CONTENT_WIDTH)
                                          .py(28)
                                          .child(text_line(f.tr("loading market data settings…"), ts::menu,
                                                           theme::muted())),
                                      f.view, f.weak);
}

// Takes the place of both cards when the account could not be loaded. The error is used as a
// translation key, and the button starts the account load again.
ui::Element failed_card(const Frame& f, const std::string& error) {
    return theme::card()
        .id("md-load-error")
        .w_full()
        .max_w(CONTENT_WIDTH)
        .py(24)
        .flex_row()
        .items_center()
        .gap(12)
        .child(text_line(f.tr(error), ts::label, theme::error_text()))
        .child(theme::link_button({.id = "md-retry-load-btn", .label = f.tr("try again"), .font_size = ts::label},
                                  on_view(f.weak, &NorvexView::load_account_data, false)));
}

}  // namespace

// The zero minimum width lets the line shrink inside a flex row, so long text wraps instead of
// pushing its neighbours out. The Div is returned open for callers to add an id, indent or line
// height.
ui::Div text_line(std::string text, float size, ui::Hsla color) {
    return ui::div().min_w(0).text_size(size).text_color(color).child(ui::text(std::move(text)));
}

// Title and note are drawn as given, so callers pass them already translated. Later children join
// the same column and get its gap of 18.
ui::Div section_card(std::string id, float max_width, std::string title, std::string note) {
    return theme::card()
        .id(std::move(id))
        .w_full()
        .max_w(max_width)
        .min_w(0)
        .flex_col()
        .gap(18)
        .child(ui::div()
                   .flex_col()
                   .gap(4)
                   .child(ui::div()
                              .text_size(ts::card_title)
                              .line_height(24)
                              .font_weight(500)
                              .text_color(theme::ink())
                              .child(ui::text(std::move(title))))
                   .child(text_line(std::move(note), ts::note, theme::muted()).line_height(19)));
}

std::string provider_status_text(Locale locale, const price_feeds::PriceProviderSettings& settings,
                                 ProviderId provider) {
    const std::string name(price_texts::provider_display_name(provider));
    const price_feeds::ProviderSetting* setting = settings.find(provider);
    // The order matters: the null test guards both reads after it. A missing key counts only for a
    // provider that needs one, so an enabled provider with an optional key is usable without it,
    // while one that needs a key reads "(disabled)" until the key is filled in.
    const bool usable = setting != nullptr && setting->enabled &&
                        (!price_feeds::provider_needs_key(provider) || !setting->api_key.empty());
    if (usable) return name;
    return name + " (" + i18n::tr(locale, "disabled") + ")";
}

// Draws every provider block even without a dashboard, but then keeps the save button disabled, as
// there are no loaded settings to compare or replace.
ui::Div providers_card(const Frame& f) {
    const bool loaded = f.view.dashboard.has_value();
    ui::Div card = section_card("md-providers-card", CONTENT_WIDTH, f.tr("price providers"),
                                f.tr("API keys are encrypted in your browser with your personal "
                                     "key. Price requests are sent directly from your browser "
                                     "without referrer headers."));
    // Shows the error only when it has text. An error that is set but empty prints nothing here,
    // yet still blocks saving below, where only has_value() is asked.
    if (loaded && f.md.provider_settings_error && !f.md.provider_settings_error->empty()) {
        card = std::move(card).child(
            text_line(f.tr(*f.md.provider_settings_error), ts::note, theme::error_text()).id("md-prov-settings-error"));
    }
    for (const ProviderInfo& info : PROVIDERS) card = std::move(card).child(provider_block(f, info));
    if (!f.md.provider_error.empty()) {
        card = std::move(card).child(
            text_line(f.tr(f.md.provider_error), ts::note, theme::error_text()).id("md-prov-error"));
    }
    if (!f.md.provider_notice.empty()) {
        card = std::move(card).child(
            text_line(f.tr(f.md.provider_notice), ts::note, theme::success()).id("md-prov-notice"));
    }
    // Saving needs loaded settings that were read without error, a real change, and no save
    // already running. Dropping the error test would allow saving over settings that could not be
    // read.
    const bool disabled =
        f.md.saving_providers || !loaded || f.md.provider_settings_error.has_value() || !f.md.providers_changed();
    return std::move(card).child(
        ui::div()
            .w_full()
            .flex_row()
            .items_center()
            .gap(12)
            .border_t(1)
            .border_color(theme::line())
            .pt(16)
            .child(theme::primary_button({.id = "md-save-providers-btn",
                                          .label = f.tr(f.md.saving_providers ? "saving…" : "save providers"),
                                          .compact = true,
                                          .disabled = disabled},
                                         on_view(f.weak, &P::save_price_providers))));
}

}  // namespace market_data_views

// Collects the provider settings, prepares the rows in view, builds the page from both through one
// Frame, then wipes the keys. The steps depend on each other in that order.
ui::Element MarketDataPage::render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx) {
    using namespace market_data_views;
    price_feeds::PriceProviderSettings collected = market_data.collect_provider_settings();
    const ui::RowRange rows = prepare_rows_in_view(view, window, collected, cx);
    // The Frame only borrows the local settings and row range, so it must not outlive this call.
    // Listeners therefore take the weak handle and their own copies of ids, never the Frame.
    const Frame f{view, market_data, cx.weak_entity(), window, cx.app(), collected, rows};
    ui::Div page = ui::div()
                       .id("md-page")
                       .w_full()
                       .min_w(0)
                       .flex_col()
                       .pt(28)
                       .px(40)
                       .pb(36)
                       .gap(20)
                       .child(back_row(f))
                       .child(header(f));
    // Both placeholder cards need the dashboard to be absent, so a reload or a failed refresh
    // leaves an already filled page in place. Loading is asked first, which hides an earlier error
    // while a retry runs.
    if (view.account_loading && !view.dashboard) {
        page = std::move(page).child(loading_card(f));
    } else if (!view.account_error.empty() && !view.dashboard) {
        page = std::move(page).child(failed_card(f, view.account_error));
    } else {
        // Also reached when there is no dashboard but neither a load nor an error; providers_card
        // copes with that itself.
        page = std::move(page)
                   .child(providers_card(f))
                   .child(feeds_card(f))
                   .child(settings_views::settings_footer(view, "md").mt(12).max_w(CONTENT_WIDTH));
    }
    // Has to come after the cards are built: provider_status_text reads the keys from this copy,
    // and wiping sooner would mark providers that need one as disabled. The function has a single
    // exit, so an early return added above would skip the wipe.
    collected.zeroize_keys();
    return page;
}

}  // namespace norvex
