/*
 * Runs a window's frame and answers questions about the last one. draw() has build_and_place()
 * build the tree, lift overlays into layers, lay everything out, assign keys and place scroll
 * areas; it then records the scene and drops the state of elements that were not drawn. What
 * outlives a frame sits in states_ under each element's key, so keys must be assigned before
 * anything looks state up. The scene points into the tree and has to be cleared before the tree is
 * replaced.
 */
#include "window.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "layout.h"
#include "scroll_reveal.h"
#include "window_nodes.h"

namespace norvex::ui {
namespace {

using window_nodes::node_keyed;

// A node with none of these gets no key, and so no entry in states_.
bool needs_key(const Node& n) { return n.id || n.listeners || n.focus || n.scrolls_x() || n.scrolls_y(); }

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

// Once a native window is attached its size wins, and the one set by resize() is ignored.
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
    // Cleared first, so an invalidate() made while this frame is drawn asks for another one.
    frame_requested_ = false;
    paint_damage_.reset();
    ++frame_;
    // Reveal requests are moved into this frame's flags; one raised later in the frame waits for
    // the next.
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
        // The second build's root builder can call bounds_of(), which reads the scene, so the
        // scene must hold the first build's places by then.
        scene_ = build_scene(*tree_, layers(), viewport(), pointer_, {theme.ring, theme.ring_width, theme.ring_offset},
                             theme.scroll_thumb);
        // The first build already collected its handlers; without this they would run in addition
        // to the second build's.
        drawn_calls_.clear();
        // The result is ignored, so a frame is built at most twice.
        build_and_place();
    }
    // These steps work on the placed tree before the scene is recorded from it, so changes they
    // make to the tree show in this frame.
    follow_paged_area();
    apply_pending_focus();
    mark_focus_ring();
    const Theme& theme = app_.theme();
    scene_ = build_scene(*tree_, layers(), viewport(), pointer_, {theme.ring, theme.ring_width, theme.ring_offset},
                         theme.scroll_thumb);
    // after_place() stamps the keyed elements it visits with this frame's number; an older stamp
    // means the element is gone, and its hover, press and scroll go with it.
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
        // A quad already showing the right fill adds no damage and asks for no repaint.
        if (quad.fill == fill) continue;
        quad.fill = fill;
        // The node is changed along with the recorded command so that tree and scene agree.
        n.style.background = fill;
        paint_damage_ = paint_damage_ ? paint_damage_->unite(quad.bounds) : quad.bounds;
        if (native_) native_->request_paint(quad.bounds);
    }
}

std::optional<Bounds> Window::take_paint_damage() { return std::exchange(paint_damage_, std::nullopt); }

const AccessibleTree& Window::accessible_tree() {
    // Before the first draw both frame numbers are 0, so the test for an empty tree is what
    // triggers the first build.
    if (accessible_frame_ != frame_ || accessible_.nodes.empty()) {
        static const Node empty(NodeKind::Div);
        accessible_ = build_accessible_tree(tree_ ? *tree_ : empty, layers(), title_, focused_node());
        accessible_frame_ = frame_;
    }
    return accessible_;
}

Node* Window::node_with_key(std::string_view key) const {
    if (!tree_) return nullptr;
    if (Node* n = node_keyed(*tree_, key)) return n;
    // Overlays were moved out of the tree into layers, so searching the tree alone would miss
    // them.
    for (const Layer& l : layers_) {
        if (Node* n = node_keyed(*l.root, key)) return n;
    }
    return nullptr;
}

// Searches the recorded hitboxes, so an element without one gives nothing. While the root builder
// runs, this is still the previous scene.
std::optional<Bounds> Window::bounds_of(std::string_view id) const {
    for (const Hitbox& h : scene_.hitboxes) {
        if (h.node->layout.key == id) return h.node->layout.bounds;
    }
    return std::nullopt;
}

// A keyed element that is no scroll area has state too, and yields the default point rather than
// nothing.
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

// Gives ids as keys, and positional keys to other nodes that need one. `path` is one buffer
// holding the child indexes since the nearest id. With no id above, the first child of the root's
// third child gets "\x1f/2/0"; the first child of an element with id "list" gets "\x1flist/0",
// which stays the same when "list" moves elsewhere.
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
        // A slash, at most 20 digits of a 64-bit index and the terminator take 22 bytes.
        char index[24];
        const int len = std::snprintf(index, sizeof index, "/%zu", i);
        child_path->append(index, static_cast<std::size_t>(len));
        assign_keys(*n.children[i], anchor, *child_path);
        // Cuts this child's index off again, so the next sibling starts from the same prefix.
        child_path->resize(mark);
    }
}

bool Window::build_and_place() {
    // Cleared before the builder runs, because the builder notes its views through note_view().
    views_.clear();
    std::unique_ptr<Node> next =
        root_builder_ ? root_builder_(*this, app_).release() : std::make_unique<Node>(NodeKind::Div);
    scene_ = Scene{};
    layers_.clear();
    appearing_.clear();
    tree_ = std::move(next);
    // Attached before the layers are extracted, so that the tooltip's pop-up becomes a layer too.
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
    // The entries point at nodes of the replaced tree, so they go before placing adds new ones.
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
        // A kept offset of 300 in an area that now scrolls to 120 counts as moved; 120.4 does not.
        return kept.x > most.x + 0.5f || kept.y > most.y + 0.5f || kept.x < -0.5f || kept.y < -0.5f;
    });
}

Point Window::wanted_scroll(Node& n) {
    // Notes the offset before any reveal moves it, since build_and_place() compares what the frame
    // was built for.
    if (n.scrolls_x() || n.scrolls_y()) wanted_scrolls_.emplace_back(&n, kept_scroll(n));
    return revealing_scroll(n);
}

Point Window::kept_scroll(const Node& n) const {
    // A scroll handle takes precedence over the state kept by key.
    if (n.scroll_handle) return n.scroll_handle->offset;
    if (n.layout.keyed) {
        const auto it = states_.find(n.layout.key);
        if (it != states_.end()) return it->second.scroll;
    }
    return {};
}

// Starts from the kept offset and lets each reveal adjust the result of the one before, so later
// targets win where not all fit.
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
    // reveal() stands first so that it runs for every id; the other way round, the first success
    // would skip the rest.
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

// Records the placed frame into the state that the next frame reads. It must follow placement,
// because the offset stored is the one the area was really placed at.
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
                // The viewport excludes the borders: an area 200 high with borders of 1 above and
                // below reports 198.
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

// The pointer survives insertions into states_, but not the erasing of its entry at the end of a
// frame.
Window::ElementState* Window::state_of(const Node& n) {
    if (!n.layout.keyed) return nullptr;
    auto it = states_.find(n.layout.key);
    return it == states_.end() ? nullptr : &it->second;
}

bool Window::is_hovered(std::string_view id) const {
    auto it = states_.find(std::string(id));
    return it != states_.end() && it->second.hovered;
}

bool Window::is_pressed(std::string_view id) const {
    auto it = states_.find(std::string(id));
    return it != states_.end() && it->second.pressed;
}

// after_place() stores this offset for areas without a scroll handle; the others keep theirs in
// the handle.
Point Window::scroll_offset(std::string_view id) const {
    auto it = states_.find(std::string(id));
    return it == states_.end() ? Point{} : it->second.scroll;
}

bool Window::has_state(std::string_view id) const { return states_.count(std::string(id)) != 0; }

}  // namespace norvex::ui
