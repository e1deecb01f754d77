// Program entry: the Qt platform with windows, the application on it, the
// embedded icons as its asset source, and the run loop with the launch
// callback. No command-line argument is read. A save of the preferences
// still being written when the loop ends is finished before the program is,
// and the last one that failed is tried once more.

#include <memory>

#include "main/desktop_assets.h"
#include "main/launch.h"
#include "settings/preferences_writer.h"
#include "ui.h"

int main() {
    norvex::ui::App app(norvex::ui::desktop_platform());
    app.set_services(norvex::ui::qt_services());
    app.set_asset_source(std::make_shared<norvex::DesktopAssets>());
    const int code = app.run(norvex::on_launch);
    norvex::PreferencesWriter::shared().finish();
    return code;
}
