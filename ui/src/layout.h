#pragma once
// Our own flexbox: block and flex containers, wrapping, gaps, grow and shrink
// with fractional factors, automatic minimum sizes, alignment, auto and
// negative margins, percentages, absolute and relative positioning. Sizes
// include padding and border. Text is measured through a TextMeasurer.

#include <functional>

#include "element.h"
#include "text_layout.h"

namespace norvex::ui {

// Lays out the tree rooted at `root` in a viewport: the root is placed like
// a block child of the viewport (an automatic width fills it, an automatic
// height fits the content). Sets every node's local position and size.
void layout_tree(Node& root, Size viewport, TextMeasurer& measurer);

// Window coordinates of every node after layout_tree: `scroll_of` gives the
// scroll offset wanted for each scroll area (it is clamped to the content and
// written back into the node). Positions are rounded to whole pixels.
void place_tree(Node& root, const std::function<Point(Node&)>& scroll_of);

// The largest scroll offset a scroll area allows on each axis.
Point max_scroll(const Node& node);

}  // namespace norvex::ui
