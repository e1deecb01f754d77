#pragma once
// What the kit's tests share: a click callback that counts its calls, the
// look of an element under the pointer, and small readers.

#include <memory>
#include <string_view>

#include "testing/ui_testing.h"
#include "theme/theme.h"

namespace norvex::theme::kit_testing {

// A click callback that counts its calls and whose capture tells whether it
// is still held somewhere.
struct Probe {
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    std::weak_ptr<int> watch = calls;
    ui::ClickHandler handler() {
        return [c = calls](const ui::ClickEvent&, ui::Window&, ui::App&) { ++*c; };
    }
    // Drops the probe's own reference, leaving only the element's.
    void drop() { calls.reset(); }
    bool released() const { return watch.expired(); }
};

inline ui::Style hovered_style(const ui::Node& node) {
    ui::Style style = node.style;
    if (node.hover) node.hover->apply_to(style);
    return style;
}

inline float px(const ui::Length& l) { return l.value; }

inline void set_text_of(const ui::Entity<ui::TextInput>& input, std::string_view text, ui::App& app) {
    app.update(input, [&](ui::TextInput& t, ui::Context<ui::TextInput>& cx) { t.set_text(std::string(text), cx); });
}

}  // namespace norvex::theme::kit_testing
