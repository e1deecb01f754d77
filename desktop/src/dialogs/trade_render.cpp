// The record-a-transaction dialog: frame, title, kind chips, holding
// select, entry fields, the sale's extra fee, the ledger preview, the
// withholding link, the sale-tax section, the deletion paragraph and the
// footer. Every figure comes from the preview computed for this frame.

#include <algorithm>
#include <charconv>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialogs/portfolio_dialogs.h"
#include "dialogs/portfolio_modals.h"
#include "dialogs/tax_section.h"
#include "dialogs/trade_dialog.h"
#include "dialogs/trade_preview.h"
#include "main/listeners.h"
#include "money/format.h"
#include "money/format_dates.h"
#include "page_kit/modal_frame.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

namespace {

namespace pm = portfolio_modals;
namespace ts = theme::text_size;
using pm::ModalSelect;

// What the drawing functions share for one frame. Except for the holding choices it holds
// references, among them one to a local of render_trade_dialog, so it must not be kept beyond that
// call or captured by a listener. The preview may be none: trading(), money(), units() and
// rate_label() read it unchecked and may be called only after trade_body has tested it.
struct TradeDialog {
    const NorvexView& view;
    const TradeForm& form;
    const std::optional<pm::TradePreview>& preview;
    ui::Window& window;
    NorvexView::Cx& cx;
    // The holding drop-down's entries while it is open.
    std::shared_ptr<const theme::LongChoiceList> holding_choices;

    Locale locale() const { return view.preferences.locale; }
    std::string tr(std::string_view key) const { return i18n::tr(locale(), key); }
    // The kind comes from the form and not from the preview, so the title and footer can use this
    // without a preview.
    std::string tr_kind(std::string_view purchase, std::string_view sale) const {
        return tr(form.is_sale ? sale : purchase);
    }
    pm::Weak weak() const { return cx.weak_entity(); }
    format::Currency trading() const { return preview->instrument.listing.currency; }
    std::string sign(format::Currency currency) const { return std::string(format::currency_sign(currency)); }
    // For ledger results, which are in the trading currency. What the user types for a sale is in
    // the execution currency and gets its sign from the field's label instead.
    std::string money(std::optional<int128::i128> cents) const { return format::money(locale(), cents, trading()); }
    std::string units(const std::string& quantity) const {
        return format::format_units(locale(), quantity, preview->instrument.asset_type);
    }
    // The counted text of `key` whose "{count}" is `quantity` (a decimal
    // text), shown as units of the instrument.
    std::string counted_units(std::string_view key, const std::string& quantity) const {
        // std::from_chars reads a point as the decimal sign whatever the locale, so it must get
        // the plain quantity and not the text from units(). The number stays 0 if the quantity
        // cannot be read.
        double count = 0;
        std::from_chars(quantity.data(), quantity.data() + quantity.size(), count);
        return i18n::tr_count(locale(), key, units(quantity), count);
    }
    // "… · {to} per {from}": units of the trading currency per one of `from`.
    std::string rate_label(std::string_view key, format::Currency from) const {
        // With euro as trading currency and dollar as `from`, the label asks for euros per dollar.
        // This direction must match calculate_sale_tax, which multiplies by the rate to reach the
        // trading currency.
        return i18n::tr_params(locale(), key,
                               {{"to", format::currency_sign(trading())}, {"from", format::currency_sign(from)}});
    }
    ui::Div input(std::string id, const NorvexView::Input& entity) const {
        return pm::modal_input(std::move(id), entity, window, cx.app());
    }
    // Keeps a message from appearing twice when the form's error, drawn by the frame, already says
    // it; callers test the result for empty. It returns a reference, so pass a text that lives on,
    // such as a field of the preview, and not a temporary.
    const std::string& unless_shown(const std::string& message) const {
        return pm::unless_form_error(message, form.error);
    }
    ui::Div note(std::string text, ui::Hsla color, float size = ts::note) const {
        return ui::div().w_full().min_w(0).text_size(size).text_color(color).child(ui::text(std::move(text)));
    }
};

std::string trade_title(const TradeDialog& d) {
    // Tested before editing, because the deletion question is reached from an edit and both flags
    // are then set.
    if (d.form.confirming_delete) return d.tr_kind("delete purchase", "delete sale");
    if (!d.form.editing) return d.tr("record a transaction");
    return d.tr_kind("edit purchase", "edit sale");
}

// One choice of three.
ui::Div kind_chips(const TradeDialog& d) {
    // Buy and sell mark themselves by form.is_sale. Dividend is passed false because it is no
    // state of this form: its listener leaves for the dividend entry and takes the chosen
    // holding's id along.
    return theme::chip_group(d.tr("transaction type"))
        .id("trade-kind-chips")
        .flex_row()
        .flex_wrap()
        .items_center()
        .gap(8)
        .child(pm::chip("trade-chip-buy", d.tr("buy"), !d.form.is_sale, on_view(d.weak(), &choose_trade_kind, false)))
        .child(pm::chip("trade-chip-sell", d.tr("sell"), d.form.is_sale, on_view(d.weak(), &choose_trade_kind, true)))
        .child(pm::chip("trade-chip-dividend", d.tr("dividend"), false,
                        on_view(d.weak(), &switch_trade_to_dividend, d.form.holding_id)));
}

ui::Div holding_select(const TradeDialog& d) {
    // The value shown is the preview's label, so the chosen holding is named even before the list
    // of choices exists. Entries come through long_list, which is why options is empty, and the
    // loading label is set just while that list is missing.
    return pm::labeled_field(d.tr("holding"),
                             pm::dialog_select(d.view, d.weak(),
                                               {.id = "trade-holding-dd",
                                                .key = ModalSelect::TradeHolding,
                                                .value = d.preview->label,
                                                .options = {},
                                                .chosen = d.form.holding_id,
                                                .disabled = d.form.saving,
                                                .long_list = d.holding_choices,
                                                .window = &d.window,
                                                .loading_label = d.holding_choices ? "" : d.tr("loading holdings…")},
                                               [](NorvexView& v, const std::string& id, NorvexView::Cx& cx) {
                                                   select_trade_holding(v, id, cx);
                                               }));
}

// Serves both the execution currency and the fee currency; `fee` decides which setter the choice
// goes to. The listener runs after this frame, so it captures the flag by value and nothing of the
// dialog. With no currency chosen the field shows empty_label.
ui::Div currency_select(const TradeDialog& d, std::string id, ModalSelect key, std::optional<format::Currency> chosen,
                        std::string empty_label, bool fee) {
    return pm::dialog_select(d.view, d.weak(),
                             {.id = std::move(id),
                              .key = key,
                              .value = chosen ? d.sign(*chosen) : std::move(empty_label),
                              .options = pm::currency_sign_options(),
                              .chosen = chosen ? std::string(format::currency_code(*chosen)) : "",
                              .disabled = d.form.saving},
                             [fee](NorvexView& v, const std::string& code, NorvexView::Cx& cx) {
                                 const std::optional<format::Currency> currency = pm::currency_from_code(code);
                                 // A code that names no known currency leaves the form as it was.
                                 if (!currency) return;
                                 if (fee) {
                                     set_trade_fee_currency(v, currency, cx);
                                 } else {
                                     set_trade_currency(v, *currency, cx);
                                 }
                             });
}

// Draws the fields that purchases and sales share, with the sale's own ones in between. The
// preview must exist, since labels and the sequence note read it.
void add_entry_fields(const TradeDialog& d, ui::Div& trade_body) {
    const TradeForm& form = d.form;
    // The builder calls consume the div they are called on, so the column is moved out and the
    // result assigned back. Without the assignment the new rows would be lost and the column left
    // moved-from.
    trade_body =
        std::move(trade_body)
            .child(pm::field_row()
                       .child(pm::labeled_field(d.tr("trade date"), d.input("trade-date-input", form.date_input)))
                       .child(pm::labeled_field(d.tr("settlement date"),
                                                d.input("trade-settled-input", form.settled_input))));
    trade_body =
        std::move(trade_body)
            .child(pm::labeled_field(d.tr("same-day sequence"), d.input("trade-sequence-input", form.sequence_input))
                       .w_full());
    // With nothing typed, the preview's trade holds the sequence that trade_from_form picked from
    // the holding's trades, so the note names the number a save would send.
    if (form.sequence_input.read().text().empty()) {
        trade_body =
            std::move(trade_body)
                .child(d.note(i18n::tr_params(
                                  d.locale(),
                                  "Order on this date: {sequence}. New transactions follow the recorded trades.",
                                  {{"sequence", std::to_string(d.preview->trade.sequence)}}),
                              theme::muted())
                           .id("trade-sequence-note"));
    }
    const std::string units_label = d.tr_kind("units bought", "units sold");
    ui::Div units = pm::labeled_field(units_label, d.input("trade-units-input", form.units_input));
    // A sale's price and commission are entered in its execution currency, a purchase's in the
    // trading currency. This agrees with trade_from_form, which sets an execution currency on
    // sales alone.
    const format::Currency price_currency = form.is_sale ? form.execution_currency : d.trading();
    // The units field is built once and moved into one of the two layouts: beside the currency
    // select for a sale, or across the full width for a purchase.
    if (form.is_sale) {
        trade_body = std::move(trade_body)
                         .child(pm::field_row()
                                    .child(std::move(units))
                                    .child(pm::labeled_field(
                                        d.tr("execution currency"),
                                        currency_select(d, "trade-exec-curr-dd", ModalSelect::TradeExecutionCurrency,
                                                        form.execution_currency, "", false))));
    } else {
        trade_body = std::move(trade_body).child(std::move(units).w_full());
    }
    trade_body =
        std::move(trade_body)
            .child(pm::field_row()
                       .child(pm::labeled_field(d.tr("execution price per unit ·") + " " + d.sign(price_currency),
                                                d.input("trade-price-input", form.price_input)))
                       .child(pm::labeled_field(d.tr("commission ·") + " " + d.sign(price_currency),
                                                d.input("trade-comm-input", form.commission_input))));
    if (form.is_sale) {
        ui::Div row = pm::field_row().child(
            pm::labeled_field(d.tr("tax withheld by broker ·") + " " + d.sign(form.execution_currency),
                              d.input("trade-withheld-input", form.withheld_input)));
        // The rate is asked for only when the two currencies differ. Otherwise trade_from_form
        // takes 1 and ignores the input, so a shown field would have no effect.
        if (form.execution_currency != d.trading()) {
            row = std::move(row).child(
                pm::labeled_field(d.rate_label("statement rate · {to} per {from}", form.execution_currency),
                                  d.input("trade-exec-rate-input", form.exec_rate_input)));
        }
        trade_body = std::move(trade_body).child(std::move(row));
    }
    trade_body =
        std::move(trade_body)
            .child(pm::labeled_field(d.tr("broker transaction ID"), d.input("trade-ref-input", form.reference_input))
                       .w_full());
}

// The shared panel that sale_box and purchase_box fill, so both previews keep the same look.
ui::Div preview_box(std::string id) {
    return ui::div()
        .id(std::move(id))
        .w_full()
        .flex_col()
        .gap(5)
        .p(14)
        .rounded(theme::radius::lg)
        .bg(theme::panel())
        .text_size(ts::note);
}

void add_extra_fee(const TradeDialog& d, ui::Div& trade_body) {
    const TradeForm& form = d.form;
    // The link is drawn whether the fee is on or off, since it is also the way back. It is
    // disabled during a save, so the fee cannot be switched while the trade is being sent.
    trade_body =
        std::move(trade_body)
            .child(ui::div().flex_row().child(theme::link_button(
                {.id = "trade-toggle-extra-fee",
                 .label = d.tr(form.extra_fee_enabled ? "remove additional fee" : "add a fee in another currency"),
                 .font_size = ts::label,
                 .disabled = form.saving},
                on_view(d.weak(), &toggle_trade_extra_fee))));
    // Switched off, the fee has no fields, and trade_from_form saves it as 0 at a rate of 1.
    if (!form.extra_fee_enabled) return;
    ui::Div row =
        pm::field_row()
            .child(pm::labeled_field(d.tr("additional fee"), d.input("trade-extra-fee-input", form.extra_fee_input)))
            .child(pm::labeled_field(d.tr("fee currency"),
                                     currency_select(d, "trade-extra-fee-curr-dd", ModalSelect::TradeFeeCurrency,
                                                     form.extra_fee_currency, d.tr("choose currency"), true)));
    // The rate needs a chosen currency, both for its label and to know that a conversion is due. A
    // fee in the trading currency has the fixed rate 1 and gets no field.
    if (form.extra_fee_currency && *form.extra_fee_currency != d.trading()) {
        row =
            std::move(row).child(pm::labeled_field(d.rate_label("fee rate · {to} per {from}", *form.extra_fee_currency),
                                                   d.input("trade-extra-fee-rate-input", form.extra_fee_rate_input)));
    }
    trade_body = std::move(trade_body).child(std::move(row));
}

// Call it only when preview->sale is set. Two methods stand side by side here: the gain is
// reckoned with the weighted cost of the units sold, while the FIFO lots below show from which
// purchase dates the units came.
ui::Div sale_box(const TradeDialog& d) {
    const portfolio::SaleRecord& sale = *d.preview->sale;
    const portfolio::Trade& trade = d.preview->trade;
    ui::Div box =
        preview_box("trade-sale-preview")
            .child(
                pm::summary_row(d.tr("realized gain before tax"), d.money(sale.realized_cents), true, "trade-realized"))
            .child(d.note(i18n::tr_params(d.locale(), "{proceeds} proceeds − {fees} fees − {cost} weighted cost",
                                          {{"proceeds", d.money(sale.proceeds_cents)},
                                           {"fees", d.money(sale.fee_cents)},
                                           {"cost", d.money(sale.sold_basis_cents)}}),
                          theme::muted())
                       .id("trade-breakdown"))
            .child(ui::div().mt(4).font_weight(500).child(ui::text(d.tr("holding period · FIFO"))));
    // Becomes true once one of the lots was acquired on the day of the sale and stays true for the
    // rest of the loop.
    bool same_day = false;
    // The index goes into the element id because two lots can share a date, and ids made from
    // dates would then collide.
    for (std::size_t k = 0; k < sale.acquisitions.size(); ++k) {
        const tax::Acquisition& lot = sale.acquisitions[k];
        same_day = same_day || lot.date == trade.traded_on;
        box = std::move(box).child(ui::div()
                                       .id("trade-lot-" + std::to_string(k))
                                       .child(ui::text(format::format_date(d.locale(), lot.date) + " · " +
                                                       d.counted_units("{count} units sold", lot.units))));
    }
    // The note explains the order of buys and sales within one day, so it needs both conditions: a
    // sale with sequence 0 and a lot bought that same day. A sale with its own sequence is placed
    // by that number.
    if (trade.sequence == 0 && same_day) {
        box = std::move(box).child(
            d.note(d.tr("For older trades without a sequence, same-day buys come before sales."), theme::muted())
                .id("trade-same-day-note"));
    }
    // Filled in two steps: counted_units picks the wording and fills {count}, and fill_params then
    // puts the amount into the {amount} it left standing.
    return std::move(box).child(
        ui::div()
            .id("trade-remaining")
            .mt(4)
            .child(ui::text(i18n::fill_params(
                d.counted_units("{count} units remain at a cost of {amount}.", sale.units_after.text()),
                {{"amount", d.money(sale.remaining_basis_cents)}}))));
}

// Draws what follows a sale's entry fields: extra fee, ledger result or its error, link to
// recalculate the withholding, tax section and deletion note. It expects the caller to have tested
// the preview.
void add_sale_rows(const TradeDialog& d, ui::Div& trade_body) {
    const pm::TradePreview& preview = *d.preview;
    add_extra_fee(d, trade_body);
    // run_ledger sets a sale on success and an error on failure, so at most one of the two is
    // drawn. With units or price still blank neither is set and nothing appears here.
    if (preview.sale) {
        trade_body = std::move(trade_body).child(sale_box(d));
    } else if (!d.unless_shown(preview.error).empty()) {
        trade_body =
            std::move(trade_body).child(d.note(d.tr(preview.error), theme::error_text()).id("trade-preview-error"));
    }
    // Offered only while the user's own amount stands in place of the suggestion, since otherwise
    // the field already follows the calculation. The policy must also name a rate, which the label
    // quotes.
    if (d.form.withheld_override && !preview.tax_inputs.policy.withholding_rate.empty()) {
        trade_body =
            std::move(trade_body)
                .child(ui::div().flex_row().child(theme::link_button(
                    {.id = "trade-recalc-wh",
                     .label = i18n::tr_params(d.locale(), "recalculate tax withheld at {rate}% of the realized gain",
                                              {{"rate", preview.tax_inputs.policy.withholding_rate}}),
                     .font_size = ts::note,
                     .disabled = d.form.saving},
                    on_view(d.weak(), &recalculate_trade_withholding))));
    }
    // Inputs, result and error come from the same preview, so the section matches the sale box
    // above. The calculation is none when there is no sale or the tax could not be worked out; the
    // second case brings its reason in tax_error.
    trade_body = std::move(trade_body)
                     .child(pm::render_sale_tax_section(d.view,
                                                        {.disabled = d.form.saving,
                                                         .currency = d.trading(),
                                                         .editing = d.form.editing.has_value(),
                                                         .form = &d.form.tax,
                                                         .inputs = preview.tax_inputs,
                                                         .calculation = preview.tax,
                                                         .error = d.unless_shown(preview.tax_error)},
                                                        d.window, d.cx));
    // A new sale has nothing stored that could be deleted, so the note is for edits alone.
    if (d.form.editing) {
        trade_body = std::move(trade_body)
                         .child(d.note(d.tr("Deleting this sale also removes its capital gain from Income."),
                                       theme::muted(), ts::small));
    }
}

// Unlike the sale's box, this one is drawn even when the ledger failed, with placeholders for the
// missing figures and the error inside the box.
ui::Div purchase_box(const TradeDialog& d) {
    const pm::TradePreview& preview = *d.preview;
    // The ledger run sets both quantities together. While the form is unfinished or refused they
    // are unset, and dashes keep the row in its place.
    const std::string position = preview.units_before && preview.units_after
                                     ? d.units(*preview.units_before) + " → " + d.units(*preview.units_after)
                                     : "— → —";
    // The ledger's decimal text is first cut down for display and then put into the user's number
    // format. The average is per unit and in the trading currency, hence the sign in front.
    const std::string average =
        preview.average_cost
            ? d.sign(d.trading()) + " " +
                  format::format_decimal(d.locale(), format::display_decimal_raw(*preview.average_cost))
            : std::string(format::ABSENT);
    ui::Div box =
        preview_box("trade-purchase-preview")
            .child(pm::summary_row(d.tr("cost added"), d.money(preview.cost_added), false, "trade-cost-added"))
            .child(pm::summary_row(d.tr("position size"), position, false, "trade-position"))
            .child(pm::summary_row(d.tr("new average cost per unit"), average, false, "trade-average"));
    // An empty result covers two cases: there is no error, or the form's error line already shows
    // it.
    if (d.unless_shown(preview.error).empty()) return box;
    return std::move(box).child(d.note(d.tr(preview.error), theme::error_text()).mt(4).id("trade-preview-error"));
}

// Chooses what the dialog holds: nothing, the deletion question, or the entry fields with the
// preview of a sale or a purchase.
ui::Div trade_body(const TradeDialog& d) {
    ui::Div column = ui::div().w_full().flex_col().gap(16).pt(22).px(31).pb(26);
    // Guards everything below, where the preview is read without further tests. The frame, title
    // and footer are still drawn around the empty column.
    if (!d.preview) return column;
    // The question takes the place of the fields. The form itself is not touched, so typed texts
    // are kept while it shows.
    if (d.form.confirming_delete) {
        const std::string question = i18n::tr_params(
            d.locale(), d.form.is_sale ? "Delete this sale from {name}?" : "Delete this purchase from {name}?",
            {{"name", d.preview->label}});
        const std::string consequence = d.tr_kind("The remaining trades will be recalculated.",
                                                  "Its realized result will also be removed from Income.");
        return std::move(column).child(ui::div()
                                           .id("trade-delete-question")
                                           .w_full()
                                           .text_size(ts::base)
                                           .line_height(22)
                                           .child(ui::text(question + " " + consequence)));
    }
    // The kind can be chosen only for a new trade; an edited one stays a purchase or a sale.
    if (!d.form.editing) column = std::move(column).child(kind_chips(d));
    // The holding select is for a new trade opened without a given holding. A dialog requested for
    // one holding, or editing a stored trade, offers no choice.
    if (!d.form.editing && !d.form.requested_holding_id) column = std::move(column).child(holding_select(d));
    // These functions take the column by reference, move it out and put the extended one back, so
    // it can be used on afterwards.
    add_entry_fields(d, column);
    if (d.form.is_sale) {
        add_sale_rows(d, column);
    } else {
        column = std::move(column).child(purchase_box(d));
    }
    return column;
}

// Reads the form and not the preview, so the buttons also work out when the portfolio is not
// there.
ui::Div trade_footer(const TradeDialog& d) {
    const TradeForm& form = d.form;
    // The empty div stays as a child when there is nothing to delete: with justify_between, a
    // single child would move the buttons to the left edge.
    ui::Div left = ui::div();
    if (form.editing && !form.confirming_delete) {
        left = ui::div()
                   .id("trade-delete-trigger")
                   .text_size(ts::label)
                   .text_color(theme::danger())
                   .child(ui::text(d.tr_kind("delete purchase", "delete sale")));
        // While the form is locked the words stay visible but get no pointer, hover or listener,
        // so a click on them does nothing.
        if (!form.locked()) {
            left = std::move(left)
                       .cursor_pointer()
                       .hover(ui::HoverStyle().opacity(0.8f))
                       .on_click(on_view(d.weak(), &ask_delete_trade));
        }
    }
    // The button goes by saving and not by locked(), unlike the ones beside it. For a stale form
    // it reads "reload", yet its listener is the same close_trade_modal with false.
    ui::Div right = ui::div().flex_row().items_center().gap(10).child(theme::secondary_button(
        {.id = "trade-cancel-btn", .label = d.tr(form.stale ? "reload" : "cancel"), .disabled = form.saving},
        on_view(d.weak(), &close_trade_modal, false)));
    // Both branches end in save_trade with no argument to tell them apart, so the form's state has
    // to say whether the trade is saved or deleted.
    if (form.confirming_delete) {
        right =
            std::move(right).child(theme::danger_button({.id = "trade-submit-delete",
                                                         .label = d.tr(form.saving ? "deleting…" : "confirm deletion"),
                                                         .disabled = form.locked()},
                                                        on_view(d.weak(), &save_trade)));
    } else {
        // Saving is tested first, so a running save shows as such for new and edited trades alike.
        // These are translation keys; tr() turns them into the shown text.
        const std::string label = form.saving    ? "saving…"
                                  : form.editing ? "save changes"
                                                 : (form.is_sale ? "save sale" : "save purchase");
        right = std::move(right).child(
            theme::primary_button({.id = "trade-submit-save", .label = d.tr(label), .disabled = form.locked()},
                                  on_view(d.weak(), &save_trade)));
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

}  // namespace

// Computes the preview anew for each drawn frame and hands it to the title, body and footer, so
// these agree with one another and with the form's present texts.
ui::Element render_trade_dialog(NorvexView& view, const TradeForm& form, NorvexView::Cx& cx) {
    // The inputs and the drop-down need the window that shows this view; without one there is
    // nothing to draw into and an empty div is returned.
    ui::Window* window = cx.app().window_showing(cx.entity_id());
    if (window == nullptr) return ui::div();
    // Declared here and not inside the block below, because the TradeDialog refers to it until the
    // frame is built.
    std::optional<pm::TradePreview> preview;
    std::shared_ptr<const theme::LongChoiceList> holding_choices;
    // Until the dashboard and its portfolio are there the preview stays none, and trade_body draws
    // an empty column.
    if (view.dashboard && view.dashboard->portfolio) {
        preview = pm::trade_preview(*view.dashboard->portfolio, form, view.preferences.locale);
        // Made on a worker while the dialog shows; a drop-down opened before
        // they are there says it is loading meanwhile.
        prepare_trade_holding_choices(view, cx);
        // May still be null right after the request above; holding_select then shows its loading
        // label, and a later frame picks the list up.
        holding_choices = trade_holding_choices(view);
    }
    // Members are filled by position, so the order here must follow the declaration in
    // TradeDialog.
    const TradeDialog d{view, form, preview, *window, cx, std::move(holding_choices)};
    // The frame's own close action passes true to close_trade_modal where the footer's button
    // passes false, so the two ways of leaving can be told apart. An empty error is passed on as
    // it is, without being looked up as a translation key.
    return page_kit::modal_frame({.footer = trade_footer(d),
                                  .title = trade_title(d),
                                  .error = form.error.empty() ? "" : d.tr(form.error),
                                  .id = "trade-modal",
                                  .instance = form.instance,
                                  .width = 576,
                                  .saving = form.saving},
                                 trade_body(d), view_action(&close_trade_modal, true), view, cx);
}

}  // namespace norvex
