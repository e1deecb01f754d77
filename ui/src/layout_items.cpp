// What a container reads of each in-flow child: its sizes, limits,
// margins and factors on the container's axes, and its minimum.

#include "layout_engine.h"

namespace norvex::ui::layout_engine {

// Translates a child's widths, heights and margins into main and cross terms, so that the flex
// steps can mostly ignore direction. make_item fills the item from style; measuring_cross then
// chooses the cross size to measure at, measure_item maps the axes back to width and height for
// compute, and item_min_main uses both to find the content's minimum. That minimum is cached in
// the item, so an item belongs to one container pass with one set of cross constraints.
Item Engine::make_item(Node& child, bool flex, bool row, const Style& parent, std::optional<float> inner_w,
                       std::optional<float> inner_h) {
    Item it;
    it.node = &child;
    const Style& cs = child.style;
    const Box cpad = resolve_padding(cs, inner_w);
    const Box cbor = border_of(cs);
    const float pb_w = cpad.horizontal() + cbor.horizontal();
    const float pb_h = cpad.vertical() + cbor.vertical();
    const MinMax mm = resolve_min_max(cs, inner_w, inner_h, pb_w, pb_h);
    std::optional<float> size_w = cs.width.resolve(inner_w);
    std::optional<float> size_h = cs.height.resolve(inner_h);
    // Sizes are clamped on entry, so later steps can use size_main and size_cross as they are.
    if (size_w) size_w = clamp_size(*size_w, mm.min_w, mm.max_w);
    if (size_h) size_h = clamp_size(*size_h, mm.min_h, mm.max_h);
    // The raw length is kept apart from mm so that item_min_main can tell a minimum set in the
    // style from an absent one, which calls for the content's minimum.
    const Length& min_main_len = row ? cs.min_width : cs.min_height;
    // All four margins resolve against the inner width, the vertical ones too, and count as 0 if
    // they do not resolve. The flag lets align_main and align_cross hand free space to auto
    // margins later.
    auto margin = [&](const Length& l, bool& is_auto) {
        is_auto = l.is_auto();
        return l.resolve(inner_w).value_or(0.0f);
    };
    bool auto_top = false, auto_right = false, auto_bottom = false, auto_left = false;
    const float mt = margin(cs.margin.top, auto_top);
    const float mr = margin(cs.margin.right, auto_right);
    const float mb = margin(cs.margin.bottom, auto_bottom);
    const float ml = margin(cs.margin.left, auto_left);
    if (row) {
        it.size_main = size_w;
        it.size_cross = size_h;
        it.min_main_style = min_main_len.resolve(inner_w);
        it.min_cross = mm.min_h;
        // Only the maximum is copied for the main axis; the minimum may need the content measured
        // and is left to item_min_main.
        it.max_main = mm.max_w;
        it.max_cross = mm.max_h;
        it.pb_main = pb_w;
        it.pb_cross = pb_h;
        it.margin_main_start = ml, it.margin_main_end = mr, it.margin_cross_start = mt, it.margin_cross_end = mb;
        it.auto_main_start = auto_left, it.auto_main_end = auto_right;
        it.auto_cross_start = auto_top, it.auto_cross_end = auto_bottom;
    } else {
        it.size_main = size_h;
        it.size_cross = size_w;
        it.min_main_style = min_main_len.resolve(inner_h);
        it.min_cross = mm.min_w;
        it.max_main = mm.max_h;
        it.max_cross = mm.max_w;
        it.pb_main = pb_h;
        it.pb_cross = pb_w;
        it.margin_main_start = mt, it.margin_main_end = mb, it.margin_cross_start = ml, it.margin_cross_end = mr;
        // A block's vertical auto margins are plain zeros.
        it.auto_main_start = flex && auto_top, it.auto_main_end = flex && auto_bottom;
        it.auto_cross_start = auto_left, it.auto_cross_end = auto_right;
    }
    if (flex) {
        it.grow = std::max(0.0f, cs.grow);
        // Negative factors become 0, so a share of the free space cannot change sign.
        it.shrink = std::max(0.0f, cs.shrink);
        it.align = cs.align_self.value_or(parent.align_items.value_or(Align::Stretch));
        // Baselines are compared only along a row, so in a column the item falls back to the
        // start.
        if (!row && it.align == Align::Baseline) it.align = Align::Start;
    }
    // Auto margins on the cross axis claim the free space themselves, so the item must not stretch
    // into it.
    if (it.auto_cross()) it.align = Align::Start;
    // Basis, minimum and maximum all become the cell width and both factors 0, so resolve_flexible
    // freezes the item at that width. fixed_main makes the container skip the style's basis.
    if (flex && row && child.columns) {
        const float width = cell_width(child, inner_w);
        it.size_main = width;
        it.min_main_style = width;
        it.max_main = width;
        it.grow = 0;
        it.shrink = 0;
        it.fixed_main = true;
    }
    return it;
}

// The cross size an item is measured at: its own, or the container's when
// it stretches across a single line of known size.
std::optional<float> Engine::measuring_cross(const Item& it, std::optional<float> inner_cross, bool wrap) {
    if (it.size_cross) return it.size_cross;
    // With wrapping, a line's cross size is not known until its items are measured, so there is
    // nothing to stretch to yet. On a single line of 100 with margins of 10 and 10, the item is
    // measured at 80.
    if (it.stretches() && inner_cross && !wrap)
        return clamp_size(*inner_cross - it.margins_cross(), std::max(it.min_cross, it.pb_cross), it.max_cross);
    return std::nullopt;
}

Size Engine::measure_item(const Item& it, bool row, Avail main, Avail cross, std::optional<float> known_main,
                          std::optional<float> known_cross, std::optional<float> inner_w,
                          std::optional<float> inner_h) {
    Input in;
    in.parent_w = inner_w;
    in.parent_h = inner_h;
    if (row) {
        in.known_w = known_main, in.known_h = known_cross, in.avail_w = main, in.avail_h = cross;
    } else {
        in.known_h = known_main, in.known_w = known_cross, in.avail_h = main, in.avail_w = cross;
    }
    return compute(*it.node, in);
}

// The smallest main size an item may flex to: its min-width/height, or
// for a non-clipping flex item its content's minimum.
float Engine::item_min_main(Item& it, bool row, bool flex, Avail avail_cross, std::optional<float> inner_cross,
                            bool wrap, std::optional<float> inner_w, std::optional<float> inner_h) {
    // The first result is reused whatever the later arguments are, so callers must pass the same
    // constraints for a given item.
    if (it.min_main) return *it.min_main;
    float least = 0;
    if (it.min_main_style) {
        least = *it.min_main_style;
    } else if (flex && !it.node->clips()) {
        const Size m = measure_item(it, row, Avail::min_content(), avail_cross.less(it.margins_cross()), std::nullopt,
                                    measuring_cross(it, inner_cross, wrap), inner_w, inner_h);
        least = row ? m.width : m.height;
        // The content's minimum must not exceed an explicit size: content needing 120 in an item
        // sized 80 gives 80. A clipping item without a minimum of its own skips this and starts
        // from 0.
        if (it.size_main) least = std::min(least, *it.size_main);
        least = std::min(least, it.max_main);
    }
    it.min_main = std::max(least, it.pb_main);
    return *it.min_main;
}

}  // namespace norvex::ui::layout_engine
