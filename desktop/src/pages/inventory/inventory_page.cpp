#include "pages/inventory/inventory_page.h"

#include "main/view_inputs.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

namespace {

using P = InventoryPage;

// The dialog stores their texts in its record once it is written; until
// then a change only redraws.
const InputRow<InventoryPage> INPUTS[] = {
    {&P::inventory_name_input, {}},
    {&P::inventory_amount_input, {.placeholder = "0.00", .translated = true}},
    {&P::inventory_quantity_input, {}},
    {&P::inventory_payments_input, {}},
    {&P::inventory_description_input, {.multi_line = true}},
};

}  // namespace

InventoryPage InventoryPage::create(NorvexView& view, NorvexView::Cx& cx) {
    InventoryPage page;
    create_inputs(page, page.inputs, INPUTS, view, cx);
    return page;
}

ui::Element InventoryPage::render(NorvexView& view, ui::Window&, NorvexView::Cx&) {
    return theme::page_placeholder("page-title-1", i18n::tr(view.preferences.locale, "inventory"));
}

}  // namespace norvex
