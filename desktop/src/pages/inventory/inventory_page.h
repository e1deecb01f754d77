#pragma once
// The inventory page (manual assets and debts): its state with the
// asset-or-debt dialog's inputs and record, created and reset with the
// session, and its render. It shows its title until its content is written.

#include <optional>

#include "main/input_set.h"
#include "main/norvex_view.h"
#include "pages/inventory/inventory_dialog.h"
#include "ui.h"

namespace norvex {

struct InventoryPage {
    using Input = NorvexView::Input;
    // The asset-or-debt dialog's inputs.
    Input inventory_name_input;
    Input inventory_amount_input;
    Input inventory_quantity_input;
    Input inventory_payments_input;
    Input inventory_description_input;
    InputSet inputs;
    std::optional<InventoryItemForm> inventory_form;

    static InventoryPage create(NorvexView& view, NorvexView::Cx& cx);
    ui::Element render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);
    bool has_open_dialog() const { return inventory_form.has_value(); }
};

}  // namespace norvex
