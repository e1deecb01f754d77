#pragma once
// The element-tree UI layer. Qt stays inside ui/src/qt.

namespace norvex::ui {

// Name of the UI backend, for diagnostics.
const char* backend_name();

}  // namespace norvex::ui
