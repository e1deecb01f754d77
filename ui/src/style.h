#pragma once
// The style of an element: box, flex, position, decoration, text and
// interaction properties. Every length is in logical pixels unless it is a
// percentage; sizes include padding and border.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "color.h"
#include "geometry.h"

namespace norvex::ui {

// A length in pixels, a percentage of the containing block, or automatic.
struct Length {
    enum class Kind : std::uint8_t { Auto, Px, Percent };
    Kind kind = Kind::Auto;
    float value = 0;

    static constexpr Length automatic() { return {Kind::Auto, 0}; }
    static constexpr Length px(float v) { return {Kind::Px, v}; }
    static constexpr Length percent(float v) { return {Kind::Percent, v}; }

    bool is_auto() const { return kind == Kind::Auto; }
    // The length in pixels; a percentage needs a known base, automatic has none.
    std::optional<float> resolve(std::optional<float> base) const {
        if (kind == Kind::Px) return value;
        if (kind == Kind::Percent && base) return *base * value / 100.0f;
        return std::nullopt;
    }
    friend bool operator==(const Length&, const Length&) = default;
};

constexpr Length px(float v) { return Length::px(v); }
// A percentage, 0..100 (100 = the whole containing block).
constexpr Length pct(float v) { return Length::percent(v); }
constexpr Length auto_length() { return Length::automatic(); }

enum class Display : std::uint8_t { Block, Flex };
enum class FlexDirection : std::uint8_t { Row, Column };
enum class Align : std::uint8_t { Start, Center, End, Stretch, Baseline };
enum class Justify : std::uint8_t { Start, Center, End, SpaceBetween };
enum class AlignContent : std::uint8_t { Start, Center, End, SpaceBetween, Stretch };
enum class Position : std::uint8_t { Relative, Absolute };
enum class Overflow : std::uint8_t { Visible, Hidden, Scroll };
enum class WhiteSpace : std::uint8_t { Normal, NoWrap };
enum class TextOverflow : std::uint8_t { Clip, Ellipsis };
enum class TextAlign : std::uint8_t { Left, Center, Right };
enum class Cursor : std::uint8_t { Default, Pointer, Text, Move, NotAllowed, ResizeColumn, ResizeRow };

struct BoxShadow {
    Hsla color;
    Point offset;
    float blur = 0;
    float spread = 0;
    friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

// Text properties set on an element; unset ones come from the parent.
struct TextStyleRefinement {
    std::optional<Hsla> color;
    std::optional<float> size;
    std::optional<float> line_height;
    std::optional<int> weight;
    std::optional<std::string> family;
    std::optional<WhiteSpace> white_space;
    std::optional<TextOverflow> overflow;
    std::optional<TextAlign> align;
    std::optional<bool> underline;
    std::optional<float> least_size;
    std::optional<bool> break_long_words;

    // Lays `over` on top: what it sets wins, what it leaves unset stays.
    void refine(const TextStyleRefinement& over);
};

// Text properties after inheritance.
struct TextStyle {
    Hsla color = {0, 0, 0, 1};
    float size = 16;
    // Absent: the golden ratio times the size.
    std::optional<float> line_height;
    int weight = 400;
    std::string family = "sans-serif";
    WhiteSpace white_space = WhiteSpace::Normal;
    TextOverflow overflow = TextOverflow::Clip;
    TextAlign align = TextAlign::Left;
    // A 1 px rule in the text's colour under every line, as wide as the line.
    bool underline = false;
    // Absent: the text keeps its size. Else a text too wide for its box
    // steps down in size, as far as this, before it wraps.
    std::optional<float> least_size;
    // A word too wide for its line (a file's path, a long address) breaks,
    // after a "/" where one falls within the line, else where the line ends;
    // otherwise it stays whole and runs out of its box.
    bool break_long_words = false;

    float line_height_px() const { return line_height ? *line_height : size * 1.618034f; }
    void refine(const TextStyleRefinement& r);
};

struct Style {
    Display display = Display::Block;
    FlexDirection direction = FlexDirection::Row;
    bool wrap = false;
    // Between items on a line of a row, or between the lines of a wrapping column.
    float column_gap = 0;
    // Between the lines of a wrapping row, or between items of a column.
    float row_gap = 0;
    float grow = 0;
    float shrink = 1;
    Length basis = Length::automatic();
    // Absent: stretch.
    std::optional<Align> align_items;
    std::optional<Align> align_self;
    Justify justify = Justify::Start;
    AlignContent align_content = AlignContent::Stretch;

    Length width, height, min_width, min_height, max_width, max_height;
    Edges<Length> padding = Edges<Length>::all(Length::px(0));
    Edges<Length> margin = Edges<Length>::all(Length::px(0));
    Position position = Position::Relative;
    Edges<Length> inset;

    Edges<float> border;
    std::optional<Hsla> border_color;
    Corners<float> radius;
    std::optional<Hsla> background;
    std::vector<BoxShadow> shadows;
    float opacity = 1;
    Overflow overflow_x = Overflow::Visible;
    Overflow overflow_y = Overflow::Visible;
    std::optional<Cursor> cursor;
    TextStyleRefinement text;
    // The texts inside that step down in size go no larger than the widest
    // of their set fits at this element's inner width: that text's width
    // on one line per pixel of its size (Div::text_fit_together).
    std::optional<float> fit_width_per_px;
};

// What a hover style may change: the look of the element, never its layout.
// Laid over the element's own style while the pointer is over it, e.g.
// `.hover(ui::HoverStyle().bg(c).border_color(c))`.
class HoverStyle {
public:
    HoverStyle&& bg(Hsla c) && {
        background_ = c;
        return std::move(*this);
    }
    HoverStyle&& border_color(Hsla c) && {
        border_color_ = c;
        return std::move(*this);
    }
    HoverStyle&& text_color(Hsla c) && {
        text_color_ = c;
        return std::move(*this);
    }
    HoverStyle&& opacity(float v) && {
        opacity_ = v;
        return std::move(*this);
    }
    HoverStyle&& shadow(std::vector<BoxShadow> s) && {
        shadows_ = std::move(s);
        return std::move(*this);
    }
    HoverStyle&& cursor(Cursor c) && {
        cursor_ = c;
        return std::move(*this);
    }

    void apply_to(Style& style) const;

private:
    std::optional<Hsla> background_;
    std::optional<Hsla> border_color_;
    std::optional<Hsla> text_color_;
    std::optional<float> opacity_;
    std::optional<std::vector<BoxShadow>> shadows_;
    std::optional<Cursor> cursor_;
};

}  // namespace norvex::ui
