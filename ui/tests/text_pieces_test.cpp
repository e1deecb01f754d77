// New texts measured and shaped from their pieces, and new words shaped by
// HarfBuzz directly, must come out exactly as Qt shaping them whole: the same
// width to the last bit, the same glyphs at the same positions, the same pixels.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "fonts.h"
#include "qt/qt_text.h"

namespace norvex::ui::qt {
namespace {

std::vector<std::uint8_t> read_file(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

// The program's own fonts, registered from the source tree.
const std::vector<std::string>& embedded_families() {
    static const std::vector<std::string> families = [] {
        std::vector<std::string> out;
        for (const char* name : {"figtree-400", "figtree-500", "figtree-600", "figtree-700", "rubik-500"}) {
            const auto bytes = read_file(std::string(NORVEX_SOURCE_DIR) + "/desktop/assets/fonts/" + name + ".ttf");
            for (const std::string& family : register_font(bytes)) {
                if (std::find(out.begin(), out.end(), family) == out.end()) out.push_back(family);
            }
        }
        return out;
    }();
    return families;
}

// Every string (keys and texts) of a flat JSON object, each line on its own.
void add_json_strings(const std::string& path, std::vector<std::string>& out) {
    const auto bytes = read_file(path);
    const std::string json(bytes.begin(), bytes.end());
    for (std::size_t i = 0; i < json.size(); ++i) {
        if (json[i] != '"') continue;
        std::string s;
        for (++i; i < json.size() && json[i] != '"'; ++i) {
            if (json[i] != '\\') {
                s += json[i];
                continue;
            }
            const char e = json[++i];
            if (e == 'n') {
                out.push_back(s);
                s.clear();
            } else if (e == 'u') {
                const char32_t cp = static_cast<char32_t>(std::stoul(json.substr(i + 1, 4), nullptr, 16));
                s += QString::fromUcs4(&cp, 1).toStdString();
                i += 4;
            } else {
                s += e == 't' ? '\t' : e;
            }
        }
        out.push_back(s);
    }
}

// New words of Latin letters, as a first view of instrument names and
// payees brings: kerning pairs, accented letters and capitals at random.
std::vector<std::string> made_up_words(int count) {
    static const char* const kLetters[] = {
        "a", "b",        "c",        "d",        "e",        "f",        "g",        "h",        "i",       "j", "k",
        "l", "m",        "n",        "o",        "p",        "q",        "r",        "s",        "t",       "u", "v",
        "w", "x",        "y",        "z",        "A",        "T",        "V",        "W",        "Y",       "L", "F",
        "P", "\xC3\xA1", "\xC3\xA9", "\xC5\x91", "\xC5\xB1", "\xC8\x99", "\xC8\x9B", "\xC4\x83", "\xC3\xAE"};
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        std::string word;
        const std::size_t length = 2 + next() % 9;
        for (std::size_t j = 0; j < length; ++j) word += kLetters[next() % std::size(kLetters)];
        out.push_back(word);
    }
    return out;
}

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find(' ', pos), text.size());
        if (end > pos) out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

const std::vector<std::string>& corpus() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> out;
        for (const char* locale : {"en", "hu", "ro"})
            add_json_strings(std::string(NORVEX_SOURCE_DIR) + "/core/src/settings/i18n/" + locale + ".json", out);
        for (int n : {0, 7, 42, 1000, 12345, 987654, -3, 2026}) {
            const std::string s = std::to_string(n);
            out.push_back(s);
            out.push_back(s + ".25 EUR");
            out.push_back("€" + s + ",50");
            out.push_back("-" + s + " %");
            out.push_back("item " + s);
            out.push_back("Holding number " + s + " at Interactive Brokers");
            out.push_back("2026-03-" + s + " 14:05");
            out.push_back("(" + s + ")");
        }
        for (const char* s : {"1 234 567,89 Ft",
                              "$1,234.56",
                              "12.03.2026",
                              "03/12/2026",
                              "Q1 2026",
                              "x",
                              " ",
                              "a  b",
                              " leading",
                              "trailing ",
                              "AV Tokyo",
                              "Yield 4.5%",
                              "fi fl ff",
                              "To Wa Ta Ye",
                              "ȘȚșț őű",
                              "tab\there",
                              "١٢٣ mixed",
                              "naïve café",
                              "e\xCC\x81",
                              "1\xE2\x81\x84"
                              "2",
                              "ABC…",
                              "Interactive Brokers LLC · 3 accounts",
                              "WWWWW",
                              "„Idézet” «guillemets»",
                              "x² + y³"}) {
            out.emplace_back(s);
        }
        const std::vector<std::string> names = made_up_words(600);
        for (std::size_t i = 0; i + 2 < names.size(); i += 3) {
            out.push_back(names[i]);
            out.push_back(names[i + 1] + " " + names[i + 2] + " at " + names[i]);
        }
        // What the layout measures besides whole lines: single words and cut
        // lines followed by "…".
        const std::size_t lines = out.size();
        for (std::size_t i = 0; i < lines; ++i) {
            for (const std::string& w : words_of(out[i])) out.push_back(w);
            if (out[i].size() > 6) out.push_back(out[i].substr(0, out[i].size() / 2) + "…");
        }
        std::vector<std::string> unique;
        std::unordered_set<std::string> seen;
        for (std::string& text : out) {
            if (seen.insert(text).second) unique.push_back(std::move(text));
        }
        return unique;
    }();
    return texts;
}

struct FontCase {
    std::string family;
    float size;
    int weight;
    bool embedded;
};

// The program's body size: there the texts are also shaped before they are
// measured.
constexpr float BODY_SIZE = 13.5f;

// Every embedded family at `sizes` in a few weights; at the body size also a
// system font whose tables differ from theirs.
std::vector<FontCase> font_cases(std::initializer_list<float> sizes) {
    std::vector<FontCase> out;
    for (const std::string& family : embedded_families()) {
        for (float size : sizes) {
            for (int weight : {400, 500, 700}) out.push_back({family, size, weight, true});
        }
    }
    if (std::find(sizes.begin(), sizes.end(), BODY_SIZE) != sizes.end())
        out.push_back({"DejaVu Sans", BODY_SIZE, 400, false});
    return out;
}

void expect_same_runs(const QtTextSystem::Shaped& pieced, const QtTextSystem::Shaped& whole, const std::string& where) {
    EXPECT_EQ(pieced.ascent, whole.ascent) << where;
    ASSERT_EQ(pieced.runs.size(), whole.runs.size()) << where;
    for (qsizetype r = 0; r < whole.runs.size(); ++r) {
        const QGlyphRun& a = pieced.runs[r];
        const QGlyphRun& b = whole.runs[r];
        EXPECT_EQ(a.glyphIndexes(), b.glyphIndexes()) << where;
        EXPECT_EQ(a.positions(), b.positions()) << where;
        EXPECT_TRUE(a.rawFont() == b.rawFont()) << where;
        EXPECT_EQ(a.flags(), b.flags()) << where;
        EXPECT_EQ(a.boundingRect(), b.boundingRect()) << where;
    }
}

// The corpus in each of `cases`, measured and shaped from pieces and whole.
// The sizes are split over two suites, which run side by side: each takes
// a minute or more of shaping under the sanitizers.
void expect_corpus_as_whole(const std::vector<FontCase>& cases) {
    ASSERT_FALSE(embedded_families().empty());
    const std::vector<std::string>& texts = corpus();
    ASSERT_GT(texts.size(), 1000u);
    for (const FontCase& fc : cases) {
        // Fresh systems per font: nothing a text learnt is reused by another font.
        QtTextSystem pieced;
        QtTextSystem whole(false);
        const FontRef font{fc.family, fc.size, fc.weight};
        for (const std::string& text : texts) {
            const std::string where =
                fc.family + " " + std::to_string(fc.size) + "/" + std::to_string(fc.weight) + " \"" + text + "\"";
            const float expected = whole.width(font, text);
            const float got = pieced.width(font, text);
            ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << where << ": " << got << " vs " << expected;
            if (text.find('\n') != std::string::npos || text.empty()) continue;
            expect_same_runs(pieced.shape(font, text), whole.shape(font, text), where);
            if (::testing::Test::HasFailure()) return;
        }
        // Otherwise the comparison proves nothing.
        if (fc.embedded && fc.family.starts_with("Figtree")) {
            EXPECT_GT(pieced.piece_counts().widths, texts.size() / 4) << fc.family;
            EXPECT_GT(pieced.piece_counts().shapes, texts.size() / 8) << fc.family;
            EXPECT_GT(pieced.piece_counts().words, texts.size() / 8) << fc.family << ": new words shaped directly";
        }
        if (fc.size != BODY_SIZE) continue;
        // Shaped first, measured after: the other order of the caches.
        QtTextSystem shaped_first;
        for (const std::string& text : texts) {
            if (text.find('\n') != std::string::npos || text.empty()) continue;
            const std::string where = fc.family + " shaped first \"" + text + "\"";
            expect_same_runs(shaped_first.shape(font, text), whole.shape(font, text), where);
            const float got = shaped_first.width(font, text);
            const float expected = whole.width(font, text);
            ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << where;
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(TextPiecesAtTheBodySize, WidthsAndGlyphsEqualShapingWholeTextsOverTheCorpus) {
    expect_corpus_as_whole(font_cases({BODY_SIZE}));
}

TEST(TextPiecesAtOtherSizes, WidthsAndGlyphsEqualShapingWholeTextsOverTheCorpus) {
    expect_corpus_as_whole(font_cases({9.0f, 22.5f}));
}

// The texts of a scrolling table and a grid of figures take the piecewise
// path in the program's font; texts it cannot follow are shaped whole.
TEST(TextPieces, TakesThePiecewisePathOnlyWhereTheFontAllowsIt) {
    const std::string family = embedded_families().front();
    ASSERT_TRUE(family.starts_with("Figtree"));
    struct Case {
        const char* text;
        bool pieced;
    };
    const Case cases[] = {
        {"Holding number 1234 at Interactive Brokers", true},
        {"1234.25 EUR", true},
        {"item 1234", true},
        {"12345", true},
        {"Brokers", true},  // one word, shaped by HarfBuzz directly
        {"e\xCC\x81 1", false},  // a combining mark
        {"\xD9\xA1\xD9\xA2 1", false},  // right-to-left digits
        {"x\ty", false},
        {"3\xE2\x81\x84"
         "4 cup",
         false},  // a fraction slash turns on the fraction features
    };
    for (const Case& c : cases) {
        QtTextSystem system;
        const FontRef font{family, 13.5f, 400};
        system.width(font, c.text);
        system.shape(font, c.text);
        EXPECT_EQ(system.piece_counts().widths, c.pieced ? 1u : 0u) << c.text;
        EXPECT_EQ(system.piece_counts().shapes, c.pieced ? 1u : 0u) << c.text;
    }
}

QImage painted(QtTextSystem& system, const FontRef& font, const std::string& text) {
    QImage image(240, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::black);
    const QtTextSystem::Shaped& shaped = system.shape(font, text);
    for (const QGlyphRun& run : shaped.runs) p.drawGlyphRun(QPointF(3.25, 30 - shaped.ascent), run);
    return image;
}

TEST(TextPieces, PaintsTheSamePixelsAsWholeShaping) {
    for (const std::string& family : embedded_families()) {
        for (float size : {9.0f, 13.5f}) {
            QtTextSystem pieced;
            QtTextSystem whole(false);
            const FontRef font{family, size, 500};
            for (const char* text : {"Holding number 98765 at Interactive Brokers", "1234.25 EUR", "item 77",
                                     "Șir de 12 caractere", "Árvíztűrő 3 tükörfúrógép"}) {
                EXPECT_EQ(painted(pieced, font, text), painted(whole, font, text)) << family << " " << text;
            }
        }
    }
}

// Texts drop out of the cache once not shown for a while, however many a
// frame shows; those still shown are never measured again.
TEST(TextPieces, TheCacheKeepsTheTextsShownAndDropsTheOthers) {
    QtTextSystem system;
    const FontRef font{embedded_families().front(), 9, 400};
    auto show = [&](int first, int count) {
        for (int i = first; i < first + count; ++i) system.width(font, "item " + std::to_string(i));
        system.end_frame();
    };
    auto measured = [&] { return system.piece_counts().widths; };
    // A screen of more texts than the cache holds before its first sweep.
    constexpr int kScreen = 12000;
    for (int frame = 0; frame < 4; ++frame) show(0, kScreen);
    EXPECT_EQ(measured(), std::uint64_t{kScreen}) << "a text shown on every frame is measured once";
    // Scrolled on to texts never seen, for long enough to sweep.
    for (int frame = 1; frame <= 6; ++frame) show(frame * kScreen, kScreen);
    const std::uint64_t before = measured();
    show(0, kScreen);
    EXPECT_EQ(measured() - before, std::uint64_t{kScreen}) << "texts not shown for frames were dropped";
}

// A long table is measured on a worker with the text system's twin: on its
// own thread it gives every width the system gives on this one, to the bit.
TEST(TextPieces, ATwinOnAnotherThreadMeasuresAsTheSystemDoes) {
    const std::vector<std::string>& texts = corpus();
    const FontRef font{embedded_families().front(), BODY_SIZE, 500};
    QtTextSystem system;
    std::vector<float> here;
    for (const std::string& text : texts) here.push_back(system.width(font, text));
    std::unique_ptr<TextMeasurer> twin = system.twin();
    ASSERT_NE(twin, nullptr);
    std::vector<float> there;
    std::thread worker([&] {
        for (const std::string& text : texts) there.push_back(twin->width(font, text));
    });
    worker.join();
    ASSERT_EQ(there.size(), here.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        ASSERT_EQ(std::memcmp(&there[i], &here[i], sizeof(float)), 0) << texts[i] << ": " << there[i] << " vs " << here[i];
}

}  // namespace
}  // namespace norvex::ui::qt
