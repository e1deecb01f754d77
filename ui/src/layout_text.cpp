// How a text is sized: its widths on one line and at its narrowest, and
// the size it steps down to where it must fit.

#include <cmath>

#include "layout_engine.h"

namespace norvex::ui::layout_engine {
namespace {

bool steps_down(const TextStyle& s) { return s.least_size && *s.least_size < s.size; }

std::shared_ptr<const TextStyle> with_size(const TextStyle& s, float size) {
    auto sized = std::make_shared<TextStyle>(s);
    sized->size = size;
    if (s.line_height) sized->line_height = *s.line_height * size / s.size;
    return sized;
}

}  // namespace

// The style the text inherited; a text that stepped down in size is
// drawn in another, but measured from this one.
const std::shared_ptr<const TextStyle>& Engine::declared(Node& n) {
    if (!n.layout.memo.declared_style) n.layout.memo.declared_style = n.layout.text_style;
    return n.layout.memo.declared_style;
}

float Engine::text_max(Node& n) {
    if (n.layout.memo.text_max_content < 0)
        n.layout.memo.text_max_content = max_content_width(measurer_, *declared(n), n.text);
    return n.layout.memo.text_max_content;
}

// The size a text that steps down starts from: its own, or its set's
// where that is smaller, never below its least.
float Engine::top_size(Node& n) {
    const TextStyle& own = *declared(n);
    if (!steps_down(own) || fit_cap_ >= own.size) return own.size;
    return std::max(*own.least_size, fit_cap_);
}

// Its width on one line at that size.
float Engine::text_max_at_top(Node& n) {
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
float Engine::text_min(Node& n) {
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
const std::shared_ptr<const TextStyle>& Engine::style_at(Node& n, float width) {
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

const TextLayout& Engine::text_lines(Node& n, float width) {
    const float top = top_size(n);
    if (n.layout.memo.text_layout_width != width || n.layout.memo.text_layout_cap != top) {
        n.layout.text = layout_text(measurer_, *style_at(n, width), n.text, width);
        n.layout.memo.text_layout_width = width;
        n.layout.memo.text_layout_cap = top;
    }
    return n.layout.text;
}

Size Engine::text(Node& n, const Input& in, const MinMax& mm) {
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

}  // namespace norvex::ui::layout_engine
