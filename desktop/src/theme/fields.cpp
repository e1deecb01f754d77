// The form fields of the kit: a labelled row, the form input and the masked
// input with its reveal control.

#include <utility>

#include "theme/controls.h"

namespace norvex::theme {

ui::Div labelled_field(std::string label, ui::Element field) {
    ui::label_first_control(field.node(), label);
    return ui::div()
        .flex_col()
        .gap(7)
        .child(
            ui::div().text_size(text_size::label).font_weight(500).text_color(ink()).child(ui::text(std::move(label))))
        .child(std::move(field));
}

namespace {

ui::Div sized_as_form_input(ui::Div field) {
    return std::move(field)
        .w_full()
        .h(field_box::height)
        .py(field_box::pad_y)
        .px(field_box::pad_x)
        .text_size(text_size::field)
        .line_height(field_box::line_height)
        .font_weight(400);
}

}  // namespace

ui::Div form_input(const ui::Entity<ui::TextInput>& input, std::string id, ui::Window& window, ui::App& app) {
    return sized_as_form_input(ui::text_field(input, std::move(id), window, app));
}

float form_input_least(const ui::Entity<ui::TextInput>& input, std::string_view family, ui::App& app) {
    const std::string& placeholder = input.read().placeholder();
    if (placeholder.empty()) return 0;
    // Its padding and 1 px border on each side, and the pixel the field
    // keeps after its text.
    constexpr float frame = 2 * (field_box::pad_x + 1) + 1;
    return frame + app.text_measurer().width(ui::FontRef{family, text_size::least_placeholder, 400}, placeholder);
}

ui::Div form_text_area(const ui::Entity<ui::TextInput>& input, std::string id, ui::Window& window, ui::App& app) {
    constexpr float rows = 3;
    return form_input(input, std::move(id), window, app)
        .h(field_box::text_area_height)
        .py((field_box::text_area_height - 2 - rows * field_box::line_height) / 2);
}

ui::Div secret_field(const ui::Entity<ui::TextInput>& input, std::string id, ui::Window& window, ui::App& app,
                     ui::RevealLabels reveal_labels) {
    return sized_as_form_input(ui::text_field(input, std::move(id), window, app,
                                              {.reveal_toggle = true, .reveal_labels = std::move(reveal_labels)}));
}

}  // namespace norvex::theme
