#pragma once
// Paints a scene with QPainter: boxes, borders, shadows, clipped layers,
// shaped text and tinted SVG icons.

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "assets.h"
#include "qt_text.h"
#include "scene.h"

class QSvgRenderer;

namespace norvex::ui::qt {

// Shadows, tinted icons and small boxes drawn once and reused while they
// stay the same.
class ImageCache {
public:
    // `whole_boxes`: draw a small rounded box seen before from one image of
    // the whole box (off: always piece by piece, the reference for tests).
    explicit ImageCache(bool whole_boxes = true);
    ~ImageCache();
    const QImage& shadow(const ShadowCommand& shadow, float scale);
    // Null when the asset is missing or unreadable.
    const QImage* icon(AssetSource* assets, const SvgCommand& icon, float scale);
    // The corners of a rounded box, as a (2c × 2c) image cut in four by the
    // painter: c = ceil(radius).
    const QImage& corners(float radius, float border, const std::optional<Hsla>& fill,
                          const std::optional<Hsla>& border_color, float scale);
    // The whole box `q` (one radius, whole pixels) as one image, where that
    // paints the same pixels as its pieces onto a `plain_target` (8-bit
    // channels); null where it would not, or the first time the box is seen.
    const QImage* box(const QuadCommand& q, float radius, float scale, bool plain_target);
    // Starts a frame: bounds the box images made in it.
    void begin_frame();
    // How many boxes were drawn from a whole-box image.
    std::uint64_t boxes_from_images() const { return boxes_from_images_; }

private:
    struct BoxImages;
    QImage make_box_image(const QuadCommand& q, float radius, float scale);
    const QImage& remember(const std::string& key, QImage image);
    bool whole_boxes_;
    std::uint64_t boxes_from_images_ = 0;
    std::unique_ptr<BoxImages> boxes_;
    std::unordered_map<std::string, QImage> images_;
    std::list<std::string> order_;
    std::unordered_map<std::string, std::unique_ptr<QSvgRenderer>> svgs_;
};

// A box of one radius `radius` and one border width at whole pixels, from
// its cached corners and plain rectangles.
void draw_box_pieces(QPainter& painter, const QuadCommand& q, float radius, ImageCache& cache, float scale);

// The scene starts with an opaque square box over all `device_pixels` (a
// page's background): it sets every pixel, so clearing them first would only
// be written over.
bool background_covers(const Scene& scene, QSize device_pixels, float scale);

void paint_scene(QPainter& painter, const Scene& scene, QtTextSystem& text, AssetSource* assets, ImageCache& cache,
                 float scale);

}  // namespace norvex::ui::qt
