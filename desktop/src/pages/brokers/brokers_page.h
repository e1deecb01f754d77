#pragma once
// The brokers page: its state with the broker dialog's inputs and record,
// created and reset with the session, and its render. It shows its title
// until its content is written.

#include <optional>

#include "main/input_set.h"
#include "main/norvex_view.h"
#include "pages/brokers/broker_dialog.h"
#include "ui.h"

namespace norvex {

struct BrokersPage {
    using Input = NorvexView::Input;
    // The broker dialog's inputs.
    Input broker_name_input;
    Input broker_entity_input;
    Input broker_account_input;
    Input broker_label_input;
    Input broker_fee_input;
    Input broker_effective_input;
    Input broker_note_input;
    InputSet inputs;
    std::optional<BrokerForm> broker_form;

    static BrokersPage create(NorvexView& view, NorvexView::Cx& cx);
    ui::Element render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);
    bool has_open_dialog() const { return broker_form.has_value(); }
};

}  // namespace norvex
