// The form fields of the kit: a labelled row and the masked input with its
// reveal control.

#include <utility>

#include "theme/controls.h"

namespace norvex::theme {

ui::Div labelled_field(std::string label, ui::Element field) {
    return ui::div()
        .flex_col()
        .gap(7)
        .child(
            ui::div().text_size(text_size::label).font_weight(500).text_color(ink()).child(ui::text(std::move(label))))
        .child(std::move(field));
}

namespace {

// Shows the hidden characters of the input, or hides the shown ones.
ui::ClickHandler toggle_reveal(ui::WeakEntity<ui::TextInput> input, bool revealed) {
    return [input, revealed](const ui::ClickEvent&, ui::Window&, ui::App& app) {
        input.update(app, [&](ui::TextInput& in, ui::Context<ui::TextInput>& cx) { in.set_revealed(!revealed, cx); });
    };
}

}  // namespace

ui::Div secret_field(const ui::Entity<ui::TextInput>& input, SecretFieldOptions options, ui::Window& window,
                     ui::App& app) {
    const bool revealed = input.read().revealed();
    ui::Div toggle = ui::div()
                         .id(options.id + "-reveal")
                         .absolute()
                         .top(0)
                         .bottom(0)
                         .right(12)
                         .flex()
                         .items_center()
                         .text_size(text_size::hint)
                         .text_color(muted())
                         .cursor_pointer()
                         .hover(ui::HoverStyle().text_color(ink()))
                         .on_click(toggle_reveal(input.downgrade(), revealed))
                         .child(ui::text(std::move(revealed ? options.hide_label : options.show_label)));
    return ui::div()
        .relative()
        .w_full()
        .child(ui::text_field(input, std::move(options.id), window, app))
        .child(std::move(toggle));
}

}  // namespace norvex::theme
