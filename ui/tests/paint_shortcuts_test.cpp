// The painter's shortcuts (a whole small box drawn from one image of it)
// must leave every pixel exactly as painting piece by piece does: the same
// scenes are painted both ways and the images compared byte for byte.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fonts.h"
#include "layout.h"
#include "qt/qt_paint.h"
#include "qt/qt_text.h"
#include "render.h"
#include "scene.h"
#include "ui.h"

namespace norvex::ui::qt {
namespace {

// The program's own faces, registered from the source tree.
const std::vector<std::string>& shortcut_test_families() {
    // The lambda runs on the first call only, since a local static is initialised once; later
    // calls return the same list without registering the fonts again.
    static const std::vector<std::string> families = [] {
        std::vector<std::string> out;
        for (const char* name : {"figtree-400", "figtree-500", "figtree-600", "figtree-700", "rubik-500"}) {
            QFile file(
                QString::fromStdString(std::string(NORVEX_SOURCE_DIR) + "/desktop/assets/fonts/" + name + ".ttf"));
            // A file that can't be opened is skipped, so the list may come back empty. The pixel
            // test asserts it is not before building any tree, because the builders call front()
            // and back() on it.
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QByteArray bytes = file.readAll();
            const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
            for (const std::string& family : register_font(data)) {
                // Several files can give the same family name. Each name is kept once, in order of
                // first appearance, as boxes_tree adds 24 boxes for every entry.
                if (std::find(out.begin(), out.end(), family) == out.end()) out.push_back(family);
            }
        }
        return out;
    }();
    return families;
}

// The tables fill this by position, so the order of the fields matters. A missing colour means
// styled_box never calls that setter.
struct BoxStyle {
    float w, h, radius, border;
    std::optional<Hsla> fill, border_color;
    float opacity;
};

// Sizes, radii and borders on and off the whole-pixel grid; fills and
// borders opaque, see-through and missing; faded boxes.
const std::vector<BoxStyle>& box_styles() {
    // clipped_tree picks entries 0 and 2 by index, so reordering changes what it cuts. Edge cases
    // include a radius of 20 on a 30 px box, more than half its side, and a 6 px border with a
    // radius of only 5. The 15.5 px height ends between pixels at scale 1 but is 31 whole pixels
    // at scale 2.
    static const std::vector<BoxStyle> styles = {
        {64, 16, 4, 1, rgb(0xFCFBF7), rgb(0xDDD9CC), 1},      {64, 15.5f, 4, 1, rgb(0xFCFBF7), rgb(0xDDD9CC), 1},
        {40, 24, 8, 2, rgb(0x176D48), rgba(0x0E111680), 1},   {40, 24, 6.5f, 1, rgb(0xFFFFFF), rgb(0xB91C1C), 1},
        {30, 30, 20, 3, rgb(0x3B82F6), rgb(0x0E1116), 1},     {50, 20, 5, 6, rgb(0xF4F1EA), rgb(0x0E1116), 1},
        {50, 20, 3, 0, rgb(0xB91C1C), std::nullopt, 1},       {50, 20, 4, 1, rgba(0xFCFBF780), rgb(0xDDD9CC), 1},
        {50, 20, 4, 1, std::nullopt, rgb(0xDDD9CC), 1},       {50, 20, 4, 1, rgb(0xFCFBF7), rgb(0xDDD9CC), 0.6f},
        {120, 40, 10, 1, rgb(0xFCFBF7), rgba(0x176D4860), 1}, {200, 120, 12, 2, rgb(0xFCFBF7), rgb(0xDDD9CC), 1},
    };
    return styles;
}

Div styled_box(const BoxStyle& s, const std::string& text, const std::string& family) {
    auto box = div().w(s.w).h(s.h).rounded(s.radius).border(s.border).opacity(s.opacity).truncate().px(3);
    if (s.fill) box.bg(*s.fill);
    if (s.border_color) box.border_color(*s.border_color);
    return box.font_family(family).child(text);
}

// Every style twice in a row (a box gets its image once seen before), in
// each face, on a page that is itself a rounded box.
Element boxes_tree() {
    // The 1.5 px padding puts the content half a pixel off the grid at scale 1, while at scale 2
    // it comes to 3 whole device pixels.
    auto page = div()
                    .size_full()
                    .flex_row()
                    .flex_wrap()
                    .gap(3)
                    .p(1.5f)
                    .bg(rgb(0xF4F1EA))
                    .text_size(9)
                    .line_height(11.5f)
                    .text_color(rgb(0x0E1116));
    int n = 0;
    for (const std::string& family : shortcut_test_families()) {
        for (const BoxStyle& s : box_styles()) {
            // The counter runs on across styles and families, so the two boxes of a pair share
            // their style but not their label: the first pair reads "item 0" and "item 1".
            for (int again = 0; again < 2; ++again) page.child(styled_box(s, "item " + std::to_string(n++), family));
        }
    }
    return page;
}

// Boxes over boxes: opaque over see-through, see-through over opaque,
// shifted half a pixel.
Element overlapping_tree() {
    auto page = div().size_full().relative().bg(rgba(0xF4F1EA80));
    for (int i = 0; i < 24; ++i) {
        const BoxStyle& s = box_styles()[static_cast<std::size_t>(i) % box_styles().size()];
        // With 12 styles and 24 boxes each style comes twice, 12 steps apart. As 12 is a multiple
        // of 3, both get the same half-pixel shift: boxes 0 and 12 use style 0 at left 0.5 and
        // 108.5.
        page.child(styled_box(s, "over " + std::to_string(i), shortcut_test_families().front())
                       .absolute()
                       .left(static_cast<float>(i * 9 % 170) + (i % 3 == 0 ? 0.5f : 0.0f))
                       .top(static_cast<float>(i * 7 % 110)));
    }
    return page;
}

// Boxes cut by a rounded clip and by a scrolled area.
Element clipped_tree(const ScrollHandle& scroll) {
    // The handle ties this list to the offset the caller sets, which place_tree's callback reads
    // back from the node.
    auto list = div()
                    .w(180)
                    .h(90)
                    .overflow_y_scroll()
                    .track_scroll(scroll)
                    .flex_col()
                    .gap(2)
                    .rounded(10)
                    .border(1)
                    .border_color(rgb(0xDDD9CC))
                    .bg(rgb(0xFFFFFF));
    // Without flex_shrink_0 the rows could be squeezed into the 90 px list. At their full 16 px
    // and 2 px gaps they take 20 × 16 + 19 × 2 = 358 px, so there is something to scroll; at an
    // offset of 37.5 the row starting at 36 is cut by the top edge.
    for (int i = 0; i < 20; ++i)
        list.child(
            styled_box(box_styles()[0], "row " + std::to_string(i), shortcut_test_families().back()).flex_shrink_0());
    // Two 40 px boxes fit on a line, as three would need 122 px. The lines start at 0, 25, 50 and
    // so on, so the first two meet the rounded corners and the rest fall outside the clip.
    auto cut = div().w(100).h(50).overflow_hidden().rounded(16).flex_row().flex_wrap().gap(1).bg(rgb(0x0E1116));
    for (int i = 0; i < 12; ++i) cut.child(styled_box(box_styles()[2], "cut", shortcut_test_families().front()));
    // Padding, list, gap and cut box add up to 4 + 90 + 6 + 50 + 4 = 154 px, within the scene's
    // height of 160, so neither part has to shrink.
    return div().size_full().flex_col().gap(6).p(4).bg(rgb(0xF4F1EA)).child(std::move(list)).child(std::move(cut));
}

// More distinct boxes than are kept as images (at scale 2), each twice.
Element many_boxes_tree() {
    auto page = div().size_full().flex_row().flex_wrap().gap(1).bg(rgb(0xF4F1EA));
    for (int i = 0; i < 90; ++i) {
        // Remainder and whole-number quotient by 28 give each i its own size: i = 30 is 42 × 57.
        // Widths run from 40 to 67 and heights from 56 to 59.
        const BoxStyle s{
            static_cast<float>(40 + i % 28), static_cast<float>(56 + i / 28), 6, 1, rgb(0xFCFBF7), rgb(0xDDD9CC), 1};
        for (int again = 0; again < 2; ++again) page.child(styled_box(s, "", shortcut_test_families().front()));
    }
    return page;
}

struct Painted {
    std::vector<QImage> frames;
    std::uint64_t boxes_from_images = 0;
};

// Frames of one scene, through one cache.
Painted paint_frames(const Scene& scene, Size size, float scale, QImage::Format format, bool shortcuts, int frames) {
    // One cache serves all the frames, so a later frame can use what an earlier one stored. The
    // flag turns the shortcut on or off for the whole run.
    ImageCache cache(shortcuts);
    Painted out;
    for (int frame = 0; frame < frames; ++frame) {
        QImage image(static_cast<int>(std::ceil(size.width * scale)), static_cast<int>(std::ceil(size.height * scale)),
                     format);
        // A new QImage holds uninitialised memory; without this fill, pixels the scene leaves
        // alone would differ at random between the two runs.
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is moved away; a QPainter must not
            // outlive its use of the device.
            QPainter p(&image);
            p.scale(scale, scale);
            paint_scene(p, scene, shared_text_system(), nullptr, cache, scale);
        }
        out.frames.push_back(std::move(image));
    }
    out.boxes_from_images = cache.boxes_from_images();
    return out;
}

// Size and format are checked first because the row length is taken from the first image alone.
// The formats used here have 4 or 8 bytes a pixel, so rows carry no padding bytes that could
// differ.
bool same_bytes(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format()) return false;
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), static_cast<std::size_t>(a.bytesPerLine())) != 0)
            return false;
    }
    return true;
}

// The builder is a plain function pointer, so lambdas given here can't capture; those that need no
// scrolling ignore the handle.
struct SceneCase {
    const char* name;
    Element (*make)(const ScrollHandle&);
    Size size;
    int frames;
};

TEST(PaintShortcuts, WholeBoxImagesPaintTheSamePixelsAsThePieces) {
    ASSERT_FALSE(shortcut_test_families().empty());
    const SceneCase scenes[] = {
        {"boxes", [](const ScrollHandle&) { return boxes_tree(); }, {640, 420}, 2},
        {"overlapping", [](const ScrollHandle&) { return overlapping_tree(); }, {240, 160}, 2},
        {"clipped", clipped_tree, {200, 160}, 2},
        {"many", [](const ScrollHandle&) { return many_boxes_tree(); }, {1300, 700}, 7},
    };
    struct Target {
        float scale;
        QImage::Format format;
        bool shortcut_expected;
    };
    const Target targets[] = {
        {1, QImage::Format_ARGB32_Premultiplied, true},
        {2, QImage::Format_ARGB32_Premultiplied, true},
        {1, QImage::Format_RGB32, true},
        // Not whole device pixels, or channels of more than 8 bits: always in pieces.
        {1.5f, QImage::Format_ARGB32_Premultiplied, false},
        {1, QImage::Format_RGBA64_Premultiplied, false},
    };
    for (const SceneCase& sc : scenes) {
        ScrollHandle scroll;
        // The offset has to be set before place_tree runs, since positions are worked out from it
        // there. The half pixel puts scrolled rows off the grid at scale 1.
        scroll.set_offset({0, 37.5f});
        // The scene points into this tree, so the tree must stay alive until the last target is
        // painted. One layout serves every target; only the painting is scaled.
        std::unique_ptr<Node> tree = sc.make(scroll).release();
        layout_tree(*tree, sc.size, shared_text_system());
        place_tree(*tree, [](Node& n) { return n.scroll_handle ? n.scroll_handle->offset : Point{}; });
        const Scene scene = build_scene(*tree, sc.size, std::nullopt);
        for (const Target& t : targets) {
            SCOPED_TRACE(std::string(sc.name) + " at scale " + std::to_string(t.scale) + ", format " +
                         std::to_string(static_cast<int>(t.format)));
            // Each call makes its own cache, so the reference run can't pick up images stored by
            // the fast one.
            const Painted reference = paint_frames(scene, sc.size, t.scale, t.format, false, sc.frames);
            const Painted fast = paint_frames(scene, sc.size, t.scale, t.format, true, sc.frames);
            EXPECT_EQ(reference.boxes_from_images, 0u);
            if (t.shortcut_expected) {
                // Equal pixels alone would prove nothing if both runs had painted in pieces, so
                // the count must show that images were used.
                EXPECT_GT(fast.boxes_from_images, 0u) << "the shortcut was never taken";
            } else {
                EXPECT_EQ(fast.boxes_from_images, 0u);
            }
            for (std::size_t f = 0; f < reference.frames.size(); ++f) {
                EXPECT_TRUE(same_bytes(reference.frames[f], fast.frames[f])) << "frame " << f;
            }
        }
    }
}

// A scene with the tree it points into.
struct BuiltScene {
    // Declared before the scene, the tree is destroyed after it. The nodes live on the heap, so
    // moving this struct leaves the scene's pointers valid.
    std::unique_ptr<Node> tree;
    Scene scene;
};

BuiltScene scene_of(Element root, Size size) {
    BuiltScene out{std::move(root).release(), {}};
    layout_tree(*out.tree, size, shared_text_system());
    // Every node gets a zero offset, so scenes built here are never scrolled.
    place_tree(*out.tree, [](Node&) { return Point{}; });
    out.scene = build_scene(*out.tree, size, std::nullopt);
    return out;
}

// A canvas painted again keeps nothing of its last frame, whether or not
// the new frame's background is one that covers every pixel by itself.
TEST(PaintShortcuts, ACanvasPaintedAgainShowsOnlyTheNewFrame) {
    const Size size{120, 80};
    // An opaque red over the whole canvas, with a dark box on it, makes any pixel left from this
    // frame visible where the next one paints thinly or not at all.
    const BuiltScene busy = scene_of(
        div().size_full().bg(rgb(0xB91C1C)).child(div().w(60).h(40).rounded(8).bg(rgb(0x0E1116))).child("busy"), size);
    struct Background {
        const char* name;
        Element (*make)();
    };
    // Apart from the first, each case has some reason not to count as a plain full cover. The one
    // 119 px wide leaves a single column of the 120 px canvas bare.
    const Background backgrounds[] = {
        {"opaque, whole canvas", [] { return Element(div().size_full().bg(rgb(0xF4F1EA)).child("next")); }},
        {"opaque, bordered",
         [] { return Element(div().size_full().bg(rgb(0xF4F1EA)).border(2).border_color(rgba(0x0E111640))); }},
        {"see-through", [] { return Element(div().size_full().bg(rgba(0xF4F1EA80)).child("next")); }},
        {"rounded", [] { return Element(div().size_full().rounded(12).bg(rgb(0xF4F1EA))); }},
        {"smaller than the canvas", [] { return Element(div().w(119).h(80).bg(rgb(0xF4F1EA))); }},
        {"none", [] { return Element(div().size_full().child("next")); }},
    };
    for (const float scale : {1.0f, 2.0f, 1.5f}) {
        for (const Background& bg : backgrounds) {
            SCOPED_TRACE(std::string(bg.name) + " at scale " + std::to_string(scale));
            const BuiltScene next = scene_of(bg.make(), size);
            OffscreenCanvas reused(size, scale);
            reused.paint(busy.scene);
            reused.paint(next.scene);
            // A canvas that never saw the busy scene gives the expected pixels, so no stored
            // reference image is needed.
            OffscreenCanvas fresh(size, scale);
            fresh.paint(next.scene);
            EXPECT_TRUE(reused.image().pixels == fresh.image().pixels);
        }
    }
}

}  // namespace
}  // namespace norvex::ui::qt
