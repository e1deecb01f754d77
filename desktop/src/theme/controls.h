#pragma once
// The kit's controls: buttons, the text link, the checkbox, the select
// controls and the form fields. A builder with several options takes them as
// a struct with named members:
//
//   theme::primary_button({.id = "save", .label = tr("save"), .compact = true}, on_save)
//
// An enabled control shows the pointing hand, carries its hover style and has
// the click callback as its listener; a disabled one only fades and releases
// its callback uncalled. Every control tells assistive technology its role,
// its name (its label unless told otherwise) and its state.

#include <cstdint>
#include <optional>
#include <string>

#include "theme/tokens.h"
#include "ui.h"

namespace norvex::theme {

// ---- Buttons and links -----------------------------------------------------

struct ButtonOptions {
    std::string id{};
    std::string label{};
    // 38 px high with a 14 px label instead of 46 px and 15 px.
    bool compact = false;
    // Faded to 0.55 and inert.
    bool disabled = false;
    // As wide as its container.
    bool full_width = false;
    // Shown after the pointer rests on it; it also describes the button to
    // assistive technology.
    std::string tooltip{};
    // What assistive technology calls it in place of its label.
    std::string accessible_label{};
};

ui::Div primary_button(ButtonOptions options, ui::ClickHandler on_click);
ui::Div secondary_button(ButtonOptions options, ui::ClickHandler on_click);
ui::Div danger_button(ButtonOptions options, ui::ClickHandler on_click);

struct LinkOptions {
    std::string id{};
    std::string label{};
    // The line height is 1.25 × the size.
    float font_size = text_size::label;
    // Faded to 0.5 and inert.
    bool disabled = false;
    std::string tooltip{};
    std::string accessible_label{};
    // A link that shows or hides a part of its page in place: whether the
    // part is shown, told to a reader as expanded or collapsed.
    std::optional<bool> expanded{};
};

// Underlined text link.
ui::Div link_button(LinkOptions options, ui::ClickHandler on_click);

// The options with the label as the tooltip too (the investments pages'
// buttons and links carry one besides their content).
ButtonOptions label_tooltip(ButtonOptions options);
LinkOptions link_label_tooltip(LinkOptions options);

struct CheckboxOptions {
    std::string id{};
    std::string label{};
    bool checked = false;
    float font_size = text_size::label;
};

// A labelled checkbox; the whole row is one click target. It never flips its
// state itself.
ui::Div checkbox(CheckboxOptions options, ui::ClickHandler on_click);

// ---- Chips -------------------------------------------------------------------

// How many chips of a row may be chosen at once.
enum class ChipChoice : std::uint8_t {
    // Exactly one (a kind, a filter): told as radio buttons.
    One,
    // Any number (groups shown together): told as check boxes.
    Several,
};

struct ChipState {
    ChipChoice choice = ChipChoice::One;
    bool chosen = false;
    // Drawn as it is but inert: the builder gave it no click.
    bool disabled = false;
};

// The row that holds a set of chips: a group named `accessible_label`, so
// that a reader hears what is being chosen before the choices.
ui::Div chip_group(std::string accessible_label);

// Tells a reader what a chip drawn by its page is: one choice of its group,
// checked when it is the chosen one (or one of the chosen), as its fill
// shows. Each chip stays a Tab stop of its own.
ui::Div chip_choice(ui::Div chip, ChipState state);

// ---- Select controls -------------------------------------------------------

struct SelectFieldOptions {
    std::string id{};
    // The current choice, already translated.
    std::string value{};
    // Its option list is the open drop-down.
    bool open = false;
    bool disabled = false;
    // What assistive technology calls it: the label shown beside it (the
    // value is told as its value). A form row's label names it without this.
    std::string accessible_label{};
};

// The closed box of a form's select control, full width, 46 px high, and
// higher where its choice wraps.
ui::Div select_field(SelectFieldOptions options, ui::ClickHandler on_click);

struct SelectTriggerOptions {
    std::string id{};
    std::string label{};
    // 32 px high with a 13 px label instead of 38 px and 14 px.
    bool compact = false;
    bool open = false;
    // Faded to 0.55 and inert.
    bool disabled = false;
    // What assistive technology calls it: the label shown beside it (`label`
    // is told as its value).
    std::string accessible_label{};
};

// The small drop-down button of page headers and toolbars.
ui::Div select_trigger(SelectTriggerOptions options, ui::ClickHandler on_click);

// ---- Form fields -----------------------------------------------------------

// A form row: the label above the field, which also names the field's
// control to assistive technology.
ui::Div labelled_field(std::string label, ui::Element field);

// A form's single-line input: full width, field_box's height and padding,
// the value at text_size::field, weight 400.
ui::Div form_input(const ui::Entity<ui::TextInput>& input, std::string id, ui::Window& window, ui::App& app);
// The narrowest a form_input shows its whole placeholder at the least size
// a placeholder steps down to, in the font `family`.
float form_input_least(const ui::Entity<ui::TextInput>& input, std::string_view family, ui::App& app);

// A form's three-row text area: 78 px high, three lines of the form input's
// value on its padding.
ui::Div form_text_area(const ui::Entity<ui::TextInput>& input, std::string id, ui::Window& window, ui::App& app);

// form_input for a masked text, with the kit's reveal control at its right
// end ("{id}-reveal") that shows or hides the characters; `reveal_labels`
// name that control (translated "show" and "hide").
ui::Div secret_field(const ui::Entity<ui::TextInput>& input, std::string id, ui::Window& window, ui::App& app,
                     ui::RevealLabels reveal_labels);

}  // namespace norvex::theme
