#include "qt/word_shaper.h"

#include <hb.h>

#include <QList>
#include <QPointF>

#include <cmath>
#include <cstring>
#include <utility>

#include "qt/font_lookups.h"

namespace norvex::ui::qt {
namespace {

// Qt's own conversion of a size to its 1/64 px fixed point.
int in_64ths_rounded(qreal v) { return static_cast<int>(std::lround(v * 64)); }

}  // namespace

WordShaper::WordShaper(std::shared_ptr<const FontLookups> lookups, const QRawFont& raw, double point_size)
    : lookups_(std::move(lookups)), raw_(raw) {
    // The glyphs of the font's character map come from the parent; the
    // advances are Qt's own, as its shaping gives them to HarfBuzz.
    parent_ = hb_font_create(lookups_->face());
    font_ = hb_font_create_sub_font(parent_);
    funcs_ = hb_font_funcs_create();
    hb_font_funcs_set_glyph_h_advances_func(funcs_, &WordShaper::advances, nullptr, nullptr);
    hb_font_funcs_make_immutable(funcs_);
    hb_font_set_funcs(font_, funcs_, this, nullptr);
    const qreal pixels = raw_.pixelSize();
    // Qt's scale: 1/64 px, y growing downwards.
    hb_font_set_scale(font_, in_64ths_rounded(pixels), -in_64ths_rounded(pixels));
    hb_font_set_ppem(font_, static_cast<unsigned>(pixels), static_cast<unsigned>(pixels));
    hb_font_set_ptem(font_, static_cast<float>(point_size));
    buffer_ = hb_buffer_create();
}

WordShaper::~WordShaper() {
    hb_buffer_destroy(buffer_);
    hb_font_destroy(font_);
    hb_font_destroy(parent_);
    hb_font_funcs_destroy(funcs_);
}

std::int32_t WordShaper::advance(std::uint32_t glyph) {
    auto it = advances_.find(glyph);
    if (it == advances_.end()) {
        const QList<QPointF> one = raw_.advancesForGlyphIndexes(QList<quint32>{glyph});
        it = advances_.emplace(glyph, one.isEmpty() ? 0 : in_64ths_rounded(one.front().x())).first;
    }
    return it->second;
}

void WordShaper::advances(hb_font_t*, void* self, unsigned count, const std::uint32_t* first_glyph,
                          unsigned glyph_stride, std::int32_t* first_advance, unsigned advance_stride, void*) {
    auto* shaper = static_cast<WordShaper*>(self);
    for (unsigned i = 0; i < count; ++i) {
        *first_advance = shaper->advance(*first_glyph);
        first_glyph = reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const char*>(first_glyph) + glyph_stride);
        first_advance = reinterpret_cast<std::int32_t*>(reinterpret_cast<char*>(first_advance) + advance_stride);
    }
}

bool WordShaper::shape(std::string_view word, std::vector<ShapedGlyph>& glyphs, std::int64_t& width) {
    hb_buffer_clear_contents(buffer_);
    hb_buffer_add_utf8(buffer_, word.data(), static_cast<int>(word.size()), 0, static_cast<int>(word.size()));
    hb_buffer_set_direction(buffer_, HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer_, HB_SCRIPT_LATIN);
    // As Qt: the language of the process's locale.
    hb_buffer_set_language(buffer_, hb_language_get_default());
    hb_shape(font_, buffer_, nullptr, 0);
    unsigned count = 0;
    hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer_, &count);
    hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer_, nullptr);
    glyphs.resize(count);
    bool plain = count > 0;
    std::int32_t pen = 0;
    for (unsigned i = 0; i < count && plain; ++i) {
        plain = infos[i].codepoint != 0 && positions[i].x_offset == 0 && positions[i].y_offset == 0;
        glyphs[i] = {infos[i].codepoint, pen};
        pen += positions[i].x_advance;
    }
    if (plain) width = pen;
    // Shown secrets (a revealed password) are shaped too: nothing of the
    // word stays in the buffer kept for the next one.
    if (count > 0) {
        std::memset(static_cast<void*>(infos), 0, count * sizeof *infos);
        std::memset(static_cast<void*>(positions), 0, count * sizeof *positions);
    }
    hb_buffer_clear_contents(buffer_);
    return plain;
}

}  // namespace norvex::ui::qt
