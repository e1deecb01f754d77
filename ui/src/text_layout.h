#pragma once
// Text measuring and line breaking. The backend measures runs of text (Qt's
// font metrics in the application, a fixed-width measurer in tests); the
// breaking into lines and the truncation with "…" are ours, so layout is the
// same whichever measurer is used.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "style.h"

namespace norvex::ui {

struct FontRef {
    std::string_view family;
    float size = 16;
    int weight = 400;
};

struct FontMetrics {
    float ascent = 0;
    float descent = 0;
    // How far below the baseline the font draws its underline.
    float underline = 0;
};

class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    // Advance width of one line of text (no line breaks inside).
    virtual float width(const FontRef& font, std::string_view text) = 0;
    virtual FontMetrics metrics(const FontRef& font) = 0;
};

// One line of a laid-out text: a byte range of the text, optionally cut and
// followed by "…".
struct TextLine {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    bool ellipsis = false;
    float width = 0;
};

struct TextLayout {
    std::vector<TextLine> lines;
    float width = 0;  // widest line
    float line_height = 0;
    FontMetrics metrics;
    float height() const { return line_height * static_cast<float>(lines.size()); }
};

inline constexpr std::string_view kEllipsis = "\u2026";

FontRef font_of(const TextStyle& style);

// Breaks `text` into lines no wider than `max_width` (absent: unlimited),
// honouring line feeds, no-wrap and truncation.
TextLayout layout_text(TextMeasurer& measurer, const TextStyle& style, std::string_view text,
                       std::optional<float> max_width);

// Width of the widest line when nothing wraps.
float max_content_width(TextMeasurer& measurer, const TextStyle& style, std::string_view text);
// The narrowest the text can be laid out without overflowing: its widest
// word, the whole line when it does not wrap, nothing when it truncates.
float min_content_width(TextMeasurer& measurer, const TextStyle& style, std::string_view text);

// `text` with its spaces made non-breaking (U+00A0): a line never ends
// inside it, so a short phrase moves to the next line whole.
std::string no_break(std::string_view text);

// The text a line shows (with its "…" when cut).
std::string line_text(std::string_view text, const TextLine& line);

}  // namespace norvex::ui
