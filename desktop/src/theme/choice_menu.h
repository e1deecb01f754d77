#pragma once
// The drop-down list of a form's select: the options in the caller's order,
// the chosen one filled and ticked, joined with the select box the caller
// built into one popup element. The builder keeps no state: whether the list
// is open and what a choice changes belong to the caller.
//
//   theme::choice_menu({.id = "imp-pos-group-0", .options = groups, .chosen = id, .open = open},
//                      theme::select_field({.id = "imp-pos-group-0", ...}, toggle), on_choose, on_close)
//
// Ids: the popup "{id}-popup", the list "{id}-menu", the rows "{id}-opt-{k}"
// with k the option's place in the list (from 0); while a long list is being
// made, the list "{id}-menu-loading" with its line "{id}-loading". A row's label wraps where
// the list, at most 360 px wide, is narrower than it: no option is cut.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui.h"

namespace norvex::theme {

// One entry of a choice menu: the value a choice stores (the empty text is an
// ordinary value) and the text shown, already translated.
struct ChoiceOption {
    std::string id{};
    std::string label{};
    // The row's element id when the form names its rows itself; else the
    // menu's own scheme.
    std::string element_id{};
    // Drawn in the muted colour (a "none" row).
    bool muted = false;
};

// A long option list kept between frames (a drop-down of thousands of
// holdings): its options and what the keys move through when only the rows
// in view are built. Made once by long_choice_list for the menu of the
// select `id`; its rows are "{id}-opt-{k}". The caller may hand over the
// labels already lower-cased (text::to_lower), one per option.
struct LongChoiceList {
    std::vector<ChoiceOption> options;
    std::shared_ptr<const ui::MenuEntries> entries;
};
std::shared_ptr<const LongChoiceList> long_choice_list(const std::string& id, std::vector<ChoiceOption> options,
                                                       std::vector<std::string> lowered_labels = {});

struct ChoiceMenuOptions {
    // The select box's id, the stem of the menu's ids.
    std::string id{};
    std::vector<ChoiceOption> options{};
    // Every row whose id equals it byte for byte is drawn as chosen; none
    // when no option carries it.
    std::string chosen{};
    bool open = false;
    // A disabled select never shows its list, even while `open` holds.
    bool disabled = false;
    // The popup spans its parent's width (the full-width select fields);
    // otherwise it is as wide as the box.
    bool full_width = false;
    // Rows are "{row_id_prefix}{option id}" when set (unless the option names
    // its own element id), else "{id}-opt-{k}".
    std::string row_id_prefix{};
    // The select box's own element id, whose press is left to its click;
    // `id` when empty.
    std::string box_id{};
    float min_width = 220;
    float max_height = 280;
    // In place of `options`: a long list whose rows are built only in view,
    // one line each, the list as wide as the widest menu; `window` tells
    // where the list was scrolled (it opens on the chosen row).
    std::shared_ptr<const LongChoiceList> long_list{};
    const ui::Window* window = nullptr;
    // While the long list is still being made: the list shows this line
    // alone (already translated), and takes the focus once its rows come.
    std::string loading_label{};
};

// Runs with a copy of the clicked row's id.
using ChooseHandler = std::function<void(std::string id, ui::Window&, ui::App&)>;

// The select box with, while open, the list 5 px below its bottom-left
// corner. A press outside both the list and the box runs `on_press_outside`
// (which closes it); a press on the box is left to the box's own click, so
// that clicking the open box closes the list instead of opening it again.
ui::Div choice_menu(ChoiceMenuOptions options, ui::Div select_box, ChooseHandler on_choose,
                    ui::MouseDownHandler on_press_outside);

}  // namespace norvex::theme
