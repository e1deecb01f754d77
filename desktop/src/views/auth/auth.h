#pragma once
// The sign-in screen and the personal-key screen.

#include "main/norvex_view.h"
#include "ui.h"

namespace norvex::views::auth {

// Shown while signed out (phase 1); the screen's root has id "login-screen".
ui::Element render_login(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);
// Shown while the personal key is needed (phase 2); id "personal-key-screen".
ui::Element render_personal_key(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);

}  // namespace norvex::views::auth
