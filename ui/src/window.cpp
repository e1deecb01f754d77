#include "window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "layout.h"

namespace norvex::ui {
namespace {

bool needs_key(const Node& n) {
    return n.id || n.listeners || n.scrolls_x() || n.scrolls_y();
}

template <class H>
std::vector<std::shared_ptr<const H>> handlers_of(const std::vector<const Hitbox*>& hits,
                                                  std::vector<std::shared_ptr<const H>> Listeners::*list) {
    std::vector<std::shared_ptr<const H>> out;
    for (const Hitbox* hit : hits) {
        if (const Listeners* l = hit->node->listeners.get()) out.insert(out.end(), (l->*list).begin(), (l->*list).end());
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
    : app_(app), root_builder_(std::move(root)), headless_size_(options.size) {}

Window::~Window() {
    // The scene points into the tree.
    scene_ = Scene{};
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
    ++frame_;
    App::UpdateScope scope(app_);
    views_.clear();
    std::unique_ptr<Node> next =
        root_builder_ ? root_builder_(*this, app_).release() : std::make_unique<Node>(NodeKind::Div);
    scene_ = Scene{};
    tree_ = std::move(next);
    layout_tree(*tree_, viewport(), app_.text_measurer());
    std::string path;
    assign_keys(*tree_, nullptr, path);
    place_tree(*tree_, [this](Node& n) { return wanted_scroll(n); });
    after_place(*tree_);
    scene_ = build_scene(*tree_, viewport(), pointer_);
    for (auto it = states_.begin(); it != states_.end();) {
        if (it->second.seen != frame_) {
            it = states_.erase(it);
        } else {
            ++it;
        }
    }
    update_hover();
    update_cursor();
}

void Window::assign_keys(Node& n, const std::string* anchor, std::string& path) {
    std::string own_path;
    std::string* child_path = &path;
    if (n.id) {
        n.layout.key = *n.id;
        n.layout.keyed = true;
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

Point Window::wanted_scroll(Node& n) {
    if (n.scroll_handle) return n.scroll_handle->offset;
    if (!n.layout.keyed) return {};
    auto it = states_.find(n.layout.key);
    return it == states_.end() ? Point{} : it->second.scroll;
}

void Window::after_place(Node& n) {
    if (n.layout.keyed) {
        ElementState& state = states_[n.layout.key];
        state.seen = frame_;
        if (n.scrolls_x() || n.scrolls_y()) {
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

void Window::mouse_down(const MouseDownEvent& event) {
    App::UpdateScope scope(app_);
    if (pointer_ != event.position) mouse_move(event.position, event.modifiers);
    const auto hits = scene_.hit_test(event.position);

    // Presses outside go first and to everyone concerned.
    std::vector<std::shared_ptr<const MouseDownHandler>> outside;
    for (const Hitbox& hitbox : scene_.hitboxes) {
        const Node& n = *hitbox.node;
        if (!n.listeners || n.listeners->mouse_down_out.empty() || n.layout.bounds.contains(event.position)) continue;
        outside.insert(outside.end(), n.listeners->mouse_down_out.begin(), n.listeners->mouse_down_out.end());
    }
    for (const auto& h : outside) (*h)(event, *this, app_);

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

    propagation_stopped_ = false;
    for (const auto& h : button_handlers_of<MouseDownHandler>(hits, event.button, &Listeners::mouse_down)) {
        (*h)(event, *this, app_);
        if (propagation_stopped_) break;
    }
    propagation_stopped_ = false;
}

void Window::mouse_up(const MouseUpEvent& event) {
    App::UpdateScope scope(app_);
    const auto hits = scene_.hit_test(event.position);
    propagation_stopped_ = false;
    for (const auto& h : button_handlers_of<MouseUpHandler>(hits, event.button, &Listeners::mouse_up)) {
        (*h)(event, *this, app_);
        if (propagation_stopped_) break;
    }
    propagation_stopped_ = false;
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
    for (const auto& h : clicks) {
        (*h)(click, *this, app_);
        if (propagation_stopped_) break;
    }
    propagation_stopped_ = false;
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
