#include "window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "layout.h"
#include "overlays.h"
#include "scroll_reveal.h"

namespace norvex::ui {
namespace {

bool needs_key(const Node& n) { return n.id || n.listeners || n.focus || n.scrolls_x() || n.scrolls_y(); }

bool path_to(Node& from, const Node* target, std::vector<Node*>& path) {
    path.push_back(&from);
    if (&from == target) return true;
    for (auto& child : from.children) {
        if (path_to(*child, target, path)) return true;
    }
    path.pop_back();
    return false;
}

Node* find_key(Node& n, std::string_view key) {
    if (n.layout.keyed && n.layout.key == key) return &n;
    for (auto& child : n.children) {
        if (Node* found = find_key(*child, key)) return found;
    }
    return nullptr;
}

Node* find_tooltip_owner(Node& n, std::string_view id) {
    if (n.id && *n.id == id && n.access && !n.access->tooltip.empty()) return &n;
    for (auto& child : n.children) {
        if (Node* found = find_tooltip_owner(*child, id)) return found;
    }
    return nullptr;
}

// Enter or Space (without Ctrl, Alt or Meta): what clicks a focused control.
bool activates(const KeyDownEvent& event) {
    if (event.modifiers.control || event.modifiers.alt || event.modifiers.meta) return false;
    return event.key == Key::Enter || (event.key == Key::Character && event.text == " ");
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

template <class H>
std::vector<std::shared_ptr<const H>> handlers_of(const std::vector<const Hitbox*>& hits,
                                                  std::vector<std::shared_ptr<const H>> Listeners::*list) {
    std::vector<std::shared_ptr<const H>> out;
    for (const Hitbox* hit : hits) {
        if (const Listeners* l = hit->node->listeners.get())
            out.insert(out.end(), (l->*list).begin(), (l->*list).end());
    }
    return out;
}

template <class H>
std::vector<std::shared_ptr<const H>> button_handlers_of(
    const std::vector<const Hitbox*>& hits, MouseButton button,
    std::vector<std::pair<MouseButton, std::shared_ptr<const H>>> Listeners::*list) {
    std::vector<std::shared_ptr<const H>> out;
    for (const Hitbox* hit : hits) {
        if (const Listeners* l = hit->node->listeners.get()) {
            for (const auto& [b, h] : l->*list) {
                if (b == button) out.push_back(h);
            }
        }
    }
    return out;
}

}  // namespace

Window::Window(App& app, RootBuilder root, const WindowOptions& options)
    : app_(app), root_builder_(std::move(root)), title_(options.title), headless_size_(options.size) {}

Window::~Window() {
    // The scene points into the tree.
    scene_ = Scene{};
    layers_.clear();
    tree_.reset();
}

void Window::set_root(RootBuilder root) {
    root_builder_ = std::move(root);
    invalidate();
}

Size Window::viewport() const { return native_ ? native_->content_size() : headless_size_; }

void Window::resize(Size size) {
    headless_size_ = size;
    invalidate();
}

void Window::invalidate() {
    if (frame_requested_) return;
    frame_requested_ = true;
    if (native_) native_->request_frame();
}

void Window::draw() {
    frame_requested_ = false;
    paint_damage_.reset();
    ++frame_;
    reveal_now_ = std::exchange(reveal_focus_, false);
    reveal_control_now_ = std::exchange(reveal_focused_control_, false);
    App::UpdateScope scope(app_);
    // A list that builds only its rows in view builds them for the offset its
    // scroll area kept. Where the layout then clamps the area elsewhere (its
    // content shrank under it), that frame would show the list's spacers and
    // lose a focused row to whatever else is in view: it is built once more,
    // from the places the first build settled on.
    if (build_and_place()) {
        const Theme& theme = app_.theme();
        scene_ = build_scene(*tree_, layers(), viewport(), pointer_, {theme.ring, theme.ring_width, theme.ring_offset},
                             theme.scroll_thumb);
        drawn_calls_.clear();
        build_and_place();
    }
    follow_paged_area();
    apply_pending_focus();
    mark_focus_ring();
    const Theme& theme = app_.theme();
    scene_ = build_scene(*tree_, layers(), viewport(), pointer_, {theme.ring, theme.ring_width, theme.ring_offset},
                         theme.scroll_thumb);
    for (auto it = states_.begin(); it != states_.end();) {
        if (it->second.seen != frame_) {
            it = states_.erase(it);
        } else {
            ++it;
        }
    }
    update_hover();
    update_cursor();
    track_menus();
    track_dialogs();
    settle_focus();
    if (native_) native_->frame_drawn();
    // Held by the handlers' own copies: a handler may ask for a new frame.
    for (const auto& handler : std::exchange(drawn_calls_, {})) (*handler)(*this, app_);
}

void Window::repaint_blinking() {
    if (frame_requested_) return;
    for (const BlinkingQuad& blinking : scene_.blinking) {
        Node& n = const_cast<Node&>(*blinking.node);
        const Hsla fill = n.blink->shown ? n.blink_color : transparent();
        auto& quad = std::get<QuadCommand>(scene_.commands[blinking.command]);
        if (quad.fill == fill) continue;
        quad.fill = fill;
        n.style.background = fill;
        paint_damage_ = paint_damage_ ? paint_damage_->unite(quad.bounds) : quad.bounds;
        if (native_) native_->request_paint(quad.bounds);
    }
}

std::optional<Bounds> Window::take_paint_damage() { return std::exchange(paint_damage_, std::nullopt); }

void Window::attach_tooltip(Node& n) {
    Node* owner = find_tooltip_owner(n, tooltip_id_);
    if (!owner) return;
    owner->children.push_back(tooltip_bubble(tooltip_id_, owner->access->tooltip, app_).release());
}

const AccessibleTree& Window::accessible_tree() {
    if (accessible_frame_ != frame_ || accessible_.nodes.empty()) {
        static const Node empty(NodeKind::Div);
        accessible_ = build_accessible_tree(tree_ ? *tree_ : empty, layers(), title_, focused_node());
        accessible_frame_ = frame_;
    }
    return accessible_;
}

Node* Window::node_with_key(std::string_view key) const {
    if (!tree_) return nullptr;
    if (Node* n = find_key(*tree_, key)) return n;
    for (const Layer& l : layers_) {
        if (Node* n = find_key(*l.root, key)) return n;
    }
    return nullptr;
}

bool Window::activate(std::string_view key) {
    const Node* control = node_with_key(key);
    if (!control || !control->listeners || control->listeners->click.empty()) return false;
    App::UpdateScope scope(app_);
    click_by_keyboard(*control);
    return true;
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

// Root first; a pop-up or dialog continues the route of its anchor.
std::vector<Node*> Window::route_to(const Node* target) const {
    std::vector<Node*> path;
    if (!tree_ || !target) return path;
    if (path_to(*tree_, target, path)) return path;
    for (const Layer& l : layers_) {
        path.clear();
        if (path_to(l.element(), target, path)) {
            std::vector<Node*> route = route_to(l.anchor);
            route.insert(route.end(), path.begin(), path.end());
            return route;
        }
    }
    return {};
}

std::vector<Node*> Window::focus_route() const {
    if (const Node* n = focused_node()) return route_to(n);
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
        if (it->kind == OverlayLayer::Dialog) return route_to(&it->element());
    }
    return route_to(tree_.get());
}

void Window::key_down(const KeyDownEvent& event) {
    App::UpdateScope scope(app_);
    if (!focus_ring_shown_) {
        focus_ring_shown_ = true;
        invalidate();
    }
    if (menu_key(event)) return;
    if (event.key == Key::Tab && !event.modifiers.control) {
        focus_next(!event.modifiers.shift);
        return;
    }
    if (Node* control = focused_node(); control && control->tab_stop && activates(event)) {
        click_by_keyboard(*control);
        return;
    }
    const std::vector<Node*> route = focus_route();
    std::vector<std::shared_ptr<const KeyDownHandler>> handlers;
    auto add = [&](const Node& n) {
        if (n.listeners) handlers.insert(handlers.end(), n.listeners->key_down.begin(), n.listeners->key_down.end());
    };
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
        if (it->kind != OverlayLayer::Popup) continue;
        if (std::find(route.begin(), route.end(), &it->element()) == route.end()) add(it->element());
    }
    for (auto it = route.rbegin(); it != route.rend(); ++it) add(**it);
    if (!dispatch(handlers, event)) scroll_by_key(event);
}

void Window::click_by_keyboard(const Node& control) {
    if (!control.listeners || control.listeners->click.empty()) return;
    const Bounds& b = control.layout.bounds;
    const Point centre{b.x + b.width / 2, b.y + b.height / 2};
    const ClickEvent click{MouseDownEvent{MouseButton::Left, centre, {}, 1},
                           MouseUpEvent{MouseButton::Left, centre, {}, 1}};
    // A copy: a handler may rebuild the tree the listeners live in.
    const std::vector<std::shared_ptr<const ClickHandler>> handlers = control.listeners->click;
    dispatch(handlers, click);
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

std::optional<Bounds> Window::bounds_of(std::string_view id) const {
    for (const Hitbox& h : scene_.hitboxes) {
        if (h.node->layout.key == id) return h.node->layout.bounds;
    }
    return std::nullopt;
}

std::optional<Point> Window::drawn_scroll_of(std::string_view id) const {
    const auto found = states_.find(std::string(id));
    if (found == states_.end()) return std::nullopt;
    return found->second.drawn_scroll;
}

std::shared_ptr<const TextStyle> Window::text_style_of(std::string_view id) const {
    for (const Hitbox& h : scene_.hitboxes) {
        if (h.node->layout.key == id) return h.node->layout.text_style;
    }
    return nullptr;
}

void Window::assign_keys(Node& n, const std::string* anchor, std::string& path) {
    std::string own_path;
    std::string* child_path = &path;
    if (n.id) {
        n.layout.key = *n.id;
        n.layout.keyed = true;
        // Ids are state keys: one without state was not drawn last frame.
        if (n.reveal_when_shown) {
            const auto seen = states_.find(*n.id);
            if (seen == states_.end() || seen->second.revealed_with != n.reveal_key) appearing_.push_back(*n.id);
        }
        anchor = &n.layout.key;
        child_path = &own_path;  // children are placed relative to the id
    } else if (needs_key(n)) {
        // A byte no id text starts with keeps positional keys apart from ids.
        std::string key;
        key.reserve(1 + (anchor ? anchor->size() : 0) + path.size());
        key.push_back('\x1f');
        if (anchor) key.append(anchor->data(), anchor->size());
        key.append(path.data(), path.size());
        n.layout.key = std::move(key);
        n.layout.keyed = true;
    }
    for (std::size_t i = 0; i < n.children.size(); ++i) {
        const std::size_t mark = child_path->size();
        char index[24];
        const int len = std::snprintf(index, sizeof index, "/%zu", i);
        child_path->append(index, static_cast<std::size_t>(len));
        assign_keys(*n.children[i], anchor, *child_path);
        child_path->resize(mark);
    }
}

bool Window::build_and_place() {
    views_.clear();
    std::unique_ptr<Node> next =
        root_builder_ ? root_builder_(*this, app_).release() : std::make_unique<Node>(NodeKind::Div);
    scene_ = Scene{};
    layers_.clear();
    appearing_.clear();
    tree_ = std::move(next);
    if (tooltip_shown_) attach_tooltip(*tree_);
    std::vector<const TextStyleRefinement*> inherited;
    extract_layers(*tree_, inherited);
    drop_tooltip_over_menu();
    // Dialogs first: pop-ups may be anchored inside them.
    std::stable_partition(layers_.begin(), layers_.end(),
                          [](const Layer& l) { return l.kind == OverlayLayer::Dialog; });
    layout_tree(*tree_, viewport(), app_.text_measurer());
    std::string path;
    assign_keys(*tree_, nullptr, path);
    give_tab_focus(*tree_);
    wanted_scrolls_.clear();
    place_tree(*tree_, [this](Node& n) { return wanted_scroll(n); });
    after_place(*tree_);
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        place_layer(layers_[i]);
        after_place(*layers_[i].root);
    }
    return std::any_of(wanted_scrolls_.begin(), wanted_scrolls_.end(), [](const auto& placed) {
        // Less than a pixel is rounding, not a move.
        const Point most = max_scroll(*placed.first);
        const Point kept = placed.second;
        return kept.x > most.x + 0.5f || kept.y > most.y + 0.5f || kept.x < -0.5f || kept.y < -0.5f;
    });
}

Point Window::wanted_scroll(Node& n) {
    if (n.scrolls_x() || n.scrolls_y()) wanted_scrolls_.emplace_back(&n, kept_scroll(n));
    return revealing_scroll(n);
}

Point Window::kept_scroll(const Node& n) const {
    if (n.scroll_handle) return n.scroll_handle->offset;
    if (n.layout.keyed) {
        const auto it = states_.find(n.layout.key);
        if (it != states_.end()) return it->second.scroll;
    }
    return {};
}

Point Window::revealing_scroll(Node& n) {
    Point want = kept_scroll(n);
    auto reveal = [&](std::string_view id) {
        Bounds target;
        if (!place_inside(
                n, [id](const Node& c) { return c.id && *c.id == id; }, {}, target))
            return false;
        want = reveal_place(n, want, target);
        return true;
    };
    bool appeared = false;
    for (const std::string& id : appearing_) appeared = reveal(id) || appeared;
    if (!n.keep_in_view.empty()) reveal(n.keep_in_view);
    reveal_focused(n, want, appeared);
    // An error brought into view keeps the field being typed in in view too
    // where both fit: shown after the field, it moves the least from there.
    if (appeared && focused_node() != nullptr) {
        for (const std::string& id : appearing_) reveal(id);
    }
    return want;
}

void Window::after_place(Node& n) {
    if (n.listeners) drawn_calls_.insert(drawn_calls_.end(), n.listeners->drawn.begin(), n.listeners->drawn.end());
    if (n.layout.keyed) {
        ElementState& state = states_[n.layout.key];
        state.seen = frame_;
        if (n.reveal_when_shown) state.revealed_with = n.reveal_key;
        if (n.scrolls_x() || n.scrolls_y()) {
            state.drawn_scroll = n.layout.scroll;
            if (n.scroll_handle) {
                n.scroll_handle->offset = n.layout.scroll;
                n.scroll_handle->viewport = {n.layout.size.width - n.style.border.left - n.style.border.right,
                                             n.layout.size.height - n.style.border.top - n.style.border.bottom};
                n.scroll_handle->content = n.layout.content;
            } else {
                state.scroll = n.layout.scroll;
            }
        }
    }
    for (auto& child : n.children) after_place(*child);
}

Window::ElementState* Window::state_of(const Node& n) {
    if (!n.layout.keyed) return nullptr;
    auto it = states_.find(n.layout.key);
    return it == states_.end() ? nullptr : &it->second;
}

void Window::update_hover() {
    std::vector<std::pair<std::shared_ptr<const HoverHandler>, bool>> calls;
    for (const Hitbox& hitbox : scene_.hitboxes) {
        const Node& n = *hitbox.node;
        ElementState* state = state_of(n);
        if (!state || state->hovered == n.layout.hovered) continue;
        state->hovered = n.layout.hovered;
        if (n.id && n.access && !n.access->tooltip.empty()) hover_tooltip(*n.id, n.layout.hovered, kTooltipDelay);
        if (n.listeners) {
            for (const auto& h : n.listeners->hover) calls.emplace_back(h, n.layout.hovered);
        }
    }
    for (const auto& [handler, hovered] : calls) (*handler)(hovered, *this, app_);
}

void Window::update_cursor() {
    Cursor next = Cursor::Default;
    if (pointer_) {
        for (const Hitbox* hit : scene_.hit_test(*pointer_)) {
            const Style s = effective_style(*hit->node);
            if (s.cursor) {
                next = *s.cursor;
                break;
            }
        }
    }
    if (next != cursor_ && native_) native_->set_cursor(next);
    cursor_ = next;
}

void Window::mouse_move(Point position, Modifiers) {
    App::UpdateScope scope(app_);
    pointer_ = position;
    const auto hits = scene_.hit_test(position);
    for (const Hitbox& hitbox : scene_.hitboxes) {
        const bool hovered = std::find(hits.begin(), hits.end(), &hitbox) != hits.end();
        if (hitbox.node->layout.hovered == hovered) continue;
        if (hitbox.node->hover) invalidate();
        hitbox.node->layout.hovered = hovered;
    }
    update_hover();
    update_cursor();
    if (thumb_drag_) {
        drag_scroll_thumb(position);
        return;
    }
    if (!press_ || press_->button != MouseButton::Left) return;
    std::vector<std::shared_ptr<const DragHandler>> drags;
    for (const Hitbox& hitbox : scene_.hitboxes) {
        const Node& n = *hitbox.node;
        if (!n.listeners || n.listeners->drag.empty()) continue;
        if (std::find(pressed_keys_.begin(), pressed_keys_.end(), n.layout.key) == pressed_keys_.end()) continue;
        drags.insert(drags.end(), n.listeners->drag.begin(), n.listeners->drag.end());
    }
    for (const auto& h : drags) (*h)(position, *this, app_);
}

void Window::mouse_leave() {
    App::UpdateScope scope(app_);
    pointer_.reset();
    for (const Hitbox& hitbox : scene_.hitboxes) {
        if (!hitbox.node->layout.hovered) continue;
        if (hitbox.node->hover) invalidate();
        hitbox.node->layout.hovered = false;
    }
    update_hover();
    update_cursor();
}

void Window::mouse_down(const MouseDownEvent& pressed) {
    App::UpdateScope scope(app_);
    MouseDownEvent event = pressed;
    if (focus_ring_shown_) {
        focus_ring_shown_ = false;
        invalidate();
    }
    if (pointer_ != event.position) mouse_move(event.position, event.modifiers);
    const auto hits = scene_.hit_test(event.position);

    // Presses outside go first and to everyone concerned.
    std::vector<std::shared_ptr<const MouseDownHandler>> outside;
    for (const Hitbox& hitbox : scene_.hitboxes) {
        const Node& n = *hitbox.node;
        if (!n.listeners || n.listeners->mouse_down_out.empty() || n.layout.bounds.contains(event.position)) continue;
        outside.insert(outside.end(), n.listeners->mouse_down_out.begin(), n.listeners->mouse_down_out.end());
    }
    event.outside_popup = !outside.empty();
    for (const auto& h : outside) (*h)(event, *this, app_);
    if (event.button == MouseButton::Left && press_scroll_bar(event.position)) return;

    if (event.button == MouseButton::Left) {
        pressed_keys_.clear();
        for (const Hitbox* hit : hits) {
            const Node& n = *hit->node;
            if (!n.layout.keyed) continue;
            pressed_keys_.push_back(n.layout.key);
            if (ElementState* state = state_of(n)) state->pressed = true;
        }
        press_ = event;
    }

    pointer_pressing_ = true;
    dispatch(button_handlers_of<MouseDownHandler>(hits, event.button, &Listeners::mouse_down), event);
    pointer_pressing_ = false;
}

void Window::mouse_up(const MouseUpEvent& event) {
    App::UpdateScope scope(app_);
    if (thumb_drag_ && event.button == MouseButton::Left) {
        thumb_drag_.reset();
        return;
    }
    const auto hits = scene_.hit_test(event.position);
    dispatch(button_handlers_of<MouseUpHandler>(hits, event.button, &Listeners::mouse_up), event);
    if (event.button != MouseButton::Left || !press_) return;

    std::vector<std::shared_ptr<const ClickHandler>> clicks;
    for (const Hitbox* hit : hits) {
        const Node& n = *hit->node;
        if (!n.listeners || n.listeners->click.empty() || !n.layout.keyed) continue;
        if (std::find(pressed_keys_.begin(), pressed_keys_.end(), n.layout.key) == pressed_keys_.end()) continue;
        clicks.insert(clicks.end(), n.listeners->click.begin(), n.listeners->click.end());
    }
    const ClickEvent click{*press_, event};
    for (const std::string& key : pressed_keys_) {
        if (auto it = states_.find(key); it != states_.end()) it->second.pressed = false;
    }
    pressed_keys_.clear();
    press_.reset();
    dispatch(clicks, click);
}

void Window::scroll_wheel(const ScrollWheelEvent& event) {
    App::UpdateScope scope(app_);
    if (pointer_ != event.position) mouse_move(event.position, event.modifiers);
    // Each motion scrolls along its main axis only.
    ScrollWheelEvent locked = event;
    if (std::fabs(locked.delta.x) > std::fabs(locked.delta.y)) {
        locked.delta.y = 0;
    } else {
        locked.delta.x = 0;
    }
    const auto hits = scene_.hit_test(event.position);
    propagation_stopped_ = false;
    for (const Hitbox* hit : hits) {
        Node& n = *hit->node;
        if (n.listeners) {
            const auto handlers = n.listeners->wheel;
            for (const auto& h : handlers) {
                (*h)(locked, *this, app_);
                if (propagation_stopped_) {
                    propagation_stopped_ = false;
                    return;
                }
            }
        }
        if (scroll_node(n, locked.delta)) return;
    }
}

bool Window::scroll_node(Node& n, Point delta) {
    const bool x = n.scrolls_x() && delta.x != 0;
    const bool y = n.scrolls_y() && delta.y != 0;
    if (!x && !y) return false;
    const Point most = max_scroll(n);
    const Point current = n.layout.scroll;
    const Point next{x ? std::clamp(current.x + delta.x, 0.0f, most.x) : current.x,
                     y ? std::clamp(current.y + delta.y, 0.0f, most.y) : current.y};
    // At its end on this axis: the motion goes on to the area around it.
    if (next == current) return false;
    n.layout.scroll = next;
    if (n.scroll_handle) {
        n.scroll_handle->offset = next;
    } else if (ElementState* state = state_of(n)) {
        state->scroll = next;
    }
    invalidate();
    return true;
}

bool Window::is_hovered(std::string_view id) const {
    auto it = states_.find(std::string(id));
    return it != states_.end() && it->second.hovered;
}

bool Window::is_pressed(std::string_view id) const {
    auto it = states_.find(std::string(id));
    return it != states_.end() && it->second.pressed;
}

Point Window::scroll_offset(std::string_view id) const {
    auto it = states_.find(std::string(id));
    return it == states_.end() ? Point{} : it->second.scroll;
}

bool Window::has_state(std::string_view id) const { return states_.count(std::string(id)) != 0; }

}  // namespace norvex::ui
