// The tax settings page's frame (back link, title, tabs, load error),
// section 01 with the residence periods, and the page tail.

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

namespace {

using namespace tax_settings_view;
namespace ts = theme::text_size;
using P = TaxSettingsPage;

// The period in force on the reference date among the typed dates: the
// greatest date at or before it, the last of equals.
std::optional<std::uint64_t> current_period(const Frame& f) {
    // Nothing here relies on the periods being sorted: each row is tested against the best one
    // found so far.
    std::optional<std::uint64_t> current;
    // Dates are compared as plain text, which matches calendar order only for a fixed-width form
    // with the year first. With today at 2025-06-30 and rows dated 2025-01-01, 2023-01-01 and
    // 2026-01-01, the first is taken, the second is smaller than the best and the third lies after
    // today, so the first row's id is returned.
    std::string best;
    for (const ResidencePeriodRow& row : f.form.periods) {
        // The text comes from the live input, not from saved settings, so the marked period
        // follows what is being typed.
        const std::string date(text::trim(row.from_input.read().text()));
        // An empty text sorts before every date, so without this test a lone undated row would
        // pass as the period in force.
        if (date.empty() || date > f.today) continue;
        if (!current || date >= best) {
            best = date;
            current = row.id;
        }
    }
    // Stays empty when no row has a date that has begun, and general_section then marks no card.
    return current;
}

// The page to return to is fixed in the form when the page opens. The same value picks the label
// and is handed to leave_tax_settings, so the two agree. Only the tax page has a label of its own;
// any other value reads as the settings page.
ui::Div back_link(const Frame& f) {
    const Page back = f.form.return_page;
    // Not underlined, it still leads back to a page as the other back links
    // do, and is told as one.
    return ui::div()
        .id("tax-set-back-btn")
        .role(ui::Role::Link)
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

// A chip's position in the list is its filter value: the loop index is compared with the form's
// filter for the active look and cast to TaxSettingsFilter for the click.
ui::Div filter_tabs(const Frame& f) {
    // The order is fixed by the tests in render: 0 draws every section, 1 the general one, 2 the
    // sale rules and 3 the dividend rules. Moving a label without changing those tests would make
    // its tab open another section.
    constexpr std::string_view LABELS[] = {"all", "general tax settings", "sale rules", "dividend rules"};
    ui::Div row = theme::chip_group(f.tr("filter tax rules")).flex_row().flex_wrap().gap(8);
    for (std::size_t i = 0; i < std::size(LABELS); ++i) {
        const bool active = f.form.filter == i;
        // The id is built from the untranslated label, so it stays the same when the language
        // changes.
        ui::Div chip = ui::div()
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
                           .child(ui::text(f.tr(LABELS[i])));
        // The chip gets its look and click first and is then wrapped as one choice of the group.
        // The active flag is passed again here because colours alone do not tell the wrapper which
        // chip is chosen.
        row = std::move(row).child(theme::chip_choice(std::move(chip), {.chosen = active}));
    }
    // Exactly one chip is active while the filter is between 0 and 3.
    return row;
}

// Used by both the card's summary and the closed dropdown, so a row without a country shows the
// same prompt in both places.
std::string period_country(const Frame& f, const ResidencePeriodRow& row) {
    return row.country.empty() ? f.tr("select country") : country_label(f.locale, row.country);
}

// The always visible top of a card. A click anywhere on it toggles the row, and the chevron is
// picked from the same expanded flag that decides in period_card whether the body is drawn.
ui::Div period_summary(const Frame& f, const ResidencePeriodRow& row, bool current) {
    const std::string from(text::trim(row.from_input.read().text()));
    // A dash stands in for a missing date, so the date formatter is not given an empty text.
    const std::string date = from.empty() ? std::string("—") : format::format_date(f.locale, from);
    ui::Div first = ui::div()
                        .flex_row()
                        .items_center()
                        .gap(10)
                        .font_weight(600)
                        .text_color(theme::ink())
                        .child(ui::text(period_country(f, row)));
    // The caller decides this once for the whole list; the row cannot tell by itself, as the
    // answer depends on the other rows' dates.
    if (current) {
        // The pill sets its own weight of 400 because it sits inside the line that sets 600 for
        // the country name.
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
    // The pieces are joined in a fixed order, with only the words, the date and the currency label
    // depending on the language or the row.
    const std::string second =
        f.tr("effective from") + " " + date + " · " + f.tr("filing currency") + " " + currency_label(row.currency);
    // The listener is given the row's id and not its index, so it still means the same period
    // after rows before it are added or removed. The text column may shrink to nothing, which
    // keeps a long country name from pushing the chevron out of the card.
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

// Several cards can be open at once, so every element id here ends in the row's id. Without that
// suffix, two open cards would hold inputs and dropdowns with equal ids.
ui::Div period_body(const Frame& f, const ResidencePeriodRow& row) {
    const std::string id = std::to_string(row.id);
    // The shown text and the chosen key are separate: with no country set, the value is the prompt
    // while the chosen key stays empty. The dropdown kind and the row id go together, since each
    // open card has a country dropdown of its own.
    ui::Div country = dropdown(f, {.base_id = "tax-per-c-" + id,
                                   .value = period_country(f, row),
                                   .options = f.choices.countries,
                                   .chosen = row.country,
                                   .dropdown = TaxSettingsDropdown::PeriodCountry,
                                   .row = row.id,
                                   .on_choose = &P::choose_period_country});
    // The currency is not stored as text, so it is turned into its code to be given as the chosen
    // key, while its label is used only for display.
    ui::Div currency = dropdown(f, {.base_id = "tax-per-cur-" + id,
                                    .value = currency_label(row.currency),
                                    .options = f.choices.currencies,
                                    .chosen = std::string(format::currency_code(row.currency)),
                                    .dropdown = TaxSettingsDropdown::PeriodCurrency,
                                    .row = row.id,
                                    .on_choose = &P::choose_period_currency});
    // The inputs belong to the row and are only placed here. The date input is the one
    // period_summary and current_period read, so an edit shows in the card's top line and can move
    // the mark to another card.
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

// Joins the summary with the optional body and shows the open state in the border colour too.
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
    // Closing a card only leaves its body out of the drawing. The inputs live in the row, so typed
    // values survive and are locked during a save like those of an open card.
    if (row.expanded) card = std::move(card).child(period_body(f, row));
    return card;
}

// Cards follow the order of the form's rows, not the order of their dates.
ui::Div general_section(const Frame& f) {
    // Adding is off during a save because set_inputs_disabled walks only the rows present when the
    // save starts; a row added later would miss that lock.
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
    // Worked out once before the loop, since the answer needs all rows and is the same for each
    // card.
    const std::optional<std::uint64_t> current = current_period(f);
    for (const ResidencePeriodRow& row : f.form.periods) {
        // An empty optional equals no id, so with no period in force every card gets false.
        section = std::move(section).child(period_card(f, row, current == row.id));
    }
    return section;
}

// The closing part of the page, drawn under every filter.
ui::Div page_tail(const Frame& f) {
    ui::Div tail = ui::div().w_full().flex_col();
    // Data that has not loaded counts as having no brokers. The order of the tests matters: each
    // pointer-like value is checked before the next one is reached through it.
    const bool no_brokers =
        !f.view.dashboard || !f.view.dashboard->portfolio || f.view.dashboard->portfolio->brokers.empty();
    // What counts is whether a residence text is present, not what it says. A successful save
    // fills it in, so the link can appear right after the first save without reopening the page.
    if (no_brokers && f.form.previous_residence) {
        tail = std::move(tail).child(ui::div()
                                         .id("tax-set-manage-brokers-link")
                                         .flex_row()
                                         .items_center()
                                         .gap(6)
                                         .text_size(ts::label)
                                         .text_color(theme::ink())
                                         .cursor_pointer()
                                         .hover(ui::HoverStyle().opacity(0.75f))
                                         .on_click(on_view(f.weak, &P::open_brokers_page))
                                         .child(ui::div().underline().child(ui::text(f.tr("manage broker accounts"))))
                                         .child(theme::icon("norvex/arrow-right.svg", theme::ink(), 14, 14)));
    }
    // Added last and without a condition, so the tail is never empty even when the broker link is
    // left out.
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

// Builds the page anew from the form on each call. The listeners change the form, and the next
// call shows the result.
ui::Element TaxSettingsPage::render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx) {
    const Locale locale = view.preferences.locale;
    // Gathers what the helpers need, with the reference date and the dropdown choices computed
    // once per render and not per card. The values are matched by position, so their order must
    // stay that of the Frame's members.
    const Frame f{view,   tax_settings, locale,          reference_date(view), build_choices(view, locale),
                  window, cx.app(),     cx.weak_entity()};
    // Without a loaded form, only the way back and the message are drawn. render_footer tests the
    // same field and gives no footer, so no save button stands beside the error.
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
                       .role(ui::Role::Heading)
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
    // The sections are appended below this fixed top part, so the back link, title and tabs stay
    // in place whichever filter is chosen.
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
    // The filter hides sections from view only. Rows of a hidden section remain in the form: with
    // filter 2 the residence periods are not drawn, yet set_inputs_disabled still reaches their
    // inputs.
    const TaxSettingsFilter filter = tax_settings.filter;
    if (filter == 0 || filter == 1) page = std::move(page).child(general_section(f));
    if (filter == 0 || filter == 2) page = std::move(page).child(rule_section(f, tax::TaxEventKind::Sale));
    if (filter == 0 || filter == 3) page = std::move(page).child(rule_section(f, tax::TaxEventKind::Dividend));
    return std::move(page).child(page_tail(f));
}

}  // namespace norvex
