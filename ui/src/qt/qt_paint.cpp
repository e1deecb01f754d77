/*
 * Walks a scene's draw commands in order and paints them through one QPainter. Boxes take the
 * cheapest way that fits them: plain rectangles, a kept image of the whole box, four kept corners
 * with rectangles between, or an antialiased path. Shadows, corners and icons are rendered once
 * and found again in ImageCache under a key of their raw values. paint_scene opens the cache's
 * frame before drawing, and what is used from then on carries that frame's number, so that making
 * one image cannot drop another used in the same frame. Clips save and restore the painter, which
 * also undoes the pen the walk remembers.
 */
#include "qt_paint.h"

#include <QPaintEngine>
#include <QPainterPath>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace norvex::ui::qt {
namespace {

// QColor::fromRgbF expects components from 0 to 1, so each is clamped before it is handed over.
QColor to_qcolor(const Hsla& c) {
    const Rgba v = to_rgba(c);
    return QColor::fromRgbF(std::clamp(v.r, 0.0f, 1.0f), std::clamp(v.g, 0.0f, 1.0f), std::clamp(v.b, 0.0f, 1.0f),
                            std::clamp(v.a, 0.0f, 1.0f));
}

QRectF to_rect(const Bounds& b) { return QRectF(b.x, b.y, b.width, b.height); }

// Corner radii no larger than half the box's shorter side.
Corners<float> clamp_radii(const Corners<float>& r, float w, float h) {
    // Two neighbouring curves can then never overlap: a radius of 999 on a box of 20 by 10 becomes
    // 5, which makes a pill. A negative size gives radius 0.
    const float most = std::max(0.0f, std::min(w, h) / 2);
    return {std::min(r.top_left, most), std::min(r.top_right, most), std::min(r.bottom_right, most),
            std::min(r.bottom_left, most)};
}

bool any_radius(const Corners<float>& r) {
    return r.top_left > 0 || r.top_right > 0 || r.bottom_right > 0 || r.bottom_left > 0;
}

// Traces the outline clockwise from the end of the top left curve. Qt counts arc angles
// anticlockwise from three o'clock, so a sweep of -90 turns clockwise: the top right arc starts at
// 90 (its top) and ends at 0 (its right side). A corner of radius 0 gets no arc and stays sharp.
// The radii must be clamped already.
QPainterPath rounded_path(const QRectF& r, const Corners<float>& radii) {
    QPainterPath path;
    if (radii.uniform()) {
        path.addRoundedRect(r, radii.top_left, radii.top_left);
        return path;
    }
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    const double tl = radii.top_left, tr = radii.top_right, br = radii.bottom_right, bl = radii.bottom_left;
    path.moveTo(x + tl, y);
    path.lineTo(x + w - tr, y);
    if (tr > 0) path.arcTo(x + w - 2 * tr, y, 2 * tr, 2 * tr, 90, -90);
    path.lineTo(x + w, y + h - br);
    if (br > 0) path.arcTo(x + w - 2 * br, y + h - 2 * br, 2 * br, 2 * br, 0, -90);
    path.lineTo(x + bl, y + h);
    if (bl > 0) path.arcTo(x, y + h - 2 * bl, 2 * bl, 2 * bl, 270, -90);
    path.lineTo(x, y + tl);
    if (tl > 0) path.arcTo(x, y, 2 * tl, 2 * tl, 180, -90);
    path.closeSubpath();
    return path;
}

// The general way, for any mix of radii and border widths. The fill runs under the border too, so
// a translucent border is blended over the fill and not over the page.
void draw_path_quad(QPainter& p, const QuadCommand& q, const Corners<float>& radii) {
    const Bounds& b = q.bounds;
    const Edges<float>& e = q.border;
    const QRectF rect = to_rect(b);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPainterPath outer = rounded_path(rect, radii);
    if (q.fill) p.fillPath(outer, to_qcolor(*q.fill));
    if (q.border_color) {
        const QRectF inner_rect(b.x + e.left, b.y + e.top, std::max(0.0f, b.width - e.left - e.right),
                                std::max(0.0f, b.height - e.top - e.bottom));
        // The inner curve is the outer one less the thicker of the two borders that meet there:
        // radius 8 with borders of 2 and 3 leaves 5. Borders thicker than the radius give a sharp
        // inner corner.
        auto less = [](float v, float a, float c) { return std::max(0.0f, v - std::max(a, c)); };
        const Corners<float> inner{less(radii.top_left, e.top, e.left), less(radii.top_right, e.top, e.right),
                                   less(radii.bottom_right, e.bottom, e.right),
                                   less(radii.bottom_left, e.bottom, e.left)};
        QPainterPath ring = outer;
        // When the borders use up the whole box there is no hole, and the border colour fills the
        // outer shape.
        if (!inner_rect.isEmpty()) ring.addPath(rounded_path(inner_rect, inner));
        // A point inside both outlines is crossed twice and so left out, which leaves just the
        // band between them.
        ring.setFillRule(Qt::OddEvenFill);
        p.fillPath(ring, to_qcolor(*q.border_color));
    }
    // The rectangles and image copies of the other ways are drawn with the hint off, so it must
    // not stay on after a path.
    p.setRenderHint(QPainter::Antialiasing, false);
}

// Fill and border of a box with square corners, or of the straight parts
// of a rounded one (`inset` = how far the corners reach).
void draw_straight(QPainter& p, const QuadCommand& q, float inset) {
    const Bounds& b = q.bounds;
    const Edges<float>& e = q.border;
    const float c = inset;
    if (q.fill) {
        const QColor fill = to_qcolor(*q.fill);
        if (c == 0) {
            p.fillRect(to_rect(b), fill);
        } else {
            // The three rectangles share no pixel, since a translucent fill would be blended twice
            // where they met. A box of 100 by 40 with an inset of 6 gets a middle of 88 by 40 and
            // two sides of 6 by 28. The four squares left free belong to the corner images.
            p.fillRect(QRectF(b.x + c, b.y, b.width - 2 * c, b.height), fill);
            p.fillRect(QRectF(b.x, b.y + c, c, b.height - 2 * c), fill);
            p.fillRect(QRectF(b.right() - c, b.y + c, c, b.height - 2 * c), fill);
        }
    }
    if (q.border_color) {
        const QColor col = to_qcolor(*q.border_color);
        // The side borders start below whatever already covers the corners: the corner images of a
        // rounded box, or the top and bottom borders of a square one. A square box 40 high with
        // borders of 1 gets sides 38 high, so a translucent border is not doubled at its ends.
        const float top = c > 0 ? c : e.top, bottom = c > 0 ? c : e.bottom;
        if (e.top > 0) p.fillRect(QRectF(b.x + c, b.y, b.width - 2 * c, e.top), col);
        if (e.bottom > 0) p.fillRect(QRectF(b.x + c, b.bottom() - e.bottom, b.width - 2 * c, e.bottom), col);
        const float side_h = b.height - top - bottom;
        if (side_h > 0 && e.left > 0) p.fillRect(QRectF(b.x, b.y + top, e.left, side_h), col);
        if (side_h > 0 && e.right > 0) p.fillRect(QRectF(b.right() - e.right, b.y + top, e.right, side_h), col);
    }
}

// Painter state the walk knows it set, so that repeating it costs nothing.
struct PaintWalk {
    // The members are references, so a walk must not outlive the call that made it. paint_scene
    // makes a new one for each scene, with the pen unknown.
    QPainter& p;
    QtTextSystem& text;
    AssetSource* assets;
    ImageCache& cache;
    float scale;
    bool plain_target;  // a raster image of 8-bit channels
    // The colour last given to the pen, while no restore has undone it.
    bool pen_known = false;
    Hsla pen{};
};

// Boxes may be drawn from images of their own only where those images
// blend the same way as what is painted straight: Qt's raster engine on an
// image of 8-bit channels.
bool is_plain_target(QPainter& p) {
    // The device is asked of the engine, which names what is really being drawn on. The cast to
    // QImage below holds only because devType was checked first.
    const QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return false;
    const QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return false;
    const QImage::Format format = static_cast<const QImage*>(device)->format();
    return format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32;
}

// Picks the way a box is drawn. The opacity is set before the choice because none of the helpers
// sets it.
void draw_quad(PaintWalk& w, const QuadCommand& q) {
    QPainter& p = w.p;
    const Bounds& b = q.bounds;
    if (b.empty()) return;
    p.setOpacity(q.opacity);
    const Corners<float> radii = clamp_radii(q.radii, b.width, b.height);
    if (!any_radius(radii)) {
        draw_straight(p, q, 0);
        return;
    }
    // The common rounded box (one radius, one border width, whole pixels)
    // is drawn from four cached corners and plain rectangles: no path to
    // flatten and fill on every frame.
    const Edges<float>& e = q.border;
    const bool uniform_border = e.top == e.right && e.top == e.bottom && e.top == e.left;
    const float c = std::ceil(radii.top_left);
    const float scale = w.scale;
    // At whole coordinates and a whole scale, the edges between corner images and rectangles fall
    // on pixel boundaries. A scale of 1.5 could put such an edge inside a pixel, where the pieces
    // would show a seam, so it goes by the path.
    const bool whole = b.x == std::floor(b.x) && b.y == std::floor(b.y) && b.width == std::floor(b.width) &&
                       b.height == std::floor(b.height) && scale == std::floor(scale);
    // The corner squares must fit side by side and contain the border's full thickness. A pill 21
    // high has radius 10.5, so its corners reach 11, and 22 is more than 21: it is drawn as a
    // path. A pill 20 high, with radius 10, just fits.
    if (!radii.uniform() || !uniform_border || !whole || 2 * c > b.width || 2 * c > b.height || e.top > c) {
        draw_path_quad(p, q, radii);
        return;
    }
    if (const QImage* image = w.cache.box(q, radii.top_left, scale, w.plain_target)) {
        // Mapped one to one onto device pixels, as the corners are.
        p.drawImage(to_rect(b), *image, QRectF(0, 0, image->width(), image->height()));
        return;
    }
    // Reached when the cache gives no image for the whole box, for instance the first time it sees
    // the box.
    draw_box_pieces(p, q, radii.top_left, w.cache, scale);
}

// Three box blurs approximate a Gaussian of deviation `sigma` (in pixels).
void blur_alpha(std::vector<float>& a, int w, int h, float sigma) {
    if (sigma <= 0) return;
    const int passes = 3;
    // A box blur 2r + 1 wide has variance ((2r + 1)^2 - 1) / 12, and the variances of the passes
    // add up; this solves for r. Sigma 4 gives (sqrt(65) - 1) / 2 = 3.53, rounded to 4, so each
    // window is 9 wide. A very small sigma still gets a radius of 1.
    const int radius =
        std::max(1, static_cast<int>(std::lround((std::sqrt(12.0 * sigma * sigma / passes + 1) - 1) / 2)));
    std::vector<float> tmp(a.size());
    // One pass over the rows or the columns. The source and the target must be different buffers,
    // because the running sum still subtracts source values whose places have already been
    // written.
    auto pass = [&](std::vector<float>& src, std::vector<float>& dst, bool horizontal) {
        const int lines = horizontal ? h : w;
        const int len = horizontal ? w : h;
        const float scale = 1.0f / static_cast<float>(2 * radius + 1);
        for (int line = 0; line < lines; ++line) {
            auto at = [&](int i) -> float& {
                return horizontal ? src[static_cast<std::size_t>(line) * w + i]
                                  : src[static_cast<std::size_t>(i) * w + line];
            };
            auto out = [&](int i) -> float& {
                return horizontal ? dst[static_cast<std::size_t>(line) * w + i]
                                  : dst[static_cast<std::size_t>(i) * w + line];
            };
            float sum = 0;
            // The window around the first value. Places beyond the line count as 0, so alpha fades
            // out towards the image's edges.
            for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < len) ? at(i) : 0.0f;
            for (int i = 0; i < len; ++i) {
                out(i) = sum * scale;
                // Sliding the window by one adds a value and drops another, so the cost does not
                // grow with the radius. With radius 4, going from i = 10 to 11 adds value 15 and
                // drops value 6.
                const int add = i + radius + 1, drop = i - radius;
                if (add < len) sum += at(add);
                if (drop >= 0) sum -= at(drop);
            }
        }
    };
    for (int i = 0; i < passes; ++i) {
        // Each round goes from a to tmp by rows and back by columns, so the result ends up in a.
        pass(a, tmp, true);
        pass(tmp, a, false);
    }
}

// The command's origin lies on the baseline, while the shaped runs are placed from the top of the
// line, hence the ascent taken off below. Opacity goes to the painter and not into the pen, so
// texts that differ only in opacity share one pen.
void draw_text(PaintWalk& w, const TextCommand& t) {
    const std::string_view shown = t.shown();
    if (shown.empty()) return;
    QPainter& p = w.p;
    const QtTextSystem::Shaped& shaped = w.text.shape(t.font, shown);
    p.setOpacity(t.opacity);
    // Texts of one colour follow each other: the pen is set when it changes.
    if (!w.pen_known || w.pen != t.color) {
        p.setPen(to_qcolor(t.color));
        w.pen = t.color;
        w.pen_known = true;
    }
    const QPointF origin(t.origin.x, t.origin.y - shaped.ascent);
    for (const QGlyphRun& run : shaped.runs) p.drawGlyphRun(origin, run);
}

// The save is undone by the restore in paint_scene's last branch, so each push needs its pop.
// Intersecting keeps a nested clip within the one around it.
void push_clip(QPainter& p, const PushClipCommand& c) {
    p.save();
    const QRectF rect = to_rect(c.bounds);
    const Corners<float> radii = clamp_radii(c.radii, c.bounds.width, c.bounds.height);
    if (any_radius(radii)) {
        p.setClipPath(rounded_path(rect, radii), Qt::IntersectClip);
    } else {
        p.setClipRect(rect, Qt::IntersectClip);
    }
}

// A cache key from raw values: no text formatting on the painting path.
class KeyBuilder {
public:
    explicit KeyBuilder(char kind) { key_.assign(1, kind); }
    template <class T>
    KeyBuilder& add(const T& v) {
        key_.append(reinterpret_cast<const char*>(&v), sizeof v);
        return *this;
    }
    // Writes no length, so a text goes last in a key, after the fields of fixed size; otherwise
    // two different keys could run together into the same bytes.
    KeyBuilder& add(std::string_view text) {
        key_.append(text.data(), text.size());
        return *this;
    }
    const std::string& str() const { return key_; }

private:
    std::string key_;
};

}  // namespace

// Expects the conditions draw_quad checks: one radius, one border width, and a box at least two
// corners wide and high. The painter's opacity is used as it stands.
void draw_box_pieces(QPainter& p, const QuadCommand& q, float radius, ImageCache& cache, float scale) {
    const Bounds& b = q.bounds;
    const float c = std::ceil(radius);
    const QImage& corners = cache.corners(radius, q.border.top, q.fill, q.border_color, scale);
    const double s = scale;
    const double cs = c * s;
    // The corner image has no pixel ratio of its own, so source rectangles are in its pixels and
    // targets in the painter's units. Radius 6 at scale 2 copies squares of 12 pixels onto squares
    // of 6 units.
    p.drawImage(QRectF(b.x, b.y, c, c), corners, QRectF(0, 0, cs, cs));
    p.drawImage(QRectF(b.right() - c, b.y, c, c), corners, QRectF(cs, 0, cs, cs));
    p.drawImage(QRectF(b.x, b.bottom() - c, c, c), corners, QRectF(0, cs, cs, cs));
    p.drawImage(QRectF(b.right() - c, b.bottom() - c, c, c), corners, QRectF(cs, cs, cs, cs));
    draw_straight(p, q, c);
}

const QImage* ImageCache::find_kept(const std::string& key) {
    const auto it = images_.find(key);
    if (it == images_.end()) return nullptr;
    // Moves the entry to the recently used end. The list node is relinked, not copied, so the
    // iterator stored with the image stays valid.
    by_use_.splice(by_use_.end(), by_use_, it->second.use);
    // The stamp keeps the image from being dropped for the rest of this frame, so callers may go
    // on using the pointer while others are made.
    it->second.frame = frame_;
    return &it->second.image;
}

// Call it after find_kept has missed, since the bytes and the list entry are added without looking
// for an older image under the key. The reference stays good as the map grows, because
// unordered_map does not move its elements.
const QImage& ImageCache::remember(const std::string& key, QImage image) {
    // The pixels, the key (in the map and in the use list) and their nodes.
    constexpr std::int64_t NODE_BYTES = 128;
    const std::int64_t bytes =
        static_cast<std::int64_t>(image.sizeInBytes()) + 2 * static_cast<std::int64_t>(key.size()) + NODE_BYTES;
    const auto use = by_use_.insert(by_use_.end(), key);
    KeptImage& kept = images_.emplace(key, KeptImage{std::move(image), use, frame_, bytes}).first->second;
    kept_image_bytes_ += bytes;
    // The new image carries the current frame's number and stands last in the list, so this cannot
    // drop it.
    drop_unused_images();
    return kept.image;
}

void ImageCache::drop_unused_images() {
    // The total may stay above the limit while a single frame needs that much. begin_frame raises
    // the frame number and calls this again, and then the images of earlier frames can go.
    while (kept_image_bytes_ > most_image_bytes_ && !by_use_.empty()) {
        const auto oldest = images_.find(by_use_.front());
        // Every image after it was drawn later: all of this frame.
        if (oldest->second.frame == frame_) return;
        kept_image_bytes_ -= oldest->second.bytes;
        images_.erase(oldest);
        by_use_.pop_front();
    }
}

// The image holds the blurred shape alone. Offset and opacity are left out of the key and applied
// when it is drawn, so shadows that differ only in those share one image.
const QImage& ImageCache::shadow(const ShadowCommand& s, float scale) {
    const Bounds& b = s.bounds;
    const Rgba8 c = to_rgba8(s.shadow.color);
    KeyBuilder kb('s');
    kb.add(b.width).add(b.height).add(s.radii).add(s.shadow.blur).add(s.shadow.spread).add(scale).add(c);
    const std::string& key = kb.str();
    if (const QImage* kept = find_kept(key)) return *kept;

    const float margin = std::ceil(s.shadow.blur) + 1;
    const float spread = s.shadow.spread;
    // Room for the spread and the blur on both sides. A box of 100 by 40 with blur 8 and spread 2
    // has a margin of 9, so at scale 2 the image is (100 + 22) * 2 = 244 by 124 pixels.
    const int w = std::max(1, static_cast<int>(std::ceil((b.width + 2 * (spread + margin)) * scale)));
    const int h = std::max(1, static_cast<int>(std::ceil((b.height + 2 * (spread + margin)) * scale)));
    QImage shape(w, h, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.scale(scale, scale);
        const QRectF rect(margin, margin, std::max(0.0f, b.width + 2 * spread), std::max(0.0f, b.height + 2 * spread));
        // Curves grow or shrink with the spread, but a sharp corner stays sharp.
        auto grow = [spread](float r) { return r > 0 ? std::max(0.0f, r + spread) : 0.0f; };
        const Corners<float> radii = clamp_radii(
            {grow(s.radii.top_left), grow(s.radii.top_right), grow(s.radii.bottom_right), grow(s.radii.bottom_left)},
            static_cast<float>(rect.width()), static_cast<float>(rect.height()));
        // Black is arbitrary: only the alpha is read back, and the shadow's colour is put in after
        // the blur.
        p.fillPath(rounded_path(rect, radii), Qt::black);
    }
    std::vector<float> alpha(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(shape.constScanLine(y));
        for (int x = 0; x < w; ++x) alpha[static_cast<std::size_t>(y) * w + x] = qAlpha(line[x]) / 255.0f;
    }
    // A blur radius b spreads the edge over about b pixels: sigma = b / 2.
    blur_alpha(alpha, w, h, s.shadow.blur * scale / 2);
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float a = std::clamp(alpha[static_cast<std::size_t>(y) * w + x], 0.0f, 1.0f) * (c.a / 255.0f);
            // The format wants colours already multiplied by alpha. With a = 0.5, a red of 200 is
            // stored as 100 beside an alpha of 128.
            line[x] = qRgba(static_cast<int>(std::lround(c.r * a)), static_cast<int>(std::lround(c.g * a)),
                            static_cast<int>(std::lround(c.b * a)), static_cast<int>(std::lround(255 * a)));
        }
    }
    // Lets paint_scene draw the image at a point, in the painter's units, without giving a size.
    out.setDevicePixelRatio(scale);
    return remember(key, std::move(out));
}

const QImage& ImageCache::corners(float radius, float border, const std::optional<Hsla>& fill,
                                  const std::optional<Hsla>& border_color, float scale) {
    const Rgba8 f = fill ? to_rgba8(*fill) : Rgba8{};
    const Rgba8 bc = border_color ? to_rgba8(*border_color) : Rgba8{};
    KeyBuilder kb('c');
    // The box's size is not in the key, so boxes of different sizes share their corners. The
    // has_value flags keep a missing colour apart from a given one with the same bytes.
    kb.add(radius).add(border).add(scale).add(fill.has_value()).add(f).add(border_color.has_value()).add(bc);
    const std::string& key = kb.str();
    if (const QImage* kept = find_kept(key)) return *kept;
    const float c = std::ceil(radius);
    const int side = static_cast<int>(std::lround(2 * c * scale));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.scale(scale, scale);
        QuadCommand q;
        // A box of just its four corners, with nothing between them. Radius 5.5 rounds up to
        // squares of 6, so the image is 12 units a side.
        q.bounds = {0, 0, 2 * c, 2 * c};
        q.radii = Corners<float>::all(radius);
        q.border = Edges<float>::all(border);
        q.fill = fill;
        q.border_color = border_color;
        draw_path_quad(p, q, q.radii);
    }
    return remember(key, std::move(image));
}

// Gives null when there is no asset source, the file cannot be loaded or it is not valid SVG.
// Nothing is remembered about a failure, so the next call tries again.
const QImage* ImageCache::icon(AssetSource* assets, const SvgCommand& icon, float scale) {
    if (!assets) return nullptr;
    const Rgba8 c = to_rgba8(icon.color);
    KeyBuilder kb('i');
    kb.add(icon.bounds.width).add(icon.bounds.height).add(scale).add(c).add(icon.path);
    const std::string& key = kb.str();
    if (const QImage* kept = find_kept(key)) return kept;

    const std::string path(icon.path);
    auto svg = svgs_.find(path);
    if (svg == svgs_.end()) {
        auto bytes = assets->load(path);
        if (!bytes || !bytes.value()) return nullptr;
        const std::string_view data = *bytes.value();
        auto renderer = std::make_unique<QSvgRenderer>(QByteArray(data.data(), static_cast<qsizetype>(data.size())));
        if (!renderer->isValid()) return nullptr;
        // The parsed file is kept by path alone, so another size or colour of the icon is rendered
        // without loading it again.
        svg = svgs_.emplace(path, std::move(renderer)).first;
    }
    const int w = std::max(1, static_cast<int>(std::ceil(icon.bounds.width * scale)));
    const int h = std::max(1, static_cast<int>(std::ceil(icon.bounds.height * scale)));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        svg->second->render(&p, QRectF(0, 0, w, h));
        // Every painted pixel takes the icon's colour, keeping its coverage.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(0, 0, w, h), to_qcolor(icon.color));
    }
    image.setDevicePixelRatio(scale);
    return &remember(key, std::move(image));
}

// Looks at the first command only and answers false in doubt, even if a later box would cover
// everything. A box of 800 by 600 at the origin covers 1600 by 1200 device pixels at scale 2, but
// not 1601.
bool background_covers(const Scene& scene, QSize device_pixels, float scale) {
    if (scene.commands.empty()) return false;
    const auto* q = std::get_if<QuadCommand>(&scene.commands.front());
    if (!q || !q->fill || q->opacity != 1 || to_rgba(*q->fill).a < 1) return false;
    const Corners<float>& r = q->radii;
    if (r.top_left > 0 || r.top_right > 0 || r.bottom_right > 0 || r.bottom_left > 0) return false;
    const Bounds& b = q->bounds;
    return b.x <= 0 && b.y <= 0 && b.right() * scale >= static_cast<float>(device_pixels.width()) &&
           b.bottom() * scale >= static_cast<float>(device_pixels.height());
}

namespace {

// A box around everything the command can paint; none for the clips.
std::optional<Bounds> painted_extent(const DrawCommand& command) {
    return std::visit(
        [](const auto& c) -> std::optional<Bounds> {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, QuadCommand> || std::is_same_v<C, SvgCommand>) {
                return c.bounds;
            } else if constexpr (std::is_same_v<C, ShadowCommand>) {
                // The same reach as the image made by ImageCache::shadow, and it must stay so, or
                // shadows would be cut off in partial repaints. Blur 8 and spread 2 reach 11
                // units.
                const float reach = std::ceil(c.shadow.blur) + 1 + c.shadow.spread;
                return Bounds{c.bounds.x - reach + c.shadow.offset.x, c.bounds.y - reach + c.shadow.offset.y,
                              c.bounds.width + 2 * reach, c.bounds.height + 2 * reach};
            } else if constexpr (std::is_same_v<C, TextCommand>) {
                // Glyphs reach above the ascent and below the baseline by
                // less than the font's size either way.
                const float size = c.font.size;
                // Size 10 at (50, 100) with width 80 gives a box from (40, 80), 100 wide and 30
                // high.
                return Bounds{c.origin.x - size, c.origin.y - 2 * size, c.width + 2 * size, 3 * size};
            } else {
                return std::nullopt;
            }
        },
        command);
}

}  // namespace

// With `only`, the clip limits what can change, and skipping the commands outside it merely saves
// work.
void paint_scene(QPainter& p, const Scene& scene, QtTextSystem& text, AssetSource* assets, ImageCache& cache,
                 float scale, std::optional<Bounds> only) {
    PaintWalk walk{p, text, assets, cache, scale, is_plain_target(p)};
    cache.begin_frame();
    if (only) {
        p.save();
        p.setClipRect(QRectF(only->x, only->y, only->width, only->height), Qt::IntersectClip);
    }
    for (const DrawCommand& command : scene.commands) {
        if (only) {
            const std::optional<Bounds> extent = painted_extent(command);
            // Clips have no extent and so are never skipped: leaving out a push or a pop would
            // unbalance the painter's saved states.
            if (extent && !extent->intersects(*only)) continue;
        }
        std::visit(
            [&](const auto& c) {
                using C = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<C, QuadCommand>) {
                    draw_quad(walk, c);
                } else if constexpr (std::is_same_v<C, ShadowCommand>) {
                    const QImage& image = cache.shadow(c, scale);
                    // The margin must match the one in ImageCache::shadow, since it says where in
                    // the image the shape begins.
                    const float margin = std::ceil(c.shadow.blur) + 1;
                    p.setOpacity(c.opacity);
                    p.drawImage(QPointF(c.bounds.x - c.shadow.spread - margin + c.shadow.offset.x,
                                        c.bounds.y - c.shadow.spread - margin + c.shadow.offset.y),
                                image);
                } else if constexpr (std::is_same_v<C, TextCommand>) {
                    draw_text(walk, c);
                } else if constexpr (std::is_same_v<C, SvgCommand>) {
                    if (const QImage* image = cache.icon(assets, c, scale)) {
                        p.setOpacity(c.opacity);
                        p.drawImage(QPointF(c.bounds.x, c.bounds.y), *image);
                    }
                } else if constexpr (std::is_same_v<C, PushClipCommand>) {
                    push_clip(p, c);
                } else {
                    p.restore();
                    // The restore brought back the pen from before the clip, so the next text has
                    // to set its own again.
                    walk.pen_known = false;
                }
            },
            command);
    }
    // Brings back the caller's clip, pen and opacity. Without `only` there is no such save, and
    // the painter keeps the last pen and opacity set here.
    if (only) p.restore();
    text.end_frame();
}

}  // namespace norvex::ui::qt
