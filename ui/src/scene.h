#pragma once
// What a frame draws, in painting order, and where pointer events can land.
// Built from a laid-out and placed tree; painted by the backend (QPainter).
// Commands refer to the tree's texts, so a scene lives no longer than its tree.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "element.h"

namespace norvex::ui {

struct QuadCommand {
    Bounds bounds;
    Corners<float> radii;
    Edges<float> border;
    std::optional<Hsla> fill;
    std::optional<Hsla> border_color;
    float opacity = 1;
};

struct ShadowCommand {
    Bounds bounds;  // the box casting it
    Corners<float> radii;
    BoxShadow shadow;
    float opacity = 1;
};

struct TextCommand {
    Point origin;  // left end of the baseline
    std::string_view text;
    std::string owned;  // the text when it was cut with "…"
    FontRef font;
    float width = 0;
    Hsla color;
    float opacity = 1;
    std::string_view shown() const { return owned.empty() ? text : std::string_view(owned); }
};

struct SvgCommand {
    Bounds bounds;
    std::string_view path;
    Hsla color;
    float opacity = 1;
};

struct PushClipCommand {
    Bounds bounds;
    Corners<float> radii;
};

struct PopClipCommand {};

using DrawCommand = std::variant<QuadCommand, ShadowCommand, TextCommand, SvgCommand, PushClipCommand, PopClipCommand>;

// An element that takes part in pointer events, with the part of it that is
// visible.
struct Hitbox {
    Node* node = nullptr;
    Bounds bounds;
    bool occlude = false;
};

// The fill of an element that blinks (Node::blink): a QuadCommand of the
// scene that a new phase rewrites in place.
struct BlinkingQuad {
    std::size_t command = 0;
    const Node* node = nullptr;
};

struct Scene {
    Size viewport;
    std::vector<DrawCommand> commands;
    std::vector<Hitbox> hitboxes;  // in painting order
    std::vector<BlinkingQuad> blinking;

    // The hitboxes under `p`, topmost first, ending with the first that
    // occludes what lies beneath it.
    std::vector<const Hitbox*> hit_test(Point p) const;
};

// Whether an element needs a hitbox: it has an id, listeners, a hover style,
// a cursor, scrolls or occludes.
bool takes_pointer(const Node& node);

// The ring drawn around the element that holds the keyboard focus
// (NodeLayout::focus_ring): `width` wide, `offset` outside its border box.
struct FocusRingLook {
    Hsla color;
    float width = 2;
    float offset = 1;
};

// Builds the hitboxes, marks the hovered elements for `pointer`, then the
// draw commands (with hover styles laid over the hovered elements, and the
// thumbs of overflowing scroll areas in `scroll_thumb`).
Scene build_scene(Node& root, Size viewport, std::optional<Point> pointer);
// The same with overlay layers drawn above the root, in order.
Scene build_scene(Node& root, const std::vector<Node*>& layers, Size viewport, std::optional<Point> pointer,
                  FocusRingLook ring = {}, Hsla scroll_thumb = rgba(0x0000004D));

// The style an element is drawn with: its own, with its hover style laid
// over it while hovered.
Style effective_style(const Node& node);

}  // namespace norvex::ui
