/*
 * Sizes a tree of nodes in passes. layout_tree first resets every node's layout and hands text
 * styles down, then has the engine measure the table columns, and finally computes the root twice:
 * once to learn its height, once with `perform` set to settle the tree. Engine::compute resolves a
 * node's own limits and known sizes and passes the rest to the routine for its kind. Measurements
 * are remembered per node, keyed by the whole input and by the fit cap that FitScope holds in the
 * engine while a subtree is laid out.
 */
#include "layout.h"

#include <cmath>

#include "layout_engine.h"

namespace norvex::ui::layout_engine {
namespace {

// A field missing from this test would have no effect when set alone, because prepare then shares
// the inherited style without refining it.
bool refines_text(const TextStyleRefinement& r) {
    return r.color || r.size || r.line_height || r.weight || r.family || r.white_space || r.overflow || r.align ||
           r.underline || r.least_size || r.break_long_words;
}

// A container that puts its content at its end (a row justified to the end,
// a column with its items at the end) ends the lines of the texts inside it
// there too, so that a text that wraps stays where a short one would be; a
// text alignment set on the container wins.
bool aligns_content_to_end(const Style& s) {
    if (s.display != Display::Flex || s.text.align) return false;
    return s.direction == FlexDirection::Row ? s.justify == Justify::End : s.align_items == Align::End;
}

// Runs parent first, since each child starts from the style resolved here. Resetting the layout
// also empties the node's memo, so no size from an earlier layout is reused.
void prepare(Node& n, const std::shared_ptr<const TextStyle>& inherited) {
    n.layout = NodeLayout{};
    // When the inherited alignment is already Right there is nothing to change, and the node can
    // go on sharing the parent's style object.
    const bool to_end = aligns_content_to_end(n.style) && inherited->align != TextAlign::Right;
    if (refines_text(n.style.text) || to_end) {
        auto own = std::make_shared<TextStyle>(*inherited);
        own->refine(n.style.text);
        if (to_end) own->align = TextAlign::Right;
        n.layout.text_style = std::move(own);
    } else {
        n.layout.text_style = inherited;
    }
    for (auto& child : n.children) prepare(*child, n.layout.text_style);
}

// The value matters only for a definite amount; two min-content or two max-content offers are
// equal whatever they hold.
bool same_avail(std::uint8_t kind, float value, const Avail& a) {
    return kind == static_cast<std::uint8_t>(a.kind) && (a.kind != AvailKind::Definite || value == a.value);
}

// The fit cap is part of the key because the same input can give another size when the texts
// inside have to step down further.
const Size* memo_find(const LayoutMemo& memo, const Input& in, float fit_cap) {
    for (std::uint8_t i = 0; i < memo.count; ++i) {
        const LayoutMemo::Entry& e = memo.entries[i];
        if (e.known_w == in.known_w && e.known_h == in.known_h && e.definite_h == in.definite_h &&
            e.fit_cap == fit_cap && same_avail(e.avail_w_kind, e.avail_w, in.avail_w) &&
            same_avail(e.avail_h_kind, e.avail_h, in.avail_h) && e.parent_w == in.parent_w &&
            e.parent_h == in.parent_h) {
            return &e.result;
        }
    }
    return nullptr;
}

void memo_store(LayoutMemo& memo, const Input& in, float fit_cap, Size result) {
    LayoutMemo::Entry& e = memo.entries[memo.next];
    e = {in.known_w,
         in.known_h,
         in.definite_h,
         static_cast<std::uint8_t>(in.avail_w.kind),
         static_cast<std::uint8_t>(in.avail_h.kind),
         in.avail_w.value,
         in.avail_h.value,
         in.parent_w,
         in.parent_h,
         fit_cap,
         result};
    // The entries form a ring: once all are filled, the next store overwrites the oldest and
    // `count` stays at the capacity.
    memo.next = static_cast<std::uint8_t>((memo.next + 1) % memo.entries.size());
    memo.count = static_cast<std::uint8_t>(std::min<std::size_t>(memo.count + 1u, memo.entries.size()));
}

}  // namespace

// The size the texts of a set step down from while an element that
// holds them is laid out (Style::fit_width_per_px, or a table cell of a
// column with a fit): the largest at which the set's widest text fits
// the element's inner width. Laid out without a known width, the
// element sets none.
class Engine::FitScope {
public:
    FitScope(Engine& engine, const Node& n, std::optional<float> known_w, float frame_w)
        : engine_(engine), before_(engine.fit_cap_) {
        const float per_px = width_per_px(n);
        // Returning here leaves the cap of the enclosing scope in force.
        if (per_px <= 0 || !known_w) return;
        const float inner = std::max(0.0f, *known_w - frame_w);
        // Rounded down to half a pixel so the text still fits: an inner width of 100 at 7 per
        // pixel gives 14.28, hence a cap of 14, and the text takes 98.
        engine.fit_cap_ = std::floor(inner / per_px * 2) / 2;
    }
    ~FitScope() { engine_.fit_cap_ = before_; }
    FitScope(const FitScope&) = delete;
    FitScope& operator=(const FitScope&) = delete;

private:
    static float width_per_px(const Node& n) {
        // The element's own fit wins over its column's. A cell that spans several columns gets 0,
        // meaning no fit.
        if (n.style.fit_width_per_px) return *n.style.fit_width_per_px;
        if (!n.columns || n.column_span != 1 || n.column_first >= n.columns->fits.size()) return 0;
        return n.columns->fits[n.column_first];
    }
    Engine& engine_;
    float before_;
};

// `in` is taken by value because the sizes resolved here are written into it, and the memo is
// keyed by that completed form.
Size Engine::compute(Node& n, Input in) {
    const Style& s = n.style;
    const Box pad = resolve_padding(s, in.parent_w);
    const Box bor = border_of(s);
    const MinMax mm = resolve_min_max(s, in.parent_w, in.parent_h, pad.horizontal() + bor.horizontal(),
                                      pad.vertical() + bor.vertical());
    // A size the parent has settled wins over the style and is not clamped again, so callers must
    // clamp it themselves.
    if (!in.known_w) {
        if (auto v = s.width.resolve(in.parent_w)) in.known_w = clamp_size(*v, mm.min_w, mm.max_w);
    }
    if (!in.known_h) {
        if (auto v = s.height.resolve(in.parent_h)) {
            in.known_h = clamp_size(*v, mm.min_h, mm.max_h);
            in.definite_h = true;
        }
    }
    // A known size replaces the space offered, so inputs that differ only in an offer that no
    // longer matters share one memo entry.
    if (in.known_w) in.avail_w = Avail::of(*in.known_w);
    if (in.known_h) in.avail_h = Avail::of(*in.known_h);
    // Must come after the known width is resolved and before the memo is searched, as it may
    // change fit_cap_. It lasts until compute returns, so the children see the cap too.
    const FitScope fit(*this, n, in.known_w, pad.horizontal() + bor.horizontal());
    if (!in.perform) {
        // Only a measurement may stop early; with `perform` set the children still have to be
        // positioned.
        if (in.known_w && in.known_h) return {*in.known_w, *in.known_h};
        if (const Size* hit = memo_find(n.layout.memo, in, fit_cap_)) return *hit;
    }
    Size result;
    switch (n.kind) {
    case NodeKind::Text: result = text(n, in, mm); break;
    case NodeKind::Svg:
        // There is no content size to fall back on, so an unknown axis starts at 0 and ends up at
        // its minimum, which includes padding and border.
        result = {in.known_w.value_or(clamp_size(0, mm.min_w, mm.max_w)),
                  in.known_h.value_or(clamp_size(0, mm.min_h, mm.max_h))};
        break;
    case NodeKind::Div: result = container(n, in, pad, bor, mm); break;
    }
    if (in.perform) {
        n.layout.size = result;
    } else {
        memo_store(n.layout.memo, in, fit_cap_, result);
    }
    return result;
}

}  // namespace norvex::ui::layout_engine

namespace norvex::ui {

void layout_tree(Node& root, Size viewport, TextMeasurer& measurer) {
    using namespace layout_engine;
    // Has to precede measure_columns, which already computes cells and needs their text styles and
    // cleared memos.
    prepare(root, std::make_shared<const TextStyle>());
    Engine engine(measurer);
    engine.measure_columns(root);
    const Style& s = root.style;
    auto margin = [&](const Length& l) { return l.resolve(viewport.width).value_or(0.0f); };
    const float ml = margin(s.margin.left), mr = margin(s.margin.right), mt = margin(s.margin.top);
    const Box pad = resolve_padding(s, viewport.width);
    const Box bor = border_of(s);
    const MinMax mm = resolve_min_max(s, viewport.width, viewport.height, pad.horizontal() + bor.horizontal(),
                                      pad.vertical() + bor.vertical());
    // With no width of its own the root fills the viewport less its side margins: 800 with margins
    // of 10 gives 780, before clamping.
    float width = clamp_size(s.width.resolve(viewport.width).value_or(viewport.width - ml - mr), mm.min_w, mm.max_w);
    Input in;
    in.known_w = width;
    in.avail_h = Avail::of(viewport.height);
    in.parent_w = viewport.width, in.parent_h = viewport.height;
    const Size measured = engine.compute(root, in);
    in.known_h = measured.height;
    // compute sets this flag only when it resolves the height itself, and here the height is
    // passed in as known. A height that merely fits the content must not serve as a base for
    // percentages.
    in.definite_h = s.height.resolve(viewport.height).has_value();
    in.perform = true;
    engine.compute(root, in);
    root.layout.local = {ml, mt};
}

}  // namespace norvex::ui
