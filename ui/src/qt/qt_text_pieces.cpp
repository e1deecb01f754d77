// A new text measured and shaped from pieces it shares with other texts:
// its words, shaped alone and cached, and characters that no lookup of the
// font can join to their neighbours, placed one by one. Qt shapes a text of
// one script and one font as one run, and adds up its glyphs' advances in
// 1/64 px; when the font's tables show that no lookup reaches across a
// piece's edge, the sum of the pieces is that same number and the glyphs are
// those same glyphs. Anything else is shaped whole.

#include <QChar>
#include <QTextLayout>

#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "qt/font_lookups.h"
#include "qt/qt_text.h"
#include "qt/word_shaper.h"

namespace norvex::ui::qt {
namespace {

// Longer texts are shaped whole: Qt cuts very long runs into items of its own.
constexpr std::size_t kLongestPieced = 1000;
constexpr char32_t kFirstChars = 0x250;
constexpr int kCommonScript = 0;
constexpr int kLatinScript = 1;

// Decodes the code point at `pos`; false on a malformed sequence.
bool next_code_point(std::string_view text, std::size_t& pos, char32_t& out) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || pos + length > text.size()) return false;
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) return false;
        cp = cp << 6 | (byte(pos + i) & 0x3F);
    }
    static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    pos += length;
    out = cp;
    return true;
}

// Characters Qt and the shaper pass through as they are: left-to-right, Latin
// or common script, no marks, controls, format characters or separators, no
// fraction slash (which turns on the fraction features around it).
bool plain_character(char32_t ch) {
    if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || ch >= 0x10000 || ch == 0x2044) return false;
    const QChar::Script script = QChar::script(ch);
    if (script != QChar::Script_Latin && script != QChar::Script_Common) return false;
    switch (QChar::category(ch)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned: return false;
    default: break;
    }
    switch (QChar::direction(ch)) {
    case QChar::DirL:
    case QChar::DirEN:
    case QChar::DirES:
    case QChar::DirET:
    case QChar::DirCS:
    case QChar::DirON:
    case QChar::DirWS: return true;
    default: return false;
    }
}

// A position or width of Qt's in 1/64 px, when it is a whole number of them.
std::optional<std::int64_t> in_64ths(qreal v) {
    const qreal scaled = v * 64;
    if (scaled != std::floor(scaled) || std::abs(scaled) > 1e12) return std::nullopt;
    return static_cast<std::int64_t>(scaled);
}

// Qt's own conversion of its fixed point width.
float width_of_fixed(std::int64_t fixed) { return static_cast<float>(static_cast<qreal>(fixed) / qreal(64)); }

QList<QGlyphRun> one_line_runs(const QString& text, const QFont& font, qreal* ascent) {
    QTextLayout layout(text, font);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setLineWidth(1e6);
    layout.endLayout();
    if (!line.isValid()) return {};
    *ascent = line.ascent();
    return line.glyphRuns();
}

}  // namespace

bool QtTextSystem::prepare_pieces(FontEntry& f) {
    if (f.lookups) return f.lookups->usable();
    f.raw = QRawFont::fromFont(f.font);
    f.first_chars.resize(kFirstChars);
    f.lookups = std::make_shared<const FontLookups>(f.raw);
    if (!f.lookups->usable()) return false;
    for (char32_t ch : std::u32string_view(U"HIEBNMZCadglqru")) {
        const CharFacts& c = char_facts(f, ch);
        if (c.use == CharUse::Alone && c.latin) {
            f.anchor = ch;
            break;
        }
    }
    return true;
}

QtTextSystem::CharFacts& QtTextSystem::char_facts(FontEntry& f, char32_t ch) {
    CharFacts& c = f.facts(ch);
    if (c.use != CharUse::Unknown) return c;
    c.use = CharUse::Whole;
    if (!plain_character(ch)) return c;
    // A character the font lacks comes from a fallback font, shaped apart.
    const std::uint32_t glyph = f.lookups->nominal_glyph(ch);
    if (glyph == 0) return c;
    c.latin = QChar::script(ch) == QChar::Script_Latin;
    c.use = f.lookups->role(glyph) == GlyphRole::Contextual ? CharUse::InWord : CharUse::Alone;
    return c;
}

// Where Qt puts `ch` in a text of `script`: shaped alone, or after the anchor
// letter when a common character stands in a Latin text.
const QtTextSystem::Placed* QtTextSystem::placed(FontEntry& f, CharFacts& c, char32_t ch, int script) {
    if (c.placed[script]) return c.in[script].ok ? &c.in[script] : nullptr;
    c.placed[script] = true;
    const bool after_anchor = script == kLatinScript && !c.latin;
    if (c.use != CharUse::Alone || (script == kCommonScript && c.latin) || (after_anchor && f.anchor == 0))
        return nullptr;
    const QString prefix = after_anchor ? QString::fromUcs4(&f.anchor, 1) : QString();
    const QString probe = prefix + QString::fromUcs4(&ch, 1);
    const auto before = in_64ths(prefix.isEmpty() ? 0 : f.measure.horizontalAdvance(prefix));
    const auto whole = in_64ths(f.measure.horizontalAdvance(probe));
    qreal ascent = 0;
    const QList<QGlyphRun> runs = one_line_runs(probe, f.font, &ascent);
    if (!before || !whole || runs.size() != 1 || runs[0].rawFont() != f.raw) return nullptr;
    const QList<quint32> glyphs = runs[0].glyphIndexes();
    const QList<QPointF> positions = runs[0].positions();
    if (glyphs.size() != probe.size() || positions.size() != glyphs.size()) return nullptr;
    const auto x = in_64ths(positions.back().x());
    const auto y = in_64ths(positions.back().y());
    if (!x || !y || *x != *before) return nullptr;
    const std::uint32_t nominal = f.lookups->nominal_glyph(ch);
    if (glyphs.back() != nominal && !f.lookups->may_replace(nominal, glyphs.back())) return nullptr;
    if (!f.run_template) {
        f.run_template = runs[0];
        f.line_ascent = static_cast<float>(ascent);
        f.baseline_y = positions.back().y();
    }
    if (static_cast<float>(ascent) != f.line_ascent) return nullptr;
    c.in[script] = {true, glyphs.back(), static_cast<std::int32_t>(*whole - *before), static_cast<std::int32_t>(*y)};
    return &c.in[script];
}

bool QtTextSystem::plan_pieces(std::uint32_t index, std::string_view text, std::vector<Piece>& out, int& script) {
    FontEntry& f = fonts_[index];
    if (text.empty() || text.size() > kLongestPieced || !prepare_pieces(f)) return false;
    // Every character as a piece of its own first.
    out.clear();
    bool latin = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        char32_t ch = static_cast<unsigned char>(text[pos]);
        if (ch < 0x80) {
            ++pos;
        } else if (!next_code_point(text, pos, ch)) {
            return false;
        }
        CharFacts& c = char_facts(f, ch);
        if (c.use == CharUse::Whole) return false;
        latin = latin || c.latin;
        out.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(pos), false, ch, &c});
    }
    // Qt gives common characters the script of the letters around them.
    script = latin ? kLatinScript : kCommonScript;
    // Then each word that holds a contextual character becomes one piece.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < out.size();) {
        if (out[i].ch == U' ') {
            if (out[i].facts->use != CharUse::Alone) return false;
            out[kept++] = out[i++];
            continue;
        }
        std::size_t end = i;
        bool alone = true;
        bool word_latin = false;
        for (; end < out.size() && out[end].ch != U' '; ++end) {
            alone = alone && out[end].facts->use == CharUse::Alone;
            word_latin = word_latin || out[end].facts->latin;
        }
        if (alone) {
            while (i < end) out[kept++] = out[i++];
            continue;
        }
        // Shaped alone, a word of common characters would take the common
        // script. A text that is one such word is one piece, shaped directly
        // or left whole to Qt.
        if (word_latin != latin) return false;
        out[kept++] = {out[i].start, out[end - 1].end, true, 0, nullptr};
        i = end;
    }
    out.resize(kept);
    return true;
}

bool QtTextSystem::width_in_pieces(std::uint32_t index, std::string_view text, TextEntry& whole) {
    int script = 0;
    if (!plan_pieces(index, text, plan_, script)) return false;
    // Qt measures a text of one word whole, as it would anyway, unless it is shaped directly.
    if (plan_.size() == 1 && plan_.front().word) return shaped_directly(index, text, whole);
    std::int64_t total = 0;
    for (const Piece& piece : plan_) {
        if (piece.word) {
            const std::string_view word = text.substr(piece.start, piece.end - piece.start);
            TextEntry& w = entry(index, word);
            if (w.fixed < 0 && !shaped_directly(index, word, w)) measure_whole(w, index, word);
            if (w.fixed == kNotFixed) return false;
            total += w.fixed;
        } else {
            const Placed* p = placed(fonts_[index], *piece.facts, piece.ch, script);
            if (!p) return false;
            total += p->advance;
        }
    }
    whole.fixed = total;
    whole.width = width_of_fixed(total);
    return true;
}

bool QtTextSystem::shape_in_pieces(std::uint32_t index, std::string_view text, TextEntry& whole) {
    // Spaces at a line's ends or side by side are left to Qt's own line.
    if (text.empty() || text.front() == ' ' || text.back() == ' ' || text.find("  ") != std::string_view::npos)
        return false;
    int script = 0;
    if (!plan_pieces(index, text, plan_, script)) return false;
    FontEntry& f = fonts_[index];
    if (plan_.size() == 1 && plan_.front().word) {
        if (whole.direct.empty() && !shaped_directly(index, text, whole)) return false;
        whole.glyphs = direct_run(f, whole);
        return true;
    }
    // What each piece is made of first, so the glyph lists are made at their size.
    words_.clear();
    qsizetype count = 0;
    for (const Piece& piece : plan_) {
        if (!piece.word) {
            if (!placed(f, *piece.facts, piece.ch, script)) return false;
            ++count;
            continue;
        }
        const std::string_view word = text.substr(piece.start, piece.end - piece.start);
        TextEntry& alone = entry(index, word);
        if (alone.direct.empty() && !alone.shaped && !shaped_directly(index, word, alone)) {
            measure_whole(alone, index, word);
            shape_whole(alone, index, word);
        }
        words_.push_back(&alone);
        if (!alone.direct.empty()) {
            count += static_cast<qsizetype>(alone.direct.size());
            continue;
        }
        if (alone.fixed == kNotFixed || alone.glyphs.runs.size() != 1 || alone.glyphs.ascent != f.line_ascent)
            return false;
        count += alone.glyphs.runs.front().glyphIndexes().size();
    }
    if (!f.run_template) return false;
    QList<quint32> glyphs(count);
    QList<QPointF> positions(count);
    quint32* glyph = glyphs.data();
    QPointF* position = positions.data();
    std::int64_t pen = 0;
    std::size_t next_word = 0;
    for (const Piece& piece : plan_) {
        if (!piece.word) {
            const Placed& p = *placed(f, *piece.facts, piece.ch, script);
            *glyph++ = p.glyph;
            *position++ = QPointF(static_cast<qreal>(pen) / 64, static_cast<qreal>(p.y) / 64);
            pen += p.advance;
            continue;
        }
        const TextEntry& alone = *words_[next_word++];
        if (!alone.direct.empty()) {
            for (const ShapedGlyph& g : alone.direct) {
                *glyph++ = g.id;
                *position++ = QPointF(static_cast<qreal>(pen + g.x) / 64, f.baseline_y);
            }
            pen += alone.fixed;
            continue;
        }
        const QGlyphRun& run = alone.glyphs.runs.front();
        if (run.rawFont() != f.raw || run.flags() != f.run_template->flags()) return false;
        const QList<quint32> word_glyphs = run.glyphIndexes();
        const QList<QPointF> word_positions = run.positions();
        if (word_positions.size() != word_glyphs.size()) return false;
        for (qsizetype i = 0; i < word_glyphs.size(); ++i) {
            const auto x = in_64ths(word_positions[i].x());
            if (!x) return false;
            *glyph++ = word_glyphs[i];
            *position++ = QPointF(static_cast<qreal>(pen + *x) / 64, word_positions[i].y());
        }
        pen += alone.fixed;
    }
    whole.glyphs.runs = {line_run(f, std::move(glyphs), std::move(positions), pen)};
    whole.glyphs.ascent = f.line_ascent;
    return true;
}

QGlyphRun QtTextSystem::line_run(const FontEntry& f, QList<quint32> glyphs, QList<QPointF> positions,
                                 std::int64_t width) {
    QGlyphRun run = *f.run_template;
    run.setGlyphIndexes(std::move(glyphs));
    run.setPositions(std::move(positions));
    const QRectF box = f.run_template->boundingRect();
    run.setBoundingRect(QRectF(box.x(), box.y(), static_cast<qreal>(width) / 64, box.height()));
    return run;
}

WordShaper* QtTextSystem::word_shaper(std::uint32_t index) {
    FontEntry& f = fonts_[index];
    if (f.words_checked) return f.word_shaper.get();
    f.words_checked = true;
    // The anchor letter placed alone gives the run every word's run is made from.
    if (f.anchor == 0 || !placed(f, char_facts(f, f.anchor), f.anchor, kLatinScript) || !f.run_template) return nullptr;
    auto shaper = std::make_unique<WordShaper>(f.lookups, f.raw, f.font.pointSizeF());
    if (shapes_as_qt(index, *shaper)) f.word_shaper = std::move(shaper);
    return f.word_shaper.get();
}

// Words of letters that kern, join and change with the language, shaped both
// ways: one difference and the font's words are all left to Qt.
bool QtTextSystem::shapes_as_qt(std::uint32_t index, WordShaper& shaper) {
    static constexpr std::string_view kProbes[] = {"AVATAR",
                                                   "Typewriter",
                                                   "Wolfgang",
                                                   "fjord",
                                                   "office",
                                                   "Kyoto",
                                                   "LTAVy",
                                                   "quixotic",
                                                   "Jumpy",
                                                   "\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91",
                                                   "\xC8\x98\xC8\x9B"
                                                   "ar\xC4\x83",
                                                   "T\xC3\xA9l\xC3\xA9phone"};
    const FontEntry& f = fonts_[index];
    int compared = 0;
    for (const std::string_view probe : kProbes) {
        TextEntry direct;
        if (!shaper.shape(probe, direct.direct, direct.fixed)) continue;
        const Shaped run = direct_run(f, direct);
        TextEntry whole;
        measure_whole(whole, index, probe);
        shape_whole(whole, index, probe);
        if (whole.fixed != direct.fixed || whole.glyphs.ascent != run.ascent || whole.glyphs.runs.size() != 1)
            return false;
        const QGlyphRun& a = run.runs.front();
        const QGlyphRun& b = whole.glyphs.runs.front();
        if (a.glyphIndexes() != b.glyphIndexes() || a.positions() != b.positions() || a.rawFont() != b.rawFont() ||
            a.flags() != b.flags() || a.boundingRect() != b.boundingRect())
            return false;
        ++compared;
    }
    return compared > 0;
}

QtTextSystem::Shaped QtTextSystem::direct_run(const FontEntry& f, const TextEntry& e) {
    const auto count = static_cast<qsizetype>(e.direct.size());
    QList<quint32> glyphs(count);
    QList<QPointF> positions(count);
    for (qsizetype i = 0; i < count; ++i) {
        const ShapedGlyph& g = e.direct[static_cast<std::size_t>(i)];
        glyphs[i] = g.id;
        positions[i] = QPointF(static_cast<qreal>(g.x) / 64, f.baseline_y);
    }
    return {{line_run(f, std::move(glyphs), std::move(positions), e.fixed)}, f.line_ascent};
}

bool QtTextSystem::shaped_directly(std::uint32_t index, std::string_view word, TextEntry& e) {
    WordShaper* shaper = word_shaper(index);
    if (!shaper || !shaper->shape(word, e.direct, e.fixed)) {
        e.direct.clear();
        return false;
    }
    e.width = width_of_fixed(e.fixed);
    ++counts_.words;
    return true;
}

}  // namespace norvex::ui::qt
