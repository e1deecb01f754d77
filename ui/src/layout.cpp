#include "layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace norvex::ui {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// Sums of floats that differ by rounding alone still fit on a line.
constexpr float kSlack = 0.01f;

enum class AvailKind : std::uint8_t { Definite, MinContent, MaxContent };

// The space offered to a box on one axis: a definite amount, or "as narrow
// as the content allows" (min-content), or "as wide as it wants" (max-content).
struct Avail {
    AvailKind kind = AvailKind::MaxContent;
    float value = 0;

    static Avail of(float v) { return {AvailKind::Definite, std::max(0.0f, v)}; }
    static Avail min_content() { return {AvailKind::MinContent, 0}; }
    static Avail max_content() { return {AvailKind::MaxContent, 0}; }
    bool definite() const { return kind == AvailKind::Definite; }
    Avail less(float v) const { return definite() ? of(value - v) : *this; }
};

struct Input {
    std::optional<float> known_w, known_h;  // border-box sizes the parent has settled
    Avail avail_w, avail_h;
    std::optional<float> parent_w, parent_h;  // percentage bases
    // Whether known_h is a definite height that percentages inside may use;
    // a height that merely fits the content is not.
    bool definite_h = true;
    bool perform = false;  // also position the children
};

struct Box {
    float top = 0, right = 0, bottom = 0, left = 0;
    float horizontal() const { return left + right; }
    float vertical() const { return top + bottom; }
};

// The content-box size of a known border-box size.
std::optional<float> inner_size(const std::optional<float>& outer, float padding_border) {
    std::optional<float> inner;
    if (outer.has_value()) inner.emplace(std::max(0.0f, outer.value() - padding_border));
    return inner;
}

// Clamps with the minimum winning over the maximum, as in CSS.
float clamp_size(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

Box resolve_padding(const Style& s, std::optional<float> base_w) {
    auto r = [&](const Length& l) { return l.resolve(base_w).value_or(0.0f); };
    return {r(s.padding.top), r(s.padding.right), r(s.padding.bottom), r(s.padding.left)};
}

Box border_of(const Style& s) { return {s.border.top, s.border.right, s.border.bottom, s.border.left}; }

struct MinMax {
    float min_w = 0, max_w = kInf, min_h = 0, max_h = kInf;
};

// Minimum and maximum sizes; an automatic minimum counts as 0 here (flex
// items get their content-based minimum from the flex algorithm).
MinMax resolve_min_max(const Style& s, std::optional<float> base_w, std::optional<float> base_h, float pb_w,
                       float pb_h) {
    MinMax mm;
    mm.min_w = std::max(pb_w, s.min_width.resolve(base_w).value_or(0.0f));
    mm.min_h = std::max(pb_h, s.min_height.resolve(base_h).value_or(0.0f));
    mm.max_w = s.max_width.resolve(base_w).value_or(kInf);
    mm.max_h = s.max_height.resolve(base_h).value_or(kInf);
    return mm;
}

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

bool steps_down(const TextStyle& s) { return s.least_size && *s.least_size < s.size; }

std::shared_ptr<const TextStyle> with_size(const TextStyle& s, float size) {
    auto sized = std::make_shared<TextStyle>(s);
    sized->size = size;
    if (s.line_height) sized->line_height = *s.line_height * size / s.size;
    return sized;
}

void collect_cells(Node& n, std::vector<Node*>& out) {
    if (n.columns) out.push_back(&n);
    for (auto& child : n.children) collect_cells(*child, out);
}

// What each column takes at least in a row `avail` wide (less its gaps):
// its preferred width where the row has room for all of them, else its
// need for those that give up the most, one after another.
std::vector<float> least_in_row(const TableColumns::State& st, float avail) {
    std::vector<float> least = st.least;
    float total = 0;
    for (std::size_t i = 0; i < least.size(); ++i) {
        if (i < st.preferred.size()) least[i] = std::max(least[i], st.preferred[i]);
        total += least[i];
    }
    while (total > avail) {
        std::size_t most = least.size();
        float given = 0;
        for (std::size_t i = 0; i < least.size(); ++i) {
            if (least[i] - st.least[i] > given) {
                given = least[i] - st.least[i];
                most = i;
            }
        }
        if (most == least.size()) break;
        total -= given;
        least[most] = st.least[most];
    }
    return least;
}

// The widths of the columns in a row whose inner width is `row_inner`: the
// shares of what is left once the columns held at their need have it.
// Without a width (the row measured for its content) every column takes
// its need.
const std::vector<float>& solve_columns(TableColumns::State& st, std::optional<float> row_inner) {
    const std::size_t n = st.shares.size();
    if (st.least.size() != n) st.least.assign(n, 0);
    if (!row_inner) return st.least;
    if (st.solved_for == *row_inner && st.widths.size() == n) return st.widths;
    const float avail = *row_inner - st.gap * static_cast<float>(n > 0 ? n - 1 : 0);
    const std::vector<float> least = least_in_row(st, avail);
    st.widths.assign(n, 0);
    std::vector<bool> held(n, false);
    while (true) {
        float shares = 0, left = avail;
        for (std::size_t i = 0; i < n; ++i) {
            if (held[i]) {
                left -= st.widths[i];
            } else {
                shares += st.shares[i];
            }
        }
        auto share_of = [&](std::size_t i) { return shares > 0 ? left * st.shares[i] / shares : 0.0f; };
        bool clamped = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (!held[i] && share_of(i) < least[i]) {
                st.widths[i] = least[i];
                held[i] = true;
                clamped = true;
            }
        }
        if (clamped) continue;
        for (std::size_t i = 0; i < n; ++i) {
            if (!held[i]) st.widths[i] = share_of(i);
        }
        break;
    }
    st.solved_for = *row_inner;
    return st.widths;
}

float cell_width(const Node& cell, std::optional<float> row_inner) {
    TableColumns::State& st = *cell.columns;
    const std::vector<float>& widths = solve_columns(st, row_inner);
    const std::size_t first = std::min<std::size_t>(cell.column_first, widths.size());
    const std::size_t end = std::min<std::size_t>(first + cell.column_span, widths.size());
    float width = 0;
    for (std::size_t i = first; i < end; ++i) width += widths[i];
    if (end > first) width += st.gap * static_cast<float>(end - first - 1);
    return width;
}

void prepare(Node& n, const std::shared_ptr<const TextStyle>& inherited) {
    n.layout = NodeLayout{};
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

bool same_avail(std::uint8_t kind, float value, const Avail& a) {
    return kind == static_cast<std::uint8_t>(a.kind) && (a.kind != AvailKind::Definite || value == a.value);
}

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
    memo.next = static_cast<std::uint8_t>((memo.next + 1) % memo.entries.size());
    memo.count = static_cast<std::uint8_t>(std::min<std::size_t>(memo.count + 1u, memo.entries.size()));
}

// One in-flow child of a container, with its style resolved on the
// container's main and cross axes.
struct Item {
    Node* node = nullptr;
    std::optional<float> size_main, size_cross;
    std::optional<float> min_main_style;
    float min_cross = 0, max_main = kInf, max_cross = kInf;
    float pb_main = 0, pb_cross = 0;
    bool fixed_main = false;  // a table cell, as wide as its columns
    float margin_main_start = 0, margin_main_end = 0, margin_cross_start = 0, margin_cross_end = 0;
    bool auto_main_start = false, auto_main_end = false, auto_cross_start = false, auto_cross_end = false;
    float grow = 0, shrink = 0;
    Align align = Align::Stretch;
    bool content_basis = false;

    float basis = 0;
    std::optional<float> min_main;  // resolved on demand: content minimums cost a measurement
    float hypo_main = 0;
    float target_main = 0;
    bool frozen = false;
    float violation = 0;
    float hypo_cross = 0;
    float target_cross = 0;
    float baseline = 0;
    float pos_main = 0, pos_cross = 0;

    float margins_main() const { return margin_main_start + margin_main_end; }
    float margins_cross() const { return margin_cross_start + margin_cross_end; }
    bool auto_cross() const { return auto_cross_start || auto_cross_end; }
    bool stretches() const { return align == Align::Stretch && !size_cross && !auto_cross(); }
};

struct Line {
    std::size_t begin = 0, end = 0;
    float cross = 0;
    float offset = 0;
    float max_ascent = 0;
};

class Engine {
public:
    explicit Engine(TextMeasurer& measurer) : measurer_(measurer) {}

    // Every column's need: the widest min-content of its cells, and no less
    // than the columns' own needs; a cell that spans several columns widens
    // them by their shares where they fall short.
    void measure_columns(Node& root) {
        std::vector<Node*> cells;
        collect_cells(root, cells);
        for (Node* cell : cells) {
            TableColumns::State& st = *cell->columns;
            st.least = st.needs;
            st.least.resize(st.shares.size(), 0);
            st.solved_for = -1;
        }
        for (const bool spanning : {false, true}) {
            for (Node* cell : cells) {
                if ((cell->column_span > 1) != spanning) continue;
                TableColumns::State& st = *cell->columns;
                const std::size_t first = cell->column_first;
                const std::size_t end = std::min<std::size_t>(first + cell->column_span, st.least.size());
                if (first >= end) continue;
                Input in;
                in.avail_w = Avail::min_content();
                const float need = compute(*cell, in).width;
                float have = st.gap * static_cast<float>(end - first - 1), shares = 0;
                for (std::size_t i = first; i < end; ++i) {
                    have += st.least[i];
                    shares += st.shares[i];
                }
                if (need <= have) continue;
                for (std::size_t i = first; i < end; ++i) {
                    const float part = shares > 0 ? st.shares[i] / shares : 1.0f / static_cast<float>(end - first);
                    st.least[i] += (need - have) * part;
                }
            }
        }
    }

    Size compute(Node& n, Input in) {
        const Style& s = n.style;
        const Box pad = resolve_padding(s, in.parent_w);
        const Box bor = border_of(s);
        const MinMax mm = resolve_min_max(s, in.parent_w, in.parent_h, pad.horizontal() + bor.horizontal(),
                                          pad.vertical() + bor.vertical());
        if (!in.known_w) {
            if (auto v = s.width.resolve(in.parent_w)) in.known_w = clamp_size(*v, mm.min_w, mm.max_w);
        }
        if (!in.known_h) {
            if (auto v = s.height.resolve(in.parent_h)) {
                in.known_h = clamp_size(*v, mm.min_h, mm.max_h);
                in.definite_h = true;
            }
        }
        if (in.known_w) in.avail_w = Avail::of(*in.known_w);
        if (in.known_h) in.avail_h = Avail::of(*in.known_h);
        const FitScope fit(*this, n, in.known_w, pad.horizontal() + bor.horizontal());
        if (!in.perform) {
            if (in.known_w && in.known_h) return {*in.known_w, *in.known_h};
            if (const Size* hit = memo_find(n.layout.memo, in, fit_cap_)) return *hit;
        }
        Size result;
        switch (n.kind) {
        case NodeKind::Text: result = text(n, in, mm); break;
        case NodeKind::Svg:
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

private:
    // The size the texts of a set step down from while an element that
    // holds them is laid out (Style::fit_width_per_px, or a table cell of a
    // column with a fit): the largest at which the set's widest text fits
    // the element's inner width. Laid out without a known width, the
    // element sets none.
    class FitScope {
    public:
        FitScope(Engine& engine, const Node& n, std::optional<float> known_w, float frame_w)
            : engine_(engine), before_(engine.fit_cap_) {
            const float per_px = width_per_px(n);
            if (per_px <= 0 || !known_w) return;
            const float inner = std::max(0.0f, *known_w - frame_w);
            engine.fit_cap_ = std::floor(inner / per_px * 2) / 2;
        }
        ~FitScope() { engine_.fit_cap_ = before_; }
        FitScope(const FitScope&) = delete;
        FitScope& operator=(const FitScope&) = delete;

    private:
        static float width_per_px(const Node& n) {
            if (n.style.fit_width_per_px) return *n.style.fit_width_per_px;
            if (!n.columns || n.column_span != 1 || n.column_first >= n.columns->fits.size()) return 0;
            return n.columns->fits[n.column_first];
        }
        Engine& engine_;
        float before_;
    };

    // The style the text inherited; a text that stepped down in size is
    // drawn in another, but measured from this one.
    static const std::shared_ptr<const TextStyle>& declared(Node& n) {
        if (!n.layout.memo.declared_style) n.layout.memo.declared_style = n.layout.text_style;
        return n.layout.memo.declared_style;
    }

    float text_max(Node& n) {
        if (n.layout.memo.text_max_content < 0)
            n.layout.memo.text_max_content = max_content_width(measurer_, *declared(n), n.text);
        return n.layout.memo.text_max_content;
    }

    // The size a text that steps down starts from: its own, or its set's
    // where that is smaller, never below its least.
    float top_size(Node& n) {
        const TextStyle& own = *declared(n);
        if (!steps_down(own) || fit_cap_ >= own.size) return own.size;
        return std::max(*own.least_size, fit_cap_);
    }

    // Its width on one line at that size.
    float text_max_at_top(Node& n) {
        const float top = top_size(n);
        const TextStyle& own = *declared(n);
        if (top >= own.size) return text_max(n);
        LayoutMemo& memo = n.layout.memo;
        if (memo.text_max_top != top) {
            memo.text_max_at_top = max_content_width(measurer_, *with_size(own, top), n.text);
            memo.text_max_top = top;
        }
        return memo.text_max_at_top;
    }

    // A text that steps down is at its narrowest at its least size.
    float text_min(Node& n) {
        if (n.layout.memo.text_min_content < 0) {
            const TextStyle& s = *declared(n);
            n.layout.memo.text_min_content = steps_down(s)
                                                 ? min_content_width(measurer_, *with_size(s, *s.least_size), n.text)
                                                 : min_content_width(measurer_, s, n.text);
        }
        return n.layout.memo.text_min_content;
    }

    // The style the text is broken in at `width`: its own, or for a text
    // that steps down, the largest size (in half pixels) up to its set's at
    // which it fits on one line, as far as its least size, where it wraps.
    const std::shared_ptr<const TextStyle>& style_at(Node& n, float width) {
        const std::shared_ptr<const TextStyle>& own = declared(n);
        const float top = top_size(n);
        if (!steps_down(*own) || (top >= own->size && text_max(n) <= width + kSlack)) return own;
        LayoutMemo& memo = n.layout.memo;
        if (memo.fitted_style && memo.fitted_width == width && memo.fitted_cap == top) return memo.fitted_style;
        const float least = *own->least_size;
        const float at_top = text_max_at_top(n);
        float size = at_top <= width + kSlack ? top : std::max(least, std::floor(top * width / at_top * 2) / 2);
        std::shared_ptr<const TextStyle> fitted = with_size(*own, size);
        while (size > least && max_content_width(measurer_, *fitted, n.text) > width + kSlack) {
            size = std::max(least, size - 0.5f);
            fitted = with_size(*own, size);
        }
        memo.fitted_style = std::move(fitted);
        memo.fitted_width = width;
        memo.fitted_cap = top;
        return memo.fitted_style;
    }

    const TextLayout& text_lines(Node& n, float width) {
        const float top = top_size(n);
        if (n.layout.memo.text_layout_width != width || n.layout.memo.text_layout_cap != top) {
            n.layout.text = layout_text(measurer_, *style_at(n, width), n.text, width);
            n.layout.memo.text_layout_width = width;
            n.layout.memo.text_layout_cap = top;
        }
        return n.layout.text;
    }

    Size text(Node& n, const Input& in, const MinMax& mm) {
        float width = 0;
        if (in.known_w) {
            width = *in.known_w;
        } else {
            switch (in.avail_w.kind) {
            case AvailKind::MinContent: width = text_min(n); break;
            case AvailKind::MaxContent: width = text_max_at_top(n); break;
            case AvailKind::Definite: {
                // A text that fits takes its max-content width whatever its
                // minimum is, so its words need no measuring then.
                const float widest = text_max_at_top(n);
                width = widest <= in.avail_w.value ? widest : std::min(widest, std::max(text_min(n), in.avail_w.value));
                break;
            }
            }
            width = clamp_size(width, mm.min_w, mm.max_w);
        }
        const TextLayout& lines = text_lines(n, width);
        const float height = in.known_h ? *in.known_h : clamp_size(lines.height(), mm.min_h, mm.max_h);
        if (in.perform) {
            const float half_leading = (lines.line_height - (lines.metrics.ascent + lines.metrics.descent)) / 2;
            n.layout.baseline = half_leading + lines.metrics.ascent;
            n.layout.text_style = style_at(n, width);
        }
        return {width, height};
    }

    Item make_item(Node& child, bool flex, bool row, const Style& parent, std::optional<float> inner_w,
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
        if (size_w) size_w = clamp_size(*size_w, mm.min_w, mm.max_w);
        if (size_h) size_h = clamp_size(*size_h, mm.min_h, mm.max_h);
        const Length& min_main_len = row ? cs.min_width : cs.min_height;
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
            it.shrink = std::max(0.0f, cs.shrink);
            it.align = cs.align_self.value_or(parent.align_items.value_or(Align::Stretch));
            if (!row && it.align == Align::Baseline) it.align = Align::Start;
        }
        if (it.auto_cross()) it.align = Align::Start;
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
    static std::optional<float> measuring_cross(const Item& it, std::optional<float> inner_cross, bool wrap) {
        if (it.size_cross) return it.size_cross;
        if (it.stretches() && inner_cross && !wrap)
            return clamp_size(*inner_cross - it.margins_cross(), std::max(it.min_cross, it.pb_cross), it.max_cross);
        return std::nullopt;
    }

    Size measure_item(const Item& it, bool row, Avail main, Avail cross, std::optional<float> known_main,
                      std::optional<float> known_cross, std::optional<float> inner_w, std::optional<float> inner_h) {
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

    Size container(Node& n, const Input& in, const Box& pad, const Box& bor, const MinMax& mm) {
        const Style& s = n.style;
        const bool flex = s.display == Display::Flex;
        const bool row = flex && s.direction == FlexDirection::Row;
        const bool wrap = flex && s.wrap;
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
        if (avail_iw.definite()) avail_iw.value = std::min(avail_iw.value, std::max(0.0f, mm.max_w - pb_w));
        if (avail_ih.definite()) avail_ih.value = std::min(avail_ih.value, std::max(0.0f, mm.max_h - pb_h));

        const std::optional<float> inner_main_known = row ? inner_w : inner_h;
        const std::optional<float> inner_cross_known = row ? inner_h : inner_w;
        const Avail avail_main = row ? avail_iw : avail_ih;
        const Avail avail_cross = row ? avail_ih : avail_iw;
        const float pb_main = row ? pb_w : pb_h;
        const float pb_cross = row ? pb_h : pb_w;
        const float min_main = (row ? mm.min_w : mm.min_h) - pb_main;
        const float max_main = (row ? mm.max_w : mm.max_h) - pb_main;
        const float min_cross = (row ? mm.min_h : mm.min_w) - pb_cross;
        const float max_cross = (row ? mm.max_h : mm.max_w) - pb_cross;

        std::vector<Item> items;
        items.reserve(n.children.size());
        for (auto& child : n.children) {
            if (child->style.position == Position::Absolute) continue;
            items.push_back(make_item(*child, flex, row, s, inner_w, pct_h));
        }

        // Flex base and hypothetical main sizes.
        const Avail content_main =
            avail_main.kind == AvailKind::MinContent ? Avail::min_content() : Avail::max_content();
        for (Item& it : items) {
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
            const float lower =
                it.content_basis && !it.min_main_style
                    ? it.pb_main
                    : item_min_main(it, row, flex, avail_cross, inner_cross_known, wrap, inner_w, pct_h);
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
        if (!wrap || items.empty()) {
            lines.push_back({0, items.size()});
        } else {
            float used = 0;
            std::size_t begin = 0;
            for (std::size_t i = 0; i < items.size(); ++i) {
                const float outer = items[i].hypo_main + items[i].margins_main();
                if (i > begin && used + main_gap + outer > line_limit + kSlack) {
                    lines.push_back({begin, i});
                    begin = i;
                    used = outer;
                } else {
                    used += (i > begin ? main_gap : 0) + outer;
                }
            }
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
                    const float least = it.shrink > 0 ? item_min_main(it, row, flex, avail_cross, inner_cross_known,
                                                                      wrap, inner_w, pct_h)
                                                      : it.hypo_main;
                    floor += least + it.margins_main() + (i > 0 ? main_gap : 0);
                }
                inner_main = std::max(floor, avail_main.value);
            }
            inner_main = clamp_size(inner_main, std::max(0.0f, min_main), max_main);
        }

        for (const Line& line : lines) {
            resolve_flexible(items, line, inner_main, main_gap, row, flex, avail_cross, inner_cross_known, wrap,
                             inner_w, pct_h);
        }

        // Hypothetical cross sizes (and baselines).
        for (Item& it : items) {
            if (auto cross = measuring_cross(it, inner_cross_known, wrap)) {
                it.hypo_cross = *cross;
            } else {
                const Size m = measure_item(it, row, Avail::of(it.target_main), avail_cross.less(it.margins_cross()),
                                            it.target_main, std::nullopt, inner_w, pct_h);
                it.hypo_cross = clamp_size(row ? m.height : m.width, std::max(it.min_cross, it.pb_cross), it.max_cross);
            }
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
            if (!wrap && inner_cross_known) {
                line.cross = *inner_cross_known;
            } else {
                float tallest = 0, ascent = 0, descent = 0;
                for (std::size_t i = line.begin; i < line.end; ++i) {
                    const Item& it = items[i];
                    const float outer = it.hypo_cross + it.margins_cross();
                    if (row && it.align == Align::Baseline) {
                        const float a = it.baseline + it.margin_cross_start;
                        ascent = std::max(ascent, a);
                        descent = std::max(descent, outer - a);
                    } else {
                        tallest = std::max(tallest, outer);
                    }
                }
                line.cross = std::max(tallest, ascent + descent);
                if (!wrap) line.cross = clamp_size(line.cross, std::max(0.0f, min_cross), max_cross);
            }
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

    static float outer_sum(const std::vector<Item>& items, const Line& line, float gap) {
        float sum = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            sum += items[i].hypo_main + items[i].margins_main() + (i > line.begin ? gap : 0);
        }
        return sum;
    }

    // The smallest main size an item may flex to: its min-width/height, or
    // for a non-clipping flex item its content's minimum.
    float item_min_main(Item& it, bool row, bool flex, Avail avail_cross, std::optional<float> inner_cross, bool wrap,
                        std::optional<float> inner_w, std::optional<float> inner_h) {
        if (it.min_main) return *it.min_main;
        float least = 0;
        if (it.min_main_style) {
            least = *it.min_main_style;
        } else if (flex && !it.node->clips()) {
            const Size m = measure_item(it, row, Avail::min_content(), avail_cross.less(it.margins_cross()),
                                        std::nullopt, measuring_cross(it, inner_cross, wrap), inner_w, inner_h);
            least = row ? m.width : m.height;
            if (it.size_main) least = std::min(least, *it.size_main);
            least = std::min(least, it.max_main);
        }
        it.min_main = std::max(least, it.pb_main);
        return *it.min_main;
    }

    // Grows or shrinks the items of a line to fill `inner_main`, freezing the
    // ones that reach their minimum or maximum.
    void resolve_flexible(std::vector<Item>& items, const Line& line, float inner_main, float gap, bool row, bool flex,
                          Avail avail_cross, std::optional<float> inner_cross, bool wrap, std::optional<float> inner_w,
                          std::optional<float> inner_h) {
        const std::size_t count = line.end - line.begin;
        const float gaps = count > 1 ? gap * static_cast<float>(count - 1) : 0;
        float hypo_sum = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) hypo_sum += items[i].hypo_main + items[i].margins_main();
        const bool growing = hypo_sum + gaps < inner_main;
        const bool shrinking = hypo_sum + gaps > inner_main;

        for (std::size_t i = line.begin; i < line.end; ++i) {
            Item& it = items[i];
            it.target_main = it.hypo_main;
            const float factor = growing ? it.grow : it.shrink;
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
        const float initial_free = free_space();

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
                    target = it.basis + remaining * (it.shrink * it.basis) / scaled;
                }
                const float clamped = clamp_size(target, min_of(it), it.max_main);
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
                if (violation == 0 || (violation > 0 && it.violation > 0) || (violation < 0 && it.violation < 0)) {
                    it.frozen = true;
                }
            }
        }
    }

    static void place_lines(std::vector<Line>& lines, AlignContent align, bool wrap, float free, float gap) {
        float offset = 0;
        float between = gap;
        if (wrap && !lines.empty()) {
            const float n = static_cast<float>(lines.size());
            switch (align) {
            case AlignContent::Stretch:
                if (free > 0)
                    for (Line& l : lines) l.cross += free / n;
                break;
            case AlignContent::Start: break;
            case AlignContent::Center: offset = free / 2; break;
            case AlignContent::End: offset = free; break;
            case AlignContent::SpaceBetween:
                if (lines.size() > 1 && free > 0) between += free / (n - 1);
                break;
            }
        }
        for (Line& l : lines) {
            l.offset = offset;
            offset += l.cross + between;
        }
    }

    static void align_main(std::vector<Item>& items, const Line& line, float inner_main, float gap, Justify justify) {
        const std::size_t count = line.end - line.begin;
        float used = count > 1 ? gap * static_cast<float>(count - 1) : 0;
        int auto_margins = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            used += items[i].target_main + items[i].margins_main();
            auto_margins += items[i].auto_main_start + items[i].auto_main_end;
        }
        float free = inner_main - used;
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
        switch (justify) {
        case Justify::Start: break;
        case Justify::Center: pos = free / 2; break;
        case Justify::End: pos = free; break;
        case Justify::SpaceBetween:
            if (count > 1 && free > 0) between += free / static_cast<float>(count - 1);
            break;
        }
        for (std::size_t i = line.begin; i < line.end; ++i) {
            Item& it = items[i];
            it.pos_main = pos + it.margin_main_start;
            pos += it.target_main + it.margins_main() + between;
        }
    }

    static void align_cross(std::vector<Item>& items, const Line& line) {
        for (std::size_t i = line.begin; i < line.end; ++i) {
            Item& it = items[i];
            const float outer = it.target_cross + it.margins_cross();
            const float free = line.cross - outer;
            float pos = it.margin_cross_start;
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
                case Align::Baseline: pos = line.max_ascent - it.baseline; break;
                }
            }
            it.pos_cross = line.offset + pos;
        }
    }

    static Point relative_offset(const Style& cs, float base_w, float base_h) {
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

    void perform_items(Node& n, std::vector<Item>& items, bool row, const Box& pad, const Box& bor, float inner_w,
                       float inner_h, bool definite_h) {
        float extent_x = 0, extent_y = 0;
        bool first = true;
        for (Item& it : items) {
            Input ci;
            ci.known_w = row ? it.target_main : it.target_cross;
            ci.known_h = row ? it.target_cross : it.target_main;
            ci.parent_w = inner_w;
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
            extent_x = std::max(extent_x, x + *ci.known_w + right_margin - bor.left);
            extent_y = std::max(extent_y, y + *ci.known_h + bottom_margin - bor.top);
            if (first) {
                n.layout.baseline = y + it.node->layout.baseline;
                first = false;
            }
        }
        if (first) n.layout.baseline = n.layout.size.height;
        n.layout.content = {std::max(inner_w + pad.horizontal(), extent_x + pad.right),
                            std::max(inner_h + pad.vertical(), extent_y + pad.bottom)};
    }

    // An absolute child's containing block is the padding box, whose size is
    // settled by now: percentages inside it always resolve.
    void perform_absolutes(Node& n, const Box& pad, const Box& bor, float width, float height) {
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
            if (!w && l && r) w = cb_w - *l - *r - ml - mr;
            if (!h && t && b) h = cb_h - *t - *b - mt - mb;
            const bool own_h = h.has_value();
            if (w) w = clamp_size(*w, mm.min_w, mm.max_w);
            if (h) h = clamp_size(*h, mm.min_h, mm.max_h);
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
            const float x = l ? bor.left + *l + ml : r ? bor.left + cb_w - *r - mr - *w : bor.left + pad.left + ml;
            const float y = t ? bor.top + *t + mt : b ? bor.top + cb_h - *b - mb - *h : bor.top + pad.top + mt;
            c.layout.local = {x, y};
        }
    }

    TextMeasurer& measurer_;
    float fit_cap_ = kInf;
};

Bounds rounded(float x, float y, Size size) {
    const float l = std::round(x), t = std::round(y);
    return {l, t, std::round(x + size.width) - l, std::round(y + size.height) - t};
}

void place(Node& n, float x, float y, const Bounds& clip, const std::function<Point(Node&)>& scroll_of) {
    n.layout.bounds = rounded(x, y, n.layout.size);
    n.layout.clip = n.layout.bounds.intersect(clip);
    Bounds child_clip = clip;
    const Style& s = n.style;
    const Bounds inside{n.layout.bounds.x + s.border.left, n.layout.bounds.y + s.border.top,
                        n.layout.bounds.width - s.border.left - s.border.right,
                        n.layout.bounds.height - s.border.top - s.border.bottom};
    if (s.overflow_x != Overflow::Visible) {
        const float l = std::max(child_clip.x, inside.x);
        const float r = std::min(child_clip.right(), inside.right());
        child_clip.x = l;
        child_clip.width = std::max(0.0f, r - l);
    }
    if (s.overflow_y != Overflow::Visible) {
        const float t = std::max(child_clip.y, inside.y);
        const float b = std::min(child_clip.bottom(), inside.bottom());
        child_clip.y = t;
        child_clip.height = std::max(0.0f, b - t);
    }
    Point scroll;
    if (n.scrolls_x() || n.scrolls_y()) {
        const Point want = scroll_of(n);
        const Point most = max_scroll(n);
        scroll = {n.scrolls_x() ? std::clamp(want.x, 0.0f, most.x) : 0.0f,
                  n.scrolls_y() ? std::clamp(want.y, 0.0f, most.y) : 0.0f};
    }
    n.layout.scroll = scroll;
    for (auto& child : n.children) {
        place(*child, x + child->layout.local.x - scroll.x, y + child->layout.local.y - scroll.y, child_clip,
              scroll_of);
    }
}

}  // namespace

void layout_tree(Node& root, Size viewport, TextMeasurer& measurer) {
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
    float width = clamp_size(s.width.resolve(viewport.width).value_or(viewport.width - ml - mr), mm.min_w, mm.max_w);
    Input in;
    in.known_w = width;
    in.avail_h = Avail::of(viewport.height);
    in.parent_w = viewport.width, in.parent_h = viewport.height;
    const Size measured = engine.compute(root, in);
    in.known_h = measured.height;
    in.definite_h = s.height.resolve(viewport.height).has_value();
    in.perform = true;
    engine.compute(root, in);
    root.layout.local = {ml, mt};
}

Point max_scroll(const Node& n) {
    const Style& s = n.style;
    const float view_w = n.layout.size.width - s.border.left - s.border.right;
    const float view_h = n.layout.size.height - s.border.top - s.border.bottom;
    return {n.scrolls_x() ? std::max(0.0f, n.layout.content.width - view_w) : 0.0f,
            n.scrolls_y() ? std::max(0.0f, n.layout.content.height - view_h) : 0.0f};
}

void place_tree(Node& root, const std::function<Point(Node&)>& scroll_of) {
    const Bounds everywhere{-1e9f, -1e9f, 2e9f, 2e9f};
    place(root, root.layout.local.x, root.layout.local.y, everywhere, scroll_of);
}

}  // namespace norvex::ui
