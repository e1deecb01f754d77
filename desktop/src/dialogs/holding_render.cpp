// The holding dialog: the instrument and listing sections, the preferred
// price and countries, the broker account and group, the duplicate-listing
// rule, the typed delete confirmation and the footer.

#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "dialogs/holding_dialog.h"
#include "dialogs/portfolio_modals.h"
#include "forms/options.h"
#include "main/listeners.h"
#include "money/format_dates.h"
#include "page_kit/modal_frame.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

namespace {

namespace pm = portfolio_modals;
namespace ts = theme::text_size;
using pm::ModalSelect;

// The English wording doubles as the translation key handed to tr, so rewording it here also
// changes which translation is looked up.
constexpr std::string_view DUPLICATE_MESSAGE =
    "This account already holds this listing. Select another broker or add a buy to the existing holding.";

// What one render pass needs, gathered so that the section builders take a single argument. It
// refers to the view, form, window and context instead of owning them, so it must not outlive the
// render call. data is null while no portfolio is loaded, and each use has to check it; existing
// is the result of one lookup that the sections and the footer share.
struct HoldingDialog {
    const NorvexView& view;
    const HoldingForm& form;
    const portfolio::ValuationInputs* data;
    std::optional<portfolio::Instrument> existing;
    ui::Window& window;
    NorvexView::Cx& cx;

    Locale locale() const { return view.preferences.locale; }
    std::string tr(std::string_view key) const { return i18n::tr(locale(), key); }
    pm::Weak weak() const { return cx.weak_entity(); }
    // True only while adding, when the listing in the form turns out to be an instrument the
    // account already has. The country sections then read the stored instrument instead of the
    // form. An edit is excluded even if existing is set, because there the form's own values are
    // the ones being changed.
    bool reused() const { return !form.editing() && existing.has_value(); }
    ui::Div input(std::string id, const NorvexView::Input& entity) const {
        return pm::modal_input(std::move(id), entity, window, cx.app());
    }
    // value is the text shown on the closed select, while chosen is the id of the picked option;
    // they differ wherever ids are not readable, as with instruments and brokers. A pick is not
    // stored here but goes to choose_holding_option together with the select's key.
    ui::Div select(std::string id, ModalSelect key, std::string value, std::vector<forms::Option> options,
                   std::string chosen) const {
        // choose_holding_option takes the key as a plain number, so the enum is converted once and
        // the lambda captures the number by value.
        const auto raw = static_cast<std::uint32_t>(key);
        return pm::dialog_select(view, weak(),
                                 {.id = std::move(id),
                                  .key = key,
                                  .value = std::move(value),
                                  .options = std::move(options),
                                  .chosen = std::move(chosen),
                                  .disabled = form.saving},
                                 [raw](NorvexView& v, const std::string& picked, NorvexView::Cx& cx) {
                                     choose_holding_option(v, raw, picked, cx);
                                 });
    }
    ui::Div note(std::string text, float size = ts::note) const {
        return ui::div().w_full().min_w(0).text_size(size).text_color(theme::muted()).child(ui::text(std::move(text)));
    }
};

// An empty code reads as "unspecified", a known code as its name in the current language, and a
// code without a name is shown as it is.
std::string country_label(const HoldingDialog& d, const std::string& code) {
    if (code.empty()) return d.tr("unspecified");
    const auto name = format::country_name(d.locale(), code);
    return std::string(name ? *name : code);
}

// The account name is trimmed only for the blank test. "Broker A" with account "Savings" gives
// "Broker A · Savings"; with an account name of spaces it gives just "Broker A".
std::string broker_label(const portfolio::Broker& broker) {
    if (text::trim(broker.account_name).empty()) return broker.display_name;
    return broker.display_name + " · " + broker.account_name;
}

// The issuer country that counts for this dialog: the stored instrument's when it is reused,
// otherwise the form's. An empty result means unspecified.
std::string issuer_in_effect(const HoldingDialog& d) {
    if (d.reused()) return d.existing->extras->issuer_country.value_or("");
    return d.form.issuer_country;
}

// The comparison is exact, with "ETF" in capitals and the others in lower case. It decides only
// whether the source country note appears.
bool is_security(std::string_view type) { return type == "share" || type == "ETF" || type == "bond" || type == "fund"; }

// Builds one of three shapes: an edit, a new listing, or an existing instrument picked from the
// list. The body is passed by reference and reassigned at each step, because the element builders
// are chained on a moved value; a step that moved it without assigning the result back would lose
// what was added so far.
void add_instrument_sections(const HoldingDialog& d, ui::Div& holding_body) {
    const HoldingForm& form = d.form;
    if (!form.editing()) {
        // The empty id stands for a new listing and matches an empty form.instrument_id, so this
        // entry is the selected one until an instrument is picked. It is also the sole entry when
        // no data is loaded.
        std::vector<forms::Option> options{{"", d.tr("new listing")}};
        if (d.data) {
            for (const portfolio::Instrument& instrument : d.data->portfolio.instruments) {
                options.push_back({instrument.id, instrument.listing.ticker + " · " + d.tr(instrument.asset_type) +
                                                      " · " + instrument.listing.exchange + " · " +
                                                      std::string(format::currency_sign(instrument.listing.currency))});
            }
        }
        // The label is taken in a statement of its own because the call below moves options away.
        const std::string value = pm::option_label(options, form.instrument_id, d.tr("new listing"));
        holding_body =
            std::move(holding_body)
                .child(pm::labeled_field(d.tr("instrument"), d.select("hold-inst-dd", ModalSelect::HoldingInstrument,
                                                                      value, std::move(options), form.instrument_id)));
    } else {
        holding_body = std::move(holding_body)
                           .child(d.note(d.tr("Instrument details are shared across accounts holding this security.")));
    }
    // Picking an instrument from the list hides these fields. Typing a listing that matches an
    // existing one does not: instrument_id is still empty, so the fields stay editable while
    // reused() already switches the country sections below to the stored values.
    if (form.editing() || form.instrument_id.empty()) {
        std::vector<forms::Option> types = forms::asset_type_options(d.locale());
        std::vector<forms::Option> currencies = pm::currency_sign_options();
        // These lists are copied into the selects. For prices this matters: option_label reads it
        // in the same argument list, and C++ does not fix the order of arguments, so a move there
        // could empty it before the label is found.
        std::vector<forms::Option> prices = forms::preferred_price_options(d.locale());
        holding_body =
            std::move(holding_body)
                .child(pm::field_row()
                           .child(pm::labeled_field(d.tr("ticker"), d.input("hold-ticker-input", form.ticker_input)))
                           .child(pm::labeled_field(d.tr("exchange"), d.input("hold-exch-input", form.exchange_input))))
                .child(
                    pm::field_row()
                        .child(pm::labeled_field(d.tr("instrument name"), d.input("hold-name-input", form.name_input)))
                        .child(pm::labeled_field(d.tr("asset type"),
                                                 d.select("hold-asset-type-dd", ModalSelect::HoldingAssetType,
                                                          d.tr(form.asset_type), types, form.asset_type))))
                .child(
                    pm::field_row()
                        .child(pm::labeled_field(d.tr("trading currency"),
                                                 d.select("hold-curr-dd", ModalSelect::HoldingCurrency,
                                                          std::string(format::currency_sign(form.currency)), currencies,
                                                          std::string(format::currency_code(form.currency)))))
                        .child(pm::labeled_field("ISIN", d.input("hold-isin-input", form.isin_input))))
                .child(pm::labeled_field(d.tr("preferred price"),
                                         d.select("hold-pref-price-dd", ModalSelect::HoldingPreferredPrice,
                                                  pm::option_label(prices, form.preferred_price, d.tr("last trade")),
                                                  prices, form.preferred_price)));
        // Being inside this branch, the hint does not appear for a bond picked from the instrument
        // list, whose price field is not shown either.
        if (form.asset_type == "bond") {
            holding_body = std::move(holding_body)
                               .child(d.note(d.tr("Enter bond prices as cash per unit in the trading currency.")));
        }
    }
    const std::string issuer = issuer_in_effect(d);
    // The issuer can be chosen while editing or for a new listing. For a reused instrument it is
    // shown as text, since the stored details are kept.
    if (!d.reused()) {
        std::vector<forms::Option> options =
            pm::country_choice_options(d.locale(), d.tr("unspecified"), form.issuer_country);
        holding_body =
            std::move(holding_body)
                .child(pm::labeled_field(d.tr("issuer domicile"),
                                         d.select("hold-issuer-dd", ModalSelect::HoldingIssuer,
                                                  pm::option_label(options, form.issuer_country, form.issuer_country),
                                                  options, form.issuer_country)));
    } else {
        holding_body = std::move(holding_body)
                           .child(d.note(d.tr("issuer domicile") + ": " + country_label(d, issuer) + ". " +
                                         d.tr("The existing instrument details will be reused."))
                                      .id("hold-issuer-note"));
    }
    // Stays empty when nothing is reused, so the test below needs both parts: reuse, and some
    // country to show.
    const std::string stored_income = d.reused() ? d.existing->extras->income_country.value_or("") : "";
    // A reused instrument with a known country gets plain text in place of a select, and the notes
    // are skipped by the return. Stored income "IE" with issuer "US" shows the label for IE; no
    // stored income with issuer "US" shows the label for US. With both empty the code falls
    // through to the select, so that a country can still be given.
    if (d.reused() && (!stored_income.empty() || !issuer.empty())) {
        holding_body = std::move(holding_body)
                           .child(pm::labeled_field(
                               d.tr("income source country"),
                               ui::div()
                                   .id("hold-inc-country-text")
                                   .text_size(ts::field)
                                   .child(ui::text(country_label(d, stored_income.empty() ? issuer : stored_income)))));
        return;
    }
    // The entry for no own choice names the country it leads to, using the issuer in effect. With
    // no issuer it reads "Use issuer domicile · unspecified", in the current language.
    std::vector<forms::Option> options = pm::country_choice_options(
        d.locale(),
        i18n::tr_params(d.locale(), "Use issuer domicile · {country}", {{"country", country_label(d, issuer)}}),
        form.income_country);
    holding_body =
        std::move(holding_body)
            .child(pm::labeled_field(d.tr("income source country"),
                                     d.select("hold-inc-country-dd", ModalSelect::HoldingIncomeCountry,
                                              pm::option_label(options, form.income_country, form.income_country),
                                              options, form.income_country)));
    // A reused instrument reaches this point only when it has neither country. Its stored type is
    // used because the form's type may still be the default "ETF", which would show the securities
    // note for an instrument of another type.
    const std::string type_in_effect = d.reused() ? d.existing->asset_type.str() : form.asset_type;
    ui::Div notes = ui::div().w_full().flex_col().gap(4);
    if (is_security(type_in_effect))
        notes = std::move(notes).child(d.note(d.tr("A source country is required for securities.")));
    notes =
        std::move(notes).child(d.note(d.tr("The source country is shared across all holdings of this instrument. Leave "
                                           "it empty to use the issuer domicile.")));
    holding_body = std::move(holding_body).child(std::move(notes));
}

// Tells whether the account already holds this instrument under the chosen broker. The group plays
// no part. The message in the account section and the disabled save button both depend on this one
// test, so a blocked save comes with its explanation.
bool duplicate(const HoldingDialog& d) {
    if (!d.existing || !d.data) return false;
    for (const portfolio::PortfolioHolding& holding : d.data->portfolio.holdings) {
        // The holding being edited must not count against itself. If h1 and h2 both hold
        // instrument i1, and h1 is edited to use h2's broker, h1 is skipped and h2 gives true;
        // without the id test, each unchanged edit would be reported as a duplicate.
        if (holding.id != d.form.holding_id && holding.instrument_id == d.existing->id &&
            holding.broker_id == d.form.broker_id) {
            return true;
        }
    }
    return false;
}

// Adds the part that belongs to this one holding, for adding and editing alike. Without loaded
// data the broker list is empty and the group list offers "ungrouped" alone, whose empty id
// matches an empty form.group_id.
void add_account_sections(const HoldingDialog& d, ui::Div& holding_body) {
    const HoldingForm& form = d.form;
    std::vector<forms::Option> brokers;
    std::vector<forms::Option> groups{{"", d.tr("ungrouped")}};
    if (d.data) {
        brokers = forms::broker_options(d.data->brokers);
        // The pairs come from a temporary list that lives as long as the loop, so its entries can
        // be moved out.
        for (forms::Option& group : forms::collect_text_pairs(d.data->portfolio.groups))
            groups.push_back(std::move(group));
    }
    if (form.editing())
        holding_body =
            std::move(holding_body).child(d.note(d.tr("The broker account and group apply to this holding.")));
    holding_body =
        std::move(holding_body)
            .child(pm::field_row()
                       .child(pm::labeled_field(
                           d.tr("broker account"),
                           d.select("hold-broker-dd", ModalSelect::HoldingBroker,
                                    pm::option_label(brokers, form.broker_id, ""), brokers, form.broker_id)))
                       .child(pm::labeled_field(
                           d.tr("group"), d.select("hold-group-dd", ModalSelect::HoldingGroup,
                                                   pm::option_label(groups, form.group_id, d.tr("ungrouped")), groups,
                                                   form.group_id))));
    if (duplicate(d)) {
        // It says why the save is disabled: in view whenever it appears.
        std::string text = d.tr(DUPLICATE_MESSAGE);
        // reveal_when_shown reads text before the last child call moves it away; keep the move at
        // the end of the chain.
        holding_body = std::move(holding_body)
                           .child(ui::div()
                                      .id("hold-duplicate")
                                      .reveal_when_shown(text)
                                      .w_full()
                                      .text_size(ts::note)
                                      .text_color(theme::error_text())
                                      .child(ui::text(std::move(text))));
    }
}

// How many records a deletion takes along. A total of zero is what makes a holding count as empty
// and spares the user the typed confirmation.
struct Counts {
    std::size_t purchases = 0, sales = 0, dividends = 0;
    std::size_t total() const { return purchases + sales + dividends; }
};

// Every trade that is not a buy is counted as a sale, so a new trade type would end up there too.
// Two buys, one sale and three dividends give 2, 1 and 3, a total of 6. Without a holding all
// counts are zero.
Counts counts(const HoldingForm& form) {
    Counts c;
    if (!form.holding) return c;
    for (const portfolio::Trade& trade : form.holding->trades) {
        (trade.type == portfolio::TradeType::Buy ? c.purchases : c.sales) += 1;
    }
    c.dividends = form.holding->dividends.size();
    return c;
}

// Blocks the delete button until the ticker has been typed. Spaces around the typed text are
// ignored but case is not: for "ABC", " ABC " passes and "abc" does not. A holding without records
// never mismatches, as no field is shown for it. The editing() test also guards the access to the
// instrument.
bool confirmation_mismatch(const HoldingForm& form) {
    if (!form.editing() || counts(form).total() == 0) return false;
    return text::trim(form.delete_confirm_input.read().text()) != form.instrument->listing.ticker;
}

// Needs form.editing() to be true, since both the holding and the instrument are dereferenced
// unchecked; holding_body tests this before calling.
ui::Div confirmation(const HoldingDialog& d, ui::Div holding_body) {
    const HoldingForm& form = d.form;
    const portfolio::Instrument& instrument = *form.instrument;
    // Looked up from the stored holding, not from form.broker_id, so an unsaved choice in the
    // broker select does not change which account the deletion names. It stays empty if no loaded
    // broker has that id.
    std::string broker;
    if (d.data) {
        for (const portfolio::Broker& candidate : d.data->brokers) {
            if (candidate.id == form.holding->broker_id) {
                broker = broker_label(candidate);
                break;
            }
        }
    }
    // A blank instrument name falls back to the ticker, so the heading still identifies the
    // holding.
    const std::string holding_title = text::trim(instrument.name).empty() ? instrument.listing.ticker : instrument.name;
    holding_body =
        std::move(holding_body)
            .child(ui::div()
                       .flex_col()
                       .gap(2)
                       .child(ui::div().text_size(ts::section).font_weight(500).child(ui::text(holding_title)))
                       .child(ui::div()
                                  .text_size(ts::note)
                                  .text_color(theme::muted())
                                  .child(ui::text(broker + " · " + instrument.listing.exchange))));
    const Counts c = counts(form);
    auto counted = [&](std::string_view key, std::size_t n) {
        return ui::div().child(
            ui::text("• " + i18n::tr_count(d.locale(), key, std::to_string(n), static_cast<double>(n))));
    };
    // All three lines are built once there is any record: two purchases alone still list sales and
    // dividends with a count of 0.
    if (c.total() > 0) {
        holding_body =
            std::move(holding_body)
                .child(ui::div()
                           .id("hold-delete-records")
                           .text_size(ts::menu)
                           .flex_col()
                           .gap(8)
                           .child(ui::text(
                               d.tr("This holding and all of its following records will be permanently deleted:")))
                           .child(ui::div()
                                      .text_size(ts::label)
                                      .flex_col()
                                      .gap(3)
                                      .child(counted("{count} purchases", c.purchases))
                                      .child(counted("{count} sales", c.sales))
                                      .child(counted("{count} dividend payments", c.dividends)))
                           .child(ui::text(d.tr(
                               "Related income will also be removed. Previous income and tax reports will change."))));
    } else {
        holding_body = std::move(holding_body)
                           .child(ui::div()
                                      .id("hold-delete-records")
                                      .text_size(ts::menu)
                                      .child(ui::text(d.tr("This empty holding will be permanently deleted."))));
    }
    holding_body =
        std::move(holding_body)
            .child(d.note(d.tr("Holdings in other accounts, the broker account and the group will be kept.")))
            .child(ui::div()
                       .text_size(ts::label)
                       .font_weight(500)
                       .text_color(theme::danger())
                       .child(ui::text(d.tr("This action cannot be undone."))));
    // This condition must agree with confirmation_mismatch. Asking for the ticker there but not
    // showing the field here would leave the delete button disabled for good.
    if (c.total() > 0) {
        holding_body = std::move(holding_body)
                           .child(pm::labeled_field(i18n::tr_params(d.locale(), "Type {ticker} to confirm deletion.",
                                                                    {{"ticker", instrument.listing.ticker}}),
                                                    d.input("hold-confirm-delete-input", form.delete_confirm_input)));
    }
    return holding_body;
}

// The delete confirmation replaces the form sections entirely. An error comes last in both cases,
// next to the footer whose action caused it.
ui::Div holding_body(const HoldingDialog& d) {
    ui::Div column = ui::div().w_full().flex_col().gap(16).pt(22).px(31).pb(26);
    if (d.form.confirm_delete && d.form.editing()) {
        column = confirmation(d, std::move(column));
    } else {
        add_instrument_sections(d, column);
        add_account_sections(d, column);
    }
    if (!d.form.error.empty()) {
        // The error is kept in English and translated at each render, so it follows a change of
        // language. Text without a translation is shown unchanged.
        const auto translated = i18n::translation_lookup(d.locale(), d.form.error);
        std::string text = translated ? std::string(*translated) : d.form.error;
        column = std::move(column).child(ui::div()
                                             .id("hold-error")
                                             .reveal_when_shown(text)
                                             .w_full()
                                             .text_size(ts::label)
                                             .text_color(theme::error_text())
                                             .child(ui::text(std::move(text))));
    }
    return column;
}

ui::Div holding_footer(const HoldingDialog& d) {
    const HoldingForm& form = d.form;
    // Left as an empty element when adding or confirming, so that justify_between still has two
    // children and the buttons stay on the right.
    ui::Div left = ui::div();
    if (form.editing() && !form.confirm_delete) {
        left = ui::div()
                   .id("hold-delete-trigger")
                   .text_size(ts::label)
                   .text_color(theme::danger())
                   .child(ui::text(d.tr("delete holding…")));
        // While saving or in conflict the link stays visible but gets neither the pointer cursor
        // nor a click handler.
        if (!form.locked()) left = std::move(left).cursor_pointer().on_click(on_view(d.weak(), &ask_delete_holding));
    }
    // Disabled only while saving, so it remains the way out of a conflict, when both submit
    // buttons are locked. The label changes to "reload" then, but the handler is the same, called
    // without force.
    ui::Div right = ui::div().flex_row().items_center().gap(10).child(theme::secondary_button(
        {.id = "hold-cancel-btn", .label = d.tr(form.conflict ? "reload" : "cancel"), .disabled = form.saving},
        on_view(d.weak(), &close_holding_modal, false)));
    // Both submit buttons call save_holding, which has to tell deleting from saving by the form's
    // confirm_delete flag. Each has its own extra block: the typed ticker for a deletion, the
    // duplicate listing for a save.
    if (form.confirm_delete) {
        right = std::move(right).child(
            theme::danger_button({.id = "hold-submit-delete",
                                  .label = d.tr(form.saving ? "deleting…" : "permanently delete"),
                                  .disabled = form.locked() || confirmation_mismatch(form)},
                                 on_view(d.weak(), &save_holding)));
    } else {
        // Saving takes precedence over the mode, so the label is the same for a running add and a
        // running edit.
        const std::string label = form.saving ? "saving…" : form.editing() ? "save details" : "add holding";
        right = std::move(right).child(theme::primary_button(
            {.id = "hold-submit-save", .label = d.tr(label), .disabled = form.locked() || duplicate(d)},
            on_view(d.weak(), &save_holding)));
    }
    return ui::div()
        .w_full()
        .flex_row()
        .items_center()
        .justify_between()
        .gap(12)
        .py(18)
        .px(24)
        .border_t(1)
        .border_color(theme::line())
        .child(std::move(left))
        .child(std::move(right));
}

// The instrument is optional here, so the deletion title falls back to an empty ticker instead of
// reading an absent value.
std::string holding_title(const HoldingDialog& d) {
    if (d.form.confirm_delete) {
        return i18n::tr_params(d.locale(), "Permanently delete {ticker}?",
                               {{"ticker", d.form.instrument ? d.form.instrument->listing.ticker : ""}});
    }
    return d.tr(d.form.editing() ? "edit holding details" : "add holding");
}

}  // namespace

// Collects the render's inputs once and hands body, footer and title to the modal frame. If no
// window shows this view, an empty element is returned, since the text inputs need a window to be
// built.
ui::Element render_holding_dialog(NorvexView& view, const HoldingForm& form, NorvexView::Cx& cx) {
    ui::Window* window = cx.app().window_showing(cx.entity_id());
    if (window == nullptr) return ui::div();
    const portfolio::ValuationInputs* data =
        view.dashboard && view.dashboard->portfolio ? &*view.dashboard->portfolio : nullptr;
    // Stands in for the portfolio when nothing is loaded, because existing_instrument takes a
    // reference. Being static, it is made once and not at each render.
    static const portfolio::Portfolio none;
    const HoldingDialog d{view, form, data, existing_instrument(data ? data->portfolio : none, form), *window, cx};
    // The frame's own error stays empty because holding_body already shows it. The frame gets the
    // closing action with force set, unlike the cancel button in the footer.
    return page_kit::modal_frame({.footer = holding_footer(d),
                                  .title = holding_title(d),
                                  .error = "",
                                  .id = "holding-modal",
                                  .instance = form.instance,
                                  .width = 576,
                                  .saving = form.saving},
                                 holding_body(d), view_action(&close_holding_modal, true), view, cx);
}

}  // namespace norvex
