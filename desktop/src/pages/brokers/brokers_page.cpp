#include "pages/brokers/brokers_page.h"

#include "main/view_inputs.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

namespace {

using P = BrokersPage;

// The dialog stores their texts in its record once it is written; until
// then a change only redraws.
const InputRow<BrokersPage> INPUTS[] = {
    {&P::broker_name_input, {.placeholder = "e.g. Interactive Brokers", .translated = true}},
    {&P::broker_entity_input, {.placeholder = "e.g. Interactive Brokers Ireland Limited", .translated = true}},
    {&P::broker_account_input, {.placeholder = "e.g. U1234567", .translated = true}},
    {&P::broker_label_input, {.placeholder = "e.g. long-term ETFs", .translated = true}},
    {&P::broker_fee_input, {.placeholder = "0.00", .translated = true}},
    {&P::broker_effective_input, {.placeholder = "YYYY-MM-DD"}},
    {&P::broker_note_input, {.multi_line = true}},
};

}  // namespace

BrokersPage BrokersPage::create(NorvexView& view, NorvexView::Cx& cx) {
    BrokersPage page;
    create_inputs(page, page.inputs, INPUTS, view, cx);
    return page;
}

ui::Element BrokersPage::render(NorvexView& view, ui::Window&, NorvexView::Cx&) {
    return theme::page_placeholder("page-title-3", i18n::tr(view.preferences.locale, "brokers"));
}

}  // namespace norvex
