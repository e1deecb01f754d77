// The tax settings page's shared controls: the option lists of a frame, the
// labelled field, the row drop-down, the text input and the section headings.

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <utility>

#include "base/text.h"
#include "forms/options.h"
#include "main/listeners.h"
#include "money/format.h"
#include "money/format_dates.h"
#include "pages/tax_settings/tax_settings_controls.h"
#include "settings/i18n.h"

namespace norvex {

namespace tax_settings_view {

namespace {

namespace ts = theme::text_size;
using P = TaxSettingsPage;

// Lowers the text byte by byte, for comparing labels while sorting and not for display. The cast
// to unsigned char is needed because std::tolower has undefined behaviour for negative values,
// which bytes of non-ASCII text can be where char is signed.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Converts form options to the theme's type, keeping their order. The option's value becomes the
// id, which is the string handed to the choose listeners.
std::vector<theme::ChoiceOption> to_choices(const std::vector<forms::Option>& options) {
    std::vector<theme::ChoiceOption> out;
    out.reserve(options.size());
    for (const forms::Option& option : options) out.push_back({.id = option.value, .label = option.label});
    return out;
}

// Joins ticker, exchange and currency sign, so listings of one ticker on different exchanges can
// be told apart. Ticker ABC on exchange XYZ reads "ABC · XYZ · " followed by the sign.
std::string instrument_label(const portfolio::Instrument& instrument) {
    return instrument.listing.ticker + " · " + instrument.listing.exchange + " · " +
           currency_label(instrument.listing.currency);
}

}  // namespace

std::string Frame::tr(std::string_view key) const { return i18n::tr(locale, key); }

// Compares the view's single open popup with the key of this drop-down and row. As there is one
// slot, at most one row drop-down is open at a time, and with no popup at all the result is false.
bool Frame::open(TaxSettingsDropdown dropdown, std::uint64_t row) const {
    return view.open_popup &&
           *view.open_popup == OpenPopup::of(OpenPopup::TaxSettingsRow, static_cast<std::uint32_t>(dropdown),
                                             static_cast<std::uint32_t>(row));
}

// Falls back to the code itself when the locale has no name for it, so an unknown country still
// shows something readable.
std::string country_label(Locale locale, std::string_view code) {
    std::optional<std::string_view> name = format::country_name(locale, code);
    return std::string(name ? *name : code);
}

std::string currency_label(format::Currency currency) { return std::string(format::currency_sign(currency)); }

// Builds the option lists the rows share. Countries, sources, asset types and currencies do not
// depend on loaded data. Without a loaded portfolio the brokers list stays empty and the
// instruments list holds just its "all instruments" entry.
Choices build_choices(const NorvexView& view, Locale locale) {
    Choices choices;
    std::vector<forms::Option> countries = forms::country_options(forms::COUNTRY_CODES, locale);
    // Sorts by the translated label, ignoring ASCII case, so the order can differ between locales.
    // Being stable, it keeps countries with equal labels in the order they came in.
    std::stable_sort(countries.begin(), countries.end(),
                     [](const forms::Option& a, const forms::Option& b) { return lower(a.label) < lower(b.label); });
    choices.countries = to_choices(countries);
    // The empty id stands for no restriction and goes in before the countries, so it heads the
    // list. The countries are copied after sorting, which gives both lists the same order.
    choices.sources.push_back({.id = "", .label = i18n::tr(locale, "all countries")});
    choices.sources.insert(choices.sources.end(), choices.countries.begin(), choices.countries.end());
    choices.asset_types = to_choices(forms::rule_asset_type_options(locale));
    choices.instruments.push_back({.id = "", .label = i18n::tr(locale, "all instruments")});
    if (view.dashboard && view.dashboard->portfolio) {
        const portfolio::ValuationInputs& loaded = *view.dashboard->portfolio;
        choices.brokers = to_choices(forms::broker_options_joined(loaded.brokers));
        for (const portfolio::Instrument& instrument : loaded.portfolio.instruments) {
            choices.instruments.push_back({.id = instrument.id, .label = instrument_label(instrument)});
        }
    }
    for (format::Currency currency : format::ALL_CURRENCIES) {
        choices.currencies.push_back(
            {.id = std::string(format::currency_code(currency)), .label = currency_label(currency)});
    }
    return choices;
}

ui::Div labeled_field(std::string label, ui::Element control) {
    // This must run before the return expression, which moves both label and control away. It
    // passes the visible label to the control's node.
    ui::label_first_control(control.node(), label);
    // A basis of 0 with equal grow factors makes neighbouring cells share the width evenly
    // whatever they contain, and a minimum width of 0 lets a long value shrink instead of widening
    // its cell.
    return ui::div()
        .flex_grow(1)
        .flex_shrink(1)
        .flex_basis(0)
        .min_w(0)
        .flex_col()
        .gap(7)
        .child(
            ui::div().text_size(ts::label).font_weight(500).text_color(theme::ink()).child(ui::text(std::move(label))))
        .child(std::move(control));
}

// Has the same flex settings as labeled_field, so a lone field beside it keeps half the row and
// lines up with the fields above and below.
ui::Div empty_cell() { return ui::div().flex_grow(1).flex_shrink(1).flex_basis(0).min_w(0); }

// Places two cells side by side with a gap of 16. In a row 616 wide, two labeled_field cells get
// (616 - 16) / 2 = 300 each.
ui::Div field_row(ui::Div left, ui::Div right) {
    return ui::div().w_full().min_w(0).flex_row().gap(16).child(std::move(left)).child(std::move(right));
}

// Builds the closed box and its menu from one spec. Whether it is open is read from the view's
// popup and not kept here, so toggle_dropdown and close_dropdown control what the next build
// shows. While the form is saving, both box and menu are disabled.
ui::Div dropdown(const Frame& frame, DropdownSpec spec) {
    const bool open = frame.open(spec.dropdown, spec.row);
    const bool disabled = frame.form.saving;
    // The same id goes to the select field and to the menu's box_id, which ties the menu to its
    // box. It is made before spec.base_id is moved into the menu.
    const std::string trigger_id = spec.base_id + "-trig";
    ui::Div box =
        theme::select_field({.id = trigger_id, .value = std::move(spec.value), .open = open, .disabled = disabled},
                            on_view(frame.weak, &P::toggle_dropdown, spec.dropdown, spec.row));
    // A closed menu gets no options, so the entries of closed drop-downs are not passed on for
    // every row.
    if (!open) spec.options.clear();
    // The handler can run after this frame and spec are gone, so it captures copies: the weak
    // handle, the member pointer and the row id. Keeping an id and not a row pointer matters,
    // because rows can be removed in between.
    const Weak weak = frame.weak;
    const RowChoice action = spec.on_choose;
    const std::uint64_t row = spec.row;
    theme::ChooseHandler choose = [weak, action, row](std::string value, ui::Window&, ui::App& app) {
        // Goes through the weak handle to reach the view, then calls the page's listener through
        // the member pointer. One handler shape thus serves all listeners with the RowChoice
        // signature, such as choose_tax_rule_basis.
        weak.update(app, [&](NorvexView& v, NorvexView::Cx& cx) {
            (v.tax_settings_page.get()->*action)(v, row, std::move(value), cx);
        });
    };
    return theme::choice_menu({.id = spec.base_id,
                               .options = std::move(spec.options),
                               .chosen = std::move(spec.chosen),
                               .open = open,
                               .disabled = disabled,
                               .full_width = true,
                               .box_id = trigger_id,
                               .min_width = 210,
                               .max_height = 240},
                              std::move(box), std::move(choose),
                              on_view(frame.weak, &P::close_dropdown, spec.dropdown, spec.row));
}

ui::Div text_input(const Frame& frame, const NorvexView::Input& input, std::string id) {
    return theme::form_input(input, std::move(id), const_cast<ui::Window&>(frame.window), frame.app);
}

// Lays out a numbered badge, then the title above its description. The text column takes the
// remaining width, which pushes an optional link to the far end of the row.
ui::Div section_header(std::string number, std::string title, std::string description, std::optional<ui::Div> link) {
    ui::Div row = ui::div()
                      .w_full()
                      .flex_row()
                      .items_center()
                      .gap(14)
                      .child(ui::div()
                                 .size(32)
                                 .flex_shrink_0()
                                 .rounded(theme::radius::section_badge)
                                 .border(1)
                                 .border_color(theme::line())
                                 .flex_row()
                                 .items_center()
                                 .justify_center()
                                 .text_size(ts::tiny)
                                 .font_weight(600)
                                 .text_color(theme::ink())
                                 .child(ui::text(std::move(number))))
                      .child(ui::div()
                                 .flex_1()
                                 .min_w(0)
                                 .flex_col()
                                 .gap(2)
                                 .child(ui::div()
                                            .text_size(ts::card_title)
                                            .font_weight(500)
                                            .text_color(theme::ink())
                                            .child(ui::text(std::move(title))))
                                 .child(ui::div()
                                            .text_size(ts::label)
                                            .line_height(20)
                                            .text_color(theme::muted())
                                            .child(ui::text(std::move(description)))));
    // The builder's child call is made on an rvalue, so row is moved through it and assigned back.
    // Without a link, the row ends with the text column.
    if (link) row = std::move(row).child(std::move(*link));
    return row;
}

ui::Div sub_heading(std::string heading, std::string description) {
    return ui::div()
        .flex_col()
        .gap(3)
        .child(
            ui::div().text_size(ts::base).font_weight(500).text_color(theme::ink()).child(ui::text(std::move(heading))))
        .child(ui::div().text_size(ts::note).text_color(theme::muted()).child(ui::text(std::move(description))));
}

// The underline is a bottom border in the same colour as the text. What a click removes is decided
// by the caller's handler, and the id should differ per row so that the links stay distinct.
ui::Div remove_link(std::string id, std::string label, ui::ClickHandler on_click) {
    return ui::div()
        .id(std::move(id))
        .text_size(ts::label)
        .text_color(theme::danger())
        .border_b(1)
        .border_color(theme::danger())
        .cursor_pointer()
        .hover(ui::HoverStyle().opacity(0.75f))
        .on_click(std::move(on_click))
        .child(ui::text(std::move(label)));
}

}  // namespace tax_settings_view

}  // namespace norvex
