#pragma once
// Start-up: the launch callback that registers the fonts, applies the theme
// and opens the one window, and the window's root builder that creates the
// root view inside it.

#include <string_view>

#include "main/font_registration.h"
#include "main/norvex_view.h"
#include "ui.h"

namespace norvex {

inline constexpr std::string_view WINDOW_OPEN_FAILED = "failed to open Norvex window";

// 1320 × 880 centred, at least 960 × 640, titled with the product name.
ui::WindowOptions main_window_options();

// The window's content for every frame: the root view, created on the first
// call with `fonts` and `environment`.
ui::RootBuilder build_window_root(FontPair fonts, ViewEnvironment environment);

// Registers the fonts, applies the theme and opens the window. A window that
// cannot be opened stops the program with WINDOW_OPEN_FAILED and the error.
void on_launch(ui::App& app);

}  // namespace norvex
