#pragma once
// The assistant integrations page: its state with its input, created and
// reset with the session, and its render. It shows its title until its
// content is written.

#include <string>

#include "main/input_set.h"
#include "main/norvex_view.h"
#include "security/secret.h"
#include "ui.h"

namespace norvex {

struct IntegrationsForm {
    std::string error;
    // The key of a connection just created, shown once.
    SecretString new_integration_key;
    bool loading = false;
    bool busy = false;
};

struct IntegrationsPage {
    NorvexView::Input integration_name_input;
    InputSet inputs;
    IntegrationsForm integrations;

    static IntegrationsPage create(NorvexView& view, NorvexView::Cx& cx);
    // Wipes the key shown once.
    void reset() { integrations.new_integration_key.clear(); }
    ui::Element render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);

    void on_name_changed(NorvexView& view, NorvexView::Cx& cx);
};

}  // namespace norvex
