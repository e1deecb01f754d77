#pragma once
// The broker dialog: its record (the dialog is open exactly while the brokers
// page holds it) and its render.

#include <cstdint>
#include <string>

#include "main/norvex_view.h"
#include "portfolio/portfolio.h"
#include "ui.h"

namespace norvex {

struct BrokerForm {
    // The working copy; the inputs write their texts into it as they change.
    portfolio::Broker broker;
    // The withholding answer being edited ("yes", "no" or "unknown"), with its
    // optional effective date and note.
    std::string withholding;
    std::string effective_from;
    std::string note;
    std::string error;  // an English message key; empty: none
    bool show_details = false;
    bool saving = false;
    // The server said the broker changed elsewhere: nothing more is saved
    // from this form, and closing it reloads the account data.
    bool conflict = false;
    // Which opening of the dialog this is: a save's result applies only to
    // the form that started it.
    std::uint64_t instance = 0;

    bool locked() const { return saving || conflict; }
};

ui::Element render_broker_dialog(NorvexView& view, const BrokerForm& form, NorvexView::Cx& cx);

}  // namespace norvex
