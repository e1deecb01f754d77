#pragma once
// Text measuring and shaping with Qt. Widths and glyph runs are cached by
// font and text across frames, so a steady screen shapes nothing anew.

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QList>
#include <QRawFont>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "measurer_twin.h"
#include "qt/word_shaper.h"
#include "text_layout.h"

namespace norvex::ui::qt {

class FontLookups;

class QtTextSystem final : public TwinnedMeasurer {
public:
    // `pieces`: measure and shape a new text from its words and characters
    // where the font's tables show that gives the same result as shaping it
    // whole (off: always shape whole texts, as the reference for tests).
    explicit QtTextSystem(bool pieces = true);
    ~QtTextSystem() override;
    float width(const FontRef& font, std::string_view text) override;
    FontMetrics metrics(const FontRef& font) override;
    // With caches of its own: Qt's fonts may be used on any thread, this
    // system's caches only on the thread using them.
    std::unique_ptr<TextMeasurer> twin() const override { return std::make_unique<QtTextSystem>(pieces_); }

    struct Shaped {
        QList<QGlyphRun> runs;
        float ascent = 0;  // of the shaped line, to put the runs on a baseline
    };
    const Shaped& shape(const FontRef& font, std::string_view text);

    // Drops cached texts not used in the last two frames, once the cache is
    // large.
    void end_frame();

    // How many new texts were measured and shaped from pieces, and how many
    // new words HarfBuzz shaped directly.
    struct PieceCounts {
        std::uint64_t widths = 0;
        std::uint64_t shapes = 0;
        std::uint64_t words = 0;
    };
    PieceCounts piece_counts() const { return counts_; }

private:
    // A character measured in a text of one script: the glyph it becomes,
    // its advance and baseline in 1/64 px (Qt's fixed point).
    struct Placed {
        bool ok = false;
        std::uint32_t glyph = 0;
        std::int32_t advance = 0;
        std::int32_t y = 0;
    };
    enum class CharUse : std::uint8_t { Unknown, Whole, Alone, InWord };
    struct CharFacts {
        CharUse use = CharUse::Unknown;
        bool latin = false;
        bool placed[2] = {false, false};
        Placed in[2];  // [0]: a text of common characters only, [1]: a Latin text
    };
    struct FontEntry {
        std::string family;
        float size;
        int weight;
        QFont font;
        // Made once: a text seen for the first time is measured with it.
        QFontMetricsF measure;
        FontMetrics metrics{};
        // Filled when the first text is measured in pieces.
        std::shared_ptr<const FontLookups> lookups{};
        QRawFont raw{};
        // Facts of the first code points (the Latin blocks) by index, the others by value.
        std::vector<CharFacts> first_chars{};
        std::unordered_map<char32_t, CharFacts> other_chars{};
        CharFacts& facts(char32_t ch) { return ch < first_chars.size() ? first_chars[ch] : other_chars[ch]; }
        char32_t anchor = 0;  // a Latin letter nothing changes, to measure common characters after
        std::optional<QGlyphRun> run_template{};
        float line_ascent = 0;
        qreal baseline_y = 0;  // of a glyph in the template's line
        // Made on the first new word and kept only when it shapes as Qt does.
        bool words_checked = false;
        std::unique_ptr<WordShaper> word_shaper{};
    };
    struct TextEntry {
        std::int64_t fixed = -1;  // the width in 1/64 px
        float width = -1;
        bool shaped = false;
        Shaped glyphs;
        // A word shaped directly: its glyphs, made into a run only when the
        // word is drawn as a text of its own.
        std::vector<ShapedGlyph> direct{};
        std::uint64_t used = 0;
    };
    // Measured texts include revealed passwords and shown keys: a key's
    // text is wiped when its entry leaves the cache.
    struct Key {
        Key(std::uint32_t font, std::string text) : font(font), text(std::move(text)) {}
        Key(Key&&) noexcept = default;
        Key(const Key&) = default;
        Key& operator=(Key&&) noexcept = default;
        Key& operator=(const Key&) = default;
        ~Key();
        std::uint32_t font;
        std::string text;
    };
    struct KeyView {
        std::uint32_t font;
        std::string_view text;
    };
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(const KeyView& k) const noexcept;
        std::size_t operator()(const Key& k) const noexcept { return (*this)(KeyView{k.font, k.text}); }
    };
    struct KeyEq {
        using is_transparent = void;
        bool operator()(const KeyView& a, const KeyView& b) const noexcept {
            return a.font == b.font && a.text == b.text;
        }
        bool operator()(const Key& a, const Key& b) const noexcept { return a.font == b.font && a.text == b.text; }
        bool operator()(const Key& a, const KeyView& b) const noexcept { return a.font == b.font && a.text == b.text; }
        bool operator()(const KeyView& a, const Key& b) const noexcept { return a.font == b.font && a.text == b.text; }
    };

    std::uint32_t font_index(const FontRef& font);
    TextEntry& entry(std::uint32_t font, std::string_view text);
    // The text's entry with its width measured.
    TextEntry& measured(std::uint32_t font, std::string_view text);
    void measure_whole(TextEntry& e, std::uint32_t font, std::string_view text);
    void shape_whole(TextEntry& e, std::uint32_t font, std::string_view text);
    static constexpr std::int64_t kNotFixed = std::numeric_limits<std::int64_t>::max();

    // The piecewise path (qt_text_pieces.cpp); false: shape the text whole.
    struct Piece {
        std::uint32_t start, end;
        bool word;  // shaped alone; otherwise one character placed on its own
        char32_t ch;
        CharFacts* facts;  // of `ch`
    };
    bool plan_pieces(std::uint32_t font, std::string_view text, std::vector<Piece>& out, int& script);
    // Each fills the text's own entry, `whole`.
    bool width_in_pieces(std::uint32_t font, std::string_view text, TextEntry& whole);
    bool shape_in_pieces(std::uint32_t font, std::string_view text, TextEntry& whole);
    CharFacts& char_facts(FontEntry& f, char32_t ch);
    const Placed* placed(FontEntry& f, CharFacts& facts, char32_t ch, int script);
    bool prepare_pieces(FontEntry& f);
    // The word's entry with its width and glyphs from one direct shaping;
    // false where the font's words are left to Qt.
    bool shaped_directly(std::uint32_t font, std::string_view word, TextEntry& e);
    WordShaper* word_shaper(std::uint32_t font);
    bool shapes_as_qt(std::uint32_t font, WordShaper& shaper);
    // The run of a word shaped directly.
    static Shaped direct_run(const FontEntry& f, const TextEntry& e);
    // A run of the font's line template holding `glyphs`, `width` 1/64 px wide.
    static QGlyphRun line_run(const FontEntry& f, QList<quint32> glyphs, QList<QPointF> positions, std::int64_t width);

    bool pieces_;
    PieceCounts counts_;
    std::vector<Piece> plan_;
    std::vector<const TextEntry*> words_;
    std::vector<FontEntry> fonts_;
    std::unordered_map<Key, TextEntry, KeyHash, KeyEq> texts_;
    std::uint64_t frame_ = 1;
    // Texts no longer shown are dropped early: with few kept, a frame of new
    // texts is made in memory still in the processor's caches (keeping
    // 40,000 made such a frame a sixth slower).
    static constexpr std::size_t kFirstSweep = 8000;
    std::size_t sweep_at_ = kFirstSweep;
};

// The process's text system for offscreen painting.
QtTextSystem& shared_text_system();

// Makes sure a QGuiApplication exists (tests and offscreen rendering).
void ensure_gui_application();

}  // namespace norvex::ui::qt
