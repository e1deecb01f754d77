#pragma once
// The application's component kit: the tokens (every colour, radius, shadow
// and text size) and the builders of the controls, containers, icons and
// brand that every screen builds anew at each render; and the theme tokens
// handed to the UI kit's own controls at start-up.
//
// Builders keep no state and run on the UI thread.

#include "theme/brand.h"
#include "theme/choice_menu.h"
#include "theme/containers.h"
#include "theme/controls.h"
#include "theme/icons.h"
#include "theme/tokens.h"
