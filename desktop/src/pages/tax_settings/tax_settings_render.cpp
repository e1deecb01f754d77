// The tax settings page's frame (back link, title, tabs, load error), its
// shared controls, section 01 with the residence periods, and the page tail.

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

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::vector<theme::ChoiceOption> to_choices(const std::vector<forms::Option>& options) {
    std::vector<theme::ChoiceOption> out;
    out.reserve(options.size());
    for (const forms::Option& option : options) out.push_back({.id = option.value, .label = option.label});
    return out;
}

std::string instrument_label(const portfolio::Instrument& instrument) {
    return instrument.listing.ticker + " · " + instrument.listing.exchange + " · " +
           currency_label(instrument.listing.currency);
}

}  // namespace

std::string Frame::tr(std::string_view key) const { return i18n::tr(locale, key); }

bool Frame::open(TaxSettingsDropdown dropdown, std::uint64_t row) const {
    return view.open_popup &&
           *view.open_popup == OpenPopup::of(OpenPopup::TaxSettingsRow, static_cast<std::uint32_t>(dropdown),
                                             static_cast<std::uint32_t>(row));
}

std::string country_label(Locale locale, std::string_view code) {
    std::optional<std::string_view> name = format::country_name(locale, code);
    return std::string(name ? *name : code);
}

std::string currency_label(format::Currency currency) { return std::string(format::currency_sign(currency)); }

Choices build_choices(const NorvexView& view, Locale locale) {
    Choices choices;
    std::vector<forms::Option> countries = forms::country_options(forms::COUNTRY_CODES, locale);
    std::stable_sort(countries.begin(), countries.end(),
                     [](const forms::Option& a, const forms::Option& b) { return lower(a.label) < lower(b.label); });
    choices.countries = to_choices(countries);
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

ui::Div empty_cell() { return ui::div().flex_grow(1).flex_shrink(1).flex_basis(0).min_w(0); }

ui::Div field_row(ui::Div left, ui::Div right) {
    return ui::div().w_full().min_w(0).flex_row().gap(16).child(std::move(left)).child(std::move(right));
}

ui::Div dropdown(const Frame& frame, DropdownSpec spec) {
    const bool open = frame.open(spec.dropdown, spec.row);
    const bool disabled = frame.form.saving;
    const std::string trigger_id = spec.base_id + "-trig";
    ui::Div box =
        theme::select_field({.id = trigger_id, .value = std::move(spec.value), .open = open, .disabled = disabled},
                            on_view(frame.weak, &P::toggle_dropdown, spec.dropdown, spec.row));
    if (!open) spec.options.clear();
    const Weak weak = frame.weak;
    const RowChoice action = spec.on_choose;
    const std::uint64_t row = spec.row;
    theme::ChooseHandler choose = [weak, action, row](std::string value, ui::Window&, ui::App& app) {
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
    return ui::text_field(input, std::move(id), const_cast<ui::Window&>(frame.window), frame.app)
        .w_full()
        .h(46)
        .px(13)
        .py(11)
        .font_weight(400)
        .text_size(ts::field)
        .line_height(22);
}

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

namespace {

using namespace tax_settings_view;
namespace ts = theme::text_size;
using P = TaxSettingsPage;

// The period in force on the reference date among the typed dates: the
// greatest date at or before it, the last of equals.
std::optional<std::uint64_t> current_period(const Frame& f) {
    std::optional<std::uint64_t> current;
    std::string best;
    for (const ResidencePeriodRow& row : f.form.periods) {
        const std::string date(text::trim(row.from_input.read().text()));
        if (date.empty() || date > f.today) continue;
        if (!current || date >= best) {
            best = date;
            current = row.id;
        }
    }
    return current;
}

ui::Div back_link(const Frame& f) {
    const Page back = f.form.return_page;
    return ui::div()
        .id("tax-set-back-btn")
        .flex_row()
        .items_center()
        .gap(6)
        .text_size(ts::label)
        .text_color(theme::ink())
        .cursor_pointer()
        .on_click(on_view(f.weak, &P::leave_tax_settings, back))
        .child(theme::icon("norvex/arrow-left.svg", theme::ink(), 14, 14))
        .child(ui::text(f.tr(back == Page::Tax ? "annual tax" : "settings")));
}

ui::Div filter_tabs(const Frame& f) {
    constexpr std::string_view LABELS[] = {"all", "general tax settings", "sale rules", "dividend rules"};
    ui::Div row = ui::div().flex_row().flex_wrap().gap(8);
    for (std::size_t i = 0; i < std::size(LABELS); ++i) {
        const bool active = f.form.filter == i;
        row = std::move(row).child(ui::div()
                                       .id("tax-flt-" + std::string(LABELS[i]))
                                       .px(12)
                                       .py(5)
                                       .rounded(theme::radius::tab)
                                       .border(1)
                                       .border_color(active ? theme::ink() : theme::line())
                                       .bg(active ? theme::ink() : theme::paper())
                                       .text_color(active ? theme::paper() : theme::ink())
                                       .text_size(ts::label)
                                       .cursor_pointer()
                                       .on_click(on_view(f.weak, &P::choose_filter, static_cast<TaxSettingsFilter>(i)))
                                       .child(ui::text(f.tr(LABELS[i]))));
    }
    return row;
}

std::string period_country(const Frame& f, const ResidencePeriodRow& row) {
    return row.country.empty() ? f.tr("select country") : country_label(f.locale, row.country);
}

ui::Div period_summary(const Frame& f, const ResidencePeriodRow& row, bool current) {
    const std::string from(text::trim(row.from_input.read().text()));
    const std::string date = from.empty() ? std::string("—") : format::format_date(f.locale, from);
    ui::Div first = ui::div()
                        .flex_row()
                        .items_center()
                        .gap(10)
                        .font_weight(600)
                        .text_color(theme::ink())
                        .child(ui::text(period_country(f, row)));
    if (current) {
        first = std::move(first).child(ui::div()
                                           .id("tax-per-current-" + std::to_string(row.id))
                                           .px(8)
                                           .py(2)
                                           .rounded(theme::radius::pill)
                                           .bg(theme::sand())
                                           .text_size(ts::tiny)
                                           .font_weight(400)
                                           .child(ui::text(f.tr("current residence period"))));
    }
    const std::string second =
        f.tr("effective from") + " " + date + " · " + f.tr("filing currency") + " " + currency_label(row.currency);
    return ui::div()
        .id("tax-per-sum-" + std::to_string(row.id))
        .w_full()
        .p(20)
        .rounded(theme::radius::card)
        .flex_row()
        .items_center()
        .gap(16)
        .cursor_pointer()
        .on_click(on_view(f.weak, &P::toggle_residence_period, row.id))
        .child(ui::div()
                   .flex_1()
                   .min_w(0)
                   .flex_col()
                   .gap(3)
                   .child(std::move(first))
                   .child(ui::div().text_size(ts::note).text_color(theme::muted()).child(ui::text(second))))
        .child(
            theme::icon(row.expanded ? "norvex/chevron-down.svg" : "norvex/chevron-right.svg", theme::muted(), 12, 12));
}

ui::Div period_body(const Frame& f, const ResidencePeriodRow& row) {
    const std::string id = std::to_string(row.id);
    ui::Div country = dropdown(f, {.base_id = "tax-per-c-" + id,
                                   .value = period_country(f, row),
                                   .options = f.choices.countries,
                                   .chosen = row.country,
                                   .dropdown = TaxSettingsDropdown::PeriodCountry,
                                   .row = row.id,
                                   .on_choose = &P::choose_period_country});
    ui::Div currency = dropdown(f, {.base_id = "tax-per-cur-" + id,
                                    .value = currency_label(row.currency),
                                    .options = f.choices.currencies,
                                    .chosen = std::string(format::currency_code(row.currency)),
                                    .dropdown = TaxSettingsDropdown::PeriodCurrency,
                                    .row = row.id,
                                    .on_choose = &P::choose_period_currency});
    return ui::div()
        .w_full()
        .border_t(1)
        .border_color(theme::line())
        .p(24)
        .flex_col()
        .gap(20)
        .child(ui::div()
                   .w_full()
                   .flex_row()
                   .gap(16)
                   .child(labeled_field(f.tr("country of tax residence"), std::move(country)))
                   .child(labeled_field(f.tr("effective from"), text_input(f, row.from_input, "tax-per-from-" + id)))
                   .child(labeled_field(f.tr("filing currency"), std::move(currency))))
        .child(ui::div()
                   .w_full()
                   .border_t(1)
                   .border_color(theme::line())
                   .pt(18)
                   .flex_col()
                   .gap(12)
                   .child(ui::div()
                              .text_size(ts::base)
                              .font_weight(500)
                              .text_color(theme::ink())
                              .child(ui::text(f.tr("default tax rates"))))
                   .child(field_row(labeled_field(f.tr("annual capital gains rate (%)"),
                                                  text_input(f, row.sale_rate_input, "tax-per-sr-" + id)),
                                    labeled_field(f.tr("dividend tax rate (%)"),
                                                  text_input(f, row.dividend_rate_input, "tax-per-dr-" + id)))))
        .child(ui::div().flex_row().child(remove_link("tax-per-rm-" + id, f.tr("remove period"),
                                                      on_view(f.weak, &P::remove_residence_period, row.id))));
}

ui::Div period_card(const Frame& f, const ResidencePeriodRow& row, bool current) {
    ui::Div card = ui::div()
                       .id("tax-per-card-" + std::to_string(row.id))
                       .w_full()
                       .min_w(0)
                       .rounded(theme::radius::card)
                       .border(1)
                       .border_color(row.expanded ? theme::open_card_border() : theme::line())
                       .bg(theme::paper())
                       .flex_col()
                       .child(period_summary(f, row, current));
    if (row.expanded) card = std::move(card).child(period_body(f, row));
    return card;
}

ui::Div general_section(const Frame& f) {
    ui::Div add =
        theme::link_button({.id = "tax-add-period-btn", .label = "+ " + f.tr("add period"), .disabled = f.form.saving},
                           on_view(f.weak, &P::add_residence_period));
    ui::Div section = ui::div()
                          .id("tax-section-01")
                          .w_full()
                          .flex_col()
                          .gap(14)
                          .child(section_header("01", f.tr("general tax settings"),
                                                f.tr("Your tax residence and the default rates used when no "
                                                     "specific rule applies."),
                                                std::move(add)));
    const std::optional<std::uint64_t> current = current_period(f);
    for (const ResidencePeriodRow& row : f.form.periods) {
        section = std::move(section).child(period_card(f, row, current == row.id));
    }
    return section;
}

ui::Div page_tail(const Frame& f) {
    ui::Div tail = ui::div().w_full().flex_col();
    const bool no_brokers =
        !f.view.dashboard || !f.view.dashboard->portfolio || f.view.dashboard->portfolio->brokers.empty();
    if (no_brokers && f.form.previous_residence) {
        tail = std::move(tail).child(
            ui::div()
                .id("tax-set-manage-brokers-link")
                .flex_row()
                .items_center()
                .gap(6)
                .text_size(ts::label)
                .text_color(theme::ink())
                .cursor_pointer()
                .hover(ui::HoverStyle().opacity(0.75f))
                .on_click(on_view(f.weak, &P::open_brokers_page))
                .child(ui::div().border_b(1).border_color(theme::ink()).child(ui::text(f.tr("manage broker accounts"))))
                .child(theme::icon("norvex/arrow-right.svg", theme::ink(), 14, 14)));
    }
    return std::move(tail).child(ui::div()
                                     .w_full()
                                     .mt(16)
                                     .pt(16)
                                     .border_t(1)
                                     .border_color(theme::line())
                                     .flex_row()
                                     .flex_wrap()
                                     .items_center()
                                     .justify_between()
                                     .gap_x(24)
                                     .gap_y(12)
                                     .child(theme::legal_footer("taxset", f.view.preferences.server_url, f.locale))
                                     .child(theme::credit_link("taxset-zbr-credit", f.tr("A Zebrant product"))));
}

}  // namespace

ui::Element TaxSettingsPage::render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx) {
    const Locale locale = view.preferences.locale;
    const Frame f{view,   tax_settings, locale,          reference_date(view), build_choices(view, locale),
                  window, cx.app(),     cx.weak_entity()};
    if (tax_settings.load_error) {
        return ui::div()
            .id("tax-settings-page")
            .w_full()
            .p(40)
            .flex_col()
            .gap(16)
            .child(back_link(f))
            .child(ui::div()
                       .id("tax-set-load-error")
                       .text_color(theme::error_text())
                       .child(ui::text(f.tr(*tax_settings.load_error))));
    }
    ui::Div header =
        ui::div()
            .flex_col()
            .gap(8)
            .child(ui::div()
                       .id("page-title-8")
                       .text_size(ts::workspace_title)
                       .line_height(35)
                       .font_weight(400)
                       .text_color(theme::ink())
                       .child(ui::text(f.tr("tax settings"))))
            .child(ui::div()
                       .max_w(680)
                       .text_size(ts::label)
                       .line_height(21)
                       .text_color(theme::muted())
                       .child(ui::text(f.tr("Start with your general tax settings, then define separate rules for "
                                            "sales and dividends."))));
    ui::Div page = ui::div()
                       .id("tax-settings-page")
                       .w_full()
                       .max_w(1024)
                       .pt(28)
                       .px(40)
                       .pb(36)
                       .flex_col()
                       .gap(20)
                       .child(back_link(f))
                       .child(std::move(header))
                       .child(filter_tabs(f));
    const TaxSettingsFilter filter = tax_settings.filter;
    if (filter == 0 || filter == 1) page = std::move(page).child(general_section(f));
    if (filter == 0 || filter == 2) page = std::move(page).child(rule_section(f, tax::TaxEventKind::Sale));
    if (filter == 0 || filter == 3) page = std::move(page).child(rule_section(f, tax::TaxEventKind::Dividend));
    return std::move(page).child(page_tail(f));
}

}  // namespace norvex
