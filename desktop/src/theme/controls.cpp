/*
 * Builds the kit's buttons, links, checkbox, chip semantics and select controls from option
 * structs taken by value, whose strings are moved into the element. Buttons, links and
 * select_field share one path: the element is styled, detail::titled adds tooltip and accessible
 * label, and detail::finish settles role, hover, click and the disabled look. The checkbox and
 * select_trigger attach their role and click themselves, so a change to finish does not reach
 * them. Values such as checked or open are only drawn; the click handler has to change them in the
 * caller's state, and the next build shows the result.
 */
#include "theme/controls.h"

#include <utility>

#include "theme/icons.h"
#include "theme/kit_internal.h"

namespace norvex::theme {

namespace detail {

// The last step for a control, as it decides whether the element reacts at all. Calls that leave
// out the role get the default given in the declaration.
ui::Div finish(ui::Div element, bool disabled, float disabled_opacity, ui::HoverStyle hover, ui::ClickHandler on_click,
               ui::Role role) {
    element = std::move(element).role(role);
    if (disabled) {
        // A disabled element is returned without pointer cursor, hover style or click handler; the
        // handler passed in is dropped here.
        on_click = nullptr;
        // The bit is added with |= so that access state bits set earlier on the element are kept.
        element.node_ref().access_states |= ui::access_bits::disabled;
        return std::move(element).opacity(disabled_opacity);
    }
    return std::move(element).cursor_pointer().hover(std::move(hover)).on_click(std::move(on_click));
}

// An empty text leaves its attribute unset instead of setting a blank one. The select controls
// rely on this when they pass {} for the tooltip.
ui::Div titled(ui::Div element, std::string tooltip, std::string accessible_label) {
    if (!tooltip.empty()) element = std::move(element).tooltip(std::move(tooltip));
    if (!accessible_label.empty()) element = std::move(element).accessible_label(std::move(accessible_label));
    return element;
}

}  // namespace detail

// ---- Buttons and links -----------------------------------------------------

namespace {

// Filled by position as border, fill, label. All three have the same type, so swapping two of them
// still compiles and merely paints the wrong parts.
struct ButtonColors {
    ui::Hsla border;
    ui::Hsla fill;
    ui::Hsla label;
};

// The frame the danger, primary and secondary buttons share.
ui::Div button_frame(ButtonOptions& options, const ButtonColors& colors) {
    // options comes by reference and its strings are moved out, so after this call the caller must
    // not read id, label, tooltip or accessible_label. The flags stay intact, which lets the
    // buttons pass options.disabled to finish in the same expression, whichever argument is
    // evaluated first.
    const bool compact = options.compact;
    // The heights 38 and 46 are minimums, so a label that wraps makes the button taller instead of
    // being cut.
    ui::Div button = ui::div()
                         .id(std::move(options.id))
                         .min_h(compact ? 38.0f : 46.0f)
                         .px(compact ? 16.0f : 22.0f)
                         .py(compact ? 8.0f : 10.0f)
                         .rounded(radius::lg)
                         .border(1)
                         .border_color(colors.border)
                         .bg(colors.fill)
                         .text_color(colors.label)
                         .text_size(compact ? text_size::label : text_size::base)
                         .font_weight(500)
                         .flex()
                         .items_center()
                         .justify_center()
                         .child(ui::text(std::move(options.label)));
    if (options.full_width) button = std::move(button).w(ui::pct(100));
    return detail::titled(std::move(button), std::move(options.tooltip), std::move(options.accessible_label));
}

}  // namespace

// Border and fill share one colour, and the hover changes both; changing the fill alone would
// leave the old colour as an outline. Keeping the border gives this button the same frame size as
// the secondary one.
ui::Div primary_button(ButtonOptions options, ui::ClickHandler on_click) {
    const ui::Hsla fill = ink();
    const ui::Hsla hover = ink_hover();
    return detail::finish(button_frame(options, {fill, fill, paper()}), options.disabled, detail::DISABLED_OPACITY,
                          ui::HoverStyle().bg(hover).border_color(hover), std::move(on_click));
}

// Here the border differs from the fill, and the hover replaces the fill alone, so the line colour
// stays around the button.
ui::Div secondary_button(ButtonOptions options, ui::ClickHandler on_click) {
    return detail::finish(button_frame(options, {line(), paper(), ink()}), options.disabled, detail::DISABLED_OPACITY,
                          ui::HoverStyle().bg(sand()), std::move(on_click));
}

// Follows primary_button's scheme in the danger colours: one colour for border and fill, and both
// darkened together under the pointer.
ui::Div danger_button(ButtonOptions options, ui::ClickHandler on_click) {
    const ui::Hsla red = danger();
    const ui::Hsla darker = danger_hover();
    return detail::finish(button_frame(options, {red, red, paper()}), options.disabled, detail::DISABLED_OPACITY,
                          ui::HoverStyle().bg(darker).border_color(darker), std::move(on_click));
}

// The underline belongs to the text: it runs under each line of a label that
// wraps, only as wide as that line, and leaves the link's box as tall as its
// lines, so that its text sits on the baseline of the text beside it. It
// takes the text colour, so it turns accent with the label under the pointer.
ui::Div link_button(LinkOptions options, ui::ClickHandler on_click) {
    // The line height follows the font size: 16 px text gets 20 px lines, so links of any size
    // keep the same proportion.
    ui::Div link = ui::div()
                       .id(std::move(options.id))
                       .flex()
                       .items_center()
                       .text_size(options.font_size)
                       .line_height(1.25f * options.font_size)
                       .text_color(ink())
                       .underline()
                       .child(ui::text(std::move(options.label)));
    link = detail::titled(std::move(link), std::move(options.tooltip), std::move(options.accessible_label));
    // Must come before finish, which adds the disabled bit to the states already on the element.
    link = std::move(link).accessible_states({.expanded = options.expanded});
    // A disabled link fades to 0.5 instead of the DISABLED_OPACITY the buttons use, and only the
    // text colour changes on hover, as a link has no fill or border.
    return detail::finish(std::move(link), options.disabled, 0.5f, ui::HoverStyle().text_color(accent()),
                          std::move(on_click), ui::Role::Link);
}

// Call this before building the button, as button_frame moves the label away. The label is copied
// so that it is still shown, and a tooltip set earlier is overwritten.
ButtonOptions label_tooltip(ButtonOptions options) {
    options.tooltip = options.label;
    return options;
}

// The same for links, with the same order: before link_button, which moves the label out.
LinkOptions link_label_tooltip(LinkOptions options) {
    options.tooltip = options.label;
    return options;
}

// The handler sits on the whole row, so a press on the label counts like one on the box.
ui::Div checkbox(CheckboxOptions options, ui::ClickHandler on_click) {
    const bool checked = options.checked;
    // flex_shrink_0 keeps the box square when a long label takes up the row. Its size is fixed
    // with or without the tick, so the label does not shift when the state changes.
    ui::Div box = ui::div()
                      .size(17)
                      .flex_shrink_0()
                      .border(1)
                      .rounded(radius::xs)
                      .flex()
                      .items_center()
                      .justify_center()
                      .bg(checked ? ink() : paper())
                      .border_color(checked ? ink() : line());
    if (checked) box = std::move(box).child(icon("norvex/check.svg", paper(), 11, 11));
    return ui::div()
        .id(std::move(options.id))
        .role(ui::Role::CheckBox)
        .accessible_states({.checked = checked})
        .flex_row()
        .items_center()
        .gap(10)
        .cursor_pointer()
        .child(std::move(box))
        .child(ui::div().text_size(options.font_size).text_color(ink()).child(ui::text(std::move(options.label))))
        .on_click(std::move(on_click));
}

// ---- Chips -------------------------------------------------------------------

ui::Div chip_group(std::string accessible_label) {
    // Carries role and name but no layout; the caller adds the direction, the gaps and the chips.
    return ui::div().role(ui::Role::Group).accessible_label(std::move(accessible_label));
}

// Sets semantics alone: a choice of one is announced as a radio button, anything else as a
// checkbox. The look and the click stay with whoever built the chip, so a disabled state here
// marks the chip without removing its handler.
ui::Div chip_choice(ui::Div chip, ChipState state) {
    const ui::Role role = state.choice == ChipChoice::One ? ui::Role::RadioButton : ui::Role::CheckBox;
    return std::move(chip).role(role).accessible_states({.disabled = state.disabled, .checked = state.chosen});
}

// ---- Select controls -------------------------------------------------------

namespace {

const char* chevron(bool open) { return open ? "norvex/chevron-up.svg" : "norvex/chevron-down.svg"; }

// The choice takes the room the chevron leaves and is read whole: where it
// does not fit on one line it wraps, and the field grows; where the field's
// parent sizes to its content, the field is as wide as the whole choice.
ui::Div select_value(std::string value) {
    // min_w(0) allows the value to become narrower than its text; without it a long choice would
    // push the chevron out instead of wrapping.
    return ui::div().flex_grow(1).flex_shrink().min_w(0).child(ui::text(std::move(value)));
}

}  // namespace

// One 22 px line with 11 px padding and a 1 px border above and below makes 46, the minimum
// height. A choice that wraps to two lines brings the field to 68, so changing one of these
// numbers means checking the others.
ui::Div select_field(SelectFieldOptions options, ui::ClickHandler on_click) {
    ui::Div field = ui::div()
                        .id(std::move(options.id))
                        .w(ui::pct(100))
                        .min_h(46)
                        .py(11)
                        .px(13)
                        .flex_row()
                        .items_center()
                        .justify_between()
                        .gap(10)
                        .rounded(radius::control)
                        .border(1)
                        .border_color(options.open ? accent() : line())
                        .bg(paper())
                        .text_size(text_size::field)
                        .line_height(22)
                        .font_weight(400)
                        .text_color(ink())
                        .child(select_value(std::move(options.value)))
                        .child(icon(chevron(options.open), muted(), 12, 12));
    // The open flag is reported as expanded, matching the chevron and the accent border, so that
    // assistive technology learns what the drawing shows.
    field = std::move(field).accessible_states({.disabled = options.disabled, .expanded = options.open});
    field = detail::titled(std::move(field), {}, std::move(options.accessible_label));
    return detail::finish(std::move(field), options.disabled, detail::DISABLED_OPACITY,
                          ui::HoverStyle().border_color(hover_border()), std::move(on_click), ui::Role::ComboBox);
}

// Has no width of its own, unlike select_field, which fills its parent. Role, states and the
// disabled case are handled here without finish, so changes to the shared disabled behaviour have
// to be repeated in this function.
ui::Div select_trigger(SelectTriggerOptions options, ui::ClickHandler on_click) {
    const bool compact = options.compact;
    const bool disabled = options.disabled;
    ui::Div trigger = ui::div()
                          .id(std::move(options.id))
                          .flex_row()
                          .min_h(compact ? 32.0f : 38.0f)
                          .pl(compact ? 10.0f : 12.0f)
                          .pr(compact ? 9.0f : 11.0f)
                          .py(compact ? 4.0f : 6.0f)
                          .rounded(radius::control)
                          .border(1)
                          .border_color(options.open ? accent() : line())
                          .bg(paper())
                          .text_size(compact ? text_size::small : text_size::label)
                          .font_weight(400)
                          .text_color(ink())
                          .items_center()
                          .gap(10)
                          .child(ui::text(std::move(options.label)))
                          .child(icon(chevron(options.open), muted(), 11, 11))
                          .role(ui::Role::ComboBox)
                          .accessible_states({.disabled = disabled, .expanded = options.open});
    trigger = detail::titled(std::move(trigger), {}, std::move(options.accessible_label));
    // Returning early leaves out the pointer cursor, the hover and the click handler, as finish
    // does, but with an opacity of 0.55. The disabled state itself was already set in the chain
    // above.
    if (disabled) return std::move(trigger).opacity(0.55f);
    return std::move(trigger)
        .cursor_pointer()
        .hover(ui::HoverStyle().border_color(hover_border()))
        .on_click(std::move(on_click));
}

}  // namespace norvex::theme
