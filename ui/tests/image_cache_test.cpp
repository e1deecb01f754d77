// The painter's cache of shadow, corner and icon images holds at most its
// bytes between frames, letting the least recently used go first, and keeps
// every image a frame drew until that frame is painted.

#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <vector>

#include "qt/qt_paint.h"
#include "scene.h"
#include "ui.h"

namespace norvex::ui::qt {
namespace {

ShadowCommand shadow_of(float width, float height) {
    ShadowCommand command;
    command.bounds = {0, 0, width, height};
    command.radii = Corners<float>::all(12);
    command.shadow = BoxShadow{hsla(0, 0, 0.04f, 0.38f), {0, 20}, 16, 0};
    return command;
}

TEST(ImageCache, ShadowsStayWithinTheBytesAndThoseOfAFrameStayForIt) {
    constexpr std::int64_t BUDGET = 1 << 20;
    ImageCache cache(true, BUDGET);
    // A drop-down drawn every frame over a dialog that grows a pixel a
    // frame, as one does while its text wraps: a new dialog shadow each
    // frame, the drop-down's made once.
    const ShadowCommand menu = shadow_of(280, 320);
    qint64 menu_image = 0;
    for (int frame = 0; frame < 120; ++frame) {
        cache.begin_frame();
        const QImage& kept = cache.shadow(menu, 1);
        if (frame > 0) {
            EXPECT_EQ(kept.cacheKey(), menu_image) << "made again in frame " << frame;
        }
        menu_image = kept.cacheKey();
        cache.shadow(shadow_of(200, 100 + static_cast<float>(frame)), 1);
        EXPECT_LE(cache.kept_image_bytes(), BUDGET) << "frame " << frame;
    }

    // One frame drawing more than the bytes: each of its images stays while
    // it is painted, and the next frame lets go of what it does not draw.
    cache.begin_frame();
    std::vector<qint64> drawn;
    for (int i = 0; i < 8; ++i)
        drawn.push_back(cache.shadow(shadow_of(400, 300 + static_cast<float>(i)), 1).cacheKey());
    EXPECT_GT(cache.kept_image_bytes(), BUDGET);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(cache.shadow(shadow_of(400, 300 + static_cast<float>(i)), 1).cacheKey(), drawn[i]) << i;
    }
    cache.begin_frame();
    EXPECT_LE(cache.kept_image_bytes(), BUDGET);
}

}  // namespace
}  // namespace norvex::ui::qt
