#pragma once
// What a font's layout tables can do to a glyph, read once per font. A glyph
// that no substitution or positioning lookup can see keeps its own glyph and
// advance whatever stands beside it; a glyph that only single substitutions
// replace, by glyphs no lookup can see, still depends on nothing beside it.
// Text made of such glyphs, and of words that such glyphs separate, can be
// measured piece by piece with the same result as shaping it whole.

#include <QRawFont>

#include <cstdint>
#include <memory>

struct hb_face_t;

namespace norvex::ui::qt {

enum class GlyphRole : std::uint8_t {
    // No lookup that can apply sees it, and it is never skipped over.
    Untouched,
    // Only single substitutions replace it, each by an untouched glyph: its
    // final glyph depends on the script and language alone.
    Replaced,
    // Some lookup may look at it together with its neighbours.
    Contextual,
};

class FontLookups {
public:
    // Reads the tables of `font`. Fonts whose shaping the reading cannot
    // follow (morphing or legacy kerning tables, variations, lookups that
    // skip base glyphs) come out unusable.
    explicit FontLookups(const QRawFont& font);
    ~FontLookups();
    FontLookups(const FontLookups&) = delete;
    FontLookups& operator=(const FontLookups&) = delete;

    bool usable() const;
    // The glyph the font's character map gives `ch`, 0 when it has none.
    std::uint32_t nominal_glyph(char32_t ch) const;
    GlyphRole role(std::uint32_t glyph) const;
    // Whether a single substitution of a `Replaced` glyph may give `output`.
    bool may_replace(std::uint32_t glyph, std::uint32_t output) const;
    // HarfBuzz's face of the font's tables, for as long as this lives; null
    // when the font is not usable.
    hb_face_t* face() const;

private:
    struct Tables;
    std::unique_ptr<Tables> tables_;
};

}  // namespace norvex::ui::qt
