#pragma once
// The takeout export page: its state, created and reset with the session,
// and its render. It shows its title until its content is written.

#include "main/norvex_view.h"
#include "ui.h"

namespace norvex {

struct ExportsPage {
    // A takeout export is being written.
    bool exporting = false;

    static ExportsPage create(NorvexView& view, NorvexView::Cx& cx);
    ui::Element render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);
};

}  // namespace norvex
