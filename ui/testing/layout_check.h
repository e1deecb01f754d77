#pragma once
// What no laid-out screen may show, whatever the language, the amounts or
// the window size: two texts of one layer drawn over each other, a text
// running out of the box of its nearest bordered or clipping ancestor, a
// sideways scroll bar drawn over a text, or the figures of one table column
// stepped down to different sizes. A text drawn with "…" where it is cut
// (TextOverflow::Ellipsis) is meant to be cut and may leave its box; it
// still may not cover another text, and it may not be a figure (an amount,
// a count, a date) or the value a select box shows. A dialog stays centred
// in its layer.
//
//   for (const std::string& fault : ui::testing::layout_faults(window)) ADD_FAILURE() << fault;

#include <string>
#include <vector>

#include "ui.h"

namespace norvex::ui::testing {

// One line a fault, naming both elements: its id, or the path to it from
// the nearest ancestor with an id ("holdings-table-header/3/0"), with the
// text it shows. Checks the window's tree and every overlay layer of its
// last frame, each layer on its own.
std::vector<std::string> layout_faults(Window& window);
// The same for one laid-out tree that fills `viewport`.
std::vector<std::string> layout_faults(const Node& root, Size viewport);

// The texts in view whose area scrolls sideways and hides part or all of
// them at its left or right edge: a table's columns cut by its card, where
// the window is wide enough for every column to be seen whole.
std::vector<std::string> sideways_hidden_texts(Window& window);

}  // namespace norvex::ui::testing
