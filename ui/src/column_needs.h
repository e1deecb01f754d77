#pragma once
// The least widths of a table's columns over all of its rows, whether or
// not a frame builds them (TableColumns takes them as its needs): each
// column's widest text, measured as the layout measures a cell's content
// (a wrapping text by its widest word). A line or a word is measured once
// for all that differ from it in their digits only ("€ 1,234.56",
// "€ 8,000.00"), each then as wide as that with its own digits' advances:
// thousands of figures cost a few measurements. A pixel more than measured keeps every need at or above
// the cell's own, whatever the font's kerning does.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text_layout.h"

namespace norvex::ui {

class ColumnNeeds {
public:
    ColumnNeeds(TextMeasurer& measurer, std::size_t columns);

    // A text in `column` at `style`, with `extra` beside it in its cell: on
    // one line (its whole width), or wrapping (its widest word); one that
    // steps down in size, at its least. One that steps down also counts
    // towards its column's fit: its width on one line with `extra`, per
    // pixel of its size (the larger of that at its own and at its least).
    void text(std::size_t column, const TextStyle& style, std::string_view text, float extra = 0);
    // At least `width`, whatever the texts.
    void at_least(std::size_t column, float width);
    const std::vector<float>& widths() const { return widths_; }
    // The widths so far, each column's then back to nothing: the needs of
    // one part of a table after another, the texts measured kept for all.
    std::vector<float> take_widths();
    // The columns' fits so far (TableColumns' `fits`: their cells step down
    // to one size), then back to nothing.
    std::vector<float> take_fits();

private:
    float measure(const TextStyle& style, std::string_view text);
    // The width of `text` on one line at `style`'s own size.
    float one_line(const TextStyle& style, std::string_view text);
    void use_font(const TextStyle& style);
    // One line of `text` (no line feed) in the font last_font_ names.
    float line_width(const TextStyle& style, std::string_view text);

    TextMeasurer& measurer_;
    std::vector<float> widths_;
    std::vector<float> fits_;
    // Each font's digits' advances over the advance of "0", and each text
    // measured: by the font and the text (its digits made "0" when on one
    // line).
    std::unordered_map<std::string, std::array<float, 10>> digit_extra_;
    std::unordered_map<std::string, float> measured_;
    std::string key_;
    // The font key of the style last measured with (callers pass a few
    // styles, each for many texts).
    TextStyle last_style_;
    std::string last_font_;
};

}  // namespace norvex::ui
