// The doomsday estimator: a lower-income scenario in a currency of its own,
// the initial monthly gap, how long three tiers of money last, whether the
// scenario is saved, and the assumptions behind the estimate.

#include <string>
#include <utility>

#include "main/listeners.h"
#include "money/format_dates.h"
#include "page_kit/currency_menu.h"
#include "page_kit/exchange_rate_note.h"
#include "pages/dashboard/dashboard_cards.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex::dashboard_cards {

namespace {

namespace ts = theme::text_size;
namespace radius = theme::radius;
using OptCents = std::optional<int128::i128>;

ui::Div muted_text(std::string text, float size) {
    return ui::div().text_size(size).text_color(theme::muted()).child(ui::text(std::move(text)));
}

// The id is required so that each message can be told apart on the card. The element is returned
// unfinished, and callers add their own margin.
ui::Div error_line(std::string id, std::string text, float size) {
    return ui::div().id(std::move(id)).text_size(size).text_color(theme::error_text()).child(ui::text(std::move(text)));
}

// A typed amount that does not parse; an empty one is only incomplete.
bool invalid_amount(const std::string& text, const OptCents& parsed) { return !text.empty() && !parsed; }

// Title on the left, currency menu on the right, wrapping when the row is too narrow. The menu
// shows the draft's own currency, which can differ from the display currency.
ui::Div header(const CardContext& c) {
    const OpenPopup popup = OpenPopup::of(OpenPopup::DoomsdayCurrency);
    // The view holds one open popup at a time, so this menu is open just when that popup is the
    // doomsday currency one.
    const bool open = c.view.open_popup && *c.view.open_popup == popup;
    ui::Div select = page_kit::currency_menu({.id = "doomsday-currency-select",
                                              .popup = popup,
                                              .chosen = c.page.doomsday_draft.currency,
                                              .open = open,
                                              .accessible_label = i18n::tr(c.locale, "scenario currency")},
                                             c.weak, select_doomsday_currency);
    return ui::div()
        .flex_row()
        .flex_wrap()
        .items_center()
        .justify_between()
        .gap(12)
        .child(ui::div()
                   .role(ui::Role::Heading)
                   .text_size(ts::heading)
                   .font_weight(500)
                   .text_color(theme::ink())
                   .child(ui::text(i18n::tr(c.locale, "doomsday estimator"))))
        .child(ui::div()
                   .flex_row()
                   .items_center()
                   .gap(6)
                   .child(ui::div()
                              .text_size(ts::label)
                              .font_weight(500)
                              .text_color(theme::ink())
                              .child(ui::text(i18n::tr(c.locale, "scenario currency"))))
                   .child(std::move(select)));
}

// The field is named by the label of its term.
ui::Div amount_field(const CardContext& c, const NorvexView::Input& input, std::string id, bool invalid,
                     std::string_view label_key) {
    // The field has to exist before it can be labelled: its node reference is what ties the
    // translated label to the control inside. Without that step the input would have no accessible
    // name from its term.
    ui::Div field =
        amount_input(input, {.id = std::move(id), .currency = c.page.doomsday_draft.currency, .invalid = invalid}, c);
    ui::label_first_control(field.node_ref(), i18n::tr(c.locale, label_key));
    return field;
}

// Takes the column over and hands it back, with an error line added below when the amount is
// invalid. A valid or empty amount adds no line, so the error's id exists on the card just while
// there is an error.
ui::Div with_validation(const CardContext& c, ui::Div column, std::string id, bool invalid) {
    if (!invalid) return column;
    return std::move(column).child(
        error_line(std::move(id), i18n::tr(c.locale, "Enter a monthly amount with up to two decimals."), ts::hint));
}

// The spending term: the input, a link that fills in the account's current spending, and the
// validation message. It is built apart from plain_column because of that link.
EquationTerm spending_column(const CardContext& c) {
    const DoomsdayDraft& draft = c.page.doomsday_draft;
    // The draft's text is set against the amount parsed from it with the figures. Text such as
    // "12a" with no parsed amount is invalid, while an empty text is merely incomplete and shows
    // no error.
    const bool invalid = invalid_amount(draft.spending, c.figures.doomsday_inputs.spending);
    ui::Div col = ui::div().items_start().child(ui::div().w_full().child(
        amount_field(c, c.page.doomsday_spending_input, "dd-spending", invalid, "monthly cash burning rate")));
    // The link is left out when current spending is unknown in the scenario currency, since there
    // would be nothing to fill in.
    if (const OptCents& current = c.figures.scenario_spending) {
        const std::string amount = format::money(c.locale, current, c.scenario_currency);
        // The same figure is used twice: formatted as money for the label, and as a plain decimal
        // for the handler, which stores it in the draft unchanged. The amount is bound when the
        // card is built, so a click applies the figure the label shows.
        col = std::move(col).child(theme::link_button(
            {.id = "dd-use-current-spending",
             .label = i18n::tr_params(c.locale, "use current spending ({amount})", {{"amount", amount}}),
             .font_size = ts::hint},
            on_view(c.weak, &DashboardPage::use_current_spending, format::decimal_amount(*current))));
    }
    return {i18n::tr(c.locale, "monthly cash burning rate"),
            with_validation(c, std::move(col), "dd-spending-error", invalid),
            amount_input_least(c.page.doomsday_spending_input, draft.currency, c)};
}

// A term with nothing but an input and its validation, used for active and passive income. text
// and parsed must belong to the same draft field, because the error is decided by comparing them.
// The error's id is derived from the field's, so "dd-active" gives "dd-active-error".
EquationTerm plain_column(const CardContext& c, std::string_view label_key, const NorvexView::Input& input,
                          std::string id, const std::string& text, const OptCents& parsed) {
    const bool invalid = invalid_amount(text, parsed);
    // id is copied here, not moved, because the next statement still needs it for the error line.
    ui::Div col = ui::div().child(amount_field(c, input, id, invalid, label_key));
    return {i18n::tr(c.locale, label_key), with_validation(c, std::move(col), id + "-error", invalid),
            amount_input_least(input, c.page.doomsday_draft.currency, c)};
}

// The result of the equation, with no input and nothing to validate. The note below says the gap
// is the initial one, because investment income shrinks as the capital behind it is spent.
EquationTerm gap_column(const CardContext& c) {
    const std::string gap = format::money(c.locale, c.figures.doomsday.gap, c.scenario_currency);
    // Measured from the same formatted text the box shows, so it follows the locale, the currency
    // and the length of the figure.
    const float least = gap_box_least(gap, c);
    ui::Div under =
        ui::div()
            .child(gap_box("dd-gap", gap))
            .child(muted_text(i18n::tr(c.locale, "initial gap before investment income declines"), ts::small));
    return {i18n::tr(c.locale, "monthly gap"), std::move(under), least};
}

// Terms appear in the order they are pushed, with the gap last as the result. Each income term
// pairs the draft's text with the parsed amount of the same name; mixing them up would put an
// error under the wrong field.
ui::Div equation(const CardContext& c) {
    const DashboardPage& page = c.page;
    const doomsday::DoomsdayInputs& parsed = c.figures.doomsday_inputs;
    std::vector<EquationTerm> terms;
    terms.push_back(spending_column(c));
    terms.push_back(plain_column(c, "active income per month", page.doomsday_active_input, "dd-active",
                                 page.doomsday_draft.active, parsed.active));
    terms.push_back(plain_column(c, "passive income per month", page.doomsday_passive_input, "dd-passive",
                                 page.doomsday_draft.passive, parsed.passive));
    terms.push_back(gap_column(c));
    return equation_row("dd", std::move(terms));
}

// Asks how much of the passive income comes from liquid investments, beside an explanation of why
// it matters. The amount is a share of the passive income term above, not a further income, so it
// sits outside the equation and has a limit of its own.
ui::Div investment_panel(const CardContext& c) {
    const dashboard::DashboardView& figures = c.figures;
    const DoomsdayDraft& draft = c.page.doomsday_draft;
    // Two separate problems mark the field invalid: an amount above the total passive income, and
    // text that can't be read as an amount. The first comes ready from the computed figures, the
    // second is worked out here.
    const bool exceeds = figures.investment_exceeds_passive;
    const bool unreadable = invalid_amount(draft.investment_passive, figures.doomsday_inputs.investment_passive);
    // This column takes what the explanation leaves: 64% is reserved there and can't shrink, so
    // about 36% less the gap of 24 remains. The zero minimum width lets the input shrink to fit
    // that. The link is disabled until the passive income parses, because its handler copies the
    // text without checking it.
    ui::Div investment = ui::div()
                             .flex_1()
                             .min_w(0)
                             .flex_col()
                             .items_start()
                             .gap(6)
                             .child(muted_text(i18n::tr(c.locale, "passive income from liquid investments"), ts::label))
                             .child(ui::div().w_full().child(amount_field(c, c.page.doomsday_investment_passive_input,
                                                                          "dd-inv-passive", exceeds || unreadable,
                                                                          "passive income from liquid investments")))
                             .child(theme::link_button({.id = "dd-use-all-passive",
                                                        .label = i18n::tr(c.locale, "use all passive income"),
                                                        .font_size = ts::hint,
                                                        .disabled = !figures.doomsday_inputs.passive},
                                                       on_view(c.weak, &DashboardPage::use_all_passive_income)));
    // The two messages share one id, so at most one of them may be added. The limit is tested
    // first.
    if (exceeds) {
        investment = std::move(investment)
                         .child(error_line("dd-inv-passive-error",
                                           i18n::tr(c.locale, "Investment income cannot exceed total passive income."),
                                           ts::hint));
    } else if (unreadable) {
        investment =
            std::move(investment)
                .child(error_line("dd-inv-passive-error",
                                  i18n::tr(c.locale, "Enter a monthly amount with up to two decimals."), ts::hint));
    }
    // The same investments amount that needs_capital_note tests, so the capital shown here and the
    // note below the panel agree.
    const std::string capital = format::money(c.locale, figures.doomsday_amounts.investments, c.scenario_currency);
    ui::Div explanation =
        ui::div()
            .w(ui::pct(64))
            .flex_shrink_0()
            .min_w(0)
            .flex_col()
            .gap(8)
            .text_size(ts::label)
            .line_height(21)
            .text_color(theme::muted())
            .child(ui::div().child(ui::text(
                i18n::tr(c.locale,
                         "This is part of your passive income, not additional income. It falls with the remaining "
                         "liquid investment capital; other passive income stays constant."))))
            .child(ui::div()
                       .id("dd-liquid-capital")
                       .child(ui::text(
                           i18n::tr_params(c.locale, "Liquid investment capital: {amount}.", {{"amount", capital}}))));
    return ui::div()
        .id("dd-investment-panel")
        .p(18)
        .rounded(radius::lg)
        .border(1)
        .border_color(theme::line())
        .bg(theme::panel())
        .flex_row()
        .items_center()
        .gap(24)
        .child(std::move(investment))
        .child(std::move(explanation));
}

// True when the scenario counts on investment income but has no capital to draw it from. A part of
// 1 cent with capital missing, zero or negative needs the note; a part of 0, or one that is empty
// or unreadable, doesn't. Any capital from 1 cent up removes it.
bool needs_capital_note(const dashboard::DashboardView& figures) {
    const OptCents& part = figures.doomsday_inputs.investment_passive;
    const OptCents& capital = figures.doomsday_amounts.investments;
    return part && *part >= 1 && (!capital || *capital <= 0);
}

// key is the English text looked up for translation, and an empty key means there is nothing to
// say. button tells whether the row offers the save link.
struct SaveStatus {
    std::string key;
    bool button = false;
};

// Chooses the message and the link from four facts: whether a saved copy exists, a save is
// running, the draft has unsaved edits and the amounts are complete. A running save comes before
// the other messages and hides the link. With a saved copy, edits in a complete draft give
// "unsaved scenario changes" and the link; edits in an incomplete one ask for the missing amounts,
// without it.
SaveStatus save_status(const DashboardPage& page, bool complete) {
    const bool changed = page.doomsday_draft_changed();
    const bool saving = page.doomsday_saving;
    if (page.saved_doomsday) {
        const bool button = !saving && changed && complete;
        if (saving) return {"saving scenario…", button};
        if (changed)
            return {complete ? "unsaved scenario changes" : "Complete all amounts to save the scenario.", button};
        // Saved and unchanged: the mark shows until its timer clears it, then the text is empty.
        // The link is off here because changed is false.
        return {page.doomsday_saved_mark ? "scenario saved" : "", button};
    }
    // With nothing saved yet, a complete draft offers the link even when nobody has edited it, so
    // the default values can be saved as they are. An edited one also has to wait for a running
    // save.
    const bool button = changed ? !saving && complete : complete;
    if (saving) return {"saving scenario…", button};
    if (changed) return {complete ? "unsaved scenario changes" : "Complete all amounts to save the scenario.", button};
    // Reached with no saved copy and no edits, so the text invites a first save, or names the
    // investment part as what is still to be filled in.
    return {complete ? "Save this scenario to keep these values."
                     : "Set the investment income portion to save your first scenario.",
            button};
}

// The row is drawn even when the status is empty, and its minimum height of 40 keeps the results
// below from jumping as a short message comes and goes. An empty key is turned into empty text
// without a translation lookup.
ui::Div status_row(const CardContext& c) {
    const SaveStatus status = save_status(c.page, c.figures.scenario_complete);
    ui::Div row = ui::div()
                      .id("dd-status-row")
                      .min_h(40)
                      .py(10)
                      .flex_row()
                      .items_center()
                      .gap(10)
                      .text_size(ts::hint)
                      .text_color(theme::muted())
                      .child(ui::div()
                                 .id("dd-status")
                                 .child(ui::text(status.key.empty() ? std::string() : i18n::tr(c.locale, status.key))));
    if (status.button) {
        // Calls save_doomsday_now instead of save_doomsday_scenario because the draft may be an
        // untouched default. That one marks it edited first; without the mark it would count as
        // unchanged and the save would return without sending anything.
        row = std::move(row).child(theme::link_button({.id = "dd-save-now",
                                                       .label = i18n::tr(c.locale, "save scenario"),
                                                       .font_size = ts::hint,
                                                       .disabled = c.page.doomsday_saving},
                                                      on_view(c.weak, &DashboardPage::save_doomsday_now)));
    }
    return row;
}

// One tier of money: its title, how long it lasts, the end date if there is one, and the amount
// with a subtitle. The tier's key is built into the element ids, so keys must differ between
// tiers.
ui::Div tier_box(const CardContext& c, const dashboard::DoomsdayTier& tier) {
    // Two independent flags. covered changes the size of the duration text, using the field size
    // with a line height of 24 in place of 33. lasting changes the colours of the text, border and
    // background. A tier can have either without the other.
    const bool covered = tier.duration.is_covered();
    const bool lasting = tier.long_lasting;
    ui::Div line = ui::div().mt(6).mb(6).flex_row().flex_wrap().items_baseline().gap(6).child(
        ui::div()
            .id("dd-tier-duration-" + tier.key)
            .text_size(covered ? ts::field : ts::duration)
            .line_height(covered ? 24 : 33)
            .font_weight(400)
            .text_color(lasting ? theme::success() : theme::ink())
            .child(ui::text(tier.duration.label(c.locale))));
    // The end date is optional. Without one the line holds the duration alone, with no empty
    // brackets.
    if (tier.end_date) {
        line = std::move(line).child(ui::div()
                                         .id("dd-tier-end-" + tier.key)
                                         .text_size(ts::small)
                                         .text_color(theme::muted())
                                         .child(ui::text("(" + format::format_date(c.locale, *tier.end_date) + ")")));
    }
    const std::string detail =
        format::money(c.locale, tier.amount, c.scenario_currency) + " · " + i18n::tr(c.locale, tier.subtitle);
    return ui::div()
        .id("dd-tier-" + tier.key)
        .flex_1()
        .min_w(0)
        .p(20)
        .rounded(radius::card)
        .border(1)
        .border_color(lasting ? theme::lasting_border() : theme::line())
        .bg(lasting ? theme::lasting_fill() : theme::panel())
        .flex_col()
        .child(muted_text(i18n::tr(c.locale, tier.title), ts::small))
        .child(std::move(line))
        .child(muted_text(detail, ts::small));
}

// Boxes follow the order of doomsday_tiers. Each one grows equally from a zero minimum width, so
// they share the row evenly whatever the length of their texts.
ui::Div results(const CardContext& c) {
    ui::Div row = ui::div().id("dd-results").pt(24).border_t(1).border_color(theme::line()).flex_row().gap(16);
    for (const dashboard::DoomsdayTier& tier : c.figures.doomsday_tiers) row = std::move(row).child(tier_box(c, tier));
    return row;
}

// Each entry is both the English paragraph and the key given to i18n::tr, so a change of wording
// here must be made in the translations too. Neighbouring literals join into one string and the
// commas separate the entries: a missing comma would merge two paragraphs into one key.
constexpr const char* ASSUMPTIONS[] = {
    "Cash and other liquid non-investment assets are used first, followed by liquid investments, then other assets. "
    "Investment income declines continuously with the remaining investment capital.",
    "The all-assets estimate deducts debts first. If this leaves less usable investment capital, its starting income "
    "is reduced too.",
    "Portfolio capital is reduced by the estimated tax and broker fees on selling all current holdings today. This "
    "does not record a sale or change your income.",
    "This estimate keeps spending, active income and other passive income constant. It excludes inflation, asset "
    "price changes and other selling costs.",
};

// A heading that opens and closes the list of assumptions. The whole row is the button, arrow and
// text together, and its expanded state is passed on for accessibility, since the arrow alone
// shows it just visually.
ui::Div assumptions(const CardContext& c) {
    const bool open = c.page.doomsday_assumptions_open;
    ui::Div section = ui::div().mt(16).flex_col().gap(8).child(
        ui::div()
            .id("toggle-doomsday-assumptions")
            .role(ui::Role::Button)
            .accessible_states({.expanded = open})
            .flex_row()
            .items_center()
            .gap(6)
            .text_size(ts::label)
            .text_color(theme::ink())
            .cursor_pointer()
            .on_click(on_view(c.weak, &DashboardPage::toggle_doomsday_assumptions))
            .child(theme::icon(open ? "norvex/chevron-down.svg" : "norvex/chevron-right.svg", theme::muted(), 11, 11))
            .child(ui::text(i18n::tr(c.locale, "how this estimate works"))));
    // While closed, the paragraphs aren't built at all, so their ids aren't on the card.
    if (!open) return section;
    // Numbers the paragraphs for their ids, from "dd-assumption-0" to "dd-assumption-3". The ids
    // follow the position in the array, so reordering the entries moves them.
    int index = 0;
    for (const char* paragraph : ASSUMPTIONS) {
        section = std::move(section).child(ui::div()
                                               .id("dd-assumption-" + std::to_string(index++))
                                               .max_w(680)
                                               .text_size(ts::note)
                                               .line_height(21)
                                               .text_color(theme::muted())
                                               .child(ui::text(i18n::tr(c.locale, paragraph))));
    }
    return section;
}

}  // namespace

// Builds the card from top to bottom out of the page's state and the computed figures. It changes
// neither: the links and the menu act through handlers bound to the weak view, and the card is
// built again after they notify. The optional parts are independent of each other, so several can
// show at once.
ui::Div doomsday_card(const CardContext& c) {
    const DashboardPage& page = c.page;
    ui::Div card = theme::card()
                       .id("doomsday-card")
                       .accessible_label(i18n::tr(c.locale, "doomsday estimator"))
                       .flex_col()
                       .child(header(c))
                       .child(muted_text(i18n::tr(c.locale,
                                                  "Plan for lower income. Enter monthly spending and net "
                                                  "income; valid changes are saved automatically."),
                                         ts::label)
                                  .mt(4));
    // Set when a currency conversion fails or a loaded scenario can't be read. It is kept apart
    // from the save error below because trying the save again wouldn't help with either.
    if (!page.doomsday_currency_error.empty()) {
        card = std::move(card).child(
            error_line("dd-error", i18n::tr(c.locale, page.doomsday_currency_error), ts::note).mt(10));
    }
    // The retry calls save_doomsday_scenario directly, without marking the draft edited, because a
    // refused draft still counts as changed. The message is cleared when a request really starts,
    // so this row disappears while the retry runs.
    if (!page.doomsday_save_error.empty()) {
        card = std::move(card).child(
            ui::div()
                .mt(10)
                .flex_row()
                .items_center()
                .gap(8)
                .child(error_line("dd-save-error", i18n::tr(c.locale, page.doomsday_save_error), ts::note))
                .child(theme::link_button({.id = "retry-doomsday-save",
                                           .label = i18n::tr(c.locale, "retry saving"),
                                           .font_size = ts::note,
                                           .disabled = page.doomsday_saving},
                                          on_view(c.weak, &DashboardPage::save_doomsday_scenario))));
    }
    // The exchange rate note appears when the scenario's balances had to be converted, and says
    // which figures the rates apply to.
    if (c.figures.doomsday_converted) {
        card = std::move(card).child(ui::div().mt(12).w_full().min_w(0).child(page_kit::exchange_rate_note(
            c.locale, i18n::tr(c.locale, "Scenario balances"), c.snapshot, "fx-retry-doom", c.weak)));
    }
    card = std::move(card).child(equation(c)).child(investment_panel(c));
    // Placed right under the panel where the investment part is entered, since that amount is what
    // calls for the capital. The results are still shown below it.
    if (needs_capital_note(c.figures)) {
        card = std::move(card).child(muted_text(i18n::tr(c.locale,
                                                         "A known, positive liquid investment value is "
                                                         "needed to estimate declining investment income."),
                                                ts::note)
                                         .id("dd-capital-note")
                                         .mt(12));
    }
    // The save status comes directly after the inputs it describes, then the tiers, and last the
    // assumptions, so opening them pushes nothing else on the card down.
    return std::move(card).child(status_row(c)).child(results(c)).child(assumptions(c));
}

}  // namespace norvex::dashboard_cards
