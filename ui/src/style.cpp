/*
 * Merges partial styles over fuller ones. Each field is tested for having been set, not for its
 * value, so an explicit false or 0 still replaces what lies below.
 */
#include "style.h"

namespace norvex::ui {

void TextStyle::refine(const TextStyleRefinement& r) {
    if (r.color) color = *r.color;
    if (r.size) size = *r.size;
    if (r.line_height) line_height = *r.line_height;
    if (r.weight) weight = *r.weight;
    if (r.family) family = *r.family;
    if (r.white_space) white_space = *r.white_space;
    if (r.overflow) overflow = *r.overflow;
    if (r.align) align = *r.align;
    if (r.underline) underline = *r.underline;
    if (r.least_size) least_size = *r.least_size;
    if (r.break_long_words) break_long_words = *r.break_long_words;
}

// Both sides are optional here, so the optional itself is copied, and a field set on neither side
// stays unset for a parent to supply.
void TextStyleRefinement::refine(const TextStyleRefinement& over) {
    if (over.color) color = over.color;
    if (over.size) size = over.size;
    if (over.line_height) line_height = over.line_height;
    if (over.weight) weight = over.weight;
    if (over.family) family = over.family;
    if (over.white_space) white_space = over.white_space;
    if (over.overflow) overflow = over.overflow;
    if (over.align) align = over.align;
    if (over.least_size) least_size = over.least_size;
    if (over.underline) underline = over.underline;
    if (over.break_long_words) break_long_words = over.break_long_words;
}

void HoverStyle::apply_to(Style& style) const {
    if (background_) style.background = *background_;
    if (border_color_) style.border_color = *border_color_;
    if (text_color_) style.text.color = *text_color_;
    if (opacity_) style.opacity = *opacity_;
    // The whole list is replaced, not added to: an empty list set for hover removes the element's
    // own shadows.
    if (shadows_) style.shadows = *shadows_;
    if (cursor_) style.cursor = *cursor_;
}

}  // namespace norvex::ui
