/*
 * Turns a laid-out tree, and the overlay layers above it, into a scene of hitboxes and draw
 * commands. One walk gathers the hitboxes; a hit test at the pointer then marks the hovered nodes;
 * a second walk appends the commands, reading those marks, so the three steps cannot change
 * places. Both walks visit a parent before its children and narrow a clip rectangle on the way
 * down, with the same padding box arithmetic, so that what can be pressed matches what can be
 * seen. Focus rings leave this order: they are held back and drawn once their surroundings are
 * done.
 */
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "scroll_bar_in_view.h"
#include "scroll_bars.h"

namespace norvex::ui {
namespace {

// What a node inherits from its ancestors while it is painted. It is copied on the way down, so a
// change made for one subtree never reaches its siblings.
struct PaintState {
    // The visible region in window coordinates, already cut by the clipping ancestors.
    Bounds clip;
    // The product of the ancestors' opacities: 0.5 inside 0.5 paints at 0.25.
    float opacity = 1;
    Hsla text_color;
};

// Grows a box by `d` on all four sides: 20 wide at x 10 with `d` 3 becomes 26 wide at x 7.
Bounds inflate(const Bounds& b, float d) { return {b.x - d, b.y - d, b.width + 2 * d, b.height + 2 * d}; }

// The area a shadow can touch: the box grown by blur plus spread, then moved by the offset. With
// blur 8, spread 2 and an offset of 4 down, it reaches 6 above the box and 14 below it.
Bounds shadow_extent(const Bounds& b, const BoxShadow& s) {
    Bounds r = inflate(b, s.blur + s.spread);
    r.x += s.offset.x;
    r.y += s.offset.y;
    return r;
}

// Parents go in before their children and earlier siblings before later ones; hit_test depends on
// this order when it walks the list backwards. A hitbox holds only the part of the element its
// ancestors leave visible.
void collect(Node& n, const Bounds& clip, Scene& scene) {
    if (takes_pointer(n)) scene.hitboxes.push_back({&n, n.layout.bounds.intersect(clip), n.occlude});
    Bounds child_clip = clip;
    const Bounds& b = n.layout.bounds;
    const Style& s = n.style;
    const Bounds padding_box{b.x + s.border.left, b.y + s.border.top, b.width - s.border.left - s.border.right,
                             b.height - s.border.top - s.border.bottom};
    // The axes are cut apart: an area that clips only sideways still lets its content reach out
    // above and below. The width stops at 0 when the two ranges do not meet.
    if (s.overflow_x != Overflow::Visible) {
        const float l = std::max(child_clip.x, padding_box.x), r = std::min(child_clip.right(), padding_box.right());
        child_clip.x = l, child_clip.width = std::max(0.0f, r - l);
    }
    if (s.overflow_y != Overflow::Visible) {
        const float t = std::max(child_clip.y, padding_box.y), bt = std::min(child_clip.bottom(), padding_box.bottom());
        child_clip.y = t, child_clip.height = std::max(0.0f, bt - t);
    }
    // Nothing below this node can be seen, so its descendants get no hitboxes and cannot be
    // hovered through this scene.
    if (child_clip.empty()) return;
    for (auto& child : n.children) collect(*child, child_clip, scene);
}

// Shared edges count as inside, so content that exactly fills the clip does not force a clip
// layer.
bool inside(const Bounds& b, const Bounds& clip) {
    return b.x >= clip.x && b.y >= clip.y && b.right() <= clip.right() && b.bottom() <= clip.bottom();
}

// Whether everything drawn inside `n` stays within `clip`, so that a clip
// rectangle there would cut nothing (a clip costs the painter a layer).
// `ring_reach`: how far a focus ring reaches outside its element.
bool drawn_within(const Node& n, const Bounds& clip, float ring_reach) {
    for (const auto& child : n.children) {
        const Node& c = *child;
        const Style& s = c.style;
        const bool paints = s.background || s.border_color || c.kind != NodeKind::Div;
        if (paints && !inside(c.layout.bounds, clip)) return false;
        if (c.layout.focus_ring && !inside(inflate(c.layout.bounds, ring_reach), clip)) return false;
        for (const BoxShadow& shadow : s.shadows) {
            if (!inside(shadow_extent(c.layout.bounds, shadow), clip)) return false;
        }
        if (c.kind == NodeKind::Text) {
            // Lines wider or taller than their box overflow it.
            const TextLayout& t = c.layout.text;
            if (t.width > c.layout.bounds.width + 0.5f || t.height() > c.layout.bounds.height + 0.5f) return false;
        }
        // A child that clips keeps its own content within its bounds.
        if (!(c.clips() && inside(c.layout.bounds, clip)) && !drawn_within(c, clip, ring_reach)) return false;
    }
    return true;
}

// Inner radii of a box with a border: the outer ones less the border.
Corners<float> inner_radii(const Corners<float>& r, const Edges<float>& border) {
    // Each corner loses the thicker of its two borders, and never goes below square: radius 8 with
    // borders 1 and 3 leaves 5, radius 2 with a border of 4 leaves 0.
    auto less = [](float v, float a, float b) { return std::max(0.0f, v - std::max(a, b)); };
    return {less(r.top_left, border.top, border.left), less(r.top_right, border.top, border.right),
            less(r.bottom_right, border.bottom, border.right), less(r.bottom_left, border.bottom, border.left)};
}

// Paints one tree. It appends to a scene it does not own, and keeps the waiting rings as a stack
// that each clipping node empties back to the height it found.
class Painter {
public:
    Painter(Scene& scene, const FocusRingLook& ring, Hsla scroll_thumb)
        : scene_(scene), ring_(ring), scroll_thumb_(scroll_thumb) {}

    // The element; the focus ring around it waits until everything after
    // it inside its nearest clipping ancestor is drawn (see node), so that
    // a neighbour drawn later (the next row of a menu, its fill reaching
    // into the ring) never paints over part of it.
    void element(Node& n, const PaintState& st) {
        node(n, st);
        // The state kept is the one handed to the element, so its ring is cut by its ancestors'
        // clip and not by its own.
        if (n.layout.focus_ring) rings_.push_back({&n, st});
    }

    // A whole tree or layer: the rings still waiting, over all of it.
    void paint(Node& root, const PaintState& st) {
        element(root, st);
        draw_rings_from(0);
    }

    void node(Node& n, const PaintState& st) {
        const Style& s = n.style;
        const HoverStyle* hover = n.layout.hovered && n.hover ? n.hover.get() : nullptr;
        // Geometry, borders, radii and overflow are still read from `s`, so a hover style changes
        // only the fields copied below, and hovering cannot move anything laid out.
        Style look;  // only the look fields, and only when hovered
        const Style* eff = &s;
        if (hover) {
            look.background = s.background;
            look.border_color = s.border_color;
            look.text.color = s.text.color;
            look.opacity = s.opacity;
            look.shadows = s.shadows;
            hover->apply_to(look);
            eff = &look;
        }
        const float opacity = st.opacity * eff->opacity;
        // A fully transparent element drops its whole subtree, not just its own box.
        if (opacity <= 0) return;
        PaintState inner = st;
        inner.opacity = opacity;
        if (eff->text.color) inner.text_color = *eff->text.color;

        const Bounds& b = n.layout.bounds;
        // Shadows come before the box so that it covers them. Each is tested by its own extent,
        // since a shadow can reach into view while its box is outside.
        for (const BoxShadow& shadow : eff->shadows) {
            if (shadow_extent(b, shadow).intersects(st.clip)) {
                scene_.commands.emplace_back(ShadowCommand{b, s.radius, shadow, opacity});
            }
        }
        const bool has_border =
            eff->border_color && (s.border.top > 0 || s.border.right > 0 || s.border.bottom > 0 || s.border.left > 0);
        // The index is taken just before the quad is appended, so it names that quad. It stays
        // right because commands are only ever added at the end.
        if (n.blink && b.intersects(st.clip)) {
            // Drawn in either phase, so that a blink only rewrites its fill.
            scene_.blinking.push_back({scene_.commands.size(), &n});
            scene_.commands.emplace_back(QuadCommand{b, s.radius, s.border, eff->background.value_or(transparent()),
                                                     has_border ? eff->border_color : std::nullopt, opacity});
        } else if ((eff->background || has_border) && b.intersects(st.clip)) {
            scene_.commands.emplace_back(QuadCommand{b, s.radius, s.border, eff->background,
                                                     has_border ? eff->border_color : std::nullopt, opacity});
        }
        switch (n.kind) {
        // Texts and SVGs are leaves here: they return before the clipping and child steps.
        case NodeKind::Text: text(n, inner); return;
        case NodeKind::Svg:
            if (b.intersects(st.clip) && !n.text.empty())
                scene_.commands.emplace_back(SvgCommand{b, n.text, inner.text_color, opacity});
            return;
        case NodeKind::Div: break;
        }
        if (n.children.empty()) return;
        const bool clips = n.clips();
        bool pushed = false;
        if (clips) {
            const Bounds padding_box{b.x + s.border.left, b.y + s.border.top, b.width - s.border.left - s.border.right,
                                     b.height - s.border.top - s.border.bottom};
            Bounds c = st.clip;
            if (s.overflow_x != Overflow::Visible) {
                const float l = std::max(c.x, padding_box.x), r = std::min(c.right(), padding_box.right());
                c.x = l, c.width = std::max(0.0f, r - l);
            }
            if (s.overflow_y != Overflow::Visible) {
                const float t = std::max(c.y, padding_box.y), bt = std::min(c.bottom(), padding_box.bottom());
                c.y = t, c.height = std::max(0.0f, bt - t);
            }
            // Leaving here is balanced, as no clip has been pushed yet.
            if (c.empty()) return;
            // Only an area that clips on both axes has rounded corners to cut with; one that clips
            // on a single axis uses a plain rectangle.
            const bool both = s.overflow_x != Overflow::Visible && s.overflow_y != Overflow::Visible;
            const Corners<float> radii = both ? inner_radii(s.radius, s.border) : Corners<float>{};
            const bool rounded =
                radii.top_left > 0 || radii.top_right > 0 || radii.bottom_right > 0 || radii.bottom_left > 0;
            inner.clip = c;
            if (rounded) {
                // Content clear of the corners on one axis is not cut by them.
                const float r = std::max({radii.top_left, radii.top_right, radii.bottom_right, radii.bottom_left});
                // With a clip of 100 by 60 and a largest radius of 8, `narrow` is 84 by 60 and
                // `low` is 100 by 44. Content that fits in either one misses all four corners, so
                // the clip is pushed only when both tests fail.
                const Bounds narrow{c.x + r, c.y, std::max(0.0f, c.width - 2 * r), c.height};
                const Bounds low{c.x, c.y + r, c.width, std::max(0.0f, c.height - 2 * r)};
                pushed = !drawn_within(n, narrow, reach()) && !drawn_within(n, low, reach());
            } else {
                pushed = !drawn_within(n, c, reach());
            }
            // The rounded clip takes the uncut padding box, so that its curves sit at the
            // element's real corners and not where an ancestor happens to cut it.
            if (pushed) scene_.commands.emplace_back(PushClipCommand{both ? padding_box : c, radii});
        }
        // Rings already waiting belong to elements outside this node; only those added from here
        // on are drawn inside its clip.
        const std::size_t rings_before = rings_.size();
        for (auto& child : n.children) element(*child, inner);
        // The bars over the content, each cut to the part left visible.
        if (n.scrolls_x() || n.scrolls_y()) scroll_bars(n, inner);
        // Inside the clip, and above all of the content it holds and its
        // bars: a row at the edge of a list keeps its ring whole.
        if (clips) draw_rings_from(rings_before);
        // Every push needs this pop, so no return may be added between the two.
        if (pushed) scene_.commands.emplace_back(PopClipCommand{});
    }

private:
    // How far a ring's outer edge lies from its element: 3 with the default width 2 and offset 1.
    float reach() const { return ring_.width + ring_.offset; }

    void draw_rings_from(std::size_t first) {
        for (std::size_t i = first; i < rings_.size(); ++i) focus_ring(*rings_[i].first, rings_[i].second);
        // Drops what was just drawn, so that an outer node does not draw the same rings again.
        rings_.resize(first);
    }

    void focus_ring(const Node& n, const PaintState& st) {
        const float reach = this->reach();
        // The quad's border runs inward from this grown box. By default a box 100 wide gets a ring
        // 106 wide, with 2 of line on each side and a gap of 1 before the element.
        const Bounds b = inflate(n.layout.bounds, reach);
        if (!b.intersects(st.clip)) return;
        const Corners<float>& r = n.style.radius;
        QuadCommand ring;
        ring.bounds = b;
        // The radii grow by the same reach, which keeps the ring's curve parallel to the
        // element's; a square corner gets a radius of 3 by default.
        ring.radii = {r.top_left + reach, r.top_right + reach, r.bottom_right + reach, r.bottom_left + reach};
        ring.border = Edges<float>::all(ring_.width);
        ring.border_color = ring_.color;
        ring.opacity = st.opacity;
        scene_.commands.emplace_back(ring);
    }

    // Over the area's content, within the part of it left visible.
    void scroll_bars(const Node& n, const PaintState& st) {
        for (const bool vertical : {true, false}) {
            const std::optional<ScrollThumb> thumb = scroll_thumb_in_view(n, vertical, st.clip);
            if (!thumb) continue;
            // Cut by hand because the area may have pushed no clip: drawn_within looks at the
            // children only, not at the bars.
            const Bounds shown = thumb->bounds.intersect(st.clip);
            if (shown.empty()) continue;
            QuadCommand quad;
            quad.bounds = shown;
            quad.radii = Corners<float>::all(kScrollBarThickness / 2);
            quad.fill = scroll_thumb_;
            quad.opacity = st.opacity;
            scene_.commands.emplace_back(quad);
        }
    }

    void text(Node& n, const PaintState& st) {
        const TextLayout& layout = n.layout.text;
        const TextStyle& style = *n.layout.text_style;
        const Bounds& b = n.layout.bounds;
        // Spreads the spare line height evenly: a line of 20 with ascent 12 and descent 4 leaves 2
        // above, so the baseline lies 14 below the line's top. It turns negative when the line
        // height is less than the glyphs need.
        const float half_leading = (layout.line_height - (layout.metrics.ascent + layout.metrics.descent)) / 2;
        float top = b.y;
        for (const TextLine& line : layout.lines) {
            const Bounds line_box{b.x, top, b.width, layout.line_height};
            // An empty line draws nothing, yet still moves `top` down by a full line.
            const bool shows = line.end > line.start || line.ellipsis;
            if (shows && line_box.intersects(st.clip)) {
                float x = b.x;
                // A line of 60 in a box of 100 starts 20 in when centred and 40 in when set right.
                if (style.align == TextAlign::Center) x += (b.width - line.width) / 2;
                if (style.align == TextAlign::Right) x += b.width - line.width;
                const float baseline = top + half_leading + layout.metrics.ascent;
                TextCommand cmd;
                cmd.origin = {x, baseline};
                if (line.end > line.start) {
                    // A view into the node's own string, so an uncut line is not copied. With an
                    // ellipsis the joined text needs storage of its own, and shown() then prefers
                    // `owned`.
                    cmd.text = std::string_view(n.text).substr(line.start, line.end - line.start);
                    if (line.ellipsis) cmd.owned = line_text(n.text, line);
                } else {
                    cmd.owned = std::string(kEllipsis);
                }
                cmd.font = font_of(style);
                cmd.width = line.width;
                // Taken from the paint state, so that a hover colour set on an ancestor reaches
                // the text without a new layout.
                cmd.color = st.text_color;
                cmd.opacity = st.opacity;
                scene_.commands.emplace_back(std::move(cmd));
                if (style.underline) underline(x, baseline + layout.metrics.underline, line.width, st);
            }
            top += layout.line_height;
        }
    }

    // A whole-pixel rule, so that it is as crisp as a 1 px border.
    void underline(float x, float y, float width, const PaintState& st) {
        QuadCommand rule;
        rule.bounds = {x, std::round(y), width, 1};
        rule.fill = st.text_color;
        rule.opacity = st.opacity;
        scene_.commands.emplace_back(rule);
    }

    Scene& scene_;
    FocusRingLook ring_;
    Hsla scroll_thumb_;
    // The focused elements drawn whose rings wait, with how each was drawn.
    std::vector<std::pair<const Node*, PaintState>> rings_;
};

}  // namespace

bool takes_pointer(const Node& n) {
    return n.id || n.listeners || n.hover || n.style.cursor || n.occlude || n.scrolls_x() || n.scrolls_y();
}

// The occluding hitbox is itself included, and the walk ends after it. The pointers refer to this
// scene's `hitboxes` and hold only while that list is left unchanged.
std::vector<const Hitbox*> Scene::hit_test(Point p) const {
    std::vector<const Hitbox*> hits;
    for (auto it = hitboxes.rbegin(); it != hitboxes.rend(); ++it) {
        if (!it->bounds.contains(p)) continue;
        hits.push_back(&*it);
        if (it->occlude) break;
    }
    return hits;
}

Scene build_scene(Node& root, Size viewport, std::optional<Point> pointer) {
    return build_scene(root, {}, viewport, pointer);
}

Scene build_scene(Node& root, const std::vector<Node*>& layers, Size viewport, std::optional<Point> pointer,
                  FocusRingLook ring, Hsla scroll_thumb) {
    Scene scene;
    scene.viewport = viewport;
    const Bounds window{0, 0, viewport.width, viewport.height};
    collect(root, window, scene);
    // Layers start from the whole window, so no clipping area in the root cuts them. Coming after
    // the root, they are hit first, and one that occludes keeps hover from what lies under it.
    for (Node* layer : layers) collect(*layer, window, scene);
    if (pointer) {
        // The flag is only set here, never cleared; without a pointer no node is marked.
        for (const Hitbox* hit : scene.hit_test(*pointer)) hit->node->layout.hovered = true;
    }
    PaintState st;
    st.clip = window;
    st.text_color = TextStyle{}.color;
    Painter(scene, ring, scroll_thumb).paint(root, st);
    // A fresh painter for each layer: the root's rings are already drawn by now, so a layer covers
    // them too.
    for (Node* layer : layers) Painter(scene, ring, scroll_thumb).paint(*layer, st);
    return scene;
}

// Copies the complete style, so here a hover style can change any field, unlike the few that
// painting picks up. The result depends on the hover marks of the last build_scene.
Style effective_style(const Node& n) {
    Style s = n.style;
    if (n.layout.hovered && n.hover) n.hover->apply_to(s);
    return s;
}

}  // namespace norvex::ui
