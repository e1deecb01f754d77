/*
 * Folds the texts of a table into one least width and one fit per column, keeping the largest of
 * each. For every text a style is chosen to measure at, use_font turns it into a font key, and
 * line_width looks the line up under that key, asking the measurer only when it is not cached.
 * Taking the widths or the fits resets that list alone; the cached measurements stay as long as
 * the object.
 */
#include "column_needs.h"

#include <algorithm>
#include <cstdio>

namespace norvex::ui {

namespace {

// Sizes that agree to two decimals share a key, and with it their cached widths.
std::string font_key(const TextStyle& style) {
    char key[96];
    std::snprintf(key, sizeof key, "%.2f|%d|", static_cast<double>(style.size), style.weight);
    return key + style.family;
}

}  // namespace

ColumnNeeds::ColumnNeeds(TextMeasurer& measurer, std::size_t columns)
    : measurer_(measurer), widths_(columns, 0), fits_(columns, 0) {}

// A column out of range is ignored, so text can pass its column on unchecked.
void ColumnNeeds::at_least(std::size_t column, float width) {
    if (column < widths_.size()) widths_[column] = std::max(widths_[column], width);
}

std::vector<float> ColumnNeeds::take_widths() {
    std::vector<float> taken(widths_.size(), 0);
    // The swap leaves zeros for the same number of columns, so later texts still find their slot.
    taken.swap(widths_);
    return taken;
}

std::vector<float> ColumnNeeds::take_fits() {
    std::vector<float> taken(fits_.size(), 0);
    taken.swap(fits_);
    return taken;
}

void ColumnNeeds::text(std::size_t column, const TextStyle& style, std::string_view text, float extra) {
    at_least(column, measure(style, text) + extra);
    // The least size must be above zero because the fit divides by it.
    const bool steps_down = style.least_size && *style.least_size > 0 && *style.least_size < style.size;
    if (steps_down && column < fits_.size() && style.overflow != TextOverflow::Ellipsis) {
        // Per pixel of size a text is as wide as at the larger of the two
        // ends of its range, so that the size found from it fits between
        // them too, whatever the font's hinting does at small sizes.
        TextStyle least = style;
        least.size = *style.least_size;
        // With 80 pixels at size 16 and 52 at size 10, extra included, the ratios are 5 and 5.2,
        // and 5.2 is kept.
        const float per_px =
            std::max((one_line(style, text) + extra) / style.size, (one_line(least, text) + extra) / least.size);
        fits_[column] = std::max(fits_[column], per_px);
    }
}

void ColumnNeeds::use_font(const TextStyle& style) {
    // Only size, weight and family go into the key, so a change in another style field does not
    // rebuild it.
    if (last_font_.empty() || style.size != last_style_.size || style.weight != last_style_.weight ||
        style.family != last_style_.family) {
        last_style_ = style;
        last_font_ = font_key(style);
    }
}

float ColumnNeeds::one_line(const TextStyle& declared, std::string_view text) {
    TextStyle style = declared;
    style.least_size.reset();
    use_font(style);
    float widest = 0;
    std::size_t pos = 0;
    // The test includes the end of the text, so an empty text or one ending in a line feed still
    // measures an empty last line; pos then moves past the end and the loop stops.
    while (pos <= text.size()) {
        const std::size_t stop = text.find('\n', pos);
        const std::size_t end = stop == std::string_view::npos ? text.size() : stop;
        widest = std::max(widest, line_width(style, text.substr(pos, end - pos)));
        pos = end + 1;
    }
    return widest + 1;
}

float ColumnNeeds::measure(const TextStyle& declared, std::string_view text) {
    // A text that steps down is at its narrowest at its least size.
    TextStyle style = declared;
    if (style.least_size && *style.least_size < style.size) style.size = *style.least_size;
    style.least_size.reset();
    // A text cut with an ellipsis needs no width of its own, but text still adds its extra.
    if (style.overflow == TextOverflow::Ellipsis) return 0;
    use_font(style);
    if (style.white_space == WhiteSpace::NoWrap) return line_width(style, text) + 1;
    // A wrapping text is as narrow as its widest word.
    float widest = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t stop = text.find_first_of(" \n", pos);
        const std::size_t end = stop == std::string_view::npos ? text.size() : stop;
        // Neighbouring separators leave empty words between them, which are skipped.
        if (end > pos) widest = std::max(widest, line_width(style, text.substr(pos, end - pos)));
        pos = end + 1;
    }
    return widest + 1;
}

// use_font must have run for this style first: the caches are keyed by last_font_, while the
// measurer is given the style.
float ColumnNeeds::line_width(const TextStyle& style, std::string_view text) {
    const std::string& font = last_font_;
    key_.assign(font);
    // The separator keeps the end of the family name from running into the text.
    key_.push_back('\x1f');
    const std::size_t start = key_.size();
    key_.append(text);
    auto digits = digit_extra_.find(font);
    if (digits == digit_extra_.end()) {
        std::array<float, 10> advances{};
        // The first text in a font measures its ten digits once, each stored as its difference
        // from "0".
        const float zero = measurer_.width(font_of(style), "0");
        for (char d = '0'; d <= '9'; ++d)
            advances[d - '0'] = measurer_.width(font_of(style), std::string_view(&d, 1)) - zero;
        digits = digit_extra_.emplace(font, advances).first;
    }
    // If "0" is 8 wide, "1" is 6 and "7" is 7, then "17" is looked up as "00" (16) and gets -2 and
    // -1 added, giving 13.
    float extra = 0;
    for (std::size_t i = start; i < key_.size(); ++i) {
        const char c = key_[i];
        if (c < '0' || c > '9') continue;
        extra += digits->second[c - '0'];
        key_[i] = '0';
    }
    auto found = measured_.find(key_);
    if (found == measured_.end()) {
        // Measures the text with its digits already zeroed, so the cached width fits every text of
        // that shape; extra is added outside the cache because it differs from text to text.
        found = measured_.emplace(key_, measurer_.width(font_of(style), std::string_view(key_).substr(start))).first;
    }
    return found->second + extra;
}

}  // namespace norvex::ui
