/*
 * Draws the income dialog from the form record and turns clicks back into calls on the income
 * page. A small context struct, made anew for each render, is passed to helpers that build the
 * fields, the choice menus, the footer and the title, and a modal frame joins them. The drawing
 * changes no state: menus and buttons reach the page through a weak view handle, and the next
 * render shows the result. Whether the form holds a draft decides between the entry layout and the
 * shorter spending layout, and the form's lock disables the menus and the submit button.
 */
#include "pages/income/income_dialog.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main/listeners.h"
#include "money/format.h"
#include "page_kit/modal_frame.h"
#include "pages/income/income_page.h"
#include "settings/i18n.h"
#include "theme/choice_menu.h"
#include "theme/theme.h"

namespace norvex {

namespace {

using P = IncomePage;
using Weak = ui::WeakEntity<NorvexView>;
namespace ts = theme::text_size;

// The label a dialog type is shown with: pension is "pension income".
std::string_view type_label(std::string_view type) { return type == "pension" ? "pension income" : type; }

// The references hold only during one render. Handlers run later, so they must capture weak and
// not this struct or its references.
struct Dialog {
    const NorvexView& view;
    const IncomeEntryForm& form;
    ui::Window& window;
    NorvexView::Cx& cx;
    Weak weak;

    std::string tr(std::string_view key) const { return i18n::tr(view.preferences.locale, key); }
    const IncomePage& page() const { return *view.income_page; }
    // The view holds one open popup at most, so opening one of these menus replaces another.
    bool menu_open(OpenPopup::Variant variant) const { return view.open_popup && view.open_popup->variant == variant; }
};

// The label names the field's control to assistive technology too.
ui::Div field(const Dialog& d, std::string_view label, ui::Element control) {
    // This has to come before the control is moved into the returned element, as the label is
    // attached to its node.
    ui::label_first_control(control.node(), d.tr(label));
    return ui::div()
        .flex_grow(1)
        .flex_shrink(1)
        .flex_basis(0)
        .min_w(0)
        .flex_col()
        .gap(7)
        .child(ui::div().text_size(ts::label).font_weight(500).text_color(theme::ink()).child(ui::text(d.tr(label))))
        .child(std::move(control));
}

// Both halves come out equally wide because each field grows from a basis of zero, whatever its
// content.
ui::Div side_by_side(ui::Div left, ui::Div right) {
    return ui::div().w_full().flex_row().gap(16).child(std::move(left)).child(std::move(right));
}

ui::Div input(const Dialog& d, const NorvexView::Input& entity, std::string id) {
    return theme::form_input(entity, std::move(id), d.window, d.cx.app());
}

// The shared menu for currency, type and classification. The options are matched by id: chosen
// names the current one, and choose receives the id of the picked one and translates it into a
// call on the page.
template <class Choose>
ui::Div select(const Dialog& d, std::string stem, OpenPopup::Variant variant, std::string value,
               std::vector<theme::ChoiceOption> options, std::string chosen, float min_width, Choose choose) {
    const bool open = d.menu_open(variant);
    // The trigger's id must be the same as the box_id given to the menu below; both are built from
    // stem.
    ui::Div box = theme::select_field(
        {.id = stem + "-trigger", .value = std::move(value), .open = open, .disabled = d.form.locked()},
        on_view(d.weak, &NorvexView::toggle_popup, OpenPopup::of(variant)));
    // A closed menu needs no rows, so its options are dropped; the trigger shows value, which does
    // not depend on them.
    if (!open) options.clear();
    return theme::choice_menu(
        {.id = stem,
         .options = std::move(options),
         .chosen = std::move(chosen),
         .open = open,
         .disabled = d.form.locked(),
         .full_width = true,
         .row_id_prefix = stem + "-",
         .box_id = stem + "-trigger",
         .min_width = min_width,
         .max_height = 400},
        std::move(box),
        [weak = d.weak, choose](std::string id, ui::Window&, ui::App& app) {
            // The handler keeps copies of the weak handle and of choose, and takes the page from
            // the view at the time of the click.
            weak.update(app, [&](NorvexView& v, NorvexView::Cx& cx) { choose(*v.income_page, v, std::move(id), cx); });
        },
        on_view(d.weak, &NorvexView::close_popup, variant));
}

// Works for both kinds of form, since the form's currency() picks the draft's or the spending's.
// Options are identified by currency code and labelled with the sign.
ui::Div currency_select(const Dialog& d) {
    std::vector<theme::ChoiceOption> options;
    for (format::Currency currency : format::ALL_CURRENCIES) {
        options.push_back({.id = std::string(format::currency_code(currency)),
                           .label = std::string(format::currency_sign(currency))});
    }
    const format::Currency shown = d.form.currency();
    return select(d, "inc-modal-curr", OpenPopup::IncomeCurrency, std::string(format::currency_sign(shown)),
                  std::move(options), std::string(format::currency_code(shown)), 120,
                  [](P& page, NorvexView& v, std::string code, NorvexView::Cx& cx) {
                      // The id is turned back into a currency by comparing codes; one that matches
                      // none changes nothing.
                      for (format::Currency currency : format::ALL_CURRENCIES) {
                          if (format::currency_code(currency) == code) page.choose_income_currency(v, currency, cx);
                      }
                  });
}

// Requires a form with a draft, which it reads without a test; body calls it only after spending
// forms have returned. The id is the raw type while the label is translated, so "pension" is
// stored although "pension income" is shown.
ui::Div type_select(const Dialog& d) {
    std::vector<theme::ChoiceOption> options;
    for (const income::IncomeType& row : income::INCOME_TYPES) {
        options.push_back({.id = std::string(row.type), .label = d.tr(type_label(row.type))});
    }
    const std::string& type = d.form.draft->type;
    return select(d, "inc-modal-type", OpenPopup::IncomeType, d.tr(type_label(type)), std::move(options), type, 210,
                  [](P& page, NorvexView& v, std::string key, NorvexView::Cx& cx) {
                      page.choose_income_type(v, std::move(key), cx);
                  });
}

// Also requires a draft. The draft holds a plain flag, so the two ids stand for its two values and
// a picked id counts as passive only if it equals "passive".
ui::Div classification_select(const Dialog& d) {
    std::vector<theme::ChoiceOption> options = {{.id = "active", .label = d.tr("active")},
                                                {.id = "passive", .label = d.tr("passive")}};
    const std::string chosen = d.form.draft->passive ? "passive" : "active";
    return select(d, "inc-modal-cls", OpenPopup::IncomeClassification, d.tr(chosen), std::move(options), chosen, 160,
                  [](P& page, NorvexView& v, std::string key, NorvexView::Cx& cx) {
                      page.choose_income_classification(v, key == "passive", cx);
                  });
}

// The texts shown are those of the page's shared inputs, not of the form; on_income_input_changed
// keeps the form in step with them.
ui::Div body(const Dialog& d) {
    const IncomePage& page = d.page();
    ui::Div column = ui::div().w_full().pt(22).pr(31).pb(26).pl(31).flex_col().gap(16);
    ui::Div amount_row = side_by_side(field(d, d.form.is_spending() ? "monthly spending" : "amount received",
                                            input(d, page.income_amount_input, "inc-modal-amount")),
                                      field(d, "currency", currency_select(d)));
    // Spending forms must leave here: the type and classification menus below read the draft,
    // which they do not have.
    if (d.form.is_spending()) return std::move(column).child(std::move(amount_row));
    return std::move(column)
        .child(field(d, "source", input(d, page.income_source_input, "inc-modal-source")))
        .child(
            side_by_side(field(d, "income type", type_select(d)), field(d, "classification", classification_select(d))))
        .child(std::move(amount_row))
        .child(field(d, "received on", input(d, page.income_date_input, "inc-modal-date"))
                   .child(ui::div().text_size(ts::hint).text_color(theme::muted()).child(ui::text("YYYY-MM-DD"))));
}

// Deleting is offered for stored entries only. Cancel is disabled during a save alone, while the
// submit button is also disabled after a conflict, so a conflicted form can still be closed.
ui::Div dialog_footer(const Dialog& d) {
    const IncomeEntryForm& form = d.form;
    ui::Div row =
        ui::div().w_full().flex_row().items_center().gap(10).py(18).px(24).border_t(1).border_color(theme::line());
    if (form.is_stored_entry()) {
        // Busy takes the link's pointer, hover and click, not its colour.
        ui::Div link = ui::div()
                           .id("inc-modal-delete-btn")
                           .text_size(ts::label)
                           .text_color(theme::danger())
                           .child(ui::text(d.tr("delete income")));
        // A locked form gets the link without any handler, so it cannot start a second request.
        if (!form.locked()) {
            link = std::move(link)
                       .cursor_pointer()
                       .hover(ui::HoverStyle().opacity(0.8f))
                       .on_click(on_view(d.weak, &P::delete_income_entry));
        }
        row = std::move(row).child(std::move(link));
    }
    // Saving is tested first, so a form being sent shows that whatever its kind. Only a new entry
    // falls through to "add income"; the spending counts as a change even when none was stored
    // before.
    const std::string submit = form.saving                                    ? "saving…"
                               : form.is_spending() || form.is_stored_entry() ? "save changes"
                                                                              : "add income";
    return std::move(row)
        .child(ui::div().flex_grow(1).flex_shrink(1).flex_basis(0))
        .child(theme::secondary_button(
            {.id = "inc-modal-cancel-btn", .label = d.tr(form.conflict ? "close" : "cancel"), .disabled = form.saving},
            on_view(d.weak, &P::close_income_modal)))
        .child(theme::primary_button({.id = "inc-modal-submit-btn", .label = d.tr(submit), .disabled = form.locked()},
                                     on_view(d.weak, &P::submit_income_form)));
}

std::string title(const Dialog& d) {
    if (d.form.is_spending()) return d.tr("monthly cash burning rate");
    return d.tr(d.form.is_stored_entry() ? "edit income" : "add income");
}

}  // namespace

// Without a window showing the view there is nothing to measure or draw in, so an empty element is
// returned.
ui::Element render_income_dialog(NorvexView& view, const IncomeEntryForm& form, NorvexView::Cx& cx) {
    ui::Window* window = cx.app().window_showing(cx.entity_id());
    if (window == nullptr) return ui::div();
    const Dialog d{view, form, *window, cx, cx.weak_entity()};
    // The form's error is a message key and is translated here, so a change of language also
    // changes an error already on show. The footer, title and body are built while d is alive, and
    // none of them may keep a reference to it.
    return page_kit::modal_frame({.footer = dialog_footer(d),
                                  .title = title(d),
                                  .error = form.error.empty() ? "" : d.tr(form.error),
                                  .id = "inc-modal",
                                  .instance = form.instance,
                                  .width = 576,
                                  .saving = form.saving},
                                 body(d), view_action(&P::dismiss_income_modal), view, cx);
}

}  // namespace norvex
