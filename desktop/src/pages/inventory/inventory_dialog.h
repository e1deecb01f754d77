#pragma once
// The asset and debt dialog: its record (the dialog is open exactly while the
// inventory page holds it) and its render, a form face and a delete
// confirmation face.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "main/norvex_view.h"
#include "main/unanswered_creates.h"
#include "planning/inventory.h"
#include "ui.h"

namespace norvex {

// The asset types in menu order; a new asset starts as the first.
inline constexpr std::array<std::string_view, 7> ASSET_TYPES{"bank account", "cash",    "broker cash", "pension",
                                                             "real estate",  "vehicle", "other"};

struct InventoryItemForm {
    inventory::Item item;
    std::string error;  // an English message key; empty: none
    inventory::ItemKind kind = inventory::ItemKind::Asset;
    bool confirm_delete = false;
    bool saving = false;
    // The server said the item changed or went away: nothing more is sent
    // from this form, and its cancel button reloads the account data.
    bool conflict = false;
    // Which opening of the dialog this is: a save's result applies only to
    // the form that started it.
    std::uint64_t instance = 0;
    // What the creates of a new item sent whose answers went missing.
    UnansweredCreates<inventory::Item> unanswered;

    bool is_debt() const { return kind == inventory::ItemKind::Debt; }
    bool locked() const { return saving || conflict; }
};

// Cash holdings are counted in money, not units: they carry no quantity.
bool asset_type_has_quantity(std::string_view type);

ui::Element render_inventory_dialog(NorvexView& view, const InventoryItemForm& form, NorvexView::Cx& cx);

}  // namespace norvex
