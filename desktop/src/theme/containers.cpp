/*
 * Builds the kit's panels, title blocks and menu parts as styled elements that callers extend with
 * further builder calls. A drop-down is put together from popup_menu, which supplies the frame and
 * the ways to close it, and rows passed through choice_entry, which marks the chosen one. Open or
 * chosen state is not stored here: it arrives as arguments, and closing is left to the handler the
 * caller gives.
 */
#include "theme/containers.h"

#include <memory>
#include <utility>

#include "theme/icons.h"

namespace norvex::theme {

// min_w(0) lets the card become narrower than its content inside a flex row, so that long text
// wraps instead of widening the row.
ui::Div card() { return ui::div().min_w(0).p(24).rounded(radius::card).border(1).border_color(line()).bg(paper()); }

ui::Div notice_box() {
    return ui::div()
        .w(ui::pct(100))
        .min_w(0)
        .p(16)
        .rounded(radius::lg)
        .border(1)
        .border_color(notice_border())
        .bg(notice_fill())
        .text_size(text_size::label)
        .line_height(20)
        .text_color(ink());
}

// The id sits on the title element and not on the block, so looking it up finds the heading
// without its subtitle.
ui::Div page_title_block(std::string title_id, std::string title, std::string subtitle) {
    return ui::div()
        .flex_col()
        .gap(6)
        .min_w(0)
        .child(ui::div()
                   .id(std::move(title_id))
                   .role(ui::Role::Heading)
                   .text_size(text_size::workspace_title)
                   .line_height(35)
                   .font_weight(400)
                   .text_color(ink())
                   .child(ui::text(std::move(title))))
        .child(ui::div()
                   .text_size(text_size::label)
                   .line_height(20)
                   .text_color(muted())
                   .child(ui::text(std::move(subtitle))));
}

// Reuses the block and overrides its layout: the row direction and the 12 and 2 px gaps replace
// the column and its 6 px gap. These calls must therefore come after page_title_block. The 2 px
// gap counts when the subtitle wraps below the title.
ui::Div page_title_line(std::string title_id, std::string title, std::string subtitle) {
    return page_title_block(std::move(title_id), std::move(title), std::move(subtitle))
        .flex_row()
        .flex_wrap()
        .items_baseline()
        .gap_x(12)
        .gap_y(2);
}

ui::Div menu_row() { return ui::div().py(6).text_size(text_size::note); }

// Fill and weight are set here for both states, replacing what the caller gave the row.
ui::Div choice_entry(ui::Div row, bool chosen) {
    row = std::move(row)
              .role(ui::Role::MenuItem)
              .accessible_states({.selected = chosen})
              .bg(chosen ? sand() : paper())
              .font_weight(chosen ? 500 : 400)
              .cursor_pointer()
              .hover(ui::HoverStyle().bg(sand()));
    // The tick is appended last, so the label must already be in the row. With justify_between, as
    // choice_menu's rows have it, the tick lands at the far end.
    if (chosen) row = std::move(row).child(icon("norvex/check.svg", ink(), 10, 10));
    return row;
}

// on_press_outside must hold a callable, as Escape runs it without a check; choice_menu meets this
// by wrapping its handler in a lambda.
ui::Div popup_menu(PopupMenuOptions options, ui::MouseDownHandler on_press_outside) {
    // Two listeners need the same handler, the press outside and the Escape key, so it is held in
    // a shared pointer that the key listener keeps alive.
    auto close = std::make_shared<ui::MouseDownHandler>(std::move(on_press_outside));
    ui::Div menu = ui::div().id(std::move(options.id)).role(ui::Role::Menu).anchored(options.corner, options.offset);
    if (options.width > 0) menu = std::move(menu).w(options.width);
    if (options.min_width > 0) menu = std::move(menu).min_w(options.min_width);
    return std::move(menu)
        .p(options.padding)
        .rounded(options.corner_radius)
        .border(1)
        .border_color(line())
        .bg(paper())
        .shadow(popup_shadow())
        .flex_col()
        .gap(options.gap)
        .on_mouse_down_out(*close)
        .on_key_down([close](const ui::KeyDownEvent& event, ui::Window& window, ui::App& app) {
            // Other keys leave before stop_propagation and so travel on to further listeners. On
            // Escape the handler receives a default-made mouse event, whose position says nothing
            // about the pointer.
            if (event.key != ui::Key::Escape) return;
            (*close)(ui::MouseDownEvent{}, window, app);
            window.stop_propagation();
        });
}

ui::Element page_placeholder(std::string id, std::string title) {
    return ui::div()
        .id(std::move(id))
        .px(40)
        .py(36)
        .text_size(text_size::page_title)
        .font_weight(600)
        .text_color(ink())
        .child(ui::text(std::move(title)));
}

ui::Element dialog_placeholder(std::string id, std::string title, ui::App& app) {
    // id and title are each used twice. The first uses read them and the last ones move them, so
    // the moves must stay last.
    ui::Div panel = ui::div()
                        .id(id)
                        .role(ui::Role::Dialog)
                        .accessible_label(title)
                        .w(480)
                        .p(24)
                        .rounded(radius::card)
                        .bg(paper())
                        .text_size(text_size::heading)
                        .font_weight(600)
                        .child(ui::text(std::move(title)));
    ui::DialogOptions options;
    options.id = std::move(id);
    return ui::dialog_host(std::move(options), std::move(panel), app);
}

}  // namespace norvex::theme
