// Where a container's children go: its lines across, its items along and
// across each line, then each child laid out at its place, the absolute
// ones in the padding box.

#include "layout_engine.h"

namespace norvex::ui::layout_engine {

// Turns settled sizes into positions. place_lines sets each line's offset and may enlarge the
// lines, so it must run before items are stretched and before align_cross reads line.cross;
// align_main and align_cross then give every item of a line its place along both axes.
// perform_items lays the children out at those places and records the container's content extent
// and baseline, while perform_absolutes sizes and places the absolute children on its own, from
// the container's final size.
void Engine::place_lines(std::vector<Line>& lines, AlignContent align, bool wrap, float free, float gap) {
    float offset = 0;
    float between = gap;
    if (wrap && !lines.empty()) {
        const float n = static_cast<float>(lines.size());
        switch (align) {
        case AlignContent::Stretch:
            // Two lines of 40 with 60 free become 70 each. Lines that already overflow keep their
            // size.
            if (free > 0)
                for (Line& l : lines) l.cross += free / n;
            break;
        case AlignContent::Start: break;
        // Negative free space is kept here, so lines that are too large overflow equally on both
        // sides.
        case AlignContent::Center: offset = free / 2; break;
        case AlignContent::End: offset = free; break;
        case AlignContent::SpaceBetween:
            if (lines.size() > 1 && free > 0) between += free / (n - 1);
            break;
        }
    }
    // Also runs for a container that does not wrap, whose single line gets offset 0.
    for (Line& l : lines) {
        l.offset = offset;
        offset += l.cross + between;
    }
}

// Needs the target_main that resolve_flexible settled, and writes pos_main relative to the content
// box.
void Engine::align_main(std::vector<Item>& items, const Line& line, float inner_main, float gap, Justify justify) {
    const std::size_t count = line.end - line.begin;
    float used = count > 1 ? gap * static_cast<float>(count - 1) : 0;
    int auto_margins = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) {
        used += items[i].target_main + items[i].margins_main();
        auto_margins += items[i].auto_main_start + items[i].auto_main_end;
    }
    float free = inner_main - used;
    // Auto margins take the free space before justify sees it. With 60 free and two auto margins,
    // each grows by 30; free then becomes 0, so Center and End no longer move anything.
    // Overflowing lines leave auto margins at 0.
    if (auto_margins > 0 && free > 0) {
        const float each = free / static_cast<float>(auto_margins);
        for (std::size_t i = line.begin; i < line.end; ++i) {
            if (items[i].auto_main_start) items[i].margin_main_start += each;
            if (items[i].auto_main_end) items[i].margin_main_end += each;
        }
        free = 0;
    }
    float pos = 0;
    float between = gap;
    // When the items overflow, free is negative: Center spills over both ends, End over the start,
    // and SpaceBetween keeps the plain gap.
    switch (justify) {
    case Justify::Start: break;
    case Justify::Center: pos = free / 2; break;
    case Justify::End: pos = free; break;
    case Justify::SpaceBetween:
        // Three items with a gap of 10 and 60 free end up 40 apart.
        if (count > 1 && free > 0) between += free / static_cast<float>(count - 1);
        break;
    }
    for (std::size_t i = line.begin; i < line.end; ++i) {
        Item& it = items[i];
        // pos runs along outer edges, margins included, while pos_main is where the item's border
        // box starts.
        it.pos_main = pos + it.margin_main_start;
        pos += it.target_main + it.margins_main() + between;
    }
}

void Engine::align_cross(std::vector<Item>& items, const Line& line) {
    for (std::size_t i = line.begin; i < line.end; ++i) {
        Item& it = items[i];
        const float outer = it.target_cross + it.margins_cross();
        const float free = line.cross - outer;
        float pos = it.margin_cross_start;
        // Auto margins replace alignment on this axis. Free space is floored at 0, so an item too
        // large for the line stays at its start, and one with just an auto end margin stays there
        // too.
        if (it.auto_cross()) {
            if (it.auto_cross_start && it.auto_cross_end) {
                pos += std::max(0.0f, free) / 2;
            } else if (it.auto_cross_start) {
                pos += std::max(0.0f, free);
            }
        } else {
            switch (it.align) {
            case Align::Start:
            case Align::Stretch: break;
            case Align::Center: pos += free / 2; break;
            case Align::End: pos += free; break;
            // Assigned, not added, because max_ascent already includes the start margins. With
            // max_ascent 35, an item whose baseline is 20 goes to 15, which puts its baseline at
            // 35.
            case Align::Baseline: pos = line.max_ascent - it.baseline; break;
            }
        }
        it.pos_cross = line.offset + pos;
    }
}

// Left wins over right and top over bottom when both resolve; right and bottom move the opposite
// way, so a right of 10 gives x -10. The shift is added after alignment and does not move
// siblings.
Point Engine::relative_offset(const Style& cs, float base_w, float base_h) {
    if (cs.position != Position::Relative) return {};
    Point d;
    if (auto l = cs.inset.left.resolve(base_w)) {
        d.x = *l;
    } else if (auto r = cs.inset.right.resolve(base_w)) {
        d.x = -*r;
    }
    if (auto t = cs.inset.top.resolve(base_h)) {
        d.y = *t;
    } else if (auto b = cs.inset.bottom.resolve(base_h)) {
        d.y = -*b;
    }
    return d;
}

void Engine::perform_items(Node& n, std::vector<Item>& items, bool row, const Box& pad, const Box& bor, float inner_w,
                           float inner_h, bool definite_h) {
    float extent_x = 0, extent_y = 0;
    bool first = true;
    for (Item& it : items) {
        Input ci;
        ci.known_w = row ? it.target_main : it.target_cross;
        ci.known_h = row ? it.target_cross : it.target_main;
        ci.parent_w = inner_w;
        // An indefinite height is withheld, so percentage heights in the child have nothing to
        // refer to.
        ci.parent_h = definite_h ? std::optional<float>(inner_h) : std::nullopt;
        // Flexed and stretched sizes in a definite container are definite.
        ci.definite_h = row ? (it.size_cross.has_value() || (it.stretches() && definite_h))
                            : (definite_h || it.size_main.has_value());
        ci.perform = true;
        compute(*it.node, ci);
        const Point rel = relative_offset(it.node->style, inner_w, inner_h);
        const float x = bor.left + pad.left + (row ? it.pos_main : it.pos_cross) + rel.x;
        const float y = bor.top + pad.top + (row ? it.pos_cross : it.pos_main) + rel.y;
        it.node->layout.local = {x, y};
        const float right_margin = row ? it.margin_main_end : it.margin_cross_end;
        const float bottom_margin = row ? it.margin_cross_end : it.margin_main_end;
        // Extents are measured from the inside of the border and include the relative shift and
        // the end margin.
        extent_x = std::max(extent_x, x + *ci.known_w + right_margin - bor.left);
        extent_y = std::max(extent_y, y + *ci.known_h + bottom_margin - bor.top);
        if (first) {
            // Read after compute, which has laid the child out by then. The container takes its
            // baseline from its first in-flow child.
            n.layout.baseline = y + it.node->layout.baseline;
            first = false;
        }
    }
    if (first) n.layout.baseline = n.layout.size.height;
    // The content size covers at least the padding box. With inner_w 200, padding 10 on each side
    // and extent_x 260, the width is 270, the larger of 220 and 270.
    n.layout.content = {std::max(inner_w + pad.horizontal(), extent_x + pad.right),
                        std::max(inner_h + pad.vertical(), extent_y + pad.bottom)};
}

// An absolute child's containing block is the padding box, whose size is
// settled by now: percentages inside it always resolve.
void Engine::perform_absolutes(Node& n, const Box& pad, const Box& bor, float width, float height) {
    const float cb_w = std::max(0.0f, width - bor.horizontal());
    const float cb_h = std::max(0.0f, height - bor.vertical());
    for (auto& child : n.children) {
        Node& c = *child;
        if (c.style.position != Position::Absolute) continue;
        const Style& cs = c.style;
        const std::optional<float> l = cs.inset.left.resolve(cb_w);
        const std::optional<float> r = cs.inset.right.resolve(cb_w);
        const std::optional<float> t = cs.inset.top.resolve(cb_h);
        const std::optional<float> b = cs.inset.bottom.resolve(cb_h);
        auto margin = [&](const Length& len) { return len.resolve(cb_w).value_or(0.0f); };
        const float ml = margin(cs.margin.left), mr = margin(cs.margin.right);
        const float mt = margin(cs.margin.top), mb = margin(cs.margin.bottom);
        const Box cpad = resolve_padding(cs, cb_w);
        const MinMax mm = resolve_min_max(cs, cb_w, cb_h, cpad.horizontal() + border_of(cs).horizontal(),
                                          cpad.vertical() + border_of(cs).vertical());
        std::optional<float> w = cs.width.resolve(cb_w);
        std::optional<float> h = cs.height.resolve(cb_h);
        // With no width of its own, a child fixed on both sides fills the space between: 300 wide
        // with left 10, right 20 and no margins gives 270.
        if (!w && l && r) w = cb_w - *l - *r - ml - mr;
        if (!h && t && b) h = cb_h - *t - *b - mt - mb;
        // Noted before measuring fills h in, because a height taken from the content must not
        // count as definite for percentages inside.
        const bool own_h = h.has_value();
        if (w) w = clamp_size(*w, mm.min_w, mm.max_w);
        if (h) h = clamp_size(*h, mm.min_h, mm.max_h);
        // Only a missing size needs the extra pass; a size already known is passed in, so the
        // other is measured to match it.
        if (!w || !h) {
            Input mi;
            mi.known_w = w, mi.known_h = h;
            mi.avail_w = Avail::of(cb_w - l.value_or(0) - r.value_or(0) - ml - mr);
            mi.avail_h = Avail::of(cb_h - t.value_or(0) - b.value_or(0) - mt - mb);
            mi.parent_w = cb_w, mi.parent_h = cb_h;
            const Size m = compute(c, mi);
            if (!w) w = m.width;
            if (!h) h = m.height;
        }
        Input pi;
        pi.known_w = w, pi.known_h = h;
        pi.parent_w = cb_w, pi.parent_h = cb_h;
        pi.definite_h = own_h;
        pi.perform = true;
        compute(c, pi);
        // Left wins over right. With cb_w 300, right 20, width 100 and no margins, the child
        // starts 180 from the inside of the border. With neither inset it goes to the start of the
        // content box, wherever its siblings are.
        const float x = l ? bor.left + *l + ml : r ? bor.left + cb_w - *r - mr - *w : bor.left + pad.left + ml;
        const float y = t ? bor.top + *t + mt : b ? bor.top + cb_h - *b - mb - *h : bor.top + pad.top + mt;
        c.layout.local = {x, y};
    }
}

}  // namespace norvex::ui::layout_engine
