// A block or flex container: its items' bases, the lines they wrap into,
// how they grow and shrink, and the container's own size.

#include <cmath>

#include "layout_engine.h"

namespace norvex::ui::layout_engine {

// Sizes a block or flex container and, when asked to perform, lays out its children. In-flow
// children become items, each gets a base and a hypothetical main size, the items are broken into
// lines, and resolve_flexible turns bases into target main sizes. Hypothetical cross sizes come
// after that, since an item's height can depend on its final width; the lines and then the items
// are placed from them. Each step reads item or line fields written by the one before, so the
// order matters. A call without perform ends with the returned size.
Size Engine::container(Node& n, const Input& in, const Box& pad, const Box& bor, const MinMax& mm) {
    const Style& s = n.style;
    const bool flex = s.display == Display::Flex;
    const bool row = flex && s.direction == FlexDirection::Row;
    const bool wrap = flex && s.wrap;
    // The gap between columns lies along a row, so the two gaps swap with the direction. A block
    // has row false and takes the vertical path with both gaps 0.
    const float main_gap = flex ? (row ? s.column_gap : s.row_gap) : 0;
    const float cross_gap = flex ? (row ? s.row_gap : s.column_gap) : 0;
    const float pb_w = pad.horizontal() + bor.horizontal();
    const float pb_h = pad.vertical() + bor.vertical();
    const std::optional<float> inner_w = inner_size(in.known_w, pb_w);
    const std::optional<float> inner_h = inner_size(in.known_h, pb_h);
    // Percentage heights inside need a definite height to refer to.
    const bool definite_h = inner_h && in.definite_h;
    const std::optional<float> pct_h = definite_h ? inner_h : std::nullopt;
    Avail avail_iw = in.avail_w.less(pb_w);
    Avail avail_ih = in.avail_h.less(pb_h);
    // The container's own maximum also limits what its content is offered, so that lines break
    // inside it. With max_w 320 and pb_w 20, an offer of 480 becomes 300.
    if (avail_iw.definite()) avail_iw.value = std::min(avail_iw.value, std::max(0.0f, mm.max_w - pb_w));
    if (avail_ih.definite()) avail_ih.value = std::min(avail_ih.value, std::max(0.0f, mm.max_h - pb_h));

    const std::optional<float> inner_main_known = row ? inner_w : inner_h;
    const std::optional<float> inner_cross_known = row ? inner_h : inner_w;
    const Avail avail_main = row ? avail_iw : avail_ih;
    const Avail avail_cross = row ? avail_ih : avail_iw;
    const float pb_main = row ? pb_w : pb_h;
    const float pb_cross = row ? pb_h : pb_w;
    // The limits in mm are for the outer size, so padding and border come off before they are
    // compared with inner sizes. The lower ones are floored at 0 where they are used.
    const float min_main = (row ? mm.min_w : mm.min_h) - pb_main;
    const float max_main = (row ? mm.max_w : mm.max_h) - pb_main;
    const float min_cross = (row ? mm.min_h : mm.min_w) - pb_cross;
    const float max_cross = (row ? mm.max_h : mm.max_w) - pb_cross;

    std::vector<Item> items;
    items.reserve(n.children.size());
    for (auto& child : n.children) {
        // Absolute children take no part in bases, lines or gaps; perform_absolutes handles them
        // once the size is settled. An index into items is therefore not an index into n.children.
        if (child->style.position == Position::Absolute) continue;
        items.push_back(make_item(*child, flex, row, s, inner_w, pct_h));
    }

    // Flex base and hypothetical main sizes.
    const Avail content_main = avail_main.kind == AvailKind::MinContent ? Avail::min_content() : Avail::max_content();
    for (Item& it : items) {
        // A pinned item uses its size and ignores the style's basis. Otherwise a basis that does
        // not resolve falls back to the item's own main size, and then to its measured content.
        std::optional<float> basis = it.fixed_main ? it.size_main
                                     : flex        ? it.node->style.basis.resolve(row ? inner_w : pct_h)
                                                   : std::optional<float>();
        if (!basis) basis = it.size_main;
        if (!basis) {
            it.content_basis = true;
            const Size m = measure_item(it, row, content_main, avail_cross.less(it.margins_cross()), std::nullopt,
                                        measuring_cross(it, inner_cross_known, wrap), inner_w, pct_h);
            basis = row ? m.width : m.height;
        }
        it.basis = *basis;
        // A basis measured from the content is never below the content's
        // minimum, so only explicit bases need the minimum now.
        const float lower = it.content_basis && !it.min_main_style
                                ? it.pb_main
                                : item_min_main(it, row, flex, avail_cross, inner_cross_known, wrap, inner_w, pct_h);
        // The basis stays unclamped beside the clamped value: a basis of 50 with a lower limit of
        // 80 gives hypo_main 80. resolve_flexible compares the two to find items already held at a
        // limit.
        it.hypo_main = clamp_size(it.basis, lower, it.max_main);
    }

    // Lines.
    std::vector<Line> lines;
    // An automatic height fits the content whatever space is offered;
    // only widths shrink to the space (and wrap in it).
    const float line_limit = inner_main_known                           ? *inner_main_known
                             : !row                                     ? max_main
                             : avail_main.definite()                    ? avail_main.value
                             : avail_main.kind == AvailKind::MinContent ? 0.0f
                                                                        : kInf;
    // An empty container still gets one line, with begin and end both 0, so the steps below need
    // no special case for it.
    if (!wrap || items.empty()) {
        lines.push_back({0, items.size()});
    } else {
        float used = 0;
        std::size_t begin = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const float outer = items[i].hypo_main + items[i].margins_main();
            // The test i > begin keeps an item wider than the limit on a line instead of leaving
            // an empty one before it. With limit 100, gap 10 and three items of 40, used goes 40,
            // 90, and then 140 would overflow, giving lines {0, 2} and {2, 3}. kSlack tolerates
            // small rounding errors in the sum.
            if (i > begin && used + main_gap + outer > line_limit + kSlack) {
                lines.push_back({begin, i});
                begin = i;
                used = outer;
            } else {
                used += (i > begin ? main_gap : 0) + outer;
            }
        }
        // The loop closes a line only when the next one starts, so the last is closed here.
        lines.push_back({begin, items.size()});
    }

    // The container's inner main size.
    float inner_main = 0;
    if (inner_main_known) {
        inner_main = *inner_main_known;
    } else {
        for (const Line& line : lines) inner_main = std::max(inner_main, outer_sum(items, line, main_gap));
        if (row && avail_main.definite() && inner_main > avail_main.value && !wrap) {
            // Fit the offered space, but never below what the items can shrink to.
            float floor = 0;
            for (std::size_t i = 0; i < items.size(); ++i) {
                Item& it = items[i];
                // An item with shrink 0 cannot give way, so it counts with its full hypothetical
                // size.
                const float least =
                    it.shrink > 0 ? item_min_main(it, row, flex, avail_cross, inner_cross_known, wrap, inner_w, pct_h)
                                  : it.hypo_main;
                floor += least + it.margins_main() + (i > 0 ? main_gap : 0);
            }
            // With items summing to 300 and an offer of 200, a floor of 120 gives 200, while a
            // floor of 250 gives 250 and the container overflows the offer.
            inner_main = std::max(floor, avail_main.value);
        }
        inner_main = clamp_size(inner_main, std::max(0.0f, min_main), max_main);
    }

    for (const Line& line : lines) {
        resolve_flexible(items, line, inner_main, main_gap, row, flex, avail_cross, inner_cross_known, wrap, inner_w,
                         pct_h);
    }

    // Hypothetical cross sizes (and baselines).
    for (Item& it : items) {
        // A cross size known beforehand needs no measuring, and it was already clamped when it was
        // found.
        if (auto cross = measuring_cross(it, inner_cross_known, wrap)) {
            it.hypo_cross = *cross;
        } else {
            // Passing target_main as the known size makes the content wrap at its final width,
            // which is why this runs after resolve_flexible.
            const Size m = measure_item(it, row, Avail::of(it.target_main), avail_cross.less(it.margins_cross()),
                                        it.target_main, std::nullopt, inner_w, pct_h);
            it.hypo_cross = clamp_size(row ? m.height : m.width, std::max(it.min_cross, it.pb_cross), it.max_cross);
        }
        // The baseline is read from the child's layout, so the child is performed here even if the
        // container is only being measured: the baseline affects the line's cross size.
        // perform_items computes the child again at its final size.
        if (row && it.align == Align::Baseline) {
            Input bi;
            bi.known_w = it.target_main, bi.known_h = it.hypo_cross;
            bi.parent_w = inner_w, bi.parent_h = pct_h;
            bi.definite_h = false;
            bi.perform = true;
            compute(*it.node, bi);
            it.baseline = it.node->layout.baseline;
        }
    }

    for (Line& line : lines) {
        // A single line in a container of known cross size fills it, even when an item is larger.
        if (!wrap && inner_cross_known) {
            line.cross = *inner_cross_known;
        } else {
            float tallest = 0, ascent = 0, descent = 0;
            for (std::size_t i = line.begin; i < line.end; ++i) {
                const Item& it = items[i];
                const float outer = it.hypo_cross + it.margins_cross();
                // Items aligned by baseline may need more room than the tallest of them. With
                // baselines at 20 of 30 and 35 of 40, ascent is 35 and descent 10, so the line
                // needs 45.
                if (row && it.align == Align::Baseline) {
                    const float a = it.baseline + it.margin_cross_start;
                    ascent = std::max(ascent, a);
                    descent = std::max(descent, outer - a);
                } else {
                    tallest = std::max(tallest, outer);
                }
            }
            line.cross = std::max(tallest, ascent + descent);
            // Clamping the single line itself lets stretched items fill a minimum cross size.
            // Wrapped lines are clamped as a sum further down.
            if (!wrap) line.cross = clamp_size(line.cross, std::max(0.0f, min_cross), max_cross);
        }
        // This pass is separate because align_cross needs max_ascent even when the line's cross
        // size was known and nothing was measured above.
        for (std::size_t i = line.begin; i < line.end; ++i) {
            const Item& it = items[i];
            if (row && it.align == Align::Baseline)
                line.max_ascent = std::max(line.max_ascent, it.baseline + it.margin_cross_start);
        }
    }

    float lines_cross = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) lines_cross += lines[i].cross + (i > 0 ? cross_gap : 0);
    const float inner_cross =
        inner_cross_known ? *inner_cross_known : clamp_size(lines_cross, std::max(0.0f, min_cross), max_cross);
    // The leftover space is negative when the lines need more than a known or maximum cross size.
    // Stretching may enlarge line.cross here, so target_cross must be set afterwards.
    place_lines(lines, s.align_content, wrap, inner_cross - lines_cross, cross_gap);

    for (Line& line : lines) {
        for (std::size_t i = line.begin; i < line.end; ++i) {
            Item& it = items[i];
            it.target_cross = it.stretches() ? clamp_size(line.cross - it.margins_cross(),
                                                          std::max(it.min_cross, it.pb_cross), it.max_cross)
                                             : it.hypo_cross;
        }
        align_main(items, line, inner_main, main_gap, flex ? s.justify : Justify::Start);
        align_cross(items, line);
    }

    const float final_w = in.known_w ? *in.known_w : (row ? inner_main : inner_cross) + pb_w;
    const float final_h = in.known_h ? *in.known_h : (row ? inner_cross : inner_main) + pb_h;
    if (in.perform) {
        const float inner_final_w = std::max(0.0f, final_w - pb_w);
        const float inner_final_h = std::max(0.0f, final_h - pb_h);
        perform_items(n, items, row, pad, bor, inner_final_w, inner_final_h, definite_h);
        perform_absolutes(n, pad, bor, final_w, final_h);
    }
    return {final_w, final_h};
}

// Adds up hypothetical outer sizes, so it is valid before the items are flexed. A line of n items
// has n - 1 gaps, and an empty line gives 0.
float Engine::outer_sum(const std::vector<Item>& items, const Line& line, float gap) {
    float sum = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) {
        sum += items[i].hypo_main + items[i].margins_main() + (i > line.begin ? gap : 0);
    }
    return sum;
}

// Grows or shrinks the items of a line to fill `inner_main`, freezing the
// ones that reach their minimum or maximum.
void Engine::resolve_flexible(std::vector<Item>& items, const Line& line, float inner_main, float gap, bool row,
                              bool flex, Avail avail_cross, std::optional<float> inner_cross, bool wrap,
                              std::optional<float> inner_w, std::optional<float> inner_h) {
    const std::size_t count = line.end - line.begin;
    const float gaps = count > 1 ? gap * static_cast<float>(count - 1) : 0;
    float hypo_sum = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) hypo_sum += items[i].hypo_main + items[i].margins_main();
    // The direction is chosen once from the hypothetical sizes and holds for all rounds, even if
    // clamping changes the free space later.
    const bool growing = hypo_sum + gaps < inner_main;
    const bool shrinking = hypo_sum + gaps > inner_main;

    for (std::size_t i = line.begin; i < line.end; ++i) {
        Item& it = items[i];
        it.target_main = it.hypo_main;
        const float factor = growing ? it.grow : it.shrink;
        // An item cut by its maximum cannot grow and one raised to its minimum cannot shrink, so
        // both are frozen at hypo_main from the start, as are items with factor 0.
        it.frozen = (!growing && !shrinking) || factor == 0 || (growing && it.basis > it.hypo_main) ||
                    (shrinking && it.basis < it.hypo_main);
    }
    auto min_of = [&](Item& it) {
        return item_min_main(it, row, flex, avail_cross, inner_cross, wrap, inner_w, inner_h);
    };
    auto free_space = [&] {
        float used = gaps;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            const Item& it = items[i];
            used += (it.frozen ? it.target_main : it.basis) + it.margins_main();
        }
        return inner_main - used;
    };
    // Taken after the first freezing and before any sharing; the rule for factors below 1 refers
    // to this amount in each round.
    const float initial_free = free_space();

    // A total violation other than 0 needs at least one item on that side, so a round freezes
    // something and the loop normally ends by itself. The cap of 64 bounds the work.
    for (int round = 0; round < 64; ++round) {
        bool any = false;
        float factors = 0, scaled = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            const Item& it = items[i];
            if (it.frozen) continue;
            any = true;
            factors += growing ? it.grow : it.shrink;
            scaled += it.shrink * it.basis;
        }
        if (!any) break;
        float remaining = free_space();
        // Factors below 1 in total take only that share of the space.
        if (factors < 1) {
            const float share = initial_free * factors;
            // Magnitudes are compared because free space is negative when shrinking. A lone item
            // with grow 0.5 and 100 free takes 50.
            if (std::fabs(share) < std::fabs(remaining)) remaining = share;
        }
        float violation = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            Item& it = items[i];
            if (it.frozen) continue;
            float target = it.basis;
            if (growing && factors > 0) {
                target = it.basis + remaining * it.grow / factors;
            } else if (shrinking && scaled > 0) {
                // Shrinking is weighted by basis, so large items give up more. Bases of 100 and
                // 300 with shrink 1 in a space of 300 lose 25 and 75. If scaled is 0 the targets
                // stay at the basis, which avoids a division by zero.
                target = it.basis + remaining * (it.shrink * it.basis) / scaled;
            }
            const float clamped = clamp_size(target, min_of(it), it.max_main);
            // Positive when a minimum raised the target, negative when a maximum cut it.
            it.violation = clamped - target;
            violation += it.violation;
            it.target_main = clamped;
        }
        // No violation: every size is final. Otherwise the items clamped
        // in the direction of the total keep their clamped size and the
        // rest share the space again.
        for (std::size_t i = line.begin; i < line.end; ++i) {
            Item& it = items[i];
            if (it.frozen) continue;
            // Two items with basis 0 and grow 1 share 300. If the first has a maximum of 100, its
            // violation is -50, so it alone is frozen at 100, and the next round gives the second
            // 200.
            if (violation == 0 || (violation > 0 && it.violation > 0) || (violation < 0 && it.violation < 0)) {
                it.frozen = true;
            }
        }
    }
}

}  // namespace norvex::ui::layout_engine
