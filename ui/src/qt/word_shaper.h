#pragma once
// A word shaped by HarfBuzz directly, as Qt shapes a text of one word: the
// same tables, scale and advances, the same buffer settings. One call gives
// both its glyphs and its width, where Qt shapes a new word twice (once to
// measure it, once to lay it out) and its own layers around HarfBuzz cost
// about as much again. The text system checks it against Qt for each font
// before it trusts it.

#include <QRawFont>

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

struct hb_buffer_t;
struct hb_font_t;
struct hb_font_funcs_t;

namespace norvex::ui::qt {

class FontLookups;

// A glyph of a shaped word at its pen position, in 1/64 px.
struct ShapedGlyph {
    std::uint32_t id;
    std::int32_t x;
};

class WordShaper {
public:
    // `raw`: the font Qt shapes Latin text of `point_size` points with.
    WordShaper(std::shared_ptr<const FontLookups> lookups, const QRawFont& raw, double point_size);
    ~WordShaper();
    WordShaper(const WordShaper&) = delete;
    WordShaper& operator=(const WordShaper&) = delete;

    // A word of Latin text (its characters all the font's own, left to
    // right), and its width in 1/64 px; false where the result may not be
    // Qt's (a glyph the font lacks, a glyph moved off its pen position),
    // `width` then left as it was.
    bool shape(std::string_view word, std::vector<ShapedGlyph>& glyphs, std::int64_t& width);

private:
    static void advances(hb_font_t*, void* self, unsigned count, const std::uint32_t* first_glyph,
                         unsigned glyph_stride, std::int32_t* first_advance, unsigned advance_stride, void*);
    std::int32_t advance(std::uint32_t glyph);

    std::shared_ptr<const FontLookups> lookups_;
    QRawFont raw_;
    hb_font_t* parent_ = nullptr;
    hb_font_t* font_ = nullptr;
    hb_font_funcs_t* funcs_ = nullptr;
    hb_buffer_t* buffer_ = nullptr;
    // Qt's advance of each glyph met, in 1/64 px.
    std::unordered_map<std::uint32_t, std::int32_t> advances_;
};

}  // namespace norvex::ui::qt
