#pragma once
// The brokers page: the broker accounts with their legal entity, its
// residence, the sale withholding and the sale fee, and the broker dialog
// that adds and edits them. The state holds the dialog's inputs and record.

#include <cstdint>
#include <optional>
#include <string>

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
    std::uint64_t broker_form_instances = 0;
    // The last save's line under the table ("Broker added."), until the
    // dialog opens again.
    std::string brokers_message;

    static BrokersPage create(NorvexView& view, NorvexView::Cx& cx);
    ui::Element render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);
    bool has_open_dialog() const { return broker_form.has_value(); }

    // The dialog, for a new broker (none) or a copy of a listed one.
    void open_broker_modal(NorvexView& view, std::optional<portfolio::Broker> broker, NorvexView::Cx& cx);
    void add_broker(NorvexView& view, NorvexView::Cx& cx) { open_broker_modal(view, std::nullopt, cx); }
    void edit_broker(NorvexView& view, portfolio::Broker broker, NorvexView::Cx& cx) {
        open_broker_modal(view, std::move(broker), cx);
    }
    void save_broker(NorvexView& view, NorvexView::Cx& cx);
    void on_save_broker_done(NorvexView& view, TaskOutcome<json::Value> outcome, bool existed, std::uint64_t instance,
                             NorvexView::Cx& cx);
    // The cancel button: after a conflict it also reloads the account data.
    void cancel_broker_modal(NorvexView& view, NorvexView::Cx& cx);
    // The frame's close control: drops the form, never reloads.
    void drop_broker_modal(NorvexView& view, NorvexView::Cx& cx);
    void choose_broker_country(NorvexView& view, std::string code, NorvexView::Cx& cx);
    void choose_broker_currency(NorvexView& view, format::Currency currency, NorvexView::Cx& cx);
    void choose_withholding(NorvexView& view, std::string key, NorvexView::Cx& cx);
    void toggle_broker_details(NorvexView& view, NorvexView::Cx& cx);
    void open_tax_settings_from_brokers(NorvexView& view, NorvexView::Cx& cx);
    void retry_account_load(NorvexView& view, NorvexView::Cx& cx) { view.load_account_data(false, cx); }

    // The inputs' texts into the open form.
    void on_broker_input_changed(NorvexView& view, NorvexView::Cx& cx);
};

}  // namespace norvex
