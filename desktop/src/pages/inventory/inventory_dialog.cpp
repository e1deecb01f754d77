/*
 * Draws the dialog that adds, edits or deletes one asset or debt. The entry point finds the
 * window, bundles what the helpers need into a Dialog, and passes a title, a footer and either the
 * form or the delete confirmation to the modal frame. No state is kept here: what appears follows
 * from the form's kind, revision, confirm_delete, conflict and saving fields and from the view's
 * open popup. Controls report back through handlers on the weak view, which call InventoryPage,
 * and the next render shows the result.
 */
#include "pages/inventory/inventory_dialog.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main/listeners.h"
#include "money/format.h"
#include "page_kit/modal_frame.h"
#include "pages/inventory/inventory_page.h"
#include "settings/i18n.h"
#include "theme/choice_menu.h"
#include "theme/theme.h"

namespace norvex {

namespace {

using P = InventoryPage;
using Weak = ui::WeakEntity<NorvexView>;
namespace ts = theme::text_size;

// Gives the order of the menu and is also the list searched when a choice comes back, so a value
// left out here could be neither offered nor picked.
constexpr inventory::Liquidity LIQUIDITIES[] = {inventory::Liquidity::Liquid, inventory::Liquidity::Illiquid,
                                                inventory::Liquidity::Locked};

// The word is the translation key, the option's id and the text matched when a choice comes back.
// The words therefore have to differ from each other.
std::string_view liquidity_word(inventory::Liquidity liquidity) {
    switch (liquidity) {
    case inventory::Liquidity::Liquid: return "liquid";
    case inventory::Liquidity::Illiquid: return "illiquid";
    case inventory::Liquidity::Locked: return "locked";
    }
    return "liquid";
}

// Lives for one render only and holds references. Handlers that run later must capture the weak
// entity, not this struct or anything it refers to.
struct Dialog {
    const NorvexView& view;
    const InventoryItemForm& form;
    ui::Window& window;
    NorvexView::Cx& cx;
    Weak weak;

    std::string tr(std::string_view key) const { return i18n::tr(view.preferences.locale, key); }
    // The kind's own text: the debt's or the asset's.
    std::string tr_kind(std::string_view debt, std::string_view asset) const {
        // The debt text comes first at every call. Swapped arguments would still compile and show
        // the wrong kind's wording.
        return tr(form.is_debt() ? debt : asset);
    }
    // Dereferenced without a check, so the dialog may only be drawn while the view has its
    // inventory page.
    const InventoryPage& page() const { return *view.inventory_page; }
    // The view holds a single open popup, so at most one of the three menus is open at a time.
    bool menu_open(OpenPopup::Variant variant) const { return view.open_popup && view.open_popup->variant == variant; }
};

// Growing from a basis of 0 makes neighbouring fields equally wide whatever they contain, and the
// minimum width of 0 lets a long value shrink instead of pushing the row wider.
ui::Div field(std::string label, ui::Element control) {
    return theme::labelled_field(std::move(label), std::move(control)).flex_grow(1).flex_basis(0).min_w(0);
}

// Two fields side by side; a missing one keeps its half empty.
ui::Div halves(ui::Div left, std::optional<ui::Div> right) {
    // In a row 514 wide, the gap of 16 leaves 249 for each half.
    ui::Div row = ui::div().w_full().flex_row().gap(16).child(std::move(left));
    if (right) return std::move(row).child(std::move(*right));
    // The filler grows by the same rule as a field. Without it, a lone field would stretch over
    // the whole row.
    return std::move(row).child(ui::div().flex_grow(1).flex_basis(0).min_w(0));
}

ui::Div input(const Dialog& d, const NorvexView::Input& entity, std::string id) {
    return theme::form_input(entity, std::move(id), d.window, d.cx.app());
}

// Shared by the type, currency and liquidity menus. The stem gives the ids of the menu and its
// trigger, row_prefix those of the options. Choose receives the picked option's id as text and has
// to turn it back into a value itself.
template <class Choose>
ui::Div select(const Dialog& d, std::string stem, OpenPopup::Variant variant, std::string value,
               std::vector<theme::ChoiceOption> options, std::string chosen, std::string row_prefix, float min_width,
               Choose choose) {
    const bool open = d.menu_open(variant);
    ui::Div box = theme::select_field(
        {.id = stem + "-trigger", .value = std::move(value), .open = open, .disabled = d.form.locked()},
        on_view(d.weak, &NorvexView::toggle_popup, OpenPopup::of(variant)));
    // A closed menu shows no rows, so its options are dropped. The trigger's text is passed
    // separately in value and does not depend on them.
    if (!open) options.clear();
    // box_id has to be the id given to the trigger above, and both parts are disabled by the same
    // locked() check.
    return theme::choice_menu(
        {.id = stem,
         .options = std::move(options),
         .chosen = std::move(chosen),
         .open = open,
         .disabled = d.form.locked(),
         .full_width = true,
         .row_id_prefix = std::move(row_prefix),
         .box_id = stem + "-trigger",
         .min_width = min_width,
         .max_height = 400},
        std::move(box),
        [weak = d.weak, choose](std::string id, ui::Window&, ui::App& app) {
            // The choice arrives after this render is over, so the page is reached afresh through
            // the weak entity. Choose is held by value for the same reason.
            weak.update(app,
                        [&](NorvexView& v, NorvexView::Cx& cx) { choose(*v.inventory_page, v, std::move(id), cx); });
        },
        on_view(d.weak, &NorvexView::close_popup, variant));
}

// The untranslated code is the option's id and what the item stores; only the label is translated.
// Debts and assets draw on separate lists of codes.
ui::Div type_select(const Dialog& d) {
    std::vector<theme::ChoiceOption> options;
    auto add = [&](std::string_view code) { options.push_back({.id = std::string(code), .label = d.tr(code)}); };
    if (d.form.is_debt()) {
        for (std::string_view code : inventory::DEBT_TYPES) add(code);
    } else {
        for (std::string_view code : ASSET_TYPES) add(code);
    }
    return select(d, "inv-modal-type", OpenPopup::InventoryType, d.tr(d.form.item.type), std::move(options),
                  d.form.item.type, "inv-type-opt-", 240,
                  [](P& page, NorvexView& v, std::string id, NorvexView::Cx& cx) {
                      page.choose_item_type(v, std::move(id), cx);
                  });
}

// Options are identified by currency code but shown by sign, and the closed box shows the sign
// too.
ui::Div currency_select(const Dialog& d) {
    std::vector<theme::ChoiceOption> options;
    for (format::Currency currency : format::ALL_CURRENCIES) {
        options.push_back({.id = std::string(format::currency_code(currency)),
                           .label = std::string(format::currency_sign(currency))});
    }
    return select(d, "inv-modal-curr", OpenPopup::InventoryCurrency,
                  std::string(format::currency_sign(d.form.item.currency)), std::move(options),
                  std::string(format::currency_code(d.form.item.currency)), "inv-modal-curr-", 120,
                  [](P& page, NorvexView& v, std::string code, NorvexView::Cx& cx) {
                      // Turns the code back into a currency by comparing it with each known one. A
                      // code that matches none leaves the item as it was.
                      for (format::Currency currency : format::ALL_CURRENCIES) {
                          if (format::currency_code(currency) == code) page.choose_item_currency(v, currency, cx);
                      }
                  });
}

ui::Div liquidity_select(const Dialog& d) {
    std::vector<theme::ChoiceOption> options;
    for (inventory::Liquidity liquidity : LIQUIDITIES) {
        options.push_back({.id = std::string(liquidity_word(liquidity)), .label = d.tr(liquidity_word(liquidity))});
    }
    return select(d, "inv-modal-liq", OpenPopup::InventoryLiquidity, d.tr(liquidity_word(d.form.item.liquidity)),
                  std::move(options), std::string(liquidity_word(d.form.item.liquidity)), "inv-modal-liq-", 160,
                  [](P& page, NorvexView& v, std::string word, NorvexView::Cx& cx) {
                      // The same search by word as for currencies, over the list the options were
                      // built from.
                      for (inventory::Liquidity liquidity : LIQUIDITIES) {
                          if (liquidity_word(liquidity) == word) page.choose_item_liquidity(v, liquidity, cx);
                      }
                  });
}

// Name, type, amount with currency, and description appear for both kinds. In between, a debt gets
// its remaining payments, and an asset its liquidity with perhaps a quantity.
ui::Div form_body(const Dialog& d) {
    const InventoryPage& page = d.page();
    ui::Div body =
        ui::div()
            .w_full()
            .pt(22)
            .pb(26)
            .px(31)
            .flex_col()
            .gap(16)
            .child(field(d.tr_kind("debt name", "asset name"), input(d, page.inventory_name_input, "inv-modal-name")))
            .child(field(d.tr_kind("debt type", "asset type"), type_select(d)))
            .child(halves(field(d.tr_kind("outstanding balance", "current value"),
                                input(d, page.inventory_amount_input, "inv-modal-amount")),
                          field(d.tr("currency"), currency_select(d))));
    if (d.form.is_debt()) {
        body = std::move(body).child(field(d.tr("payments remaining (optional)"),
                                           input(d, page.inventory_payments_input, "inv-modal-payments")));
    } else {
        // Stays empty for a type such as cash. halves then fills the right side with blank space,
        // so the liquidity field keeps its width when the type changes.
        std::optional<ui::Div> quantity;
        if (asset_type_has_quantity(d.form.item.type)) {
            quantity = field(d.tr("quantity (optional)"), input(d, page.inventory_quantity_input, "inv-modal-qty"));
        }
        body = std::move(body).child(halves(field(d.tr("liquidity"), liquidity_select(d)), std::move(quantity)));
    }
    return std::move(body).child(
        field(d.tr("description (optional)"),
              theme::form_text_area(page.inventory_description_input, "inv-modal-description", d.window, d.cx.app())));
}

// The name and amount come from form.item, not from the text inputs of the form body, and the
// amount is shown in the item's own currency.
ui::Div confirmation_body(const Dialog& d) {
    const Locale locale = d.view.preferences.locale;
    const inventory::Item& item = d.form.item;
    return ui::div()
        .w_full()
        .py(20)
        .px(31)
        .flex_col()
        .gap(16)
        .child(ui::div()
                   .flex_col()
                   .gap(3)
                   .child(ui::div()
                              .id("inv-confirm-name")
                              .text_size(ts::field)
                              .font_weight(500)
                              .text_color(theme::ink())
                              .child(ui::text(item.name)))
                   .child(ui::div()
                              .id("inv-confirm-amount")
                              .text_size(ts::label)
                              .text_color(theme::muted())
                              .child(ui::text(format::money(locale, format::cents(item.amount), item.currency)))))
        .child(ui::div()
                   .flex_col()
                   .gap(10)
                   .text_size(ts::base)
                   .line_height(22)
                   .child(ui::text(
                       d.tr_kind("This debt will be permanently removed from your inventory and net worth totals.",
                                 "This asset will be permanently removed from your inventory and net worth totals.")))
                   .child(ui::div()
                              .font_weight(500)
                              .text_color(theme::danger())
                              .child(ui::text(d.tr("This action cannot be undone.")))));
}

ui::Div dialog_footer(const Dialog& d) {
    const InventoryItemForm& form = d.form;
    ui::Div row =
        ui::div().w_full().flex_row().items_center().gap(10).py(18).px(24).border_t(1).border_color(theme::line());
    // Revision 0 marks an item not yet saved, which has nothing to delete. The trigger is also
    // left out during the confirmation, where the delete button takes its place.
    if (!form.confirm_delete && form.item.revision != 0) {
        ui::Div trigger = ui::div()
                              .id("inv-modal-delete-trigger")
                              .text_size(ts::label)
                              .text_color(theme::danger())
                              .child(ui::text(d.tr_kind("delete debt", "delete asset")));
        // While the form is locked the words stay in place, so the footer does not shift, but they
        // get neither a pointer nor a click handler.
        if (!form.locked())
            trigger = std::move(trigger).cursor_pointer().on_click(on_view(d.weak, &P::ask_delete_item));
        row = std::move(row).child(std::move(trigger));
    }
    // The order matters: a conflict gives close even during a delete confirmation. The label alone
    // changes, as all three call close_inventory_modal.
    const std::string cancel = form.conflict ? "close" : form.confirm_delete ? "back" : "cancel";
    // The growing spacer pushes the buttons to the right. This button is disabled by saving alone,
    // while the other controls follow locked().
    row = std::move(row)
              .child(ui::div().flex_grow(1))
              .child(theme::secondary_button({.id = "inv-modal-cancel", .label = d.tr(cancel), .disabled = form.saving},
                                             on_view(d.weak, &P::close_inventory_modal)));
    // The confirmation ends here with its own button, so the footer never offers deleting and
    // submitting together.
    if (form.confirm_delete) {
        return std::move(row).child(
            theme::danger_button({.id = "inv-modal-confirm-delete",
                                  .label = d.tr(form.saving ? "deleting…" : "permanently delete"),
                                  .disabled = form.locked()},
                                 on_view(d.weak, &P::confirm_delete_item)));
    }
    // Saving is tested first, so it hides whether the item is new. Otherwise an existing item
    // gives save changes, and a new one is worded by its kind.
    const std::string submit = form.saving               ? "saving…"
                               : form.item.revision != 0 ? "save changes"
                                                         : (form.is_debt() ? "add debt" : "add asset");
    return std::move(row).child(
        theme::primary_button({.id = "inv-modal-submit", .label = d.tr(submit), .disabled = form.locked()},
                              on_view(d.weak, &P::submit_inventory_item)));
}

// The confirmation is tested before the revision, since it concerns an item that exists and would
// otherwise be titled as an edit.
std::string title(const Dialog& d) {
    if (d.form.confirm_delete) return d.tr_kind("delete debt", "delete asset");
    if (d.form.item.revision == 0) return d.tr_kind("new debt", "new asset");
    return d.tr_kind("edit debt", "edit asset");
}

}  // namespace

// Compares untranslated type codes, so it must be given item.type and not a label. A type not
// named here, debts and unknown codes included, counts as having a quantity.
bool asset_type_has_quantity(std::string_view type) {
    return type != "cash" && type != "broker cash" && type != "bank account";
}

ui::Element render_inventory_dialog(NorvexView& view, const InventoryItemForm& form, NorvexView::Cx& cx) {
    ui::Window* window = cx.app().window_showing(cx.entity_id());
    // Without a window showing this view there is nothing to attach the inputs to, and Dialog
    // needs a reference, so an empty element is returned.
    if (window == nullptr) return ui::div();
    const Dialog d{view, form, *window, cx, cx.weak_entity()};
    // form.error holds a translation key, and an empty one passes no message on. The body is
    // chosen by the same confirm_delete flag as the title and the footer, so the three always
    // agree.
    return page_kit::modal_frame({.footer = dialog_footer(d),
                                  .title = title(d),
                                  .error = form.error.empty() ? "" : d.tr(form.error),
                                  .id = "inv-modal",
                                  .instance = form.instance,
                                  .width = 576,
                                  .saving = form.saving},
                                 form.confirm_delete ? confirmation_body(d) : form_body(d),
                                 view_action(&P::close_item_dialog), view, cx);
}

}  // namespace norvex
