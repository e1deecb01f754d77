#pragma once
// Text measuring and shaping with Qt. Widths and glyph runs are cached by
// font and text across frames, so a steady screen shapes nothing anew.

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QList>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text_layout.h"

namespace norvex::ui::qt {

class QtTextSystem final : public TextMeasurer {
public:
    QtTextSystem();
    float width(const FontRef& font, std::string_view text) override;
    FontMetrics metrics(const FontRef& font) override;

    struct Shaped {
        QList<QGlyphRun> runs;
        float ascent = 0;  // of the shaped line, to put the runs on a baseline
    };
    const Shaped& shape(const FontRef& font, std::string_view text);

    // Drops cached texts not used for a while, once the cache is large.
    void end_frame();

private:
    struct FontEntry {
        std::string family;
        float size;
        int weight;
        QFont font;
        // Made once: a text seen for the first time is measured with it.
        QFontMetricsF measure;
        FontMetrics metrics;
    };
    struct TextEntry {
        float width = -1;
        bool shaped = false;
        Shaped glyphs;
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

    std::vector<FontEntry> fonts_;
    std::unordered_map<Key, TextEntry, KeyHash, KeyEq> texts_;
    std::uint64_t frame_ = 1;
};

// The process's text system for offscreen painting.
QtTextSystem& shared_text_system();

// Makes sure a QGuiApplication exists (tests and offscreen rendering).
void ensure_gui_application();

}  // namespace norvex::ui::qt
