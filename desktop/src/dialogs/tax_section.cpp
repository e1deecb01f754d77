/*
 * Draws the tax block of the trade and dividend dialogs. The view, the arguments and a flag
 * telling a sale from a dividend are bundled in a Section that lives for one render call; the row
 * builders take it, and section puts their rows in order. Choices are shown from the inputs in the
 * arguments, while typed values are shown by the form's own input entities. Nothing here changes
 * the form: a picked value becomes a function over the tax inputs, which the trade or dividend
 * edit action applies later. Which rows appear depends on the regime, the withholding and credit
 * kinds and the filing currency.
 */
#include "dialogs/tax_section.h"

#include <utility>
#include <vector>

#include "dialogs/dividend_dialog.h"
#include "dialogs/portfolio_modals.h"
#include "dialogs/trade_dialog.h"
#include "main/listeners.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex::portfolio_modals {

namespace {

namespace ts = theme::text_size;
using Change = std::function<void(tax::TaxInputs&)>;

// Holds references to the render call's own arguments, so it must not outlive that call. Callbacks
// that run later capture values instead of a Section.
struct Section {
    const NorvexView& view;
    const TaxSectionArgs& args;
    ui::Window& window;
    NorvexView::Cx& cx;
    bool sale;

    Locale locale() const { return view.preferences.locale; }
    std::string tr(std::string_view key) const { return i18n::tr(locale(), key); }
    Weak weak() const { return cx.weak_entity(); }
    // The policy in effect, taken from the arguments and not from form->inputs, whose texts may be
    // older than what the user has typed.
    const tax::TaxPolicy& policy() const { return args.inputs.policy; }

    ui::Div input(std::string id, const NorvexView::Input& entity) const {
        return modal_input(std::move(id), entity, window, cx.app());
    }

    // A select whose choice hands `make(value)` to the dialog's edit action.
    ui::Div select(std::string id, ModalSelect key, std::string value, std::vector<forms::Option> options,
                   std::string chosen, std::function<Change(const std::string&)> make) const {
        // Copied to a local because the callback outlives this Section; capturing the member would
        // capture a dangling this.
        const bool for_sale = sale;
        return dialog_select(
            view, weak(),
            {.id = std::move(id),
             .key = key,
             .value = std::move(value),
             .options = std::move(options),
             .chosen = std::move(chosen),
             .disabled = args.disabled},
            [for_sale, make = std::move(make)](NorvexView& v, const std::string& picked, NorvexView::Cx& cx) {
                // Two steps: make turns the picked string into a Change, and the edit action
                // decides when to apply it. For a sale, edit_trade_tax first reads the typed texts
                // back, so a pick does not discard them.
                const Change change = make(picked);
                if (for_sale) {
                    edit_trade_tax(v, change, cx);
                } else {
                    edit_dividend_tax(v, change, cx);
                }
            });
    }
};

// Each row is a stored value and the translation key of its label. The value stays untranslated
// because the callbacks compare it and write it into the policy; the options keep the order of the
// rows.
std::vector<forms::Option> translated(const Section& s,
                                      std::initializer_list<std::pair<std::string_view, std::string_view>> rows) {
    std::vector<forms::Option> options;
    for (const auto& [value, key] : rows) options.push_back({std::string(value), s.tr(key)});
    return options;
}

ui::Div header(const Section& s) {
    const std::string label = s.tr(s.sale ? "reload the tax rule in effect on the sale date"
                                          : "reload the tax rule in effect on the payment date");
    // Both branches are converted to ClickHandler so that the conditional has one type whichever
    // action it picks.
    ui::ClickHandler reload = s.sale ? ui::ClickHandler(on_view(s.weak(), &reload_trade_tax_rule))
                                     : ui::ClickHandler(on_view(s.weak(), &reload_dividend_tax_rule));
    return ui::div()
        .w_full()
        .flex_row()
        .flex_wrap()
        .items_center()
        .justify_between()
        .gap(8)
        .child(ui::div().text_size(ts::section).font_weight(500).child(ui::text(s.tr("tax calculation"))))
        .child(theme::link_button(
            {.id = "tx-tax-reload-defaults", .label = label, .font_size = ts::note, .disabled = s.args.disabled},
            std::move(reload)));
}

// One builder for both country selects: residence tells which of the two fields a pick overwrites.
ui::Div country_select(const Section& s, std::string id, ModalSelect key, const std::string& current, bool residence) {
    std::vector<forms::Option> options = country_choice_options(s.locale(), s.tr("needs review"), current);
    std::string value = option_label(options, current, current);
    return s.select(std::move(id), key, std::move(value), std::move(options), current,
                    [residence](const std::string& code) -> Change {
                        // Flag and code are captured by value, since the change runs after this
                        // render has ended.
                        return [residence, code](tax::TaxInputs& in) { (residence ? in.residence : in.source) = code; };
                    });
}

ui::Div countries_row(const Section& s) {
    return field_row()
        .child(
            labeled_field(s.tr("country of tax residence"),
                          country_select(s, "tx-tax-res-dd", ModalSelect::TaxResidence, s.args.inputs.residence, true)))
        .child(labeled_field(s.tr("source country"),
                             country_select(s, "tx-tax-src-dd", ModalSelect::TaxSource, s.args.inputs.source, false)));
}

// The treatment select is always drawn; the loss select joins it just for the annual regime.
ui::Div rule_row(const Section& s) {
    const bool annual = s.policy().regime == tax::Regime::Annual;
    std::vector<forms::Option> regimes =
        translated(s, {{"annual", "annual net gains"}, {"per-sale", "per profitable sale"}});
    // The enum value is the index into REGIME_NAMES, so the two must keep the same order, and the
    // names must equal the option values "annual" and "per-sale" for the current one to be found.
    const std::string regime(tax::REGIME_NAMES[static_cast<std::size_t>(s.policy().regime)]);
    ui::Div row = field_row().child(labeled_field(
        s.tr("sale tax treatment"),
        s.select("tx-tax-regime-dd", ModalSelect::TaxRegime, option_label(regimes, regime, ""), regimes, regime,
                 [](const std::string& value) -> Change {
                     // Any value other than "per-sale" gives Annual.
                     const tax::Regime picked = value == "per-sale" ? tax::Regime::PerSale : tax::Regime::Annual;
                     return [picked](tax::TaxInputs& in) { in.policy.regime = picked; };
                 })));
    // Leaving the annual regime hides the loss choice but does not reset it: the stored deductible
    // flag is still there when the user switches back.
    if (!annual) return row;
    std::vector<forms::Option> losses =
        translated(s, {{"no", "exclude loss"}, {"yes", "offset gains in the same country"}});
    // Option values are strings, so the flag travels as "yes" or "no" and is turned back into a
    // bool in the callback.
    const std::string deductible = s.policy().deductible ? "yes" : "no";
    return std::move(row).child(
        labeled_field(s.tr("loss treatment"),
                      s.select("tx-tax-ded-dd", ModalSelect::TaxLossTreatment, option_label(losses, deductible, ""),
                               losses, deductible, [](const std::string& value) -> Change {
                                   const bool yes = value == "yes";
                                   return [yes](tax::TaxInputs& in) { in.policy.deductible = yes; };
                               })));
}

// Shows one to three fields. A dividend or an annual sale has just the resident rate; a per-sale
// regime adds the day count; a filled day count adds the long rate. With "365" typed there are
// three fields and the first is labelled as the short holding rate; with the days empty there are
// two.
ui::Div rates_row(const Section& s) {
    const TaxSectionForm& form = *s.args.form;
    const bool per_sale = s.sale && s.policy().regime == tax::Regime::PerSale;
    // The test is on the text, not on a number, so the long rate field appears as soon as the days
    // field holds anything.
    const bool banded = per_sale && !s.policy().band_days.empty();
    ui::Div row = field_row().child(labeled_field(s.tr(banded ? "short holding rate" : "resident tax rate") + " (%)",
                                                  s.input("tx-tax-rate-input", form.rate_input)));
    // per_sale already requires a sale, so a dividend does not get the day count even if its
    // policy carries the per-sale regime.
    if (per_sale) {
        row = std::move(row).child(labeled_field(s.tr("long holding starts at (days)"),
                                                 s.input("tx-tax-band-days-input", form.band_days_input)));
    }
    if (banded) {
        row = std::move(row).child(
            labeled_field(s.tr("long holding tax rate (%)"), s.input("tx-tax-long-rate-input", form.long_rate_input)));
    }
    return row;
}

ui::Div basis_field(const Section& s) {
    std::vector<forms::Option> bases =
        translated(s, {{"gross", "gross dividend"}, {"credited", "cash credited after withholding and fees"}});
    const std::string& basis = s.policy().basis;
    // Any basis other than "credited" is labelled as gross here, while the select still receives
    // the stored value as its chosen option.
    const std::string value = s.tr(basis == "credited" ? "cash credited after withholding and fees" : "gross dividend");
    return labeled_field(s.tr("resident tax base"), s.select("tx-tax-basis-dd", ModalSelect::TaxBasis, value, bases,
                                                             basis, [](const std::string& picked) -> Change {
                                                                 // The option value goes into the policy unchanged,
                                                                 // so "gross" and "credited" must stay the spellings
                                                                 // that the rest of the tax code compares with.
                                                                 return [picked](tax::TaxInputs& in) {
                                                                     in.policy.basis = picked;
                                                                 };
                                                             }));
}

// Compares whole strings and minds case; an empty text matches nothing in the lists used here.
bool is_any(const std::string& text, std::initializer_list<std::string_view> values) {
    for (std::string_view value : values) {
        if (text == value) return true;
    }
    return false;
}

// Extends the column in place: each step moves the div out, adds a child and assigns the result
// back, so column is valid again after every statement. "none" and "unknown" give just the
// withholding select, "domestic" adds a rate, "foreign" adds the credit select as well, and
// "mixed" adds the resident portion to that. A "limited" credit brings two more fields, a
// percentage and an amount.
void add_withholding_rows(const Section& s, ui::Div& column) {
    const TaxSectionForm& form = *s.args.form;
    const std::string& withholding = s.policy().withholding;
    const std::string& credit = s.policy().credit;
    const std::string sign(format::currency_sign(s.args.currency));
    std::vector<forms::Option> kinds = translated(s, {{"unknown", "needs confirmation"},
                                                      {"none", "none"},
                                                      {"domestic", "paid towards resident tax"},
                                                      {"foreign", "foreign tax withheld"},
                                                      {"mixed", "both resident and foreign tax withheld"}});
    ui::Div row1 = field_row().child(labeled_field(
        s.tr("broker withholding"), s.select("tx-tax-wh-dd", ModalSelect::TaxWithholding,
                                             option_label(kinds, withholding, s.tr("needs confirmation")), kinds,
                                             withholding, [](const std::string& picked) -> Change {
                                                 return
                                                     [picked](tax::TaxInputs& in) { in.policy.withholding = picked; };
                                             })));
    // No rate is asked for while the kind is "none" or still unconfirmed.
    if (is_any(withholding, {"domestic", "foreign", "mixed"})) {
        row1 = std::move(row1).child(labeled_field(s.tr("withholding rate") + " (%)",
                                                   s.input("tx-tax-wh-rate-input", form.withholding_rate_input)));
    }
    column = std::move(column).child(std::move(row1));
    // The credit question makes sense just when some of the withheld tax is foreign, so "domestic"
    // skips it.
    const bool foreign = is_any(withholding, {"foreign", "mixed"});
    if (foreign) {
        std::vector<forms::Option> credits = translated(s, {{"unknown", "needs confirmation"},
                                                            {"none", "no credit"},
                                                            {"full", "withholding up to resident tax"},
                                                            {"limited", "limited credit"}});
        ui::Div row2 = field_row().child(labeled_field(
            s.tr("eligible foreign credit"), s.select("tx-tax-credit-dd", ModalSelect::TaxCredit,
                                                      option_label(credits, credit, s.tr("needs confirmation")),
                                                      credits, credit, [](const std::string& picked) -> Change {
                                                          return [picked](tax::TaxInputs& in) {
                                                              in.policy.credit = picked;
                                                          };
                                                      })));
        // This limit is a percentage; the limit further down is an amount in the event's currency.
        if (credit == "limited") {
            row2 = std::move(row2).child(labeled_field(s.tr("credit limit (% of gross income)"),
                                                       s.input("tx-tax-credit-rate-input", form.credit_rate_input)));
        }
        column = std::move(column).child(std::move(row2));
    }
    // With both kinds withheld, the total alone does not tell them apart, so the user enters the
    // resident part as an amount.
    if (withholding == "mixed") {
        column =
            std::move(column).child(labeled_field(s.tr("resident portion of total withholding ·") + " " + sign,
                                                  s.input("tx-tax-dom-portion-input", form.domestic_portion_input)));
    }
    // Foreign is tested again because changing the withholding leaves the credit choice stored.
    // After "foreign" with "limited", a switch to "domestic" still has credit "limited", yet this
    // field must go.
    if (foreign && credit == "limited") {
        column = std::move(column).child(labeled_field(s.tr("credit amount limit ·") + " " + sign,
                                                       s.input("tx-tax-credit-limit-input", form.credit_limit_input)));
    }
}

// The exchange rate field appears when the filing currency differs from the event's.
ui::Div filing_row(const Section& s) {
    const format::Currency filing = s.args.inputs.filing;
    const format::Currency event = s.args.currency;
    // The closed select shows the currency's sign, while the choice is identified by its code,
    // which the callback turns back into a currency.
    ui::Div row = field_row().child(
        labeled_field(s.tr("filing currency"),
                      s.select("tx-tax-filing-dd", ModalSelect::TaxFilingCurrency,
                               std::string(format::currency_sign(filing)), currency_sign_options(),
                               std::string(format::currency_code(filing)), [event](const std::string& code) -> Change {
                                   // A code that is not recognised falls back to the event's
                                   // currency, which also makes the rate "1" below.
                                   const format::Currency picked = currency_from_code(code).value_or(event);
                                   return [picked, event](tax::TaxInputs& in) {
                                       in.filing = picked;
                                       // A rate belongs to one pair of currencies, so the old one
                                       // is never carried over. For a EUR event, picking EUR sets
                                       // "1" and picking USD empties the rate for the user to
                                       // type.
                                       in.fx = picked == event ? "1" : "";
                                   };
                               })));
    if (filing == event) return row;
    // The rate counts units of the filing currency for one unit of the event's: for a USD event
    // filed in EUR, the euros per dollar.
    const std::string label =
        i18n::tr_params(s.locale(), "tax exchange rate · {filing} per {currency}",
                        {{"filing", format::currency_sign(filing)}, {"currency", format::currency_sign(event)}});
    return std::move(row).child(labeled_field(label, s.input("tx-tax-fx-input", s.args.form->fx_input)));
}

// The three rows stay in place without a calculation; their amounts are then passed on as nullopt.
ui::Div sale_result_box(const Section& s) {
    const std::optional<tax::TaxSnapshot>& calc = s.args.calculation;
    auto amount = [&](const std::optional<std::string>& cents) {
        return signed_money(s.locale(), s.args.currency, calc ? cents : std::nullopt);
    };
    // The withheld amount is read from the snapshot's event, whereas due and income are read from
    // the snapshot itself. Each read tests calc first, because the argument is evaluated before
    // amount can check it.
    return ui::div()
        .id("tx-tax-result")
        .w_full()
        .flex_col()
        .gap(5)
        .py(12)
        .border_t(1)
        .border_b(1)
        .border_color(theme::line())
        .text_size(ts::note)
        .child(summary_row(s.tr("actually withheld"), amount(calc ? calc->event.withheld : std::nullopt), false,
                           "tx-tax-withheld"))
        .child(summary_row(s.tr("still due"), amount(calc ? calc->due : std::nullopt), false, "tx-tax-due"))
        .child(summary_row(s.tr("net to Income"), amount(calc ? calc->income : std::nullopt), true, "tx-tax-income"));
}

// Sits at the top of a dividend's section, where a sale has its result box at the end.
ui::Div dividend_summary(const Section& s) {
    const std::optional<tax::TaxSnapshot>& calc = s.args.calculation;
    auto amount = [&](const std::optional<std::string>& cents) {
        return signed_money(s.locale(), s.args.currency, calc ? cents : std::nullopt);
    };
    ui::Div box = ui::div()
                      .id("tx-tax-summary")
                      .w_full()
                      .flex_col()
                      .gap(5)
                      .p(12)
                      .rounded(theme::radius::lg)
                      .bg(theme::panel())
                      .text_size(ts::note)
                      .child(summary_row(s.tr("resident tax base"), amount(calc ? calc->base : std::nullopt), false,
                                         "tx-tax-base"))
                      .child(summary_row(s.tr("calculated resident tax"),
                                         amount(calc ? calc->calculated : std::nullopt), false, "tx-tax-calculated"));
    // Read from the policy in effect and not from the calculation, so the row follows the choice
    // even when there is no result yet.
    const std::string& withholding = s.policy().withholding;
    if (withholding == "domestic" || withholding == "mixed") {
        box = std::move(box).child(summary_row(s.tr("resident tax already withheld"),
                                               amount(calc ? calc->domestic : std::nullopt), false, "tx-tax-domestic"));
    }
    // A calculation can exist without an income. The last row then says "Pending" instead of
    // showing an amount.
    const bool net = calc && calc->income;
    return std::move(box)
        .child(
            summary_row(s.tr("foreign tax credit"), amount(calc ? calc->credit : std::nullopt), false, "tx-tax-credit"))
        .child(summary_row(s.tr("tax still due"), amount(calc ? calc->due : std::nullopt), false, "tx-tax-due"))
        .child(ui::div()
                   .w_full()
                   .pt(6)
                   .border_t(1)
                   .border_color(theme::line())
                   .child(summary_row(s.tr("dividend after tax · net to Income"),
                                      net ? amount(calc->income) : s.tr("Pending"), true, "tx-tax-income")));
}

// The error and the review note exclude each other, with the error first; the editing note is
// added independently of both.
void add_notes(const Section& s, ui::Div& column) {
    const std::optional<tax::TaxSnapshot>& calc = s.args.calculation;
    // The error text doubles as a translation key, so it must reach this point untranslated.
    if (!s.args.error.empty()) {
        column = std::move(column).child(ui::div()
                                             .id("tx-tax-error")
                                             .w_full()
                                             .min_w(0)
                                             .text_size(ts::note)
                                             .text_color(theme::error_text())
                                             .child(ui::text(s.tr(s.args.error))));
    } else if (calc && !calc->review.empty()) {
        // Items are translated one by one and joined with commas before they enter the sentence:
        // two items a and b give "Needs review · a, b."
        std::string items;
        for (std::size_t k = 0; k < calc->review.size(); ++k) {
            if (k > 0) items += ", ";
            items += s.tr(calc->review[k]);
        }
        std::string note = i18n::tr_params(s.locale(), "Needs review · {items}.", {{"items", items}});
        // Review items do not by themselves hold back the income, so this sentence is added just
        // when the income is absent.
        if (!calc->income) note += " " + s.tr("Income is pending.");
        column = std::move(column).child(ui::div()
                                             .id("tx-tax-review")
                                             .w_full()
                                             .min_w(0)
                                             .text_size(ts::note)
                                             .text_color(theme::muted())
                                             .child(ui::text(std::move(note))));
    }
    if (s.args.editing) {
        column = std::move(column).child(
            ui::div()
                .id("tx-tax-editing-note")
                .w_full()
                .min_w(0)
                .text_size(ts::small)
                .text_color(theme::muted())
                .child(ui::text(s.tr("Saving recalculates this transaction using the values shown."))));
    }
}

// The order of the statements is the order on screen. A dividend shows its summary before the
// inputs, a sale its result after them; the countries, rates, withholding and filing rows are
// common to both.
ui::Div section(const Section& s) {
    ui::Div column = ui::div()
                         .id(s.sale ? "tx-tax-section" : "div-tax-section")
                         .w_full()
                         .min_w(0)
                         .flex_col()
                         .gap(14)
                         .pt(16)
                         .border_t(1)
                         .border_color(theme::line())
                         .child(header(s));
    if (!s.sale) column = std::move(column).child(dividend_summary(s));
    column = std::move(column).child(countries_row(s));
    // A sale chooses its regime here, a dividend its tax base; the conditional builds just the one
    // that applies.
    column = std::move(column).child(s.sale ? rule_row(s) : basis_field(s));
    column = std::move(column).child(rates_row(s));
    add_withholding_rows(s, column);
    column = std::move(column).child(filing_row(s));
    if (s.sale) column = std::move(column).child(sale_result_box(s));
    // Notes come last, so an error or review note stands below the rows it refers to.
    add_notes(s, column);
    return column;
}

}  // namespace

// The temporary Section lives until section has returned, which is long enough because the div is
// returned by value and the callbacks hold copies.
ui::Div render_sale_tax_section(const NorvexView& view, const TaxSectionArgs& args, ui::Window& window,
                                NorvexView::Cx& cx) {
    return section(Section{view, args, window, cx, true});
}

ui::Div render_dividend_tax_section(const NorvexView& view, const TaxSectionArgs& args, ui::Window& window,
                                    NorvexView::Cx& cx) {
    return section(Section{view, args, window, cx, false});
}

}  // namespace norvex::portfolio_modals
