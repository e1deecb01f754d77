// The layers a window draws above its tree (dialogs, then pop-ups): taken
// out of the frame's tree, laid out on their own and placed by their
// anchors; and the pop-overs and tooltips that are open.

#include <algorithm>
#include <utility>

#include "layout.h"
#include "overlays.h"
#include "window.h"
#include "window_nodes.h"

namespace norvex::ui {
namespace {

using window_nodes::holds;
using window_nodes::is_menu;

Node* find_tooltip_owner(Node& n, std::string_view id) {
    if (n.id && *n.id == id && n.access && !n.access->tooltip.empty()) return &n;
    for (auto& child : n.children) {
        if (Node* found = find_tooltip_owner(*child, id)) return found;
    }
    return nullptr;
}

float clamp_span(float start, float size, float limit) { return std::max(0.0f, std::min(start, limit - size)); }

// The outermost drawn surfaces of a pop-up (a menu's panel, a toast's
// card) keep presses from what lies beneath; a wrapper that draws nothing
// lets them by. What lies on a surface is left as it is: it would keep the
// wheel from the panel's own scrolling.
void occlude_surfaces(Node& n) {
    if (n.style.background) {
        n.occlude = true;
        return;
    }
    for (auto& child : n.children) occlude_surfaces(*child);
}

}  // namespace

void Window::attach_tooltip(Node& n) {
    Node* owner = find_tooltip_owner(n, tooltip_id_);
    if (!owner) return;
    owner->children.push_back(tooltip_bubble(tooltip_id_, owner->access->tooltip, app_).release());
}

void Window::extract_layers(Node& n, std::vector<const TextStyleRefinement*>& inherited) {
    inherited.push_back(&n.style.text);
    for (auto& child : n.children) {
        if (!child->overlay) {
            extract_layers(*child, inherited);
            continue;
        }
        // A placeholder keeps the places (and keys) of the siblings.
        auto placeholder = std::make_unique<Node>(NodeKind::Div);
        placeholder->style.position = Position::Absolute;
        std::unique_ptr<Node> element = std::exchange(child, std::move(placeholder));
        element->style.position = Position::Absolute;
        if (element->overlay->layer == OverlayLayer::Dialog) element->style.inset = Edges<Length>::all(Length::px(0));
        auto root = std::make_unique<Node>(NodeKind::Div);
        root->style.width = Length::px(viewport().width);
        root->style.height = Length::px(viewport().height);
        // The layer is drawn outside the tree but reads as part of it: its
        // texts take the family, weight, colour and size the tree gives
        // every text at the overlay's place.
        for (const TextStyleRefinement* refinement : inherited) root->style.text.refine(*refinement);
        const OverlayLayer kind = element->overlay->layer;
        // A pop-up takes every press inside its box, whatever lies beneath;
        // a tooltip only tells.
        if (kind == OverlayLayer::Popup && element->role != Role::Tooltip) occlude_surfaces(*element);
        Node& inner = *element;
        root->children.push_back(std::move(element));
        layers_.push_back({std::move(root), &n, kind});
        extract_layers(inner, inherited);
    }
    inherited.pop_back();
}

void Window::place_layer(Layer& layer) {
    const Size view = viewport();
    layout_tree(*layer.root, view, app_.text_measurer());
    std::string path = "#" + std::to_string(&layer - layers_.data());
    assign_keys(*layer.root, nullptr, path);
    give_tab_focus(*layer.root);
    Node& e = layer.element();
    if (layer.kind == OverlayLayer::Popup) {
        const Overlay& o = *e.overlay;
        const Bounds a = layer.anchor->layout.bounds;
        const Size s = e.layout.size;
        const bool below = o.anchor == Corner::BottomLeft || o.anchor == Corner::BottomRight;
        const bool left = o.anchor == Corner::TopLeft || o.anchor == Corner::BottomLeft;
        const float y_below = a.bottom() + o.offset.y, y_above = a.y - s.height - o.offset.y;
        float y = below ? y_below : y_above;
        if (y < 0 || y + s.height > view.height) {
            const float other = below ? y_above : y_below;
            if (other >= 0 && other + s.height <= view.height) y = other;
        }
        const float x_left = a.x + o.offset.x, x_right = a.right() - s.width - o.offset.x;
        float x = left ? x_left : x_right;
        if (x < 0 || x + s.width > view.width) {
            const float other = left ? x_right : x_left;
            if (other >= 0 && other + s.width <= view.width) x = other;
        }
        e.layout.local = {clamp_span(x, s.width, view.width), clamp_span(y, s.height, view.height)};
    }
    place_tree(*layer.root, [this](Node& n) { return wanted_scroll(n); });
}

std::vector<Node*> Window::layers() const {
    std::vector<Node*> out;
    for (const Layer& l : layers_) out.push_back(l.root.get());
    return out;
}

bool Window::popover_open(std::string_view id) const { return open_popovers_.count(std::string(id)) != 0; }

void Window::set_popover_open(const std::string& id, bool open) {
    const bool changed = open ? open_popovers_.insert(id).second : open_popovers_.erase(id) != 0;
    if (changed) invalidate();
}

void Window::hover_tooltip(const std::string& id, bool hovered, Duration delay) {
    if (!hovered) {
        if (tooltip_id_ != id) return;
        tooltip_timer_.cancel();
        if (tooltip_shown_) invalidate();
        tooltip_id_.clear();
        tooltip_shown_ = false;
        return;
    }
    if (tooltip_id_ == id) return;
    if (tooltip_shown_) invalidate();
    tooltip_id_ = id;
    tooltip_shown_ = false;
    tooltip_timer_ = app_.executor().run_after(delay, [this] {
        tooltip_shown_ = true;
        invalidate();
    });
}

bool Window::tooltip_visible(std::string_view id) const { return tooltip_shown_ && tooltip_id_ == id; }

// A tooltip never lies over an open menu: while one is open, only the
// entries inside a menu show theirs.
void Window::drop_tooltip_over_menu() {
    if (!tooltip_shown_) return;
    const bool menu_open =
        std::any_of(layers_.begin(), layers_.end(), [](const Layer& l) { return is_menu(l.element(), l.kind); });
    if (!menu_open) return;
    for (auto it = layers_.begin(); it != layers_.end(); ++it) {
        if (it->element().role != Role::Tooltip) continue;
        const bool in_menu = std::any_of(layers_.begin(), layers_.end(), [&](const Layer& l) {
            return is_menu(l.element(), l.kind) && holds(l.element(), it->anchor);
        });
        if (!in_menu) layers_.erase(it);
        return;
    }
}

}  // namespace norvex::ui
