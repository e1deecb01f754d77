#pragma once
// The tax settings page: its state, created and reset with the session, and
// its render. It shows its title until its content is written.

#include <optional>
#include <string>
#include <vector>

#include "main/norvex_view.h"
#include "ui.h"

namespace norvex {

struct TaxSettingsForm {
    // The tax settings could not be read; the page cannot be saved then.
    std::optional<std::string> load_error;
};

struct TaxSettingsPage {
    TaxSettingsForm tax_settings;
    // The subscriptions of the rows' inputs.
    std::vector<ui::Subscription> tax_input_subscriptions;

    static TaxSettingsPage create(NorvexView& view, NorvexView::Cx& cx);
    ui::Element render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);
};

}  // namespace norvex
