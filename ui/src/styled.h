/*
 * Lets an element's look be written as a chain of calls without copying the element. Shorthands
 * forward to a setter that takes the value, and that setter passes a small function to set(),
 * which runs it on the Style reached through the element's node_ref() and returns the same object
 * as an rvalue. Calls take effect in the order written, so a later one overwrites the fields it
 * shares with an earlier one; shadow() is the exception, as it appends. Text setters fill the
 * optional fields of Style::text, where an unset field lets the parent's value through.
 */
#pragma once
// The chainable style setters that containers and SVG icons share: each
// sets a part of the element's Style and hands the element on, so that a
// tree reads as one expression (element.h).

#include <string>
#include <utility>
#include <vector>

#include "style.h"

namespace norvex::ui {

// The style setters shared by containers and SVG icons.
template <class D>
class Styled {
public:
    // Layout mode
    D&& block() {
        return set([](Style& s) { s.display = Display::Block; });
    }
    // Leaves the direction as it is: a row by default, but flex_col().flex() is still a column.
    D&& flex() {
        return set([](Style& s) { s.display = Display::Flex; });
    }
    D&& flex_row() {
        return set([](Style& s) {
            s.display = Display::Flex;
            s.direction = FlexDirection::Row;
        });
    }
    D&& flex_col() {
        return set([](Style& s) {
            s.display = Display::Flex;
            s.direction = FlexDirection::Column;
        });
    }
    D&& flex_wrap() {
        return set([](Style& s) { s.wrap = true; });
    }
    D&& flex_nowrap() {
        return set([](Style& s) { s.wrap = false; });
    }
    // Writes both gaps, so the single-axis setters go after it: gap(8).gap_y(4) leaves 8 between
    // columns and 4 between rows, while the reverse order gives 8 for both.
    D&& gap(float v) {
        return set([v](Style& s) {
            s.column_gap = v;
            s.row_gap = v;
        });
    }
    // Horizontal gap (between columns) and vertical gap (between rows).
    D&& gap_x(float v) {
        return set([v](Style& s) { s.column_gap = v; });
    }
    D&& gap_y(float v) {
        return set([v](Style& s) { s.row_gap = v; });
    }
    D&& flex_grow(float v = 1) {
        return set([v](Style& s) { s.grow = v; });
    }
    D&& flex_shrink(float v = 1) {
        return set([v](Style& s) { s.shrink = v; });
    }
    // Shrink starts at 1 in Style, so an element may give way until this is called.
    D&& flex_shrink_0() { return flex_shrink(0); }
    D&& flex_basis(Length v) {
        return set([v](Style& s) { s.basis = v; });
    }
    // A bare number means pixels; percentages and automatic need the Length overload. The size,
    // padding, margin and inset setters are paired the same way.
    D&& flex_basis(float v) { return flex_basis(Length::px(v)); }
    // Grow 1, shrink 1 from a basis of 0: shares the free space evenly.
    D&& flex_1() {
        return set([](Style& s) {
            s.grow = 1;
            s.shrink = 1;
            // Zero percent resolves to 0 px once the container's size is known; until then
            // Length::resolve() gives no value, where 0 px would still give 0.
            s.basis = Length::percent(0);
        });
    }
    // The basis is left alone, so flex_1().flex_none() still has a basis of 0 percent, not the
    // automatic one.
    D&& flex_none() {
        return set([](Style& s) {
            s.grow = 0;
            s.shrink = 0;
        });
    }

    // Alignment
    D&& items_start() { return align_items(Align::Start); }
    D&& items_center() { return align_items(Align::Center); }
    D&& items_end() { return align_items(Align::End); }
    D&& items_stretch() { return align_items(Align::Stretch); }
    D&& items_baseline() { return align_items(Align::Baseline); }
    D&& align_items(Align a) {
        return set([a](Style& s) { s.align_items = a; });
    }
    D&& self_start() { return align_self(Align::Start); }
    D&& self_center() { return align_self(Align::Center); }
    D&& self_end() { return align_self(Align::End); }
    D&& self_stretch() { return align_self(Align::Stretch); }
    D&& self_baseline() { return align_self(Align::Baseline); }
    D&& align_self(Align a) {
        return set([a](Style& s) { s.align_self = a; });
    }
    D&& justify_start() { return justify(Justify::Start); }
    D&& justify_center() { return justify(Justify::Center); }
    D&& justify_end() { return justify(Justify::End); }
    D&& justify_between() { return justify(Justify::SpaceBetween); }
    D&& justify(Justify j) {
        return set([j](Style& s) { s.justify = j; });
    }
    D&& content_start() { return align_content(AlignContent::Start); }
    D&& content_center() { return align_content(AlignContent::Center); }
    D&& content_end() { return align_content(AlignContent::End); }
    D&& content_between() { return align_content(AlignContent::SpaceBetween); }
    D&& content_stretch() { return align_content(AlignContent::Stretch); }
    // Starts as Stretch in Style, where justify starts as Start.
    D&& align_content(AlignContent a) {
        return set([a](Style& s) { s.align_content = a; });
    }

    // Size (border box)
    D&& w(Length v) {
        // Padding and border come out of this width: w(200) with px(16) and border(1) leaves 200 -
        // 32 - 2 = 166 px for the content.
        return set([v](Style& s) { s.width = v; });
    }
    D&& w(float v) { return w(Length::px(v)); }
    D&& h(Length v) {
        return set([v](Style& s) { s.height = v; });
    }
    D&& h(float v) { return h(Length::px(v)); }
    D&& size(Length v) {
        return set([v](Style& s) {
            s.width = v;
            s.height = v;
        });
    }
    D&& size(float v) { return size(Length::px(v)); }
    D&& w_full() { return w(Length::percent(100)); }
    // The percentage counts against the containing block: 100 percent of 300 px is 300 px. With no
    // known height to count from, Length::resolve() returns no value rather than 0.
    D&& h_full() { return h(Length::percent(100)); }
    D&& size_full() { return size(Length::percent(100)); }
    // Limits are stored beside the size and not applied here: w(100).min_w(150) keeps both numbers
    // in the Style.
    D&& min_w(Length v) {
        return set([v](Style& s) { s.min_width = v; });
    }
    D&& min_w(float v) { return min_w(Length::px(v)); }
    D&& min_h(Length v) {
        return set([v](Style& s) { s.min_height = v; });
    }
    D&& min_h(float v) { return min_h(Length::px(v)); }
    D&& max_w(Length v) {
        return set([v](Style& s) { s.max_width = v; });
    }
    D&& max_w(float v) { return max_w(Length::px(v)); }
    D&& max_h(Length v) {
        return set([v](Style& s) { s.max_height = v; });
    }
    D&& max_h(float v) { return max_h(Length::px(v)); }

    // Padding
    D&& p(Length v) {
        // Replaces all four sides, so it goes before the narrower setters: p(16).pt(4) has 4 on
        // top and 16 elsewhere, while pt(4).p(16) has 16 all round.
        return set([v](Style& s) { s.padding = Edges<Length>::all(v); });
    }
    D&& p(float v) { return p(Length::px(v)); }
    D&& px(Length v) {
        return set([v](Style& s) {
            s.padding.left = v;
            s.padding.right = v;
        });
    }
    // Inside this class an unqualified px(v) names this padding setter and hides the free function
    // that builds a Length, which is why the conversions spell out Length::px.
    D&& px(float v) { return px(Length::px(v)); }
    D&& py(Length v) {
        return set([v](Style& s) {
            s.padding.top = v;
            s.padding.bottom = v;
        });
    }
    D&& py(float v) { return py(Length::px(v)); }
    D&& pt(Length v) {
        return set([v](Style& s) { s.padding.top = v; });
    }
    D&& pt(float v) { return pt(Length::px(v)); }
    D&& pr(Length v) {
        return set([v](Style& s) { s.padding.right = v; });
    }
    D&& pr(float v) { return pr(Length::px(v)); }
    D&& pb(Length v) {
        return set([v](Style& s) { s.padding.bottom = v; });
    }
    D&& pb(float v) { return pb(Length::px(v)); }
    D&& pl(Length v) {
        return set([v](Style& s) { s.padding.left = v; });
    }
    D&& pl(float v) { return pl(Length::px(v)); }

    // Margin (negative and automatic allowed)
    D&& m(Length v) {
        return set([v](Style& s) { s.margin = Edges<Length>::all(v); });
    }
    D&& m(float v) { return m(Length::px(v)); }
    D&& mx(Length v) {
        return set([v](Style& s) {
            s.margin.left = v;
            s.margin.right = v;
        });
    }
    D&& mx(float v) { return mx(Length::px(v)); }
    D&& my(Length v) {
        return set([v](Style& s) {
            s.margin.top = v;
            s.margin.bottom = v;
        });
    }
    D&& my(float v) { return my(Length::px(v)); }
    D&& mt(Length v) {
        return set([v](Style& s) { s.margin.top = v; });
    }
    D&& mt(float v) { return mt(Length::px(v)); }
    D&& mr(Length v) {
        return set([v](Style& s) { s.margin.right = v; });
    }
    D&& mr(float v) { return mr(Length::px(v)); }
    D&& mb(Length v) {
        return set([v](Style& s) { s.margin.bottom = v; });
    }
    D&& mb(float v) { return mb(Length::px(v)); }
    D&& ml(Length v) {
        return set([v](Style& s) { s.margin.left = v; });
    }
    D&& ml(float v) { return ml(Length::px(v)); }
    // Automatic is a kind of its own, not a margin of 0, which is the default. A side can still be
    // set afterwards: mx_auto().ml(8) ends with 8 px on the left and automatic on the right.
    D&& mx_auto() { return mx(Length::automatic()); }
    D&& my_auto() { return my(Length::automatic()); }
    D&& ml_auto() { return ml(Length::automatic()); }
    D&& mr_auto() { return mr(Length::automatic()); }
    D&& mt_auto() { return mt(Length::automatic()); }
    D&& mb_auto() { return mb(Length::automatic()); }

    // Position
    D&& relative() {
        return set([](Style& s) { s.position = Position::Relative; });
    }
    // Changes the mode only. The four insets start as automatic, which has no pixel value, so
    // inset_0() is not the same as leaving them unset.
    D&& absolute() {
        return set([](Style& s) { s.position = Position::Absolute; });
    }
    D&& inset(Length v) {
        return set([v](Style& s) { s.inset = Edges<Length>::all(v); });
    }
    D&& inset(float v) { return inset(Length::px(v)); }
    D&& inset_0() { return inset(0.0f); }
    D&& top(Length v) {
        return set([v](Style& s) { s.inset.top = v; });
    }
    D&& top(float v) { return top(Length::px(v)); }
    D&& right(Length v) {
        return set([v](Style& s) { s.inset.right = v; });
    }
    D&& right(float v) { return right(Length::px(v)); }
    D&& bottom(Length v) {
        return set([v](Style& s) { s.inset.bottom = v; });
    }
    D&& bottom(float v) { return bottom(Length::px(v)); }
    D&& left(Length v) {
        return set([v](Style& s) { s.inset.left = v; });
    }
    D&& left(float v) { return left(Length::px(v)); }

    // Border and corners
    D&& border(float v) {
        // Widths are plain pixels, so a border cannot be a percentage. The colour is a separate
        // field that stays unset until border_color() fills it.
        return set([v](Style& s) { s.border = Edges<float>::all(v); });
    }
    D&& border_t(float v) {
        return set([v](Style& s) { s.border.top = v; });
    }
    D&& border_r(float v) {
        return set([v](Style& s) { s.border.right = v; });
    }
    D&& border_b(float v) {
        return set([v](Style& s) { s.border.bottom = v; });
    }
    D&& border_l(float v) {
        return set([v](Style& s) { s.border.left = v; });
    }
    D&& border_x(float v) {
        return set([v](Style& s) {
            s.border.left = v;
            s.border.right = v;
        });
    }
    D&& border_y(float v) {
        return set([v](Style& s) {
            s.border.top = v;
            s.border.bottom = v;
        });
    }
    D&& border_color(Hsla c) {
        return set([c](Style& s) { s.border_color = c; });
    }
    D&& rounded(float v) {
        return set([v](Style& s) { s.radius = Corners<float>::all(v); });
    }
    D&& rounded_tl(float v) {
        return set([v](Style& s) { s.radius.top_left = v; });
    }
    D&& rounded_tr(float v) {
        return set([v](Style& s) { s.radius.top_right = v; });
    }
    D&& rounded_br(float v) {
        return set([v](Style& s) { s.radius.bottom_right = v; });
    }
    D&& rounded_bl(float v) {
        return set([v](Style& s) { s.radius.bottom_left = v; });
    }
    // Touches the top corners only: rounded(8).rounded_t(0) squares the top and keeps 8 at the
    // bottom.
    D&& rounded_t(float v) {
        return set([v](Style& s) {
            s.radius.top_left = v;
            s.radius.top_right = v;
        });
    }
    D&& rounded_b(float v) {
        return set([v](Style& s) {
            s.radius.bottom_left = v;
            s.radius.bottom_right = v;
        });
    }
    D&& rounded_l(float v) {
        return set([v](Style& s) {
            s.radius.top_left = v;
            s.radius.bottom_left = v;
        });
    }
    D&& rounded_r(float v) {
        return set([v](Style& s) {
            s.radius.top_right = v;
            s.radius.bottom_right = v;
        });
    }

    // Decoration
    D&& bg(Hsla c) {
        return set([c](Style& s) { s.background = c; });
    }
    // Appends, so shadow(a).shadow(b) keeps both in that order; shadows() discards what was there
    // before.
    D&& shadow(BoxShadow v) {
        return set([v](Style& s) { s.shadows.push_back(v); });
    }
    D&& shadows(std::vector<BoxShadow> v) {
        // Capturing the parameter by reference works because set() runs the function before it
        // returns. If set() ever stored the function, the reference would dangle.
        return set([&v](Style& s) { s.shadows = std::move(v); });
    }
    // Applies to the element and everything drawn inside it.
    D&& opacity(float v) {
        // A hover opacity replaces this value and does not multiply it: 0.5 here and 0.8 on hover
        // give 0.8.
        return set([v](Style& s) { s.opacity = v; });
    }

    // Text, inherited by the element's children
    D&& text_color(Hsla c) {
        return set([c](Style& s) { s.text.color = c; });
    }
    D&& text_size(float v) {
        return set([v](Style& s) { s.text.size = v; });
    }
    D&& line_height(float v) {
        // Pixels, not a multiple of the size, and inherited as such: under line_height(20) a child
        // with text_size(30) keeps 20 px lines. With none set, size 14 gives 14 * 1.618034, about
        // 22.65 px.
        return set([v](Style& s) { s.text.line_height = v; });
    }
    D&& font_weight(int v) {
        return set([v](Style& s) { s.text.weight = v; });
    }
    D&& font_family(std::string v) {
        return set([&v](Style& s) { s.text.family = std::move(v); });
    }
    D&& whitespace_nowrap() {
        return set([](Style& s) { s.text.white_space = WhiteSpace::NoWrap; });
    }
    // Normal is the default, yet under a nowrap or truncated parent this call is needed, as an
    // unset field would inherit NoWrap.
    D&& whitespace_normal() {
        return set([](Style& s) { s.text.white_space = WhiteSpace::Normal; });
    }
    // A text too wide for its box steps down in size, as far as `least`,
    // before it wraps (a figure that must never run into its neighbour).
    D&& text_fit(float least) {
        return set([least](Style& s) { s.text.least_size = least; });
    }
    // The texts inside that step down take one size: the largest at which
    // the widest of the set, `width_per_px` wide on one line per pixel of
    // its size, fits this element's inner width (as far as their least
    // size). Set on each member of a set whose boxes are equally wide, a
    // row of tiles: none steps down further than another.
    D&& text_fit_together(float width_per_px) {
        // A widest text 90 px wide at size 15 has a width_per_px of 6; an inner width of 120 px
        // then allows at most 120 / 6 = 20. Only texts with a least size, from text_fit(), step
        // down, so the two setters go together.
        return set([width_per_px](Style& s) { s.fit_width_per_px = width_per_px; });
    }
    // A word too wide for the line breaks, at a "/" where it can (a path).
    D&& break_long_words() {
        // Children inherit this, and the setters here store only true; a child opts out by writing
        // false through style().text.
        return set([](Style& s) { s.text.break_long_words = true; });
    }
    D&& text_ellipsis() {
        return set([](Style& s) { s.text.overflow = TextOverflow::Ellipsis; });
    }
    // One line, cut with "…" where it does not fit.
    D&& truncate() {
        // The overflow fields belong to this element alone, while no-wrap and the ellipsis go into
        // the inherited text style and so reach texts in child elements that do not override them.
        return set([](Style& s) {
            s.overflow_x = Overflow::Hidden;
            s.overflow_y = Overflow::Hidden;
            s.text.white_space = WhiteSpace::NoWrap;
            s.text.overflow = TextOverflow::Ellipsis;
        });
    }
    D&& text_left() {
        return set([](Style& s) { s.text.align = TextAlign::Left; });
    }
    D&& text_center() {
        return set([](Style& s) { s.text.align = TextAlign::Center; });
    }
    D&& text_right() {
        return set([](Style& s) { s.text.align = TextAlign::Right; });
    }
    // Underlines every line of the texts inside, each as wide as its line.
    D&& underline() {
        return set([](Style& s) { s.text.underline = true; });
    }

    // Overflow
    D&& overflow_hidden() {
        // Sets both axes, so an exception goes after it: overflow_hidden().overflow_y_scroll()
        // hides sideways and scrolls vertically.
        return set([](Style& s) { s.overflow_x = s.overflow_y = Overflow::Hidden; });
    }
    D&& overflow_x_hidden() {
        return set([](Style& s) { s.overflow_x = Overflow::Hidden; });
    }
    D&& overflow_y_hidden() {
        return set([](Style& s) { s.overflow_y = Overflow::Hidden; });
    }
    D&& overflow_scroll() {
        return set([](Style& s) { s.overflow_x = s.overflow_y = Overflow::Scroll; });
    }
    D&& overflow_x_scroll() {
        return set([](Style& s) { s.overflow_x = Overflow::Scroll; });
    }
    D&& overflow_y_scroll() {
        return set([](Style& s) { s.overflow_y = Overflow::Scroll; });
    }

    // Cursor shown while the pointer is over the element
    D&& cursor(Cursor c) {
        return set([c](Style& s) { s.cursor = c; });
    }
    D&& cursor_pointer() { return cursor(Cursor::Pointer); }
    // Stores an explicit Default, which is distinct from a cursor that was never set.
    D&& cursor_default() { return cursor(Cursor::Default); }
    D&& cursor_text() { return cursor(Cursor::Text); }

    // Runs `f` on the element when `condition` holds: `.when(busy, [](ui::Div& d) { d.opacity(0.5); })`.
    template <class F>
    D&& when(bool condition, F&& f) {
        // The function gets the element as an lvalue and changes it in place, so what it returns
        // is ignored. It runs at once, and later calls in the chain can still override what it
        // set.
        if (condition) f(self());
        return std::move(self());
    }

    // Direct access to the same Style the setters write, for reading it or setting a field that
    // has no setter. The reference must not outlive the element's node.
    Style& style() { return self().node_ref().style; }

private:
    // D must be the class that derives from Styled<D>, since the cast is not checked at run time.
    D& self() { return static_cast<D&>(*this); }
    // All setters end here. D has to provide node_ref(), whose result holds the Style.
    template <class F>
    D&& set(F&& f) {
        f(self().node_ref().style);
        // The move is only a cast: nothing leaves the element until the caller constructs another
        // from the result. On a temporary, the returned reference is valid only to the end of the
        // full expression, so store the element by value.
        return std::move(self());
    }
};

}  // namespace norvex::ui
