// One frame of the UI layer whose texts are all new: a table scrolling into
// rows never seen before, a grid of figures that all changed. Same trees as
// ui_bench.cpp (2,000 elements at 1320 × 880), drawn in the program's
// embedded fonts, but every frame's texts differ from every earlier frame's,
// so no measured width and no shaped glyph run can be reused.
// Goal: a whole frame under 5 ms on one core.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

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

// 1 list + 500 × (row, label, amount cell, amount) = 2,001 elements; `seed`
// makes every text of the frame new.
Element text_table(std::uint64_t seed) {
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
                       .child("Holding number " + std::to_string(n) + " at Interactive Brokers")
                       .child(div().font_weight(500).child(std::to_string(1000 + n) + ".25 EUR")));
    }
    return list;
}

// 1 grid + 1,000 × (box, text) = 2,001 elements, every one on screen.
Element text_grid(std::uint64_t seed) {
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
                    .child("item " + std::to_string(seed * 1000 + i)));
    }
    return g;
}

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

}  // namespace
}  // namespace norvex::ui
