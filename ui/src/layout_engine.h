#pragma once
// The layout engine's own vocabulary, shared by the files it is made of:
// the space offered to a box, what a parent settled for a child, the boxes
// and limits resolved from a style, a container's items and lines, and the
// engine itself, whose parts stand in a file each (its dispatch and memo,
// texts, table columns, a container's items, its lines, where its children
// go).

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "element.h"
#include "text_layout.h"

namespace norvex::ui::layout_engine {

inline constexpr float kInf = std::numeric_limits<float>::infinity();
// Sums of floats that differ by rounding alone still fit on a line.
inline constexpr float kSlack = 0.01f;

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
inline std::optional<float> inner_size(const std::optional<float>& outer, float padding_border) {
    std::optional<float> inner;
    if (outer.has_value()) inner.emplace(std::max(0.0f, outer.value() - padding_border));
    return inner;
}

// Clamps with the minimum winning over the maximum, as in CSS.
inline float clamp_size(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

inline Box resolve_padding(const Style& s, std::optional<float> base_w) {
    auto r = [&](const Length& l) { return l.resolve(base_w).value_or(0.0f); };
    return {r(s.padding.top), r(s.padding.right), r(s.padding.bottom), r(s.padding.left)};
}

inline Box border_of(const Style& s) { return {s.border.top, s.border.right, s.border.bottom, s.border.left}; }

struct MinMax {
    float min_w = 0, max_w = kInf, min_h = 0, max_h = kInf;
};

// Minimum and maximum sizes; an automatic minimum counts as 0 here (flex
// items get their content-based minimum from the flex algorithm).
inline MinMax resolve_min_max(const Style& s, std::optional<float> base_w, std::optional<float> base_h, float pb_w,
                              float pb_h) {
    MinMax mm;
    mm.min_w = std::max(pb_w, s.min_width.resolve(base_w).value_or(0.0f));
    mm.min_h = std::max(pb_h, s.min_height.resolve(base_h).value_or(0.0f));
    mm.max_w = s.max_width.resolve(base_w).value_or(kInf);
    mm.max_h = s.max_height.resolve(base_h).value_or(kInf);
    return mm;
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

// The width of a table cell in a row whose inner width is `row_inner` (its
// columns' need when the row is measured for its content).
float cell_width(const Node& cell, std::optional<float> row_inner);

class Engine {
public:
    explicit Engine(TextMeasurer& measurer) : measurer_(measurer) {}

    void measure_columns(Node& root);
    Size compute(Node& n, Input in);

private:
    class FitScope;

    // Texts.
    static const std::shared_ptr<const TextStyle>& declared(Node& n);
    float text_max(Node& n);
    float top_size(Node& n);
    float text_max_at_top(Node& n);
    float text_min(Node& n);
    const std::shared_ptr<const TextStyle>& style_at(Node& n, float width);
    const TextLayout& text_lines(Node& n, float width);
    Size text(Node& n, const Input& in, const MinMax& mm);

    // A container's items.
    Item make_item(Node& child, bool flex, bool row, const Style& parent, std::optional<float> inner_w,
                   std::optional<float> inner_h);
    static std::optional<float> measuring_cross(const Item& it, std::optional<float> inner_cross, bool wrap);
    Size measure_item(const Item& it, bool row, Avail main, Avail cross, std::optional<float> known_main,
                      std::optional<float> known_cross, std::optional<float> inner_w, std::optional<float> inner_h);
    float item_min_main(Item& it, bool row, bool flex, Avail avail_cross, std::optional<float> inner_cross, bool wrap,
                        std::optional<float> inner_w, std::optional<float> inner_h);

    // A container's lines and sizes.
    Size container(Node& n, const Input& in, const Box& pad, const Box& bor, const MinMax& mm);
    static float outer_sum(const std::vector<Item>& items, const Line& line, float gap);
    void resolve_flexible(std::vector<Item>& items, const Line& line, float inner_main, float gap, bool row, bool flex,
                          Avail avail_cross, std::optional<float> inner_cross, bool wrap, std::optional<float> inner_w,
                          std::optional<float> inner_h);

    // Where the items go.
    static void place_lines(std::vector<Line>& lines, AlignContent align, bool wrap, float free, float gap);
    static void align_main(std::vector<Item>& items, const Line& line, float inner_main, float gap, Justify justify);
    static void align_cross(std::vector<Item>& items, const Line& line);
    static Point relative_offset(const Style& cs, float base_w, float base_h);
    void perform_items(Node& n, std::vector<Item>& items, bool row, const Box& pad, const Box& bor, float inner_w,
                       float inner_h, bool definite_h);
    void perform_absolutes(Node& n, const Box& pad, const Box& bor, float width, float height);

    TextMeasurer& measurer_;
    float fit_cap_ = kInf;
};

}  // namespace norvex::ui::layout_engine
