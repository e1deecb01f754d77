#include "theme/choice_menu.h"

#include <memory>
#include <utility>

#include "theme/containers.h"
#include "theme/icons.h"
#include "theme/tokens.h"

namespace norvex::theme {

namespace {

// Keeps a press on a row from reaching the select box or whatever lies
// behind the list.
void keep_press_in_menu(const ui::MouseDownEvent&, ui::Window& window, ui::App&) { window.stop_propagation(); }

ui::Div choice_row(std::string row_id, ChoiceOption option, bool chosen, std::shared_ptr<const ChooseHandler> choose) {
    ui::Div row = ui::div()
                      .id(std::move(row_id))
                      .role(ui::Role::MenuItem)
                      .accessible_states({.selected = chosen})
                      .flex_row()
                      .items_center()
                      .justify_between()
                      .gap(12)
                      .px(10)
                      .py(7)
                      .rounded(radius::sm)
                      .bg(chosen ? sand() : paper())
                      .text_size(text_size::label)
                      .font_weight(chosen ? 500 : 400)
                      .text_color(option.muted ? muted() : ink())
                      .cursor_pointer()
                      .hover(ui::HoverStyle().bg(sand()))
                      .on_mouse_down(ui::MouseButton::Left, keep_press_in_menu)
                      .on_click([choose, id = option.id](const ui::ClickEvent&, ui::Window& window, ui::App& app) {
                          if (*choose) (*choose)(id, window, app);
                      })
                      .child(ui::div().flex_1().min_w(0).truncate().child(ui::text(std::move(option.label))));
    if (chosen) row = std::move(row).child(icon("norvex/check.svg", ink(), 10, 10));
    return row;
}

// The press-outside handler of the list, minus presses on the select box.
ui::MouseDownHandler outside_box(std::string box_id, ui::MouseDownHandler on_press_outside) {
    return [box_id = std::move(box_id), close = std::move(on_press_outside)](const ui::MouseDownEvent& event,
                                                                             ui::Window& window, ui::App& app) {
        const std::optional<ui::Bounds> box = window.bounds_of(box_id);
        if (box && box->contains(event.position)) return;
        if (close) close(event, window, app);
    };
}

ui::Div choice_list(ChoiceMenuOptions& options, ChooseHandler on_choose, ui::MouseDownHandler on_press_outside) {
    const std::string& box_id = options.box_id.empty() ? options.id : options.box_id;
    ui::Div list = popup_menu({.id = options.id + "-menu", .offset = {0, 5}, .min_width = options.min_width},
                              outside_box(box_id, std::move(on_press_outside)))
                       .max_w(360)
                       .max_h(options.max_height)
                       .overflow_y_scroll()
                       .occlude();
    const auto choose = std::make_shared<const ChooseHandler>(std::move(on_choose));
    for (std::size_t k = 0; k < options.options.size(); ++k) {
        ChoiceOption& option = options.options[k];
        const bool chosen = option.id == options.chosen;
        std::string row_id = !option.element_id.empty()       ? option.element_id
                             : !options.row_id_prefix.empty() ? options.row_id_prefix + option.id
                                                              : options.id + "-opt-" + std::to_string(k);
        list = std::move(list).child(choice_row(std::move(row_id), std::move(option), chosen, choose));
    }
    return list;
}

}  // namespace

ui::Div choice_menu(ChoiceMenuOptions options, ui::Div select_box, ChooseHandler on_choose,
                    ui::MouseDownHandler on_press_outside) {
    // Reached by Tab like the typed fields; Enter or Space opens it.
    if (!options.disabled) select_box = std::move(select_box).tab_stop();
    ui::Div popup = ui::div().id(options.id + "-popup").relative().child(std::move(select_box));
    if (options.full_width) popup = std::move(popup).w_full();
    if (!options.open || options.disabled) return popup;
    return std::move(popup).child(choice_list(options, std::move(on_choose), std::move(on_press_outside)));
}

}  // namespace norvex::theme
