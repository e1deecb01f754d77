#pragma once
// A window: it rebuilds its element tree from the root builder for every
// frame, lays it out, builds the scene and routes pointer events to the
// elements' listeners.
//
// Pointer events go to the elements under the pointer, topmost (last drawn)
// first, down to the first element that occludes; a listener ends the walk
// with stop_propagation(). A click is a left press and release on the same
// element (matched by id across frames).
//
// State that outlives a frame (hover, pressed, scroll offset) is kept per
// element id (elements without one are keyed by their place in the tree)
// and forgotten as soon as a frame no longer draws the element.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "accessibility.h"
#include "app.h"
#include "element.h"
#include "events.h"
#include "platform.h"
#include "scene.h"

namespace norvex::ui {

class Window {
public:
    Window(App& app, RootBuilder root, const WindowOptions& options);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    App& app() const { return app_; }
    void set_root(RootBuilder root);
    // Renders `view` with `T::render(Window&, Context<T>&)` every frame.
    template <class T>
    void set_root_view(const Entity<T>& view);

    void attach(std::unique_ptr<PlatformWindow> native) { native_ = std::move(native); }
    PlatformWindow* native() { return native_.get(); }
    Size viewport() const;
    // Headless windows only: the platform window decides otherwise.
    void resize(Size size);

    // Requests one redraw; repeated requests before it coalesce.
    void invalidate();
    bool needs_frame() const { return frame_requested_; }
    // Builds, lays out and records the frame (the backend then paints scene()).
    void draw();
    const Scene& scene() const { return scene_; }
    // The blinking elements of the last frame take their phase's fill in
    // its scene and tree; the area they cover is repainted, no frame built
    // (one already asked for draws them anyway).
    void repaint_blinking();
    // What changed in the scene since the last frame, without a new frame;
    // cleared by reading it and by every frame.
    std::optional<Bounds> take_paint_damage();
    Node* root() { return tree_.get(); }
    std::uint64_t frame_count() const { return frame_; }

    // Views rendered in the last frame (for finding the window of a view).
    void note_view(EntityId view) { views_.insert(view); }
    bool shows(EntityId view) const { return views_.count(view) != 0; }

    // Input from the backend or a test.
    void mouse_move(Point position, Modifiers modifiers = {});
    void mouse_leave();
    void mouse_down(const MouseDownEvent& event);
    void mouse_up(const MouseUpEvent& event);
    void scroll_wheel(const ScrollWheelEvent& event);

    // Keyboard input: Tab and Shift+Tab move the focus; inside an open menu
    // the arrows, Home, End and typed letters move it between the entries;
    // Enter or Space clicks a focused control; every other key goes to the
    // open pop-ups (topmost first), then to the focused element and its
    // ancestors (with no focus: to the topmost dialog, else the root).
    void key_down(const KeyDownEvent& event);

    // Keyboard focus. Focus events reach the handle's `on_change` at once.
    // A control focused by the program, not by a press of the pointer, is
    // scrolled into view in the next frame.
    void focus(const FocusHandle& handle);
    void blur();
    bool is_focused(const FocusHandle& handle) const;
    // The focused handle's id (none: nothing has the focus).
    std::optional<std::uint64_t> focused() const;
    // The id of the element that tracks the focused handle in the last frame
    // ("" when none).
    std::string focused_element() const;
    // To the next (or previous) enabled control in reading order, inside the
    // topmost dialog while one is open; wraps around. The controls are the
    // tab stops and the text fields, and any element tracking a focus
    // handle that holds no other (the focus handle of a dialog's card or of
    // the root holds the focus between controls, Tab leaves it for the
    // first one inside). The controls of a pop-up that is no menu follow
    // the element it is anchored to. An opening dialog focuses its first
    // field (else its first control), an opening menu its chosen entry
    // (else its first); each gives the focus back when it closes. A control
    // that holds the focus while it is locked keeps it, drawn without the
    // ring, and keys do nothing to it; when what holds the focus is no
    // longer drawn, the focus goes to the topmost dialog's or the root's
    // focus handle. Focus moved by the keyboard is scrolled into view, its
    // ring included; a paging key that leaves the focused element out of
    // view (wholly or in part) moves the focus to the first control in view
    // (the last when the page went up past it).
    void focus_next(bool forward = true);

    // The window bounds of the element with this id (or key) in the last frame.
    std::optional<Bounds> bounds_of(std::string_view id) const;
    // The offset the scroll area with this id (or key) was drawn at in the
    // last frame.
    std::optional<Point> drawn_scroll_of(std::string_view id) const;
    // The text style the element with this id inherited in the last frame.
    std::shared_ptr<const TextStyle> text_style_of(std::string_view id) const;
    // The overlay layers of the last frame (dialogs, then pop-ups), each a
    // full-window root holding one overlay element.
    std::vector<Node*> layers() const;

    // Whether the pop-over with this id is open (kept until closed).
    bool popover_open(std::string_view id) const;
    void set_popover_open(const std::string& id, bool open);
    // Tooltips: shown `delay` after the pointer entered the element with this
    // id, hidden as soon as it leaves.
    void hover_tooltip(const std::string& id, bool hovered, Duration delay);
    bool tooltip_visible(std::string_view id) const;

    // What assistive technology sees of the last frame: built when first
    // asked for after a frame, then kept until the next one.
    const AccessibleTree& accessible_tree();
    // Assistive technology's press of a control: clicks the element with
    // this key at its centre, as Enter does on a focused one; false when no
    // drawn element with the key listens to clicks.
    bool activate(std::string_view key);
    // Moves the focus to the element with this key; false when it takes none.
    bool focus_element(std::string_view key);

    // Called by a listener: the event goes no further.
    void stop_propagation() { propagation_stopped_ = true; }

    Cursor cursor() const { return cursor_; }
    std::optional<Point> pointer() const { return pointer_; }
    bool is_hovered(std::string_view id) const;
    bool is_pressed(std::string_view id) const;
    // The scroll offset kept for a scroll area (zero when it has none).
    Point scroll_offset(std::string_view id) const;
    bool has_state(std::string_view id) const;

private:
    struct ElementState {
        std::uint64_t seen = 0;
        bool hovered = false;
        bool pressed = false;
        Point scroll;
        // Where a scroll area was placed in the last frame: `scroll` moves
        // with the wheel and keys before the next frame lays it out again.
        Point drawn_scroll;
        // The focus handle of a tab-stop control, kept while it is drawn.
        std::shared_ptr<FocusHandle::State> tab_focus;
        // The reveal_key a reveal_when_shown element was last drawn with.
        std::string revealed_with;
    };

    void assign_keys(Node& n, const std::string* anchor, std::string& path);
    // Builds the frame's tree and lays it out: whether a scroll area's kept
    // offset, the one the frame was built for, lies past the area's end
    // now (its content shrank), so that the layout placed it elsewhere.
    bool build_and_place();
    // The offset a scroll area is placed at (the kept one, moved to reveal
    // what must be seen); the kept one is noted with the area.
    Point wanted_scroll(Node& n);
    Point kept_scroll(const Node& n) const;
    Point revealing_scroll(Node& n);
    void after_place(Node& n);
    void update_hover();
    void update_cursor();
    bool scroll_node(Node& n, Point delta);
    // The scroll bars (window_scrolling.cpp): a press on a bar drags its
    // thumb or moves a page toward the press; the paging keys scroll the
    // area holding the focus, else the one under the pointer.
    bool press_scroll_bar(Point position);
    void drag_scroll_thumb(Point position);
    bool scroll_by_key(const KeyDownEvent& event);
    // The scroll areas that hold the focused element, then those under the
    // pointer, innermost first.
    std::vector<Node*> scroll_areas_for_keys() const;
    // After a paging key: a focused element the page left out of view
    // (wholly or in part) gives the focus to a control in view.
    void follow_paged_area();
    // The first (or last) tabbable control inside `area` that lies wholly
    // in its visible part, its ring included where one fits so.
    Node* control_in_view(Node& area, bool first) const;
    // How far the focus ring reaches outside its element.
    float ring_reach() const;
    ElementState* state_of(const Node& n);

    struct Layer {
        std::unique_ptr<Node> root;  // viewport-sized; its one child is the overlay element
        Node* anchor = nullptr;
        OverlayLayer kind = OverlayLayer::Popup;
        Node& element() const { return *root->children.front(); }
    };
    struct DialogFocus {
        std::string key;
        std::weak_ptr<FocusHandle::State> saved;
        // Opened before any of its controls was drawn: the first one drawn
        // takes the focus.
        bool waiting = false;
        // Where the focus was put while waiting for the first field.
        std::weak_ptr<FocusHandle::State> placed;
    };
    // Moves every overlay element under a layer root of its own; `inherited`
    // holds the text refinements from the tree's root down to `n`.
    void extract_layers(Node& n, std::vector<const TextStyleRefinement*>& inherited);
    // The shown tooltip's pop-up, under the element that asked for it.
    void attach_tooltip(Node& n);
    Node* node_with_key(std::string_view key) const;
    void place_layer(Layer& layer);
    void track_dialogs();
    // The keyboard focus's own part of the frame (window_focus.cpp, window_focus_tracking.cpp
    // and window_menu_keys.cpp).
    struct FocusStop {
        Node* node = nullptr;
        bool tabbable = false;
    };
    void collect_stops(Node& n, std::vector<FocusStop>& out) const;
    std::vector<FocusStop> stops_in(Node* scope) const;
    std::vector<Node*> tabbable_in(Node& scope) const;
    Node* focus_scope() const;
    // Before the frame is placed: the controls' focus handles, kept by key.
    void give_tab_focus(Node& n);
    void track_menus();
    void settle_focus();
    // The focused element's place, for control_in_view_of_lost_area.
    void note_focus_place(const Node& focused);
    // The stop before the focused control in `scope`, for lost_place_index.
    void note_stop_before(const Node& focused, Node& scope);
    // Where Tab goes on from while the holder that took the focus from a
    // control that went still has it: the index in `stops` of the stop
    // before where that control stood; none otherwise.
    std::optional<std::size_t> lost_place_index(const std::vector<FocusStop>& stops) const;
    // A control now in view of the scroll area the lost focus lay in, the
    // one nearest to where it was; null when the area went too.
    Node* control_in_view_of_lost_area(Node& scope) const;
    void mark_focus_ring();
    void drop_tooltip_over_menu();
    void apply_pending_focus();
    // Scrolls `n` to show the focused element when the keys moved the focus,
    // or `also_unmoved` (something else is brought into view beside it).
    void reveal_focused(Node& n, Point& want, bool also_unmoved);
    const Layer* menu_holding_focus() const;
    bool menu_key(const KeyDownEvent& event);
    void move_in_menu(const Layer& menu, long step, bool absolute);
    void type_in_menu(const Layer& menu, const std::string& typed);
    // Letters were typed in a menu a moment ago.
    bool typing() const;
    void focus_menu_entry(const Layer& menu, std::size_t index);
    void leave_menu_by_tab(const Layer& menu, bool forward);
    void focus_by_keyboard(const std::shared_ptr<FocusHandle::State>& next);
    // Enter or Space on a focused tab-stop control clicks it at its centre.
    void click_by_keyboard(const Node& control);
    // Runs `handlers` in order with `event` until one stops propagation.
    // Whether one did.
    template <class Handlers, class Event>
    bool dispatch(const Handlers& handlers, const Event& event) {
        propagation_stopped_ = false;
        bool stopped = false;
        for (const auto& h : handlers) {
            (*h)(event, *this, app_);
            if (propagation_stopped_) {
                stopped = true;
                break;
            }
        }
        propagation_stopped_ = false;
        return stopped;
    }
    void set_focus(const std::shared_ptr<FocusHandle::State>& next);
    std::vector<Node*> route_to(const Node* target) const;
    std::vector<Node*> focus_route() const;
    Node* focused_node() const;

    App& app_;
    RootBuilder root_builder_;
    std::string title_;
    std::unique_ptr<PlatformWindow> native_;
    Size headless_size_;
    std::unique_ptr<Node> tree_;
    Scene scene_;
    std::unordered_map<std::string, ElementState> states_;
    std::unordered_set<EntityId> views_;
    std::uint64_t frame_ = 0;
    bool frame_requested_ = false;
    bool propagation_stopped_ = false;
    std::optional<Point> pointer_;
    Cursor cursor_ = Cursor::Default;
    std::vector<std::string> pressed_keys_;
    std::optional<MouseDownEvent> press_;
    // A thumb being dragged: its area's key and axis, and where along the
    // axis the thumb was held, from its start.
    struct ThumbDrag {
        std::string area;
        bool vertical = true;
        float grip = 0;
    };
    std::optional<ThumbDrag> thumb_drag_;
    std::vector<Layer> layers_;
    std::optional<Bounds> paint_damage_;
    // The ids of this frame's reveal_when_shown elements that the last frame
    // did not draw, or drew with another reveal_key.
    std::vector<std::string> appearing_;
    std::weak_ptr<FocusHandle::State> focused_;
    // The focused handle's id, kept after its owner let go of it (0: none).
    std::uint64_t focused_id_ = 0;
    // What held the focus at the end of the last frame that drew it.
    std::weak_ptr<FocusHandle::State> drawn_focus_;
    // The innermost scroll area around it then (empty: none), and its top
    // in that area's scrolled content: where a list that builds only the
    // rows in view dropped it from.
    std::string drawn_focus_area_;
    float drawn_focus_top_ = 0;
    // The tab stop before the focused control in the last frame that drew
    // it (empty: none), and the handle's id it was found for.
    std::string drawn_stop_before_;
    std::uint64_t drawn_stop_before_of_ = 0;
    // Once that control went: the holder that took the focus from it, and
    // the stop Tab goes on from, so that the next Tab continues where the
    // control stood rather than at the top of the window.
    std::weak_ptr<FocusHandle::State> lost_place_holder_;
    std::string lost_place_after_;
    // The scroll area a paging key moved since the last frame.
    std::string paged_area_;
    std::vector<DialogFocus> dialogs_;
    std::vector<DialogFocus> menus_;
    // The next frame scrolls the focused element into view (reveal_now_
    // while it is drawn).
    bool reveal_focus_ = false;
    bool reveal_now_ = false;
    // The same for a control the program focused (a dialog opening on its
    // field); never for what the pointer pressed, which it sees.
    bool reveal_focused_control_ = false;
    bool reveal_control_now_ = false;
    bool pointer_pressing_ = false;
    // The ring shows while the keyboard (or assistive technology) moves
    // the focus; a press of the pointer hides it until a key is used, so a
    // dialog opened by a click does not ring the control it focused.
    bool focus_ring_shown_ = true;
    // The on_drawn handlers of the frame being drawn, called at its end.
    std::vector<std::shared_ptr<const DrawnHandler>> drawn_calls_;
    std::vector<std::pair<const Node*, Point>> wanted_scrolls_;
    // An entry of a long menu the keys moved to before its row was built:
    // focused in the first frame that draws it.
    std::string pending_focus_key_;
    // What was typed in a menu to jump to an entry, and when.
    std::string typed_;
    TimePoint typed_at_{};
    std::unordered_set<std::string> open_popovers_;
    std::string tooltip_id_;
    bool tooltip_shown_ = false;
    TimerHandle tooltip_timer_;
    AccessibleTree accessible_;
    std::uint64_t accessible_frame_ = 0;
};

template <class T>
void Window::set_root_view(const Entity<T>& view) {
    set_root([view](Window& window, App& app) -> Element {
        window.note_view(view.id());
        return app.update(view, [&](T& v, Context<T>& cx) -> Element { return v.render(window, cx); });
    });
}

}  // namespace norvex::ui
