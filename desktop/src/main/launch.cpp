/*
 * Brings up the window: the launch callback readies fonts and theme, then opens the window with a
 * builder that makes the root view lazily. The builder runs for every frame and renders the same
 * view each time, so the view's state lasts from frame to frame.
 */
#include "main/launch.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "main/version.h"
#include "theme/theme.h"

namespace norvex {

ui::WindowOptions main_window_options() {
    ui::WindowOptions options;
    options.size = {1320, 880};
    options.min_size = ui::Size{960, 640};
    options.title = PRODUCT_NAME;
    options.centered = true;
    return options;
}

ui::RootBuilder build_window_root(FontPair fonts, ViewEnvironment environment) {
    struct Holder {
        FontPair fonts;
        ViewEnvironment environment;
        std::optional<ui::Entity<NorvexView>> view;
    };
    // Shared, so that copies of the returned builder find the same view instead of each creating
    // one.
    auto holder = std::make_shared<Holder>(Holder{std::move(fonts), std::move(environment), std::nullopt});
    return [holder](ui::Window& window, ui::App& app) -> ui::Element {
        if (!holder->view) {
            holder->view = app.new_entity<NorvexView>(
                [&](NorvexView::Cx& cx) { return NorvexView::create(holder->fonts, holder->environment, cx); });
        }
        const ui::Entity<NorvexView>& view = *holder->view;
        window.note_view(view.id());
        return app.update(view, [&](NorvexView& v, NorvexView::Cx& cx) { return v.render(window, cx); });
    };
}

void on_launch(ui::App& app) {
    app.refresh();
    FontPair fonts = register_fonts(app);
    ui::install_monospace_substitute();
    // Must stay ahead of `open_window`, whose arguments move `fonts` away.
    theme::apply_ui_theme(app, fonts.ui_font_family);
    Result<ui::Window*, std::string> window =
        app.open_window(main_window_options(), build_window_root(std::move(fonts), ViewEnvironment{}));
    if (!window) {
        // `data()` can serve `%s` here because the constant views a whole string literal, which
        // ends in a null character.
        std::fprintf(stderr, "%s: %s\n", WINDOW_OPEN_FAILED.data(), window.error().c_str());
        std::exit(EXIT_FAILURE);
    }
}

}  // namespace norvex
