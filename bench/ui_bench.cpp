// One frame of the UI layer at the window's size, 1320 × 880: building an
// element tree of 2,000 elements (rows of text in bordered, rounded boxes),
// laying it out with Qt's text metrics and painting it with QPainter into an
// offscreen image. Goal: a whole frame under 8 ms on one core.
//
// Two trees: "table", a scrolling list of 500 rows (as the holdings table
// and the income list are), of which a screenful is visible; and "grid",
// 1,000 small boxes that are all on screen at once, the worst case for painting.
// Painted besides: "dialog", the table under a dialog, a drop-down and a
// toast with their shadows, as it stays and as the dialog grows.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "ui.h"

namespace norvex::ui {
namespace {

constexpr Size kViewport{1320, 880};
const Hsla kInk = rgb(0x0E1116);
const Hsla kPaper = rgb(0xFCFBF7);
const Hsla kBorder = rgb(0xDDD9CC);
const Hsla kPage = rgb(0xF4F1EA);

// 1 list + 500 × (row, label, amount cell, amount) = 2,001 elements.
Element table() {
    auto list = div()
                    .id("bench-list")
                    .size_full()
                    .flex_col()
                    .gap(4)
                    .p(16)
                    .overflow_y_scroll()
                    .bg(kPage)
                    .text_size(13.5f)
                    .text_color(kInk);
    for (int i = 0; i < 500; ++i) {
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
                       .border_color(kBorder)
                       .bg(kPaper)
                       .child("Holding number " + std::to_string(i) + " at Interactive Brokers")
                       .child(div().font_weight(500).child(std::to_string(1000 + i) + ".25 EUR")));
    }
    return list;
}

// 1 grid + 1,000 × (box, text) = 2,001 elements, every one on screen.
Element grid() {
    auto g =
        div().size_full().flex_row().flex_wrap().gap(2).p(1).bg(kPage).text_size(9).line_height(11.5f).text_color(kInk);
    for (int i = 0; i < 1000; ++i) {
        g.child(div().w(64).h(15.5f).px(3).rounded(4).border(1).border_color(kBorder).bg(kPaper).truncate().child(
            "item " + std::to_string(i)));
    }
    return g;
}

// A box that casts a shadow, at (x, y).
Div shadowed_box(float x, float y, float w, float h, BoxShadow shadow) {
    return div().absolute().top(y).left(x).w(w).h(h).rounded(16).bg(kPaper).shadow(shadow).p(24).child("Edit holding");
}

const BoxShadow kDialogShadow{hsla(0, 0, 0.04f, 0.38f), {0, 20}, 70, 0};
const BoxShadow kPopupShadow{hsla(0, 0, 0.04f, 0.07f), {0, 4}, 10, 0};
const BoxShadow kToastShadow{hsla(0, 0, 0.04f, 0.16f), {0, 12}, 28, 0};

// The table under an open dialog, with a drop-down over the dialog and a
// toast: the three shadows the painter keeps as images, drawn every frame.
Element dialog(float dialog_height) {
    return div()
        .size_full()
        .relative()
        .child(table())
        .child(shadowed_box(380, 80, 560, dialog_height, kDialogShadow))
        .child(shadowed_box(420, 200, 280, 320, kPopupShadow))
        .child(shadowed_box(932, 792, 360, 64, kToastShadow));
}
Element steady_dialog() { return dialog(640); }

using Builder = Element (*)();

void build(benchmark::State& state, Builder make) {
    for (auto _ : state) {
        Element e = make();
        benchmark::DoNotOptimize(&e);
    }
}

void layout(benchmark::State& state, Builder make) {
    TextMeasurer& measurer = desktop_text_measurer();
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Node> tree = make().release();
        state.ResumeTiming();
        layout_tree(*tree, kViewport, measurer);
        place_tree(*tree, [](Node&) { return Point{}; });
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
}

void paint(benchmark::State& state, Builder make) {
    std::unique_ptr<Node> tree = make().release();
    layout_tree(*tree, kViewport, desktop_text_measurer());
    place_tree(*tree, [](Node&) { return Point{}; });
    OffscreenCanvas canvas(kViewport);
    for (auto _ : state) {
        const Scene scene = build_scene(*tree, kViewport, Point{600, 400});
        canvas.paint(scene);
        state.counters["commands"] = static_cast<double>(scene.commands.size());
    }
}

void frame(benchmark::State& state, Builder make) {
    TextMeasurer& measurer = desktop_text_measurer();
    OffscreenCanvas canvas(kViewport);
    for (auto _ : state) {
        std::unique_ptr<Node> tree = make().release();
        layout_tree(*tree, kViewport, measurer);
        place_tree(*tree, [](Node&) { return Point{}; });
        const Scene scene = build_scene(*tree, kViewport, Point{600, 400});
        canvas.paint(scene);
    }
}

// The dialog a pixel taller every frame, as one grows while its text wraps:
// a new dialog shadow each frame, the earlier ones let go as the cache
// bounds them.
void paint_growing_dialog(benchmark::State& state) {
    TextMeasurer& measurer = desktop_text_measurer();
    OffscreenCanvas canvas(kViewport);
    float height = 400;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Node> tree = dialog(height).release();
        height = height >= 760 ? 400 : height + 1;
        layout_tree(*tree, kViewport, measurer);
        place_tree(*tree, [](Node&) { return Point{}; });
        const Scene scene = build_scene(*tree, kViewport, Point{600, 400});
        state.ResumeTiming();
        canvas.paint(scene);
    }
}

BENCHMARK_CAPTURE(paint, dialog, steady_dialog)->Unit(benchmark::kMillisecond);
BENCHMARK(paint_growing_dialog)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(build, table, table)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(layout, table, table)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(paint, table, table)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, table, table)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(build, grid, grid)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(layout, grid, grid)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(paint, grid, grid)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, grid, grid)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace norvex::ui
