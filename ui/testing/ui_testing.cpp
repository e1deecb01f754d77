/*
 * Runs an App on a test platform with fake services, acts on its windows as a user would, and
 * reads back what was laid out and drawn. TestApp moves the work on in steps, each one turn of the
 * app followed by the frames it asked for, and the run and advance methods differ in when they
 * stop stepping. The input helpers find an element by id, aim at its visible part and send events
 * to the window; they do not step the app, so a test runs it afterwards to see the effect. The
 * focus checks compare the laid-out bounds with the scene's draw commands.
 */
#include "testing/ui_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <sstream>

namespace norvex::ui::testing {
namespace {

std::size_t code_points(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so "é", two
        // bytes long, counts as one.
        if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) ++n;
    }
    return n;
}

// Depth first, a parent before its children: where an id occurs twice, the first in tree order is
// returned.
Node* find_node(Node& n, std::string_view id) {
    if (n.id && *n.id == id) return &n;
    for (auto& child : n.children) {
        if (Node* hit = find_node(*child, id)) return hit;
    }
    return nullptr;
}

void collect_text(const Node& n, std::string& out) {
    if (n.kind == NodeKind::Text) out += n.text;
    for (const auto& child : n.children) collect_text(*child, out);
}

}  // namespace

// Width depends on nothing but the number of code points and the font size, so layouts come out
// the same on any machine. Three characters at size 10 with a factor of 0.5 measure 15.
float FixedMeasurer::width(const FontRef& font, std::string_view text) {
    return static_cast<float>(code_points(text)) * font.size * factor_;
}

TestApp::TestApp(TextMeasurer* measurer) {
    auto platform = std::make_unique<TestPlatform>(measurer);
    // Taken before the move, which hands the platform to the App and leaves the local pointer
    // null.
    platform_ = platform.get();
    app_ = std::make_unique<App>(std::move(platform));
    clipboard_ = std::make_shared<FakeClipboard>();
    urls_ = std::make_shared<FakeUrlOpener>();
    panels_ = std::make_shared<FakeFilePanels>();
    app_->set_services({clipboard_, urls_, panels_});
}

TestApp::~TestApp() = default;

Window& TestApp::open_window(RootBuilder root, Size size) {
    WindowOptions options;
    options.size = size;
    auto window = app_->open_window(options, std::move(root));
    return *window.value();
}

// Visits each window once. One that asks for another frame while it draws gets it in the next
// step, which lets step() count such frames.
bool TestApp::draw_pending() {
    bool drew = false;
    for (const auto& w : app_->windows()) {
        if (w->needs_frame()) {
            w->draw();
            drew = true;
        }
    }
    return drew;
}

TestApp::Step TestApp::step() {
    // A window that asks for its next frame while drawing one, with no task
    // or event in between, would keep a loop going for good.
    constexpr int MOST_FRAMES_IN_A_ROW = 100;
    const std::size_t ran = app_->run_turn();
    const bool drew = draw_pending();
    // The streak grows only on steps that drew without running anything; a step that ran work, or
    // drew nothing, starts it again from zero. The 101st such frame in a row is reported as
    // Endless.
    frames_in_a_row_ = drew && ran == 0 ? frames_in_a_row_ + 1 : 0;
    if (frames_in_a_row_ > MOST_FRAMES_IN_A_ROW) {
        ADD_FAILURE() << "the window keeps asking for frames";
        return Step::Endless;
    }
    return ran > 0 || drew ? Step::Busy : Step::Quiet;
}

bool TestApp::run_until_idle() { return run_until_idle(idle_limit); }

// True needs both a quiet step and no job in flight, since a running job may still post work. The
// timeout is measured by Clock::now(), not by the clock() that advance() sets.
bool TestApp::run_until_idle(Duration timeout) {
    const auto give_up = Clock::now() + timeout;
    // Each run starts its own streak, so frames left over from an earlier run cannot add up to an
    // Endless.
    frames_in_a_row_ = 0;
    while (true) {
        const Step step_taken = step();
        if (step_taken == Step::Endless) return false;
        if (step_taken == Step::Busy) {
            // The deadline holds for the whole loop, busy or waiting.
            if (Clock::now() >= give_up) return false;
            continue;
        }
        if (app_->executor().jobs_in_flight() <= 0) return true;
        const auto left = give_up - Clock::now();
        if (left <= Duration::zero()) return false;
        app_->executor().wait_for_post(left);
    }
}

// `done` is looked at after a step and before the time left, so even a limit of zero gives it one
// look. An endless run of frames returns false without asking it.
bool TestApp::run_until(const std::function<bool()>& done, Duration limit) {
    // What `done` waits for may happen on another thread that posts nothing
    // (a request reaching the server): it is looked at again this often.
    constexpr Duration POLL = std::chrono::milliseconds(5);
    const auto give_up = Clock::now() + limit;
    frames_in_a_row_ = 0;
    while (true) {
        const Step step_taken = step();
        if (step_taken == Step::Endless) return false;
        if (done()) return true;
        const auto left = give_up - Clock::now();
        if (left <= Duration::zero()) return false;
        // A busy step goes straight on to the next one. After a quiet one the wait is the shorter
        // of the time left and POLL: with 2 ms left it is 2 ms, not 5.
        if (step_taken == Step::Quiet) app_->executor().wait_for_post(std::min<Duration>(left, POLL));
    }
}

// Stops at the first quiet step without waiting for jobs in flight, unlike run_until_idle. An
// Endless step ends the loop too, and step() has then already recorded the failure.
void TestApp::run_ready() {
    const auto give_up = Clock::now() + idle_limit;
    frames_in_a_row_ = 0;
    while (step() == Step::Busy) {
        if (Clock::now() >= give_up) {
            ADD_FAILURE() << "the UI's work kept coming for "
                          << std::chrono::duration_cast<std::chrono::seconds>(idle_limit).count() << " s";
            return;
        }
    }
}

// Moves the clock from deadline to deadline instead of in one jump, so that work which sets a new
// deadline does so at its own time. For 100 ms with a timer that sets itself again every 30 ms,
// the clock stops at 30, 60, 90 and 100.
void TestApp::advance(Duration d) {
    const auto settle = [this] {
        if (!run_until_idle()) ADD_FAILURE() << "the jobs in flight did not settle";
    };
    const TimePoint target = clock().now() + d;
    // Work already waiting may set deadlines of its own, so it settles before the first one is
    // read.
    settle();
    while (true) {
        const auto next = app_->executor().next_deadline();
        if (!next || *next > target) break;
        // A deadline already past is settled at the present time; the clock is not turned back.
        if (*next > clock().now()) clock().set(*next);
        settle();
    }
    clock().set(target);
    settle();
}

std::string ElementRef::text() const {
    std::string out;
    if (node_ == nullptr) return out;  // no such element: no text
    collect_text(*node_, out);
    return out;
}

// Reads the lines of this node alone, as they were wrapped, where text() gathers the whole
// subtree. The ref must hold an element.
std::vector<std::string> ElementRef::lines() const {
    std::vector<std::string> out;
    for (const TextLine& line : node_->layout.text.lines) out.push_back(line_text(node_->text, line));
    return out;
}

ElementRef find(Node& root, std::string_view id) { return ElementRef(find_node(root, id)); }

// The main tree is searched before the layers, so an id found in both gives the element of the
// main tree.
ElementRef find(Window& window, std::string_view id) {
    if (!window.root()) return ElementRef();
    if (ElementRef found = find(*window.root(), id)) return found;
    for (Node* layer : window.layers()) {
        if (ElementRef found = find(*layer, id)) return found;
    }
    return ElementRef();
}

void press(Window& window, Key key, Modifiers modifiers) { window.key_down({key, {}, modifiers}); }

void press_ctrl(Window& window, char letter, bool shift) {
    Modifiers m;
    m.control = true;
    m.shift = shift;
    window.key_down({Key::Character, std::string(1, letter), m});
}

// Sends one key event for each code point, as a character split into bytes would not be valid
// text. "aé" is three bytes and makes two events.
void type(Window& window, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
        window.key_down({Key::Character, std::string(text.substr(i, n)), {}});
        i += n;
    }
}

LaidOut::LaidOut(Element root, Size viewport, std::optional<Point> pointer) : tree_(std::move(root).release()) {
    layout_tree(*tree_, viewport, measurer_);
    // Scroll offsets come in here, between layout and scene: an area with a scroll handle has its
    // content placed at the handle's offset, others at zero.
    place_tree(*tree_, [](Node& n) { return n.scroll_handle ? n.scroll_handle->offset : Point{}; });
    scene_ = build_scene(*tree_, viewport, pointer);
}

namespace {

bool reaches(Window& window, Point p, const Node& node) {
    // The node may be anywhere among the hits, not just the first of them.
    for (const Hitbox* hit : window.scene().hit_test(p)) {
        if (hit->node == &node) return true;
    }
    return false;
}

}  // namespace

// The middle of the visible part, or, where a pop-up lies over it (a
// toast), the point nearest to it that a press reaches, as a user aims
// where they see the element; the middle when nothing reaches it.
std::optional<Point> center_of(Window& window, std::string_view id) {
    ElementRef e = find(window, id);
    if (!e) return std::nullopt;
    // The clip is the part left in view, so an element scrolled wholly out of sight gives no
    // point, and the helpers that aim by id return false.
    const Bounds b = e.node().layout.clip;
    if (b.empty()) return std::nullopt;
    const Point middle{b.x + b.width / 2, b.y + b.height / 2};
    if (reaches(window, middle, e.node())) return middle;
    constexpr int kSteps = 8;
    std::optional<Point> best;
    float best_distance = 0;
    for (int i = 0; i <= kSteps; ++i) {
        for (int j = 0; j <= kSteps; ++j) {
            // Points are the centres of a 9 by 9 grid of cells, so none lies on an edge: across a
            // width of 90 they stand at 5, 15 and so on to 85.
            const Point p{b.x + b.width * (0.5f + static_cast<float>(i)) / (kSteps + 1),
                          b.y + b.height * (0.5f + static_cast<float>(j)) / (kSteps + 1)};
            const float distance = std::abs(p.x - middle.x) + std::abs(p.y - middle.y);
            // The distance is compared first, which spares a hit test for points that could not
            // win.
            if ((!best || distance < best_distance) && reaches(window, p, e.node())) {
                best = p;
                best_distance = distance;
            }
        }
    }
    return best ? *best : middle;
}

bool move_to(Window& window, std::string_view id) {
    const auto p = center_of(window, id);
    if (!p) return false;
    window.mouse_move(*p);
    return true;
}

bool click(Window& window, std::string_view id) {
    const auto p = center_of(window, id);
    if (!p) return false;
    click_at(window, *p);
    return true;
}

// Leaves the button held and sends no move first; a test of dragging or of the pressed state
// releases it itself.
bool mouse_down(Window& window, std::string_view id, MouseButton button) {
    const auto p = center_of(window, id);
    if (!p) return false;
    window.mouse_down({button, *p, {}, 1});
    return true;
}

bool wheel(Window& window, std::string_view id, float dx, float dy) {
    const auto p = center_of(window, id);
    if (!p) return false;
    window.scroll_wheel({*p, {dx, dy}, {}});
    return true;
}

void click_at(Window& window, Point p) {
    window.mouse_move(p);
    window.mouse_down({MouseButton::Left, p, {}, 1});
    window.mouse_up({MouseButton::Left, p, {}, 1});
}

std::vector<std::string> unnamed_controls(Window& window) {
    std::vector<std::string> unnamed;
    for (const AccessibleNode& n : window.accessible_tree().nodes) {
        if (n.interactive && n.name.empty()) unnamed.push_back(n.key);
    }
    return unnamed;
}

namespace {

// Whether a fill drawn at `fill` covers part of the ring drawn at `ring`
// around an element at `element`: of its four sides outside the element.
bool covers_ring(const Bounds& fill, const Bounds& ring, const Bounds& element) {
    // The upper and lower strips run the ring's full width and the side strips its full height, so
    // the corners belong to both. The element's own area is left out, as a fill there hides
    // nothing of the ring.
    const Bounds sides[] = {
        {ring.x, ring.y, ring.width, element.y - ring.y},
        {ring.x, element.bottom(), ring.width, ring.bottom() - element.bottom()},
        {ring.x, ring.y, element.x - ring.x, ring.height},
        {element.right(), ring.y, ring.right() - element.right(), ring.height},
    };
    // An overlap must exceed half a pixel both ways, so fills that merely touch the ring do not
    // count.
    constexpr float SLIVER = 0.5f;
    for (const Bounds& side : sides) {
        const Bounds covered = side.intersect(fill);
        if (covered.width > SLIVER && covered.height > SLIVER) return true;
    }
    return false;
}

}  // namespace

bool shows_focus_ring(Window& window, std::string_view id) {
    const ElementRef element = find(window, id);
    if (!element || !element.node().layout.focus_ring) return false;
    const Bounds b = element.rect();
    const Hsla ring = window.app().theme().ring;
    const std::vector<DrawCommand>& commands = window.scene().commands;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const auto* quad = std::get_if<QuadCommand>(&commands[i]);
        // A ring is known by its look: a quad with no fill, bordered in the theme's ring colour,
        // that reaches beyond the element on all four sides. The first such quad decides the
        // result.
        if (!quad || quad->fill || quad->border_color != ring) continue;
        const Bounds r = quad->bounds;
        if (!(r.x < b.x && r.y < b.y && r.right() > b.right() && r.bottom() > b.bottom())) continue;
        // Whole: nothing drawn after it fills over any of its sides.
        for (std::size_t j = i + 1; j < commands.size(); ++j) {
            const auto* later = std::get_if<QuadCommand>(&commands[j]);
            // A fill that is fully transparent, by its colour or its opacity, hides nothing.
            const bool fills = later && later->fill && later->fill->a > 0 && later->opacity > 0;
            if (fills && covers_ring(later->bounds, r, b)) return false;
        }
        return true;
    }
    return false;
}

// Returns an empty string when the focused element is wholly in view, else a sentence for the test
// to print.
std::string focus_out_of_view(Window& window, std::string_view area) {
    const std::string id = window.focused_element();
    const ElementRef focused = find(window, id);
    const ElementRef box = find(window, area);
    if (!focused) return "nothing drawn has the focus ('" + id + "')";
    if (!box) return "no " + std::string(area);
    const Node& n = focused.node();
    const bool ringed = n.tab_stop;
    if (ringed && !shows_focus_ring(window, id)) return id + " has no ring";
    const Theme& theme = window.app().theme();
    // An element that is no tab stop needs no ring and is measured by its bounds alone. With a
    // ring width of 2 and an offset of 2, a 100 by 20 element at 10,10 must have 108 by 28 at 6,6
    // in view.
    const float reach = ringed ? theme.ring_width + theme.ring_offset : 0;
    const Bounds b = n.layout.bounds;
    const Bounds ring{b.x - reach, b.y - reach, b.width + 2 * reach, b.height + 2 * reach};
    const Edges<float>& e = box.node().style.border;
    const Bounds a = box.rect();
    const Bounds shown =
        Bounds{a.x + e.left, a.y + e.top, a.width - e.left - e.right, a.height - e.top - e.bottom}.intersect(
            box.node().layout.clip);
    const auto within = [](const Bounds& inner, const Bounds& outer) {
        constexpr float slack = 0.5f;
        return inner.x >= outer.x - slack && inner.y >= outer.y - slack && inner.right() <= outer.right() + slack &&
               inner.bottom() <= outer.bottom() + slack;
    };
    // The second test catches an element cut by something between it and the area, which the
    // area's own view would not show.
    if (within(ring, shown) && within(b, n.layout.clip)) return {};
    const auto box_text = [](const Bounds& r) {
        std::ostringstream out;
        out << r.x << "," << r.y << " to " << r.right() << "," << r.bottom();
        return out.str();
    };
    return id + (ringed ? " with its ring" : "") + " at " + box_text(ring) + " leaves " + std::string(area) +
           "'s view " + box_text(shown);
}

}  // namespace norvex::ui::testing
