// Sections 02 and 03 of the tax settings page: the sale and dividend rule
// lists, each rule a card whose summary tells the rule at a glance and whose
// body edits its scope, calculation, withholding and credit.

#include <span>
#include <string>
#include <utility>

#include "base/text.h"
#include "forms/options.h"
#include "main/listeners.h"
#include "money/format.h"
#include "money/format_dates.h"
#include "pages/tax_settings/tax_settings_controls.h"
#include "settings/i18n.h"

namespace norvex::tax_settings_view {

namespace {

namespace ts = theme::text_size;
using P = TaxSettingsPage;
using tax::Regime;
using tax::TaxEventKind;

// One fixed option of a dropdown: `value` is the id handed to the choose handler, `label` the key
// of its translated text. Both are views, which works because the tables below are built from
// string literals.
struct Choice {
    std::string_view value;
    std::string_view label;
};

// withholding_section compares the row's text with these values to decide which fields to show, so
// a changed or added value must be carried over there as well.
constexpr Choice WITHHOLDINGS[] = {{"unknown", "needs confirmation"},
                                   {"none", "none"},
                                   {"domestic", "paid towards resident tax"},
                                   {"foreign", "foreign tax withheld"},
                                   {"mixed", "both resident and foreign tax withheld"}};
// Of these, "limited" is the one that brings up a further field, the credit limit in
// withholding_section.
constexpr Choice CREDITS[] = {{"unknown", "needs confirmation"},
                              {"none", "no credit"},
                              {"full", "withholding up to resident tax"},
                              {"limited", "limited credit"}};
constexpr Choice BASES[] = {{"gross", "gross dividend"}, {"credited", "cash credited after withholding and fees"}};
constexpr Choice REGIMES[] = {{"annual", "annual net gains"}, {"per-sale", "per profitable sale"}};
// The row keeps loss treatment as a flag, `deductible`, so the ids "0" and "1" stand for false and
// true.
constexpr Choice LOSSES[] = {{"0", "exclude loss"}, {"1", "offset gains in the same country"}};

// Translates at each build, so the options follow the current language, and copies the values into
// strings the dropdown can own.
std::vector<theme::ChoiceOption> options_of(const Frame& f, std::span<const Choice> choices) {
    std::vector<theme::ChoiceOption> out;
    for (const Choice& choice : choices) out.push_back({.id = std::string(choice.value), .label = f.tr(choice.label)});
    return out;
}

// The label of the choice holding `value`, else `fallback`.
std::string label_of(const Frame& f, std::span<const Choice> choices, std::string_view value,
                     std::string_view fallback) {
    // A value outside the table, such as one the row holds but the list does not offer, ends at
    // the fallback, which is a key and is translated like the labels.
    for (const Choice& choice : choices) {
        if (choice.value == value) return f.tr(choice.label);
    }
    return f.tr(fallback);
}

// The kind is tested as well because every row has a regime field, dividend rows included, and
// there it must have no effect on rates or labels.
bool per_sale(const TaxRuleRow& row) { return row.kind == TaxEventKind::Sale && row.regime == Regime::PerSale; }

// Null until both the dashboard and its portfolio are there. The pointer leads into the view's own
// data, so use it while building and do not store it.
const portfolio::ValuationInputs* loaded(const Frame& f) {
    return f.view.dashboard && f.view.dashboard->portfolio ? &*f.view.dashboard->portfolio : nullptr;
}

// Names the account as the broker's name plus the account name, or plus the base currency when the
// account name is blank. Trimming serves the blank test alone; a name that passes is shown as it
// was entered. Without loaded data or a matching broker the general words "broker account" stand
// in.
std::string broker_label(const Frame& f, const TaxRuleRow& row) {
    if (const portfolio::ValuationInputs* data = loaded(f)) {
        for (const portfolio::Broker& broker : data->brokers) {
            if (broker.id != row.broker_id) continue;
            const bool named = !text::trim(broker.account_name).empty();
            return broker.display_name + " · " + (named ? broker.account_name : currency_label(broker.base_currency));
        }
    }
    return f.tr("broker account");
}

// The narrowest scope set on the row wins: an instrument hides the asset type, and with neither
// the rule reads as covering all instruments.
std::string rule_instrument_label(const Frame& f, const TaxRuleRow& row) {
    if (!row.instrument_id.empty()) {
        if (const portfolio::ValuationInputs* data = loaded(f)) {
            for (const portfolio::Instrument& instrument : data->portfolio.instruments) {
                if (instrument.id == row.instrument_id) return instrument.listing.ticker;
            }
        }
        // An instrument that is set but cannot be found is said to be unavailable. Falling through
        // to the next line would make a rule for one instrument look like a rule for its asset
        // type or for everything.
        return f.tr("unavailable instrument");
    }
    return f.tr(row.asset_type.empty() ? std::string_view("all instruments") : std::string_view(row.asset_type));
}

// An empty code means different things to the callers, so each passes its own text: a missing
// residence asks for a country, while an empty source stands for all countries.
std::string code_label(const Frame& f, std::string_view code, std::string_view empty) {
    return code.empty() ? f.tr(empty) : country_label(f.locale, code);
}

// Reads the inputs as they are now, so the summary follows the typing. With a rate of 10, a long
// rate of 5 and 365 band days, a per-sale rule shows both rates with a slash between; with the
// band days cleared it shows 10 alone.
std::string rate_text(const Frame& f, const TaxRuleRow& row) {
    const std::string rate = format::canonical_decimal(row.rate_input.read().text(), f.locale);
    const std::string long_rate = format::canonical_decimal(row.long_rate_input.read().text(), f.locale);
    const bool band = !forms::read_trimmed(row.band_days_input).empty();
    // All three conditions are needed: an annual or dividend rule shows a single rate even if its
    // band inputs still hold text from an earlier choice. A band with no long rate yet shows a
    // dash in second place, so the gap is visible.
    if (!rate.empty() && per_sale(row) && band) {
        return format::format_percent(f.locale, rate) + " / " +
               (long_rate.empty() ? std::string("—") : format::format_percent(f.locale, long_rate));
    }
    if (!rate.empty()) return format::format_percent(f.locale, rate);
    // With no rate of its own a per-sale rule is shown as unset, even if a long rate is filled in,
    // while an annual or dividend rule is said to use the residence rate.
    return f.tr(per_sale(row) ? "rate not set" : "use residence rate");
}

// The tests go from kind to regime to band, so the band input counts only for a per-sale rule.
// This keeps the line in step with rate_text, which shows two rates under the same band condition.
std::string method_text(const Frame& f, const TaxRuleRow& row) {
    if (row.kind == TaxEventKind::Dividend) return f.tr("resident tax rate");
    if (row.regime == Regime::Annual) return f.tr("annual net gains");
    return f.tr(forms::read_trimmed(row.band_days_input).empty() ? "per profitable sale" : "short / long holding");
}

// The whole summary is the click target that opens and closes the card. It is built from the same
// inputs as the body, so edits made in an open card show up in its heading as well.
ui::Div summary(const Frame& f, const TaxRuleRow& row) {
    const std::string from = forms::read_trimmed(row.from_input);
    // An empty date gets a dash and is not passed to the formatter.
    const std::string date = from.empty() ? std::string("—") : format::format_date(f.locale, from);
    const std::string line2 = f.tr("effective from") + " " + date + " · " + rule_instrument_label(f, row);
    const std::string line3 = f.tr("tax residence") + ": " + code_label(f, row.residence, "select country") + " · " +
                              f.tr("source country") + ": " + code_label(f, row.source, "all countries");
    return ui::div()
        .id("tax-rule-sum-" + std::to_string(row.id))
        .w_full()
        .min_w(0)
        .p(20)
        .rounded(theme::radius::card)
        .cursor_pointer()
        .flex_row()
        .items_center()
        .justify_between()
        .gap(16)
        .on_click(on_view(f.weak, &P::toggle_tax_rule, row.id))
        .child(ui::div()
                   .flex_grow(1)
                   .flex_shrink(1)
                   .min_w(0)
                   .flex_col()
                   .gap(3)
                   .child(ui::div()
                              .w_full()
                              .min_w(0)
                              .text_size(ts::rule_title)
                              .font_weight(600)
                              .text_color(theme::ink())
                              .child(ui::text(broker_label(f, row))))
                   .child(ui::div().text_size(ts::note).text_color(theme::muted()).child(ui::text(line2)))
                   .child(ui::div().text_size(ts::hint).text_color(theme::muted()).child(ui::text(line3))))
        .child(ui::div()
                   .flex_col()
                   .items_end()
                   .gap(2)
                   .child(ui::div()
                              .id("tax-rule-rate-" + std::to_string(row.id))
                              .text_size(ts::rule_rate)
                              .font_weight(600)
                              .text_color(theme::ink())
                              .child(ui::text(rate_text(f, row))))
                   .child(ui::div()
                              .id("tax-rule-method-" + std::to_string(row.id))
                              .text_size(ts::tiny)
                              .text_color(theme::muted())
                              .child(ui::text(method_text(f, row)))))
        .child(
            theme::icon(row.expanded ? "norvex/chevron-down.svg" : "norvex/chevron-right.svg", theme::muted(), 12, 12));
}

// The counterpart of label_of for lists made at run time, such as brokers and instruments: their
// labels are ready to show, and so must the fallback be, since nothing is translated here.
std::string choice_label(const std::vector<theme::ChoiceOption>& options, std::string_view value,
                         std::string fallback) {
    for (const theme::ChoiceOption& option : options) {
        if (option.id == value) return option.label;
    }
    return fallback;
}

// Every id ends in the row's number, because several cards can be open at once and their controls
// must stay distinct. Each dropdown likewise carries its kind and the row, which together tell
// which menu of which rule is meant.
ui::Div scope_section(const Frame& f, const TaxRuleRow& row) {
    const std::string id = std::to_string(row.id);
    // If the row's broker is not among the offered ones, the field shows the general words while
    // the row keeps its broker id.
    ui::Div broker = dropdown(f, {.base_id = "tax-rl-brk-" + id,
                                  .value = choice_label(f.choices.brokers, row.broker_id, f.tr("broker account")),
                                  .options = f.choices.brokers,
                                  .chosen = row.broker_id,
                                  .dropdown = TaxSettingsDropdown::Broker,
                                  .row = row.id,
                                  .on_choose = &P::choose_tax_rule_broker});
    ui::Div residence = dropdown(f, {.base_id = "tax-rl-res-" + id,
                                     .value = code_label(f, row.residence, "select country"),
                                     .options = f.choices.countries,
                                     .chosen = row.residence,
                                     .dropdown = TaxSettingsDropdown::Residence,
                                     .row = row.id,
                                     .on_choose = &P::choose_tax_rule_residence});
    ui::Div source = dropdown(f, {.base_id = "tax-rl-src-" + id,
                                  .value = code_label(f, row.source, "all countries"),
                                  .options = f.choices.sources,
                                  .chosen = row.source,
                                  .dropdown = TaxSettingsDropdown::Source,
                                  .row = row.id,
                                  .on_choose = &P::choose_tax_rule_source});
    ui::Div section =
        ui::div()
            .w_full()
            .min_w(0)
            .flex_col()
            .gap(14)
            .child(sub_heading(f.tr("when this rule applies"),
                               f.tr("Choose the broker, date and investments covered by this rule.")))
            .child(field_row(
                labeled_field(f.tr("broker account"), std::move(broker)),
                labeled_field(f.tr("contracting entity"), text_input(f, row.entity_input, "tax-rl-ent-" + id))))
            .child(field_row(labeled_field(f.tr("effective from"), text_input(f, row.from_input, "tax-rl-from-" + id)),
                             labeled_field(f.tr("tax residence"), std::move(residence))))
            .child(field_row(labeled_field(f.tr("source country"), std::move(source)), empty_cell()));
    // A dividend rule ends here: asset type and instrument are offered for sale rules only.
    if (row.kind != TaxEventKind::Sale) return section;
    const std::string type_value = row.asset_type.empty() ? f.tr("all asset types") : f.tr(row.asset_type);
    // Empty means no restriction, whereas an id missing from the offered list is named
    // unavailable, the same distinction rule_instrument_label makes in the summary.
    const std::string instrument_value =
        row.instrument_id.empty()
            ? f.tr("all instruments")
            : choice_label(f.choices.instruments, row.instrument_id, f.tr("unavailable instrument"));
    ui::Div asset_type = dropdown(f, {.base_id = "tax-rl-at-" + id,
                                      .value = type_value,
                                      .options = f.choices.asset_types,
                                      .chosen = row.asset_type,
                                      .dropdown = TaxSettingsDropdown::AssetType,
                                      .row = row.id,
                                      .on_choose = &P::choose_tax_rule_asset_type});
    ui::Div instrument = dropdown(f, {.base_id = "tax-rl-inst-" + id,
                                      .value = instrument_value,
                                      .options = f.choices.instruments,
                                      .chosen = row.instrument_id,
                                      .dropdown = TaxSettingsDropdown::Instrument,
                                      .row = row.id,
                                      .on_choose = &P::choose_tax_rule_instrument});
    // Asset type and instrument stand side by side, and the note below tells which rule wins, and
    // that 0% is an answer of its own, unlike an empty rate.
    return std::move(section)
        .child(field_row(labeled_field(f.tr("asset type"), std::move(asset_type)),
                         labeled_field(f.tr("instrument"), std::move(instrument))))
        .child(ui::div()
                   .w_full()
                   .min_w(0)
                   .text_size(ts::note)
                   .line_height(20)
                   .text_color(theme::muted())
                   .child(ui::text(f.tr("An instrument rule overrides asset-type and account rules. Enter 0% for an "
                                        "explicit tax exemption."))));
}

// The shared start of the calculation and withholding sections. The line on top parts each from
// the section before it; scope_section comes first in the body and goes without.
ui::Div ruled_section(std::string heading, std::string description) {
    return ui::div()
        .w_full()
        .min_w(0)
        .pt(18)
        .border_t(1)
        .border_color(theme::line())
        .flex_col()
        .gap(14)
        .child(sub_heading(std::move(heading), std::move(description)));
}

// Lays out one of three forms: a dividend rule with base and rate, a per-sale rule with rate and
// holding band, or an annual rule with loss treatment and rate. The rate field is built once up
// front, and each form places it exactly once.
ui::Div calculation_section(const Frame& f, const TaxRuleRow& row) {
    const std::string id = std::to_string(row.id);
    // Any text but blanks in the days field counts as a band here; whether it is a usable number
    // is not looked at.
    const bool band = !forms::read_trimmed(row.band_days_input).empty();
    // Once a per-sale rule has a band, the same rate input means the short holding rate, so its
    // label changes while its id and content stay.
    const std::string rate_label = f.tr(per_sale(row) && band ? "short holding rate" : "resident tax rate") + " (%)";
    ui::Div rate = labeled_field(rate_label, text_input(f, row.rate_input, "tax-rl-rate-" + id));
    ui::Div section =
        ruled_section(f.tr("tax calculation"), f.tr("Choose the calculation method and applicable tax rates."));
    if (row.kind == TaxEventKind::Dividend) {
        // Any basis other than "credited" is shown as gross, so the value looked up is in BASES in
        // both cases and the empty fallback is not reached.
        ui::Div basis = dropdown(f, {.base_id = "tax-rl-bas-" + id,
                                     .value = label_of(f, BASES, row.basis == "credited" ? "credited" : "gross", ""),
                                     .options = options_of(f, BASES),
                                     .chosen = row.basis,
                                     .dropdown = TaxSettingsDropdown::Basis,
                                     .row = row.id,
                                     .on_choose = &P::choose_tax_rule_basis});
        return std::move(section).child(
            field_row(labeled_field(f.tr("resident tax base"), std::move(basis)), std::move(rate)));
    }
    // The regime is an enum in the row, so it is turned into the ids used in REGIMES; these must
    // match for the current choice to be marked in the list.
    ui::Div regime =
        dropdown(f, {.base_id = "tax-rl-reg-" + id,
                     .value = f.tr(row.regime == Regime::PerSale ? "per profitable sale" : "annual net gains"),
                     .options = options_of(f, REGIMES),
                     .chosen = row.regime == Regime::PerSale ? "per-sale" : "annual",
                     .dropdown = TaxSettingsDropdown::Regime,
                     .row = row.id,
                     .on_choose = &P::choose_tax_rule_regime});
    ui::Div treatment = labeled_field(f.tr("sale tax treatment"), std::move(regime));
    // Per-sale rules have no loss treatment field; that choice belongs to the annual form below,
    // where gains and losses are netted.
    if (row.regime == Regime::PerSale) {
        ui::Div band_field =
            labeled_field(f.tr("long holding starts at (days)"), text_input(f, row.band_days_input, "tax-rl-bd-" + id));
        // The long rate appears as soon as the days field has content. Clearing the days takes the
        // field away but does not touch the text in its input, so it is there again when days are
        // entered anew.
        ui::Div long_rate = band ? labeled_field(f.tr("long holding tax rate (%)"),
                                                 text_input(f, row.long_rate_input, "tax-rl-lr-" + id))
                                 : empty_cell();
        return std::move(section)
            .child(field_row(std::move(treatment), std::move(rate)))
            .child(field_row(std::move(band_field), std::move(long_rate)));
    }
    // The flag is translated to "1" or "0" to match the ids in LOSSES.
    ui::Div loss = dropdown(f, {.base_id = "tax-rl-ded-" + id,
                                .value = f.tr(row.deductible ? "offset gains in the same country" : "exclude loss"),
                                .options = options_of(f, LOSSES),
                                .chosen = row.deductible ? "1" : "0",
                                .dropdown = TaxSettingsDropdown::LossTreatment,
                                .row = row.id,
                                .on_choose = &P::choose_tax_rule_loss_treatment});
    return std::move(section)
        .child(field_row(std::move(treatment), labeled_field(f.tr("loss treatment"), std::move(loss))))
        .child(field_row(std::move(rate), empty_cell()));
}

// Shows more fields as the answers call for them. "unknown" and "none" leave the dropdown alone,
// "domestic" adds the usual rate, and "foreign" or "mixed" add the rate and the credit choice.
ui::Div withholding_section(const Frame& f, const TaxRuleRow& row) {
    const std::string id = std::to_string(row.id);
    // Two separate tests, because a resident withholding has a rate but no foreign part to credit.
    // The second set lies within the first, so the credit row never appears without the rate
    // field.
    const bool withheld = row.withholding == "domestic" || row.withholding == "foreign" || row.withholding == "mixed";
    const bool foreign = row.withholding == "foreign" || row.withholding == "mixed";
    ui::Div withholding = dropdown(f, {.base_id = "tax-rl-wh-" + id,
                                       .value = label_of(f, WITHHOLDINGS, row.withholding, "needs confirmation"),
                                       .options = options_of(f, WITHHOLDINGS),
                                       .chosen = row.withholding,
                                       .dropdown = TaxSettingsDropdown::Withholding,
                                       .row = row.id,
                                       .on_choose = &P::choose_tax_rule_withholding});
    // The empty cell keeps the dropdown in its half of the row when there is no rate to ask for.
    ui::Div rate = withheld ? labeled_field(f.tr("usual withholding") + " (%)",
                                            text_input(f, row.withholding_rate_input, "tax-rl-whr-" + id))
                            : empty_cell();
    ui::Div section =
        ruled_section(f.tr("withholding and tax credit"),
                      f.tr("Specify what the broker withholds and whether foreign tax can be credited."))
            .child(field_row(labeled_field(f.tr("broker withholding"), std::move(withholding)), std::move(rate)));
    // The row's credit value is not reset when the credit choice is hidden; this function only
    // reads the row.
    if (!foreign) return section;
    ui::Div credit = dropdown(f, {.base_id = "tax-rl-cr-" + id,
                                  .value = label_of(f, CREDITS, row.credit, "needs confirmation"),
                                  .options = options_of(f, CREDITS),
                                  .chosen = row.credit,
                                  .dropdown = TaxSettingsDropdown::Credit,
                                  .row = row.id,
                                  .on_choose = &P::choose_tax_rule_credit});
    // Needs both a foreign part and a limited credit: "mixed" with "limited" shows all four
    // fields, "mixed" with "full" shows three.
    ui::Div limit = row.credit == "limited" ? labeled_field(f.tr("credit limit (% of gross income)"),
                                                            text_input(f, row.credit_rate_input, "tax-rl-crr-" + id))
                                            : empty_cell();
    return std::move(section).child(
        field_row(labeled_field(f.tr("eligible foreign credit"), std::move(credit)), std::move(limit)));
}

// The summary is present in both states, as it is what the user clicks to open or close the card.
ui::Div rule_card(const Frame& f, const TaxRuleRow& row) {
    ui::Div card = ui::div()
                       .id("tax-rule-card-" + std::to_string(row.id))
                       .w_full()
                       .min_w(0)
                       .rounded(theme::radius::card)
                       .border(1)
                       .border_color(row.expanded ? theme::open_card_border() : theme::line())
                       .bg(theme::paper())
                       .flex_col()
                       .child(summary(f, row));
    // A closed card stops here, so the dropdowns and inputs of its body are not built at all,
    // which keeps a long list of rules light.
    if (!row.expanded) return card;
    // The order goes from when the rule applies, through how the tax is worked out, to what was
    // already withheld, with removal last and set apart by a line.
    ui::Div body = ui::div()
                       .w_full()
                       .p(24)
                       .border_t(1)
                       .border_color(theme::line())
                       .flex_col()
                       .gap(20)
                       .child(scope_section(f, row))
                       .child(calculation_section(f, row))
                       .child(withholding_section(f, row))
                       .child(ui::div()
                                  .w_full()
                                  .pt(16)
                                  .border_t(1)
                                  .border_color(theme::line())
                                  .flex_row()
                                  .justify_end()
                                  .child(remove_link("tax-rl-rm-" + std::to_string(row.id), f.tr("remove rule"),
                                                     on_view(f.weak, &P::remove_tax_rule, row.id))));
    return std::move(card).child(std::move(body));
}

}  // namespace

// Builds the sale or the dividend section from the one list of rules in the form. `kind` decides
// the texts, the number and the rows; the structure is the same for both.
ui::Div rule_section(const Frame& f, TaxEventKind kind) {
    const bool sale = kind == TaxEventKind::Sale;
    // The number is shown in the header and also ends the ids, which keeps the two sections'
    // controls apart on the same page.
    const std::string number = sale ? "02" : "03";
    // Pointers into the form's own list, in its order. They hold only as long as that list is not
    // changed, so they are used within this call, and the handlers get row ids or the kind
    // instead.
    std::vector<const TaxRuleRow*> rows;
    for (const TaxRuleRow& row : f.form.rules) {
        if (row.kind == kind) rows.push_back(&row);
    }
    // Starts as false for an empty list; otherwise no rows at all would count as all open. One
    // closed card is enough to turn it false: with two of three open, the link reads "expand all".
    bool all_expanded = !rows.empty();
    for (const TaxRuleRow* row : rows) all_expanded = all_expanded && row->expanded;

    // Stays empty until the portfolio is loaded and has at least one broker, since a rule is tied
    // to a broker account. The header is then given no link; during a save the link is there but
    // disabled.
    std::optional<ui::Div> add;
    const portfolio::ValuationInputs* data = loaded(f);
    if (data && !data->brokers.empty()) {
        add = theme::link_button({.id = "tax-add-rule-" + number,
                                  .label = "+ " + f.tr(sale ? "add sale rule" : "add dividend rule"),
                                  .disabled = f.form.saving},
                                 on_view(f.weak, &P::add_tax_rule, kind));
    }
    ui::Div body = ui::div().w_full().pt(24).border_t(1).border_color(theme::line()).flex_col().gap(14);
    if (rows.empty()) {
        body = std::move(body).child(
            ui::div()
                .id("tax-rules-empty-" + number)
                .w_full()
                .p(20)
                .rounded(theme::radius::card)
                .border(1)
                .border_color(theme::line())
                .bg(theme::paper())
                .text_size(ts::label)
                .text_color(theme::muted())
                .child(ui::text(f.tr(sale ? "No sale rules yet. General tax settings apply where available."
                                          : "No dividend rules yet. General tax settings apply where available."))));
    } else {
        // The handler receives the same `all_expanded` the label was chosen by, so what the link
        // says and what it passes on come from one state.
        body = std::move(body).child(
            ui::div()
                .w_full()
                .flex_row()
                .items_center()
                .justify_between()
                .child(ui::div()
                           .id("tax-rule-count-" + number)
                           .text_size(ts::label)
                           .text_color(theme::muted())
                           .child(ui::text(i18n::tr_count(f.locale, "{count} tax rules", std::to_string(rows.size()),
                                                          static_cast<double>(rows.size())))))
                .child(theme::link_button(
                    {.id = "tax-toggle-all-" + number, .label = f.tr(all_expanded ? "collapse all" : "expand all")},
                    on_view(f.weak, &P::toggle_all_tax_rules, kind, all_expanded))));
        for (const TaxRuleRow* row : rows) body = std::move(body).child(rule_card(f, *row));
    }
    return ui::div()
        .id("tax-section-" + number)
        .w_full()
        .flex_col()
        .gap(14)
        .child(section_header(number, f.tr(sale ? "sale rules" : "dividend rules"),
                              f.tr(sale ? "How gains are taxed when you sell an investment."
                                        : "How dividend payments are taxed and withholding is credited."),
                              std::move(add)))
        .child(std::move(body));
}

}  // namespace norvex::tax_settings_view
