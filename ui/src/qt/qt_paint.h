#pragma once
// Paints a scene with QPainter: boxes, borders, shadows, clipped layers,
// shaped text and tinted SVG icons.

#include <QImage>
#include <QPainter>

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

// Shadows and tinted icons drawn once and reused while they stay the same.
class ImageCache {
public:
    ImageCache();
    ~ImageCache();
    const QImage& shadow(const ShadowCommand& shadow, float scale);
    // Null when the asset is missing or unreadable.
    const QImage* icon(AssetSource* assets, const SvgCommand& icon, float scale);
    // The corners of a rounded box, as a (2c × 2c) image cut in four by the
    // painter: c = ceil(radius).
    const QImage& corners(float radius, float border, const std::optional<Hsla>& fill,
                          const std::optional<Hsla>& border_color, float scale);

private:
    const QImage& remember(const std::string& key, QImage image);
    std::unordered_map<std::string, QImage> images_;
    std::list<std::string> order_;
    std::unordered_map<std::string, std::unique_ptr<QSvgRenderer>> svgs_;
};

void paint_scene(QPainter& painter, const Scene& scene, QtTextSystem& text, AssetSource* assets, ImageCache& cache,
                 float scale);

}  // namespace norvex::ui::qt
