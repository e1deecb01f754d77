#pragma once
// The settings home: its state, created and reset with the session, and its render.
// It shows its title until its content is written.

#include "main/norvex_view.h"
#include "ui.h"

namespace norvex {

struct SettingsPage {
    static SettingsPage create(NorvexView& view, NorvexView::Cx& cx);
    ui::Element render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);
};

}  // namespace norvex
