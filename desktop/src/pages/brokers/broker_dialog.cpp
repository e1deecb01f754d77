/*
 * Draws the form that adds a broker or edits one, as the body and footer of a modal frame. No
 * state is kept here: each draw rebuilds the elements from the BrokerForm, the page's text inputs
 * and the view's open popup, gathered in one Dialog value. Clicks and menu choices go through a
 * weak handle to methods of the page or the view. While the form is locked, the selects, the
 * withholding chips and the save button are disabled; the details toggle and the cancel button
 * keep their handlers.
 */
#include "pages/brokers/broker_dialog.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "main/listeners.h"
#include "money/format.h"
#include "money/format_dates.h"
#include "page_kit/modal_frame.h"
#include "pages/brokers/brokers_page.h"
#include "settings/i18n.h"
#include "theme/choice_menu.h"
#include "theme/theme.h"

namespace norvex {

namespace {

using P = BrokersPage;
using Weak = ui::WeakEntity<NorvexView>;
namespace ts = theme::text_size;

// `key` is compared with the form's `withholding` and handed back on a click, so changing one
// breaks the match with forms that hold the old value. `label` is a translation key, looked up
// when the chip is drawn.
struct WithholdingOption {
    const char* key;
    const char* label;
};
constexpr std::array<WithholdingOption, 3> WITHHOLDING_OPTIONS{{
    {"yes", "Yes"},
    {"no", "No"},
    {"unknown", "I don’t know"},
}};

// The countries a broker's legal entity can reside in.
constexpr std::array<std::string_view, 33> TAX_COUNTRIES{
    "AT", "BE", "BG", "CA", "CH", "CY", "CZ", "DE", "DK", "EE", "ES", "FI", "FR", "GB", "GR", "HR", "HU",
    "IE", "IT", "JP", "LT", "LU", "LV", "MT", "NL", "NO", "PL", "PT", "RO", "SE", "SI", "SK", "US"};

// What the builders below share during one draw. It borrows the view, form, window and context, so
// it must not outlive render_broker_dialog; handlers copy `weak` out of it instead of capturing
// it. page() needs brokers_page to be set.
struct Dialog {
    const NorvexView& view;
    const BrokerForm& form;
    ui::Window& window;
    NorvexView::Cx& cx;
    Weak weak;

    std::string tr(std::string_view key) const { return i18n::tr(view.preferences.locale, key); }
    const BrokersPage& page() const { return *view.brokers_page; }
    bool menu_open(OpenPopup::Variant variant) const { return view.open_popup && view.open_popup->variant == variant; }
};

// Falls back to the code itself, so a country without a name in `locale` still shows as, say, "MT"
// rather than blank.
std::string dialog_country_label(Locale locale, std::string_view code) {
    std::optional<std::string_view> name = format::country_name(locale, code);
    return std::string(name ? *name : code);
}

// The 33 countries by their name in `locale`, compared without case.
std::vector<theme::ChoiceOption> country_options(Locale locale) {
    std::vector<theme::ChoiceOption> options;
    for (std::string_view code : TAX_COUNTRIES)
        options.push_back({.id = std::string(code), .label = dialog_country_label(locale, code)});
    // Labels that differ only in case keep their order from TAX_COUNTRIES. The result follows the
    // locale's names, not the codes: "DE" sorts under G when its name is "Germany".
    std::stable_sort(options.begin(), options.end(), [](const theme::ChoiceOption& a, const theme::ChoiceOption& b) {
        return text::to_lower(a.label) < text::to_lower(b.label);
    });
    return options;
}

// The reverse of format::currency_code, trying each currency in turn. An unknown code gives
// nullopt, and the currency menu's handler then changes nothing.
std::optional<format::Currency> currency_of_code(std::string_view code) {
    for (format::Currency currency : format::ALL_CURRENCIES) {
        if (format::currency_code(currency) == code) return currency;
    }
    return std::nullopt;
}

ui::Div input(const Dialog& d, const NorvexView::Input& entity, std::string id) {
    return theme::form_input(entity, std::move(id), d.window, d.cx.app());
}

// A field never narrower than its placeholder needs (a long example in
// Hungarian or Romanian): the pair it stands in wraps first.
ui::Div field(const Dialog& d, std::string_view label, ui::Element control, float least = 0) {
    // Both fields of a pair start from a basis of 0 and grow alike, so they share the row evenly
    // until one reaches its `least`. In a row 578 wide, minimums of 300 and 250 fit with the gap
    // of 16 (566 in all); 300 and 270 need 586, so the second field wraps.
    return theme::labelled_field(d.tr(label), std::move(control)).flex_grow(1).flex_basis(0).min_w(least);
}

ui::Div typed_field(const Dialog& d, std::string_view label, const NorvexView::Input& entity, std::string id) {
    const float least = theme::form_input_least(entity, d.view.ui_font_family, d.cx.app());
    return field(d, label, input(d, entity, std::move(id)), least);
}

ui::Div pair(ui::Div left, ui::Div right) {
    return ui::div().w_full().flex_row().flex_wrap().gap_x(16).gap_y(16).child(std::move(left)).child(std::move(right));
}

ui::Div country_select(const Dialog& d) {
    const std::string& code = d.form.broker.entity_country;
    const bool open = d.menu_open(OpenPopup::BrokerCountry);
    ui::Div box = theme::select_field(
        {.id = "brk-modal-country-trigger",
         .value = code.empty() ? d.tr("select country") : dialog_country_label(d.view.preferences.locale, code),
         .open = open,
         .disabled = d.form.locked()},
        on_view(d.weak, &NorvexView::toggle_popup, OpenPopup::of(OpenPopup::BrokerCountry)));
    std::vector<theme::ChoiceOption> options;
    // The list is translated and sorted afresh on each draw, so it is filled only while the menu
    // is open.
    if (open) {
        options.push_back({.id = "", .label = d.tr("select country"), .element_id = "brk-country-none", .muted = true});
        for (theme::ChoiceOption& option : country_options(d.view.preferences.locale))
            options.push_back(std::move(option));
    }
    // The "none" row is never drawn as chosen.
    const std::string chosen = code.empty() ? std::string("\x01") : code;
    return theme::choice_menu(
        {.id = "brk-modal-country",
         .options = std::move(options),
         .chosen = chosen,
         .open = open,
         .disabled = d.form.locked(),
         .full_width = true,
         .row_id_prefix = "brk-country-",
         .box_id = "brk-modal-country-trigger",
         .min_width = 220,
         .max_height = 240},
        std::move(box),
        [weak = d.weak](std::string id, ui::Window&, ui::App& app) {
            // `id` is the chosen option's id: a code such as "AT", or an empty string from the
            // first row, which is also how the form marks that no country is set. The callback
            // borrows `id`, so it may run only while this handler is still on the stack.
            weak.update(app, [&](NorvexView& v, NorvexView::Cx& cx) {
                v.brokers_page->choose_broker_country(v, std::move(id), cx);
            });
        },
        on_view(d.weak, &NorvexView::close_popup, OpenPopup::BrokerCountry));
}

ui::Div currency_select(const Dialog& d) {
    const bool open = d.menu_open(OpenPopup::BrokerCurrency);
    ui::Div box =
        theme::select_field({.id = "brk-modal-curr-trigger",
                             .value = std::string(format::currency_sign(d.form.broker.base_currency)),
                             .open = open,
                             .disabled = d.form.locked()},
                            on_view(d.weak, &NorvexView::toggle_popup, OpenPopup::of(OpenPopup::BrokerCurrency)));
    std::vector<theme::ChoiceOption> options;
    // Rows show the currency's sign but carry its code as their id, which the handler below turns
    // back into a Currency. There is no row for none: the form's base currency is read as a value
    // that is always there.
    for (format::Currency currency : format::ALL_CURRENCIES) {
        options.push_back({.id = std::string(format::currency_code(currency)),
                           .label = std::string(format::currency_sign(currency))});
    }
    return theme::choice_menu(
        {.id = "brk-modal-curr",
         .options = std::move(options),
         .chosen = std::string(format::currency_code(d.form.broker.base_currency)),
         .open = open,
         .disabled = d.form.locked(),
         .full_width = true,
         .row_id_prefix = "brk-curr-",
         .box_id = "brk-modal-curr-trigger",
         .min_width = 120,
         .max_height = 400},
        std::move(box),
        [weak = d.weak](std::string code, ui::Window&, ui::App& app) {
            const std::optional<format::Currency> currency = currency_of_code(code);
            if (!currency) return;
            weak.update(app, [&](NorvexView& v, NorvexView::Cx& cx) {
                v.brokers_page->choose_broker_currency(v, *currency, cx);
            });
        },
        on_view(d.weak, &NorvexView::close_popup, OpenPopup::BrokerCurrency));
}

ui::Div fee_field(const Dialog& d) {
    // The wording keeps two inputs apart: 0 is a known fee of nothing, while a blank is an unknown
    // fee. The two sentences are translated separately and joined with a space.
    const std::string hint = d.tr("Your estimate, applied to the full sale value. Enter 0 for no fee.") + " " +
                             d.tr("Leave blank if unknown; net sale values will remain unavailable.");
    return ui::div()
        .w_full()
        .flex_col()
        .gap(6)
        .child(ui::div()
                   .text_size(ts::label)
                   .font_weight(500)
                   .text_color(theme::ink())
                   .child(ui::text(d.tr("estimated sale fee (%)"))))
        .child(input(d, d.page().broker_fee_input, "brk-modal-fee"))
        .child(ui::div()
                   .id("brk-modal-fee-hint")
                   .text_size(ts::small)
                   .line_height(19)
                   .text_color(theme::muted())
                   .child(ui::text(hint)));
}

ui::Div withholding_chip(const Dialog& d, const WithholdingOption& option) {
    const bool chosen = d.form.withholding == option.key;
    ui::Div chip = ui::div()
                       .id(std::string("brk-wh-") + option.key)
                       .px(15)
                       .py(7)
                       .rounded(theme::radius::md)
                       .border(1)
                       .border_color(chosen ? theme::ink() : theme::line())
                       .bg(chosen ? theme::ink() : theme::paper())
                       .text_size(ts::label)
                       .text_color(chosen ? theme::paper() : theme::ink())
                       .child(ui::text(d.tr(option.label)));
    chip = theme::chip_choice(std::move(chip), {.chosen = chosen, .disabled = d.form.locked()});
    // A locked chip is returned before it gets a click handler, so the chosen answer stays visible
    // but a click cannot change it.
    if (d.form.locked()) return chip;
    return std::move(chip).cursor_pointer().on_click(on_view(d.weak, &P::choose_withholding, std::string(option.key)));
}

ui::Div withholding_block(const Dialog& d) {
    std::string residence;
    // The residence comes from the dashboard, not from this form. The dashboard and its portfolio
    // are tested in turn before being read, as either may be absent; `residence` then stays empty.
    if (d.view.dashboard && d.view.dashboard->portfolio && !d.view.dashboard->portfolio->profile_residence.empty()) {
        residence = dialog_country_label(d.view.preferences.locale, d.view.dashboard->portfolio->profile_residence);
    }
    // The question names the chips that answer it.
    const std::string question = d.tr("Does this broker withhold tax on gains when you sell?");
    ui::Div chips = theme::chip_group(question).flex_row().gap(6);
    for (const WithholdingOption& option : WITHHOLDING_OPTIONS)
        chips = std::move(chips).child(withholding_chip(d, option));
    return ui::div()
        .w_full()
        .pt(14)
        .border_t(1)
        .border_color(theme::line())
        .flex_col()
        .gap(8)
        .child(ui::div().text_size(ts::label).font_weight(500).text_color(theme::ink()).child(ui::text(question)))
        .child(ui::div()
                   .id("brk-modal-residence")
                   .text_size(ts::note)
                   .text_color(theme::muted())
                   .child(ui::text(i18n::tr_params(d.view.preferences.locale,
                                                   "Tax residence: {country} · from tax settings",
                                                   {{"country", residence}}))))
        .child(std::move(chips));
}

ui::Div details_block(const Dialog& d) {
    ui::Div toggle =
        ui::div()
            .id("brk-toggle-details")
            .flex_row()
            .items_center()
            .gap(6)
            .text_size(ts::label)
            .text_color(theme::ink())
            .cursor_pointer()
            .on_click(on_view(d.weak, &P::toggle_broker_details))
            .child(theme::icon(d.form.show_details ? "norvex/chevron-down.svg" : "norvex/chevron-right.svg",
                               theme::ink(), 11, 11))
            .child(ui::text(d.tr("Effective date and note (optional)")));
    ui::Div block =
        ui::div().w_full().pt(12).border_t(1).border_color(theme::line()).flex_col().gap(12).child(std::move(toggle));
    // Folding only leaves the two inputs out of the drawing. Their entities belong to the page,
    // not to this block, so they do not depend on it being unfolded.
    if (!d.form.show_details) return block;
    return std::move(block)
        .child(field(d, "effective from", input(d, d.page().broker_effective_input, "brk-modal-eff")))
        .child(field(d, "note",
                     theme::form_text_area(d.page().broker_note_input, "brk-modal-note", d.window, d.cx.app())));
}

ui::Div body(const Dialog& d) {
    const BrokersPage& page = d.page();
    // At the dialog's width of 640 the side paddings of 31 leave at most 578 for each row, which
    // is what the pairs divide between their fields.
    return ui::div()
        .w_full()
        .pt(22)
        .px(31)
        .pb(26)
        .flex_col()
        .gap(16)
        .child(pair(typed_field(d, "display name", page.broker_name_input, "brk-modal-name"),
                    typed_field(d, "legal entity", page.broker_entity_input, "brk-modal-legal")))
        .child(pair(field(d, "entity residence", country_select(d)),
                    typed_field(d, "broker account", page.broker_account_input, "brk-modal-acct")))
        .child(pair(field(d, "base currency", currency_select(d)),
                    typed_field(d, "account label", page.broker_label_input, "brk-modal-lbl")))
        .child(fee_field(d))
        .child(withholding_block(d))
        .child(details_block(d));
}

ui::Div dialog_footer(const Dialog& d) {
    // Revision 0 marks a new broker. The dialog's title makes the same test, so the two must
    // change together.
    const bool new_broker = d.form.broker.revision == 0;
    // Saving is tested first: a new broker's button reads "add broker", then "saving…" while the
    // form is being saved. All three are translation keys.
    const std::string save_label = d.form.saving ? "saving…" : new_broker ? "add broker" : "save changes";
    // A conflict changes only the first button's wording, from "cancel" to "close"; its action
    // stays the same.
    return ui::div()
        .w_full()
        .px(24)
        .py(18)
        .border_t(1)
        .border_color(theme::line())
        .flex_row()
        .justify_end()
        .gap(10)
        .child(theme::secondary_button({.id = "brk-modal-cancel", .label = d.tr(d.form.conflict ? "close" : "cancel")},
                                       on_view(d.weak, &P::cancel_broker_modal)))
        .child(theme::primary_button({.id = "brk-modal-save", .label = d.tr(save_label), .disabled = d.form.locked()},
                                     on_view(d.weak, &P::save_broker)));
}

}  // namespace

ui::Element render_broker_dialog(NorvexView& view, const BrokerForm& form, NorvexView::Cx& cx) {
    ui::Window* window = cx.app().window_showing(cx.entity_id());
    // The inputs are built against a window, so while none shows this entity an empty element
    // takes the dialog's place.
    if (window == nullptr) return ui::div();
    const Dialog d{view, form, *window, cx, cx.weak_entity()};
    // The form's error is a translation key; an empty one skips the lookup and stays empty, so
    // that the frame draws no error line. The frame's own close runs drop_broker_modal while the
    // footer's button runs cancel_broker_modal, so a change to how the dialog closes has to
    // consider both. Both ways out stay open during a save, as closes_while_saving is set; only
    // Escape waits.
    return page_kit::modal_frame({.footer = dialog_footer(d),
                                  .title = d.tr(form.broker.revision == 0 ? "add broker" : "edit broker"),
                                  .error = form.error.empty() ? "" : d.tr(form.error),
                                  .id = "brk-modal",
                                  .instance = form.instance,
                                  .width = 640,
                                  .saving = form.saving,
                                  .closes_while_saving = true},
                                 body(d), view_action(&P::drop_broker_modal), view, cx);
}

}  // namespace norvex
