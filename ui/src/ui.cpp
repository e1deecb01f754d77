/*
 * Names the UI backend with a string literal callers must not free.
 */
#include "ui.h"

namespace norvex::ui {

const char* backend_name() { return "qt6"; }

}  // namespace norvex::ui
