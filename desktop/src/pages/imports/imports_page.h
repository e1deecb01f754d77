#pragma once
// The assistant imports page: its state, created and reset with the
// session, and its render. It shows its title until its content is written.

#include <vector>

#include "main/norvex_view.h"
#include "ui.h"

namespace norvex {

struct ImportsPage {
    // The subscriptions of the import review's inputs.
    std::vector<ui::Subscription> import_subscriptions;

    static ImportsPage create(NorvexView& view, NorvexView::Cx& cx);
    ui::Element render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);
};

}  // namespace norvex
