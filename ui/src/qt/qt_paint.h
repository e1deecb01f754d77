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
    // What the shadow, corner and icon images may hold between frames: a
    // few dialogs' shadows at twice the pixels.
    static constexpr std::int64_t MOST_IMAGE_BYTES = std::int64_t{32} << 20;
    // `whole_boxes`: draw a small rounded box seen before from one image of
    // the whole box (off: always piece by piece, the reference for tests).
    explicit ImageCache(bool whole_boxes = true, std::int64_t most_image_bytes = MOST_IMAGE_BYTES);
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
    // Starts a frame: bounds the box images made in it, and lets go of the
    // images the last frames did not draw beyond the bytes.
    void begin_frame();
    // How many boxes were drawn from a whole-box image.
    std::uint64_t boxes_from_images() const { return boxes_from_images_; }
    // The bytes the shadow, corner and icon images hold, keys included.
    std::int64_t kept_image_bytes() const { return kept_image_bytes_; }

private:
    struct BoxImages;
    struct KeptImage {
        QImage image;
        std::list<std::string>::iterator use;
        std::uint64_t frame = 0;  // the last that drew it
        std::int64_t bytes = 0;
    };
    QImage make_box_image(const QuadCommand& q, float radius, float scale);
    // The image kept under `key`, now the most recently used; null if none.
    const QImage* find_kept(const std::string& key);
    const QImage& remember(const std::string& key, QImage image);
    // The least recently used go first until the images fit their bytes;
    // those this frame drew stay until it is painted, whatever they cost.
    void drop_unused_images();
    bool whole_boxes_;
    std::uint64_t boxes_from_images_ = 0;
    std::unique_ptr<BoxImages> boxes_;
    std::int64_t most_image_bytes_;
    std::int64_t kept_image_bytes_ = 0;
    std::uint64_t frame_ = 0;
    std::unordered_map<std::string, KeptImage> images_;
    std::list<std::string> by_use_;  // the least recently used first
    std::unordered_map<std::string, std::unique_ptr<QSvgRenderer>> svgs_;
};

// A box of one radius `radius` and one border width at whole pixels, from
// its cached corners and plain rectangles.
void draw_box_pieces(QPainter& painter, const QuadCommand& q, float radius, ImageCache& cache, float scale);

// The scene starts with an opaque square box over all `device_pixels` (a
// page's background): it sets every pixel, so clearing them first would only
// be written over.
bool background_covers(const Scene& scene, QSize device_pixels, float scale);

// `only`: paints nothing outside this part of the window (a repaint of what
// changed there), else the whole scene.
void paint_scene(QPainter& painter, const Scene& scene, QtTextSystem& text, AssetSource* assets, ImageCache& cache,
                 float scale, std::optional<Bounds> only = std::nullopt);

}  // namespace norvex::ui::qt
