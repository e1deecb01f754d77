// The runway card ("how long your money lasts"): the equation spending −
// active income − passive income = monthly gap with its three override
// inputs, then either how long each tier of money lasts or the money left to
// invest. Also the amount input the doomsday card shares.

#include <cmath>
#include <string>
#include <utility>

#include "main/listeners.h"
#include "money/format_dates.h"
#include "page_kit/currency_menu.h"
#include "page_kit/navigation.h"
#include "pages/dashboard/dashboard_cards.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex::dashboard_cards {

namespace {

namespace ts = theme::text_size;
namespace radius = theme::radius;

ui::Div label(std::string text) {
    return ui::div().text_size(ts::label).line_height(21).text_color(theme::muted()).child(ui::text(std::move(text)));
}

// The width every sign of an equation row takes.
constexpr float SIGN_WIDTH = 12;
// Three lines of a label (21 px each): a long Romanian or Hungarian label
// in the smallest window.
constexpr float LABEL_ROOM = 63;

EquationTerm runway_inputs(const CardContext& c, std::string_view label_key, std::string id,
                           const NorvexView::Input& input, bool invalid) {
    const format::Currency currency = c.currency;
    // The field is named by its term's label, not by its placeholder.
    ui::Div field = amount_input(input, {.id = std::move(id), .currency = currency, .invalid = invalid}, c);
    ui::label_first_control(field.node_ref(), i18n::tr(c.locale, label_key));
    ui::Div under = ui::div().child(std::move(field));
    if (invalid) {
        under = std::move(under).child(
            ui::div()
                .text_size(ts::hint)
                .text_color(theme::error_text())
                .child(ui::text(i18n::tr(c.locale, "Enter a positive amount or zero with up to two decimals."))));
    }
    return {i18n::tr(c.locale, label_key), std::move(under), amount_input_least(input, currency, c)};
}

EquationTerm runway_gap_column(const CardContext& c) {
    const std::string& gap = c.figures.runway.gap_text;
    ui::Div under = ui::div()
                        .child(gap_box("rw-gap", gap))
                        .child(ui::div()
                                   .text_size(ts::small)
                                   .text_color(theme::muted())
                                   .child(ui::text(i18n::tr(c.locale, "what your assets have to cover"))));
    return {i18n::tr(c.locale, "monthly gap"), std::move(under), gap_box_least(gap, c)};
}

// The first note that applies: the what-if note, the missing rates, the
// monthly average, or the invitation to set the spending.
struct RunwayNote {
    std::string text;
    bool income_link = false;
};

// The note with or without a scenario in play.
RunwayNote runway_note(const CardContext& c, bool scenario) {
    const dashboard::DashboardView& figures = c.figures;
    const Locale locale = c.locale;
    if (scenario) {
        return {i18n::tr(locale, "What-if scenario · changes apply only to this dashboard."), false};
    }
    if (figures.has_spending && !figures.monthly_spending) {
        const std::string sign(format::currency_sign(c.currency));
        return {i18n::tr_params(locale, "Exchange rates are needed to show your monthly spending in {currency}.",
                                {{"currency", sign}}),
                false};
    }
    if (figures.has_spending) {
        const std::string months = std::to_string(figures.income.months);
        return {i18n::tr_params(locale,
                                "The monthly average uses this year’s receipts and the ECB rate on each payment date. "
                                "Months included: {count}. Edit the figures to try a scenario.",
                                {{"count", months}}),
                true};
    }
    return {i18n::tr(locale, "Set your monthly spending or enter an amount below to try a scenario."), true};
}

ui::Div note_text(std::string text) {
    return ui::div()
        .w_full()
        .min_w(0)
        .text_size(ts::label)
        .line_height(21)
        .text_color(theme::muted())
        .child(ui::text(std::move(text)));
}

// The note shown, beside (and clipped away) the note of the other state,
// drawn for its height alone: typing the first digit of a scenario, or
// resetting it, changes the note but never moves the fields under it.
ui::Div note_column(const CardContext& c) {
    const bool scenario = c.figures.runway.modified;
    RunwayNote note = runway_note(c, scenario);
    ui::Div shown = ui::div().w_full().flex_shrink_0().min_w(0).flex_col().items_start().gap(4).child(
        note_text(std::move(note.text)).id("rw-note"));
    if (note.income_link) {
        shown = std::move(shown).child(
            theme::link_button({.id = "runway-open-income-link", .label = i18n::tr(c.locale, "Open Income")},
                               on_view(c.weak, page_kit::go_to_page, Page::Income)));
    }
    RunwayNote other = runway_note(c, !scenario);
    ui::Div spare = ui::div()
                        .role(ui::Role::Hidden)
                        .opacity(0)
                        .w_full()
                        .flex_shrink_0()
                        .min_w(0)
                        .flex_col()
                        .items_start()
                        .gap(4)
                        .child(note_text(std::move(other.text)));
    if (other.income_link) {
        spare = std::move(spare).child(ui::div()
                                           .text_size(ts::label)
                                           .line_height(1.25f * ts::label)
                                           .child(ui::text(i18n::tr(c.locale, "Open Income"))));
    }
    return ui::div()
        .id("rw-note-area")
        .mt(4)
        .w_full()
        .min_w(0)
        .overflow_hidden()
        .flex_row()
        .items_start()
        .child(std::move(shown))
        .child(std::move(spare));
}

ui::Div surplus_tile(const CardContext& c, const std::string& available) {
    return ui::div()
        .id("rw-surplus")
        .flex_1()
        .min_w(0)
        .p(20)
        .rounded(radius::card)
        .border(1)
        .border_color(theme::surplus_border())
        .bg(theme::surplus_fill())
        .flex_col()
        .gap(6)
        .child(ui::div()
                   .text_size(ts::small)
                   .text_color(theme::muted())
                   .child(ui::text(i18n::tr(c.locale, "available to invest monthly"))))
        .child(ui::div()
                   .id("rw-surplus-amount")
                   .text_size(ts::surplus)
                   .line_height(35)
                   .text_fit(ts::least_figure)
                   .font_weight(400)
                   .text_color(theme::success())
                   .child(ui::text(available)))
        .child(ui::div()
                   .text_size(ts::small)
                   .text_color(theme::muted())
                   .child(ui::text(i18n::tr(c.locale, "income left after living expenses"))));
}

ui::Div runway_tile(const CardContext& c, const income::RunwayTier& tier, std::size_t index) {
    ui::Div figure = ui::div().mt(6).mb(6).flex_row().flex_wrap().items_baseline().gap(6).child(
        ui::div()
            .id("rw-tile-duration-" + std::to_string(index))
            .text_size(ts::duration)
            .line_height(33)
            .font_weight(400)
            .text_color(theme::ink())
            .child(ui::text(tier.duration)));
    if (tier.end_date) {
        figure =
            std::move(figure).child(ui::div()
                                        .id("rw-tile-end-" + std::to_string(index))
                                        .text_size(ts::small)
                                        .text_color(theme::muted())
                                        .child(ui::text("(" + format::format_date(c.locale, *tier.end_date) + ")")));
    }
    const std::string detail =
        format::money(c.locale, tier.amount, c.currency) + " · " + i18n::tr(c.locale, tier.subtitle);
    return ui::div()
        .id("rw-tile-" + std::to_string(index))
        .flex_1()
        .min_w(0)
        .p(20)
        .rounded(radius::card)
        .border(1)
        .border_color(theme::line())
        .bg(theme::panel())
        .flex_col()
        .child(
            ui::div().text_size(ts::small).text_color(theme::muted()).child(ui::text(i18n::tr(c.locale, tier.title))))
        .child(std::move(figure))
        .child(ui::div().text_size(ts::small).text_color(theme::muted()).child(ui::text(detail)));
}

ui::Div runway_results(const CardContext& c) {
    ui::Div row = ui::div().id("rw-results").pt(24).border_t(1).border_color(theme::line()).flex_row().gap(16);
    const income::RunwayView& runway = c.figures.runway;
    if (runway.surplus_text) {
        return std::move(row)
            .child(surplus_tile(c, *runway.surplus_text))
            .child(ui::div().flex_1().min_w(0))
            .child(ui::div().flex_1().min_w(0));
    }
    for (std::size_t i = 0; i < runway.tiers.size(); ++i)
        row = std::move(row).child(runway_tile(c, runway.tiers[i], i));
    return row;
}

// A press on an amount field's sign puts the caret in its input.
ui::MouseDownHandler focus_on_press(ui::WeakEntity<ui::TextInput> input) {
    return [input](const ui::MouseDownEvent&, ui::Window& window, ui::App& app) {
        input.update(app, [&](ui::TextInput& in, ui::Context<ui::TextInput>& cx) { in.focus(window, cx); });
    };
}

}  // namespace

bool sign_before_amount(Locale locale) {
    const std::string zero = format::money(locale, 0, format::Currency::EUR);
    return zero.starts_with(format::currency_sign(format::Currency::EUR));
}

float gap_box_least(std::string_view gap, const CardContext& c) {
    // The box's 12 px padding and 1 px border on each side.
    constexpr float frame = 2 * (12 + 1);
    return frame + c.app.text_measurer().width(ui::FontRef{c.view.ui_font_family, ts::least_figure, 400}, gap);
}

ui::Div gap_box(std::string id, std::string gap) {
    return ui::div()
        .id(std::move(id))
        .min_h(52)
        .py(8)
        .px(12)
        .rounded(radius::md)
        .border(1)
        .border_color(theme::line())
        .bg(theme::sand())
        .flex_row()
        .items_center()
        .text_size(ts::amount_field)
        .line_height(26)
        // A gap of millions in forints is wider than the box of the smallest
        // window: it steps down, then wraps, rather than leave the box.
        .text_fit(ts::least_figure)
        .font_weight(400)
        .text_color(theme::ink())
        .child(ui::text(std::move(gap)));
}

// The terms share the row equally, each never narrower than its figure
// needs (a gap, or an amount typed, of billions of forints): where they do
// not fit side by side the row wraps, a term with its sign going to the next
// line whole. Each term stands in a column, its label above its box; the
// labels take three lines' room and end level, so that the boxes of a line
// stand level whether a label wraps or not.
ui::Div equation_row(const std::string& id, std::vector<EquationTerm> terms) {
    ui::Div row = ui::div().mt(22).mb(22).w_full().flex_row().flex_wrap().items_start().gap_x(10).gap_y(16);
    for (std::size_t i = 0; i < terms.size(); ++i) {
        const bool signed_term = i > 0;
        const float sign_room = signed_term ? SIGN_WIDTH + 10 : 0;
        ui::Div boxes = ui::div().w_full().flex_row().items_start().gap(10);
        if (signed_term) {
            const char* sign = i + 1 == terms.size() ? "=" : "\u2212";
            // On the middle line of the 52 px boxes.
            boxes = std::move(boxes).child(ui::div()
                                               .id(id + "-sign-" + std::to_string(i))
                                               .w(SIGN_WIDTH)
                                               .h(52)
                                               .flex_shrink_0()
                                               .flex_row()
                                               .items_center()
                                               .justify_center()
                                               .text_size(ts::base)
                                               .text_color(theme::muted())
                                               .child(ui::text(sign)));
        }
        const float least = terms[i].least;
        boxes = std::move(boxes).child(std::move(terms[i].under).flex_1().min_w(least).flex_col().gap(6));
        ui::Div label_line =
            ui::div().pl(sign_room).min_h(LABEL_ROOM).flex_col().justify_end().child(label(std::move(terms[i].label)));
        // A signed term's column starts from its sign's room and shares the
        // rest of the row as the first does: the four boxes are equally wide.
        row = std::move(row).child(ui::div()
                                       .flex_grow(1)
                                       .flex_shrink(1)
                                       .flex_basis(sign_room)
                                       .min_w(least + sign_room)
                                       .flex_col()
                                       .gap(6)
                                       .child(std::move(label_line))
                                       .child(std::move(boxes)));
    }
    return row;
}

float amount_input_least(const NorvexView::Input& input, format::Currency currency, const CardContext& c) {
    ui::TextMeasurer& measure = c.app.text_measurer();
    const std::string_view family = c.view.ui_font_family;
    // The box's 12 px padding and 1 px border on each side, the sign and
    // the gap after it.
    const bool narrow_sign = currency == format::Currency::EUR || currency == format::Currency::USD;
    const float frame = 2 * (12 + 1) + (narrow_sign ? 2 : 6) +
                        measure.width(ui::FontRef{family, ts::amount_field, 400}, format::currency_sign(currency));
    // The field's line keeps a pixel after its text, and the layout rounds
    // widths to whole pixels: a figure measured to a fraction still fits.
    constexpr float LINE_END_ROOM = 1 + 1;
    return std::ceil(frame + measure.width(ui::FontRef{family, ts::least_figure, 400}, input.read().text()) +
                     LINE_END_ROOM);
}

ui::Div amount_input(const NorvexView::Input& input, AmountInputOptions options, const CardContext& c) {
    const bool focused = c.window.is_focused(input.read().focus_handle());
    const ui::Hsla border = options.invalid ? theme::error_text() : (focused ? theme::ink() : theme::line());
    const bool narrow_sign = options.currency == format::Currency::EUR || options.currency == format::Currency::USD;
    const float pad_x = focused ? 11 : 12;
    const float pad_y = focused ? 7 : 8;
    ui::Div sign = ui::div()
                       .id(options.id + "-sign")
                       .flex_shrink_0()
                       .text_size(ts::amount_field)
                       .line_height(26)
                       .font_weight(400)
                       .text_color(theme::ink())
                       .on_mouse_down(ui::MouseButton::Left, focus_on_press(input.downgrade()))
                       .child(ui::text(std::string(format::currency_sign(options.currency))));
    // Left, an amount too long for its box shows from its start, stepped
    // down and then cut with "…", never a silent part of it.
    ui::Div field = ui::text_field(input, options.id, c.window, c.app, {.idle_least_size = ts::least_figure})
                        .border(0)
                        .bg(ui::transparent())
                        .p(0)
                        .h(34)
                        .flex_col()
                        .justify_center()
                        .text_size(ts::amount_field)
                        .line_height(26)
                        .font_weight(400);
    ui::Div box = ui::div()
                      .id(options.id + "-box")
                      .min_h(52)
                      .px(pad_x)
                      .py(pad_y)
                      .rounded(radius::md)
                      .bg(theme::panel())
                      .border(focused ? 2 : 1)
                      .border_color(border)
                      .cursor_text()
                      .flex_row()
                      .items_center()
                      .gap(narrow_sign ? 2 : 6);
    ui::Div typed = ui::div().flex_1().min_w(0).child(std::move(field));
    // The sign stands where the money beside the field has it ("€12.50",
    // "12,50 €"), so that a row of amounts reads in one form.
    if (sign_before_amount(c.locale)) return std::move(box).child(std::move(sign)).child(std::move(typed));
    return std::move(box).child(std::move(typed)).child(std::move(sign));
}

ui::Div runway_card(const CardContext& c) {
    const income::RunwayView& runway = c.figures.runway;
    const DashboardPage& page = c.page;
    const std::string title = i18n::tr(c.locale, "how long your money lasts");
    ui::Div heading = ui::div()
                          .role(ui::Role::Heading)
                          .text_size(ts::heading)
                          .font_weight(500)
                          .text_color(theme::ink())
                          .child(ui::text(title));
    ui::Div header =
        ui::div().flex_row().flex_wrap().items_center().justify_between().gap(12).child(std::move(heading));
    if (runway.modified) {
        header = std::move(header).child(
            theme::link_button({.id = "reset-runway-scenario", .label = i18n::tr(c.locale, "reset scenario")},
                               on_view(c.weak, &DashboardPage::reset_runway_scenario)));
    }
    std::vector<EquationTerm> terms;
    terms.push_back(runway_inputs(c, "monthly cash burning rate", "rw-spending", page.runway_spending_input,
                                  runway.spending_invalid));
    terms.push_back(
        runway_inputs(c, "active income per month", "rw-active", page.runway_active_input, runway.active_invalid));
    terms.push_back(
        runway_inputs(c, "passive income per month", "rw-passive", page.runway_passive_input, runway.passive_invalid));
    terms.push_back(runway_gap_column(c));
    ui::Div equation = equation_row("rw", std::move(terms));
    return theme::card()
        .id("runway-card")
        .accessible_label(title)
        .flex_col()
        .child(std::move(header))
        .child(note_column(c))
        .child(std::move(equation))
        .child(runway_results(c));
}

}  // namespace norvex::dashboard_cards
