// Offscreen rendering into a QImage, and PNG files.

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "layout.h"
#include "qt_paint.h"
#include "qt_text.h"
#include "render.h"
#include "window.h"

namespace norvex::ui {
namespace {

// Paints scenes into an image in memory and hands the result out as RGBA pixels or a PNG file.
// `render_image` lays out and places an element tree and builds its scene; from there it shares
// the path of `render_window`, a canvas painted once and copied out. A canvas can also be kept and
// brought up to date in parts, with `paint` first and `paint_area` after it. The copy goes row by
// row, because a QImage row may be longer than its pixels.
Image to_image(const QImage& source) {
    const QImage plain = source.convertToFormat(QImage::Format_RGBA8888);
    Image out;
    out.width = plain.width();
    out.height = plain.height();
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) {
        const uchar* line = plain.constScanLine(y);
        for (int x = 0; x < out.width; ++x) {
            out.pixels[static_cast<std::size_t>(y) * out.width + x] = {line[4 * x], line[4 * x + 1], line[4 * x + 2],
                                                                       line[4 * x + 3]};
        }
    }
    return out;
}

Result<Image, std::string> paint_offscreen(const Scene& scene, AssetSource* assets, float scale) {
    // Has to be refused here, since the canvas rounds up: a width of 0.4 px would become an image
    // one pixel wide.
    if (scene.viewport.width * scale < 1 || scene.viewport.height * scale < 1)
        return fail(std::string("the image is empty"));
    OffscreenCanvas canvas(scene.viewport, scale);
    canvas.paint(scene, assets);
    return canvas.image();
}

}  // namespace

TextMeasurer& desktop_text_measurer() { return qt::shared_text_system(); }

struct OffscreenCanvas::Impl {
    QImage image;
    float scale = 1;
    qt::ImageCache cache;
};

OffscreenCanvas::OffscreenCanvas(Size size, float scale) : impl_(std::make_unique<Impl>()) {
    qt::ensure_gui_application();
    impl_->scale = scale;
    // Rounded up so that a partly covered last pixel has room: 100.5 at scale 1.5 is 150.75 and
    // gives 151. At least 1 each way, as a painter cannot start on an empty QImage.
    impl_->image =
        QImage(std::max(1, static_cast<int>(std::ceil(size.width * scale))),
               std::max(1, static_cast<int>(std::ceil(size.height * scale))), QImage::Format_ARGB32_Premultiplied);
}

OffscreenCanvas::~OffscreenCanvas() = default;

void OffscreenCanvas::paint(const Scene& scene, AssetSource* assets) {
    // The image keeps its pixels between calls, so the last scene would show through wherever this
    // one paints nothing.
    if (!qt::background_covers(scene, impl_->image.size(), impl_->scale)) impl_->image.fill(Qt::transparent);
    QPainter painter(&impl_->image);
    painter.scale(impl_->scale, impl_->scale);
    qt::paint_scene(painter, scene, qt::shared_text_system(), assets, impl_->cache, impl_->scale);
}

// Pixels outside `area` stay as an earlier `paint` left them.
void OffscreenCanvas::paint_area(const Scene& scene, Bounds area, AssetSource* assets) {
    QPainter painter(&impl_->image);
    painter.scale(impl_->scale, impl_->scale);
    if (!qt::background_covers(scene, impl_->image.size(), impl_->scale)) {
        // Drawing transparent over a pixel normally leaves it unchanged; Source mode replaces it.
        // The normal mode must be back before the scene is painted, or translucent parts would
        // replace what lies below them.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRectF(area.x, area.y, area.width, area.height), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    qt::paint_scene(painter, scene, qt::shared_text_system(), assets, impl_->cache, impl_->scale, area);
}

Image OffscreenCanvas::image() const { return to_image(impl_->image); }

Result<Image, std::string> render_window(const Window& window, float scale) {
    return paint_offscreen(window.scene(), window.app().assets(), scale);
}

Result<Image, std::string> render_image(Element root, Size size, AssetSource* assets, float scale) {
    qt::ensure_gui_application();
    std::unique_ptr<Node> tree = std::move(root).release();
    // The order matters: placing needs the sizes from layout, and the scene needs the places.
    // Nodes without a scroll handle are placed unscrolled.
    layout_tree(*tree, size, qt::shared_text_system());
    place_tree(*tree, [](Node& n) { return n.scroll_handle ? n.scroll_handle->offset : Point{}; });
    const Scene scene = build_scene(*tree, size, std::nullopt);
    return paint_offscreen(scene, assets, scale);
}

Result<void, std::string> save_png(const Image& image, const std::string& path) {
    // The same channel order and unpremultiplied alpha as `to_image` gives out, so bytes are
    // copied unchanged.
    QImage q(image.width, image.height, QImage::Format_RGBA8888);
    for (int y = 0; y < image.height; ++y) {
        uchar* line = q.scanLine(y);
        for (int x = 0; x < image.width; ++x) {
            const Rgba8 p = image.pixel(x, y);
            line[4 * x] = p.r, line[4 * x + 1] = p.g, line[4 * x + 2] = p.b, line[4 * x + 3] = p.a;
        }
    }
    // Written as PNG whatever the ending of `path`.
    if (!q.save(QString::fromStdString(path), "PNG")) return fail("could not write " + path);
    return {};
}

Result<void, std::string> render_to_png(Element root, Size size, const std::string& path, AssetSource* assets,
                                        float scale) {
    auto image = render_image(std::move(root), size, assets, scale);
    if (!image) return fail(std::move(image).error());
    return save_png(*image, path);
}

}  // namespace norvex::ui
