/*
 * Builds the shared pieces of the portfolio dialogs and decides what closing such a dialog does.
 * Apart from a process-wide counter for form numbers nothing is stored here: the one open select
 * is read from the view's `open_popup`. dialog_select joins the parts: it turns its key into a
 * popup, draws the box and the menu, and hands a chosen row back to the view through a weak
 * handle. The option helpers make the rows for it. close_modal leaves the removal of the form
 * itself to the caller's `drop`.
 */
#include "dialogs/portfolio_modals.h"

#include <atomic>
#include <utility>

#include "main/listeners.h"
#include "money/format_dates.h"
#include "tax/calculator.h"
#include "theme/choice_menu.h"
#include "theme/theme.h"

namespace norvex::portfolio_modals {

namespace ts = theme::text_size;

// The key's number is the select's whole identity: select_open and close_select compare against
// this value, so two selects drawn with one key would open together.
OpenPopup modal_popup(ModalSelect key) {
    return OpenPopup::of(OpenPopup::ModalSelect, static_cast<std::uint32_t>(key));
}

bool select_open(const NorvexView& view, ModalSelect key) {
    return view.open_popup && *view.open_popup == modal_popup(key);
}

// Every pointer is dereferenced unchecked, so the list must hold no null.
void set_inputs_disabled(std::initializer_list<const NorvexView::Input*> inputs, bool disabled, ui::App& app) {
    for (const NorvexView::Input* input : inputs) {
        input->update(app, [&](ui::TextInput& in, ui::Context<ui::TextInput>& icx) { in.set_disabled(disabled, icx); });
    }
}

std::uint64_t next_form_instance() {
    // Shared by all callers and atomic, so no two calls get the same number. The first call
    // returns 1; 0 is not handed out.
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

ui::Div labeled_field(std::string label, ui::Element control) {
    // Has to come before the chain below, which moves both `label` and `control` away.
    ui::label_first_control(control.node(), label);
    return ui::div()
        .flex_col()
        .flex_grow(1)
        .flex_shrink()
        .flex_basis(0)
        .min_w(220)
        .gap(6)
        // A label that wraps keeps the control level with its neighbours'.
        .justify_between()
        .child(
            ui::div().text_size(ts::note).font_weight(500).text_color(theme::ink()).child(ui::text(std::move(label))))
        .child(std::move(control));
}

ui::Div modal_input(std::string id, const NorvexView::Input& input, ui::Window& window, ui::App& app) {
    return theme::form_input(input, std::move(id), window, app);
}

// Returns a reference to `message` itself or to a static empty string, so the result must not be
// kept longer than `message` lives.
const std::string& unless_form_error(const std::string& message, const std::string& form_error) {
    static const std::string none;
    return message == form_error ? none : message;
}

ui::Div chip(std::string id, std::string label, bool selected, ui::ClickHandler on_click) {
    ui::Div pill = theme::chip_choice(ui::div()
                                          .id(std::move(id))
                                          .py(6)
                                          .px(14)
                                          .rounded(theme::radius::pill)
                                          .border(1)
                                          .text_size(ts::label)
                                          .font_weight(500)
                                          .cursor_pointer()
                                          .on_click(std::move(on_click))
                                          .child(ui::text(std::move(label))),
                                      {.chosen = selected});
    // A chosen chip leaves here without the hover background that the unchosen ones get below.
    if (selected) return std::move(pill).bg(theme::ink()).border_color(theme::ink()).text_color(theme::paper());
    return std::move(pill)
        .bg(theme::paper())
        .border_color(theme::line())
        .text_color(theme::ink())
        .hover(ui::HoverStyle().bg(theme::sand()));
}

ui::Div summary_row(std::string label, std::string value, bool emphasised, std::string id) {
    const int weight = emphasised ? 500 : 400;
    ui::Div row = ui::div().w_full().flex_row().items_baseline().justify_between().gap(12);
    // Rows without an id stay without one, rather than all sharing the empty id.
    if (!id.empty()) row = std::move(row).id(std::move(id));
    return std::move(row)
        .child(ui::div()
                   .font_weight(weight)
                   .text_color(emphasised ? theme::ink() : theme::muted())
                   .child(ui::text(std::move(label))))
        .child(ui::div().font_weight(weight).text_color(theme::ink()).child(ui::text(std::move(value))));
}

ui::Div field_row() { return ui::div().w_full().flex_row().flex_wrap().gap(14); }

std::string signed_money(Locale locale, format::Currency currency, const std::optional<std::string>& cents_text) {
    std::optional<int128::i128> cents;
    if (cents_text) cents = tax::parse_cents(*cents_text);
    return format::money(locale, cents, currency);
}

// An option's value is the currency code, which currency_from_code turns back into the currency;
// the sign is only its label.
std::vector<forms::Option> currency_sign_options() {
    std::vector<forms::Option> options;
    for (format::Currency currency : format::ALL_CURRENCIES) {
        options.push_back({std::string(format::currency_code(currency)), std::string(format::currency_sign(currency))});
    }
    return options;
}

// The comparison is exact, so a code in another letter case is not found and gives the empty
// result.
std::optional<format::Currency> currency_from_code(std::string_view code) {
    for (format::Currency currency : format::ALL_CURRENCIES) {
        if (format::currency_code(currency) == code) return currency;
    }
    return std::nullopt;
}

std::vector<forms::Option> country_choice_options(Locale locale, std::string first_label, const std::string& current) {
    std::vector<forms::Option> options{{"", std::move(first_label)}};
    // An empty `current` counts as listed because the first row already carries the empty value;
    // otherwise a second empty row would end the list.
    bool listed = current.empty();
    for (forms::Option& option : forms::country_options(forms::COUNTRY_CODES, locale)) {
        // Compared before the next line moves the option away.
        listed = listed || option.value == current;
        options.push_back(std::move(option));
    }
    if (!listed) {
        const auto name = format::country_name(locale, current);
        options.push_back({current, std::string(name ? *name : current)});
    }
    return options;
}

std::string option_label(const std::vector<forms::Option>& options, std::string_view value, std::string fallback) {
    for (const forms::Option& option : options) {
        if (option.value == value) return option.label;
    }
    return fallback;
}

namespace {

// The check lets a late dismissal of one menu pass without closing another select that was opened
// in the meantime.
void close_select(NorvexView& view, std::uint32_t key, NorvexView::Cx& cx) {
    if (!view.open_popup || *view.open_popup != modal_popup(static_cast<ModalSelect>(key))) return;
    view.open_popup.reset();
    cx.notify();
}

}  // namespace

ui::Div dialog_select(const NorvexView& view, Weak weak, DialogSelect select, SelectChoice choose) {
    // A disabled select is drawn closed even while the view's popup still names it; the popup
    // itself is left as it is.
    const bool open = select_open(view, select.key) && !select.disabled;
    ui::Div box = theme::select_field(
        {.id = select.id, .value = std::move(select.value), .open = open, .disabled = select.disabled},
        on_view(weak, &NorvexView::toggle_popup, modal_popup(select.key)));
    std::vector<theme::ChoiceOption> options;
    // Rows are built only while open. `select` is the function's own copy, so its parts can be
    // moved out.
    if (open) {
        for (forms::Option& option : select.options) {
            options.push_back({.id = std::move(option.value), .label = std::move(option.label)});
        }
    }
    auto on_choose = [weak, choose = std::move(choose)](std::string value, ui::Window&, ui::App& app) {
        weak.update(app, [&](NorvexView& v, NorvexView::Cx& cx) {
            // Closed before `choose` runs, so a popup that `choose` opens itself stays open.
            v.open_popup.reset();
            choose(v, value, cx);
            cx.notify();
        });
    };
    return theme::choice_menu({.id = select.id,
                               .options = std::move(options),
                               .chosen = std::move(select.chosen),
                               .open = open,
                               .disabled = select.disabled,
                               .full_width = true,
                               .min_width = 220,
                               .max_height = 260,
                               .long_list = open ? std::move(select.long_list) : nullptr,
                               .window = select.window,
                               .loading_label = open ? std::move(select.loading_label) : std::string()},
                              std::move(box), std::move(on_choose),
                              on_view(weak, &close_select, static_cast<std::uint32_t>(select.key)));
}

void close_modal(NorvexView& view, bool force, ClosingForm form, const std::function<void()>& drop,
                 NorvexView::Cx& cx) {
    // Comes first, so not even `force` closes a dialog whose save is running.
    if (form.saving) return;
    // Tested before the delete confirmation: with both set, the dialog closes and reloads instead
    // of stepping back.
    if (!force && form.conflict) {
        // `confirming_delete` and `error` are references to the caller's values, which `drop` may
        // destroy with the form, so neither is touched after this call.
        drop();
        view.load_account_data(false, cx);
    } else if (!force && form.confirming_delete) {
        form.confirming_delete = false;
        form.error.clear();
        cx.notify();
    } else {
        // No redraw is asked for on this path; that is left to `drop`.
        drop();
    }
}

}  // namespace norvex::portfolio_modals
