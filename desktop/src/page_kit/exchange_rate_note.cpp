/*
 * Words and links follow from two facts of the snapshot: whether it has exchange rates, and
 * whether those are a fallback. Missing rates give the unavailability text and a retry; fallback
 * rates give the dated sentence, the fallback sentence, the ECB link and a retry; other rates give
 * the dated sentence and the link alone. The text and the links read the same snapshot, so they
 * agree within one note.
 */
#include "page_kit/exchange_rate_note.h"

#include <utility>

#include "main/listeners.h"
#include "money/format_dates.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex::page_kit {

namespace {

constexpr std::string_view ECB_REFERENCE_RATES_URL =
    "https://www.ecb.europa.eu/stats/policy_and_exchange_rates/euro_reference_exchange_rates/html/index.en.html";

// Also false when there are no rates at all, so callers test for missing rates separately.
bool rates_fallen_back(const dashboard::DashboardSnapshot& snapshot) {
    return snapshot.exchange_rates && snapshot.exchange_rates->using_fallback;
}

// Without a URL service the click does nothing, and the result of opening the page is discarded,
// so a failure is not reported here.
void open_ecb_page(const ui::ClickEvent&, ui::Window&, ui::App& app) {
    if (auto& urls = app.services().urls) (void)urls->open(ECB_REFERENCE_RATES_URL);
}

// Gives load_account_data the (view, cx) shape the retry listener is built from, with its first
// argument fixed to false.
void reload_account_data(NorvexView& view, NorvexView::Cx& cx) { view.load_account_data(false, cx); }

ui::Div note_link(std::string id, std::string label, ui::ClickHandler on_click) {
    return theme::link_button({.id = std::move(id), .label = std::move(label), .font_size = theme::text_size::note},
                              std::move(on_click));
}

}  // namespace

std::string_view ecb_reference_rates_url() { return ECB_REFERENCE_RATES_URL; }

std::string exchange_rate_note_text(Locale locale, std::string_view prefix,
                                    const dashboard::DashboardSnapshot& snapshot) {
    // Returning here keeps the date lookup below from reading an empty optional. The prefix is
    // left out of this text.
    if (!snapshot.exchange_rates) {
        return i18n::tr(locale, "Exchange rates are unavailable. Totals that need a conversion are shown as —.");
    }
    const std::string date = format::format_date(locale, snapshot.exchange_rates->date);
    // With a date such as "2025. 3. 5." the sentence would end in "5..", and the check below cuts
    // it to "5.".
    std::string sentence = i18n::tr_params(locale, "ECB conversion via {currency} at the rate for {date}.",
                                           {{"currency", "€"}, {"date", date}});
    // A localized date may end with its own full stop.
    if (sentence.size() >= 2 && sentence.ends_with("..")) sentence.pop_back();
    std::string text = prefix.empty() ? sentence : std::string(prefix) + " · " + sentence;
    if (rates_fallen_back(snapshot)) text += " " + i18n::tr(locale, "Showing the last available rates.");
    return text;
}

ui::Div exchange_rate_note(Locale locale, std::string_view prefix, const dashboard::DashboardSnapshot& snapshot,
                           std::string retry_id, ui::WeakEntity<NorvexView> view) {
    ui::Div note =
        ui::div()
            .id(retry_id + "-note")
            .w_full()
            .min_w(0)
            .flex_col()
            .items_start()
            .gap(4)
            .text_size(theme::text_size::note)
            .line_height(20)
            .text_color(theme::muted())
            .child(ui::div().w_full().min_w(0).child(ui::text(exchange_rate_note_text(locale, prefix, snapshot))));
    // Made once and moved into whichever of the two retry links is built; the branch for missing
    // rates returns, so it is moved at most once.
    ui::ClickHandler retry = on_view(view, reload_account_data);
    if (!snapshot.exchange_rates) {
        return std::move(note).child(note_link(std::move(retry_id), i18n::tr(locale, "Retry"), std::move(retry)));
    }
    // The link's id is built from retry_id here, before the fallback branch moves retry_id away.
    ui::Div links = ui::div().flex_row().flex_wrap().items_center().gap(12).child(
        note_link(retry_id + "-ecb-link", i18n::tr(locale, "ECB reference rates"), open_ecb_page));
    if (rates_fallen_back(snapshot)) {
        links = std::move(links).child(note_link(std::move(retry_id), i18n::tr(locale, "Retry"), std::move(retry)));
    }
    return std::move(note).child(std::move(links));
}

}  // namespace norvex::page_kit
