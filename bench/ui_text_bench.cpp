// One frame of the UI layer whose texts are all new: a table scrolling into
// rows never seen before, a grid of figures that all changed. Same trees as
// ui_bench.cpp (2,000 elements at 1320 × 880), drawn in the program's
// embedded fonts, but every frame's texts differ from every earlier frame's,
// so no measured width and no shaped glyph run can be reused.
// Goal: a whole frame under 5 ms on one core.
//
// The "words" trees are the same frames whose words, not only their
// figures, were never seen before (the first view of instrument names and
// payees): every word has to be measured and shaped.
// Goal: a whole frame under 8.33 ms (120 Hz) on one core.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "main/font_registration.h"
#include "testing/ui_testing.h"
#include "ui.h"

namespace norvex::ui {
namespace {

constexpr Size kTextViewport{1320, 880};
const Hsla kTextInk = rgb(0x0E1116);
const Hsla kTextPaper = rgb(0xFCFBF7);
const Hsla kTextBorder = rgb(0xDDD9CC);
const Hsla kTextPage = rgb(0xF4F1EA);

const std::string& ui_family() {
    static testing::TestApp* app = new testing::TestApp();
    static const std::string family = register_fonts(app->app()).ui_font_family;
    return family;
}

std::uint64_t mixed_bits(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A made-up word of five to nine letters, capitalised, different for every
// `n` in practice: consonants and vowels in turn, picked by a hash of it.
std::string made_up_word(std::uint64_t n) {
    static constexpr std::string_view kConsonants = "bcdfghjklmnprstvwxyz";
    static constexpr std::string_view kVowels = "aeiouy";
    std::uint64_t bits = mixed_bits(n);
    const std::size_t length = 5 + bits % 5;
    std::string word;
    for (std::size_t i = 0; i < length; ++i) {
        if (i % 4 == 0) bits = mixed_bits(bits);
        const std::string_view letters = i % 2 == 1 ? kVowels : kConsonants;
        word += letters[bits % letters.size()];
        bits /= letters.size();
    }
    word.front() = static_cast<char>(word.front() - 'a' + 'A');
    return word;
}

// The text of row or box `n`: a new number in known words, or new words.
using TextOf = std::string (*)(std::uint64_t n);

std::string numbered_row(std::uint64_t n) { return "Holding number " + std::to_string(n) + " at Interactive Brokers"; }
std::string named_row(std::uint64_t n) {
    return made_up_word(3 * n) + " " + made_up_word(3 * n + 1) + " at " + made_up_word(3 * n + 2);
}
std::string numbered_box(std::uint64_t n) { return "item " + std::to_string(n); }

// 1 list + 500 × (row, label, amount cell, amount) = 2,001 elements; `seed`
// makes every text of the frame new.
Element table_of(std::uint64_t seed, TextOf label) {
    auto list = div()
                    .id("bench-list")
                    .size_full()
                    .flex_col()
                    .gap(4)
                    .p(16)
                    .overflow_y_scroll()
                    .bg(kTextPage)
                    .font_family(ui_family())
                    .text_size(13.5f)
                    .text_color(kTextInk);
    for (std::uint64_t i = 0; i < 500; ++i) {
        const std::uint64_t n = seed * 500 + i;
        list.child(div()
                       .id("bench-row-" + std::to_string(i))
                       .flex_row()
                       .items_center()
                       .justify_between()
                       .gap(8)
                       .px(12)
                       .py(6)
                       .rounded(8)
                       .border(1)
                       .border_color(kTextBorder)
                       .bg(kTextPaper)
                       .child(label(n))
                       .child(div().font_weight(500).child(std::to_string(1000 + n) + ".25 EUR")));
    }
    return list;
}

// 1 grid + 1,000 × (box, text) = 2,001 elements, every one on screen.
Element grid_of(std::uint64_t seed, TextOf text) {
    auto g = div()
                 .size_full()
                 .flex_row()
                 .flex_wrap()
                 .gap(2)
                 .p(1)
                 .bg(kTextPage)
                 .font_family(ui_family())
                 .text_size(9)
                 .line_height(11.5f)
                 .text_color(kTextInk);
    for (std::uint64_t i = 0; i < 1000; ++i) {
        g.child(div()
                    .w(64)
                    .h(15.5f)
                    .px(3)
                    .rounded(4)
                    .border(1)
                    .border_color(kTextBorder)
                    .bg(kTextPaper)
                    .truncate()
                    .child(text(seed * 1000 + i)));
    }
    return g;
}

Element text_table(std::uint64_t seed) { return table_of(seed, numbered_row); }
Element text_grid(std::uint64_t seed) { return grid_of(seed, numbered_box); }
// The same frames with a new name and payee in each row, a new word in each box.
Element words_table(std::uint64_t seed) { return table_of(seed, named_row); }
Element words_grid(std::uint64_t seed) { return grid_of(seed, made_up_word); }

using TextBuilder = Element (*)(std::uint64_t);

void frame_new_text(benchmark::State& state, TextBuilder make) {
    ui_family();
    TextMeasurer& measurer = desktop_text_measurer();
    OffscreenCanvas canvas(kTextViewport);
    // Frames of earlier runs of this benchmark never come back either.
    static std::uint64_t seed = 1;
    for (auto _ : state) {
        std::unique_ptr<Node> tree = make(seed++).release();
        layout_tree(*tree, kTextViewport, measurer);
        place_tree(*tree, [](Node&) { return Point{}; });
        const Scene scene = build_scene(*tree, kTextViewport, Point{600, 400});
        canvas.paint(scene);
    }
    state.SetLabel(ui_family());
}

BENCHMARK_CAPTURE(frame_new_text, text_table, text_table)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame_new_text, text_grid, text_grid)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame_new_text, words_table, words_table)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame_new_text, words_grid, words_grid)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace norvex::ui
