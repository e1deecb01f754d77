/*
 * Turns a string into lines, given as byte ranges of that string, and works out the widest and
 * narrowest widths it can take. layout_text splits the text at line feeds and hands each paragraph
 * to Breaker, which keeps it as one line, truncates it or wraps it, and appends the result to one
 * shared list. Widths come from the caller's TextMeasurer. The ranges index the text passed in, so
 * line_text needs that same text.
 */
#include "text_layout.h"

#include <algorithm>
#include <vector>

namespace norvex::ui {
namespace {

// Widths that differ by rounding alone still fit.
constexpr float kFitSlack = 0.01f;

// Holds a view of the text and a reference to the measurer, so it must not outlive either.
// Positions are byte offsets into the whole text, not into a paragraph.
struct Breaker {
    TextMeasurer& measurer;
    FontRef font;
    std::string_view text;

    float width(std::size_t start, std::size_t end) const {
        return measurer.width(font, text.substr(start, end - start));
    }

    std::size_t skip_spaces(std::size_t pos, std::size_t end) const {
        while (pos < end && text[pos] == ' ') ++pos;
        return pos;
    }

    std::size_t trim_spaces(std::size_t start, std::size_t end) const {
        while (end > start && text[end - 1] == ' ') --end;
        return end;
    }

    bool starts_code_point(std::size_t i) const {
        // UTF-8 continuation bytes have the form 10xxxxxx. The end of the text counts as a
        // boundary, which also stops forward scans.
        return i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0u) != 0x80u;
    }

    // The longest prefix of [start, end) that fits with "…" after it, cut at
    // a code point boundary.
    TextLine truncate(std::size_t start, std::size_t end, float max_width) const {
        std::vector<std::size_t> cuts;
        for (std::size_t i = start; i <= end; ++i) {
            if (i == end || starts_code_point(i)) cuts.push_back(i);
        }
        auto fitting_width = [&](std::size_t cut) {
            std::string probe(text.substr(start, cut - start));
            probe += kEllipsis;
            return measurer.width(font, probe);
        };
        // The whole run is known not to fit, so the longest candidate drops at
        // least one code point.
        std::size_t lo = 0;
        // Entry 0, the empty prefix, is taken untested, so a width too small even for "…" still
        // yields "…". With characters 10 wide, "abcdef" in 40 tries 3 (40, fits), then 4 (50, too
        // wide), and becomes "abc…".
        std::size_t hi = cuts.size() >= 2 ? cuts.size() - 2 : 0;
        while (lo < hi) {
            // Rounding up lets lo = mid advance when hi is lo + 1; rounding down would loop
            // forever.
            const std::size_t mid = (lo + hi + 1) / 2;
            if (fitting_width(cuts[mid]) <= max_width + kFitSlack) {
                lo = mid;
            } else {
                hi = mid - 1;
            }
        }
        const std::size_t cut = cuts[lo];
        return {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(cut), true, fitting_width(cut)};
    }

    // Where a word [from, to) too wide for a line of its own ends its first
    // line: after the last "/" of the longest piece that fits, else at the
    // end of that piece; at least one code point goes on the line.
    std::size_t word_cut(std::size_t from, std::size_t to, float max_width) const {
        std::vector<std::size_t> cuts;
        // Candidates start after the first code point, so entry 0 makes progress even when it is
        // too wide. `to` must be greater than `from`: with no candidates, size() - 1 would wrap
        // around.
        for (std::size_t i = from + 1; i <= to; ++i) {
            if (i == to || starts_code_point(i)) cuts.push_back(i);
        }
        std::size_t lo = 0;
        std::size_t hi = cuts.size() - 1;  // the whole word, known not to fit
        while (lo < hi) {
            const std::size_t mid = (lo + hi + 1) / 2;
            if (width(from, cuts[mid]) <= max_width + kFitSlack) {
                lo = mid;
            } else {
                hi = mid - 1;
            }
        }
        const std::size_t longest = cuts[lo];
        // For "usr/share/doc" at 10 per character in 80, the longest piece is "usr/shar" and the
        // cut moves back to 4, after "usr/". Stopping at from + 1 keeps this step from leaving a
        // leading "/" alone.
        for (std::size_t cut = longest; cut > from + 1; --cut) {
            if (text[cut - 1] == '/') return cut;
        }
        return longest;
    }

    // Adds words while the run from line_start fits, measuring the whole run each time instead of
    // summing words. "aa bb cc" at 10 per character in 50 measures 20, 50, then 80, so the first
    // line is [0, 5) and the next starts at 6. A pushed line ends past its start, so the outer
    // loop advances.
    void wrap(std::size_t start, std::size_t end, float max_width, bool break_words, std::vector<TextLine>& out) const {
        std::size_t line_start = start;
        while (line_start < end) {
            std::size_t fit_end = line_start;
            std::size_t cursor = line_start;
            float fit_width = 0;
            while (cursor < end) {
                std::size_t word_end = text.find(' ', cursor);
                // The search runs over the whole text, so a space found in a later paragraph is
                // clamped to this one's end.
                if (word_end == std::string_view::npos || word_end > end) word_end = end;
                if (word_end == cursor) {  // a run of spaces
                    cursor = skip_spaces(cursor, end);
                    continue;
                }
                const float w = width(line_start, word_end);
                // Earlier words fit, so the line ends there and this word is tried again on the
                // next line.
                if (w > max_width + kFitSlack && fit_end > line_start) break;
                if (w > max_width + kFitSlack && break_words) {
                    fit_end = word_cut(line_start, word_end, max_width);
                    fit_width = width(line_start, fit_end);
                    break;
                }
                fit_end = word_end;
                fit_width = w;
                cursor = word_end;
                if (w > max_width + kFitSlack) break;  // one word wider than the line stays whole
            }
            if (fit_end == line_start) {  // nothing but spaces left
                break;
            }
            out.push_back(
                {static_cast<std::uint32_t>(line_start), static_cast<std::uint32_t>(fit_end), false, fit_width});
            line_start = skip_spaces(fit_end, end);
        }
    }

    void paragraph(std::size_t start, std::size_t end, const TextStyle& style, std::optional<float> max_width,
                   std::vector<TextLine>& out) const {
        const float full = width(start, end);
        if (!max_width || full <= *max_width + kFitSlack) {
            out.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), false, full});
            return;
        }
        if (style.white_space == WhiteSpace::NoWrap) {
            if (style.overflow == TextOverflow::Ellipsis) {
                out.push_back(truncate(start, end, *max_width));
            } else {
                out.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), false, full});
            }
            return;
        }
        const std::size_t before = out.size();
        wrap(start, trim_spaces(start, end), *max_width, style.break_long_words, out);
        // Spaces too wide for the line trim to nothing; the empty line keeps the paragraph's
        // height.
        if (out.size() == before)
            out.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(start), false, 0});
    }
};

// "a\n" gives [0, 1) and [2, 2), and an empty text gives [0, 0), so `f` runs at least once.
template <class F>
void for_each_paragraph(std::string_view text, F&& f) {
    std::size_t pos = 0;
    while (true) {
        const std::size_t nl = text.find('\n', pos);
        const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        f(pos, end);
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
}

}  // namespace

// FontRef views the family name, so it must not outlive the string behind it.
FontRef font_of(const TextStyle& style) { return {style.family, style.size, style.weight}; }

TextLayout layout_text(TextMeasurer& measurer, const TextStyle& style, std::string_view text,
                       std::optional<float> max_width) {
    const Breaker breaker{measurer, font_of(style), text};
    TextLayout layout;
    layout.line_height = style.line_height_px();
    layout.metrics = measurer.metrics(breaker.font);
    for_each_paragraph(text, [&](std::size_t start, std::size_t end) {
        breaker.paragraph(start, end, style, max_width, layout.lines);
    });
    for (const TextLine& line : layout.lines) layout.width = std::max(layout.width, line.width);
    return layout;
}

float max_content_width(TextMeasurer& measurer, const TextStyle& style, std::string_view text) {
    const FontRef font = font_of(style);
    float widest = 0;
    for_each_paragraph(text, [&](std::size_t start, std::size_t end) {
        widest = std::max(widest, measurer.width(font, text.substr(start, end - start)));
    });
    return widest;
}

float min_content_width(TextMeasurer& measurer, const TextStyle& style, std::string_view text) {
    // Tested before white_space, so it also applies to a style that wraps.
    if (style.overflow == TextOverflow::Ellipsis) return 0;
    if (style.white_space == WhiteSpace::NoWrap) return max_content_width(measurer, style, text);
    const FontRef font = font_of(style);
    float widest = 0;
    if (style.break_long_words) {
        // Any word may break: the widest code point is what cannot.
        const Breaker breaker{measurer, font, text};
        for (std::size_t at = 0; at < text.size();) {
            std::size_t next = at + 1;
            while (!breaker.starts_code_point(next)) ++next;
            if (text[at] != ' ' && text[at] != '\n') widest = std::max(widest, breaker.width(at, next));
            at = next;
        }
        return widest;
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t stop = text.find_first_of(" \n", pos);
        const std::size_t end = stop == std::string_view::npos ? text.size() : stop;
        if (end > pos) widest = std::max(widest, measurer.width(font, text.substr(pos, end - pos)));
        // This may step past the end of the text, which ends the loop.
        pos = end + 1;
    }
    return widest;
}

std::string no_break(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == ' ') {
            // Wrapping looks for the plain space and so sees one word here. U+00A0 takes two bytes
            // in UTF-8, so offsets into the result differ from those into `text`.
            out += "\u00A0";
        } else {
            out += c;
        }
    }
    return out;
}

std::string line_text(std::string_view text, const TextLine& line) {
    std::string out(text.substr(line.start, line.end - line.start));
    if (line.ellipsis) out += kEllipsis;
    return out;
}

}  // namespace norvex::ui
