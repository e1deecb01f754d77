// The dividend dialog: the statement fields, the recalculation link, the
// dividend-tax section, the deletion question and the footer. Every figure
// comes from the preview computed for this frame.

#include <string>
#include <utility>

#include "dialogs/dividend_dialog.h"
#include "dialogs/dividend_preview.h"
#include "dialogs/portfolio_modals.h"
#include "dialogs/tax_section.h"
#include "main/listeners.h"
#include "page_kit/modal_frame.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

namespace {

namespace pm = portfolio_modals;
namespace ts = theme::text_size;

// What one frame's helpers share. It holds references only, so it must not outlive the
// render_dividend_dialog call that builds it, and nothing kept for a later click may capture it.
struct DividendDialog {
    const NorvexView& view;
    const DividendForm& form;
    const std::optional<pm::DividendPreview>& preview;
    ui::Window& window;
    NorvexView::Cx& cx;

    Locale locale() const { return view.preferences.locale; }
    std::string tr(std::string_view key) const { return i18n::tr(locale(), key); }
    // Click and select handlers run after the frame is gone, so they get this weak handle and not
    // the references above.
    pm::Weak weak() const { return cx.weak_entity(); }
    std::string sign(format::Currency currency) const { return std::string(format::currency_sign(currency)); }
    // The label is the translated key, a space and the sign of the statement currency. The keys
    // passed here end in "·" themselves, so the dot is part of what gets translated. Changing the
    // payment currency relabels all four amount fields on the next frame.
    ui::Div field(std::string_view key, std::string id, const NorvexView::Input& input) const {
        return pm::labeled_field(tr(key) + " " + sign(form.currency),
                                 pm::modal_input(std::move(id), input, window, cx.app()));
    }
};

// The save asks for the tax withheld and sends the focus there: its line
// stands beneath that field, so that the two show together however long
// the dialog is, where every other error is the body's last line.
bool asks_for_withheld(const DividendForm& form) { return form.error == pm::WITHHELD_NEEDED_MESSAGE; }

// form.error may be a translation key or a finished text: when the lookup finds nothing, the text
// is shown as it stands. The text is passed to reveal_when_shown before the last call moves it
// away, so that order has to stay.
ui::Div error_line(const DividendDialog& d) {
    const auto translated = i18n::translation_lookup(d.locale(), d.form.error);
    std::string text = translated ? std::string(*translated) : d.form.error;
    return ui::div()
        .id("div-error")
        .reveal_when_shown(text)
        .w_full()
        .min_w(0)
        .text_size(ts::label)
        .text_color(theme::error_text())
        .child(ui::text(std::move(text)));
}

// Needs d.preview to hold a value: it is dereferenced without a test, and dividend_body calls this
// only after checking it. The column is taken by value and handed back with the rows added.
ui::Div form_rows(const DividendDialog& d, ui::Div column) {
    const DividendForm& form = d.form;
    const pm::DividendPreview& preview = *d.preview;
    column =
        std::move(column)
            .child(ui::div()
                       .id("div-title")
                       .w_full()
                       .min_w(0)
                       .text_size(ts::base)
                       .font_weight(500)
                       .child(ui::text(preview.title)))
            .child(pm::field_row()
                       .child(pm::labeled_field(d.tr("payment date"), pm::modal_input("div-date-input", form.date_input,
                                                                                      d.window, d.cx.app())))
                       .child(pm::labeled_field(
                           d.tr("payment currency"),
                           pm::dialog_select(d.view, d.weak(),
                                             {.id = "div-curr-dd",
                                              .key = pm::ModalSelect::DividendCurrency,
                                              .value = d.sign(form.currency),
                                              .options = pm::currency_sign_options(),
                                              .chosen = std::string(format::currency_code(form.currency)),
                                              .disabled = form.saving},
                                             [](NorvexView& v, const std::string& code, NorvexView::Cx& cx) {
                                                 // A code that names no currency changes nothing: the
                                                 // form keeps the one it had.
                                                 if (auto c = pm::currency_from_code(code))
                                                     set_dividend_currency(v, *c, cx);
                                             }))))
            .child(pm::field_row()
                       .child(d.field("gross dividend ·", "div-gross-input", form.gross_input))
                       .child(d.field("tax withheld ·", "div-withheld-input", form.withheld_input)));
    // Placed right after the row with the withheld field, before fees and credited amount.
    // dividend_body leaves its own error line out in this same case.
    if (asks_for_withheld(form)) column = std::move(column).child(error_line(d));
    column =
        std::move(column).child(pm::field_row()
                                    .child(d.field("fees ·", "div-fees-input", form.fees_input))
                                    .child(d.field("credited by broker ·", "div-credited-input", form.credited_input)));
    // A rate is asked for only when the statement is in another currency than the holding trades
    // in. For a statement in USD on a holding trading in EUR, "from" is the dollar sign and "to"
    // the euro sign, so the rate reads as euros per dollar. With EUR on both sides the field is
    // absent.
    if (form.currency != preview.trading_currency) {
        column = std::move(column).child(
            pm::labeled_field(i18n::tr_params(d.locale(), "statement rate · {to} per {from}",
                                              {{"to", format::currency_sign(preview.trading_currency)},
                                               {"from", format::currency_sign(form.currency)}}),
                              pm::modal_input("div-rate-input", form.rate_input, d.window, d.cx.app())));
    }
    const std::string& rate = preview.tax_inputs.policy.withholding_rate;
    // The link appears only where the user's own withholding replaced the derived one and the
    // policy has a rate to go back to. With an empty rate the label would have no percentage to
    // name.
    if (form.withheld_override && !rate.empty()) {
        column = std::move(column).child(ui::div().flex_row().child(theme::link_button(
            {.id = "div-recalc-wh",
             .label = i18n::tr_params(d.locale(), "recalculate tax withheld at {rate}% of the gross dividend",
                                      {{"rate", rate}}),
             .font_size = ts::note,
             .disabled = form.saving},
            on_view(d.weak(), &recalculate_dividend_withholding))));
    }
    // The section borrows the tax form by pointer, while its inputs and calculation come from this
    // frame's preview. The preview's error is passed together with form.error, which has its own
    // line elsewhere in the dialog.
    return std::move(column).child(
        pm::render_dividend_tax_section(d.view,
                                        {.disabled = form.saving,
                                         .currency = form.currency,
                                         .editing = form.editing.has_value(),
                                         .form = &form.tax,
                                         .inputs = preview.tax_inputs,
                                         .calculation = preview.calculation,
                                         .error = pm::unless_form_error(preview.error, form.error)},
                                        d.window, d.cx));
}

// Has three shapes: the deletion question, the form rows, or, without a preview, no fields at all.
// An error is still shown in each of them, so a failed deletion is reported under its question.
ui::Div dividend_body(const DividendDialog& d) {
    ui::Div column = ui::div().w_full().min_w(0).flex_col().gap(16).pt(22).px(31).pb(26);
    if (d.preview) {
        if (d.form.confirm_delete) {
            column = std::move(column).child(
                ui::div()
                    .id("div-delete-question")
                    .w_full()
                    .min_w(0)
                    .text_size(ts::base)
                    .line_height(22)
                    .child(ui::text(i18n::tr_params(d.locale(), "Delete this dividend from {name} and Income?",
                                                    {{"name", d.preview->title}}))));
        } else {
            column = form_rows(d, std::move(column));
        }
    }
    // Must mirror the condition under which form_rows draws the error itself. If the two drift
    // apart, the message appears twice or not at all. While deletion is being confirmed the rows
    // are not drawn, so even the withheld message goes to the end of the body.
    const bool shown_above = d.preview && !d.form.confirm_delete && asks_for_withheld(d.form);
    if (!d.form.error.empty() && !shown_above) column = std::move(column).child(error_line(d));
    return column;
}

// Puts the delete trigger on the left and the buttons on the right. The left side stays an empty
// div when there is nothing to delete, so that justify_between still keeps the buttons at the
// right edge.
ui::Div dividend_footer(const DividendDialog& d) {
    const DividendForm& form = d.form;
    ui::Div left = ui::div();
    // Only a dividend being edited can be deleted, and the trigger gives way once its question is
    // on screen.
    if (form.editing && !form.confirm_delete) {
        left = ui::div()
                   .id("div-delete-trigger")
                   .text_size(ts::label)
                   .text_color(theme::danger())
                   .child(ui::text(d.tr("delete dividend")));
        // On a locked form the text stays visible but gets neither pointer nor click handler.
        if (!form.locked()) left = std::move(left).cursor_pointer().on_click(on_view(d.weak(), &ask_delete_dividend));
    }
    // Disabled by saving alone, while the delete and save buttons follow locked(). After a
    // conflict the same button reads "reload" and still calls close_dividend_modal with false; the
    // frame's own close action passes true.
    ui::Div right = ui::div().flex_row().items_center().gap(10).child(theme::secondary_button(
        {.id = "div-cancel-btn", .label = d.tr(form.conflict ? "reload" : "cancel"), .disabled = form.saving},
        on_view(d.weak(), &close_dividend_modal, false)));
    // Both this button and the save button below call save_dividend with nothing to tell them
    // apart, so the form's state has to carry which of the two is meant.
    if (form.confirm_delete) {
        right =
            std::move(right).child(theme::danger_button({.id = "div-submit-delete",
                                                         .label = d.tr(form.saving ? "deleting…" : "confirm deletion"),
                                                         .disabled = form.locked()},
                                                        on_view(d.weak(), &save_dividend)));
    } else {
        right = std::move(right).child(theme::primary_button({.id = "div-submit-save",
                                                              .label = d.tr(form.saving ? "saving…" : "save dividend"),
                                                              .disabled = form.locked()},
                                                             on_view(d.weak(), &save_dividend)));
    }
    return ui::div()
        .w_full()
        .flex_row()
        .flex_wrap()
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

// Computes the preview afresh on each render and gives the same one to body and footer, so the
// figures follow what is typed without being stored in the form.
ui::Element render_dividend_dialog(NorvexView& view, const DividendForm& form, NorvexView::Cx& cx) {
    ui::Window* window = cx.app().window_showing(cx.entity_id());
    // The inputs need a window to draw in, so without one an empty element is returned.
    if (window == nullptr) return ui::div();
    std::optional<pm::DividendPreview> preview;
    // Without a loaded portfolio the preview stays empty, and the body then shows no fields.
    if (view.dashboard && view.dashboard->portfolio) {
        preview = pm::dividend_preview(*view.dashboard->portfolio, form, view.preferences.locale);
    }
    const DividendDialog d{view, form, preview, *window, cx};
    // These are translation keys, translated where the frame is built. confirm_delete is tested
    // first because a dividend being deleted is also one being edited, and would otherwise keep
    // the edit title.
    const std::string title = form.confirm_delete ? "delete dividend"
                              : form.editing      ? "edit dividend"
                                                  : "record a dividend";
    // The frame's error is left empty because the body draws the error line itself.
    return page_kit::modal_frame({.footer = dividend_footer(d),
                                  .title = d.tr(title),
                                  .error = "",
                                  .id = "dividend-modal",
                                  .instance = form.instance,
                                  .width = 576,
                                  .saving = form.saving},
                                 dividend_body(d), view_action(&close_dividend_modal, true), view, cx);
}

}  // namespace norvex
