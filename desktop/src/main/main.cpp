// Program entry: the Qt platform with windows, the application on it, the
// embedded icons as its asset source, and the run loop with the launch
// callback. No command-line argument is read.

#include <memory>

#include "main/desktop_assets.h"
#include "main/launch.h"
#include "ui.h"

int main() {
    norvex::ui::App app(norvex::ui::desktop_platform());
    app.set_services(norvex::ui::qt_services());
    app.set_asset_source(std::make_shared<norvex::DesktopAssets>());
    return app.run(norvex::on_launch);
}
