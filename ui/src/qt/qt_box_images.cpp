// Small rounded boxes drawn from one image of the whole box.
//
// A box of one radius and border at whole pixels is painted from its four
// cached corners and up to seven rectangles: eleven painter calls, each
// costing far more than the few pixels it fills. Painting those same calls
// once onto a transparent image and drawing that image gives every pixel
// the same value, as long as each pixel is either written by one call only
// (a corner's edge pixel is then blended onto the page exactly as the
// corner image's own pixel is) or ends opaque (the border over the box's own
// opaque fill, copied as it is). That holds for a box with an opaque fill,
// drawn at full opacity onto a raster image of 8-bit channels; any other
// box is painted piece by piece.

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <list>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "qt_paint.h"

namespace norvex::ui::qt {
namespace {

// Larger boxes are cheap to paint in pieces already (their time goes into
// filling pixels) and would make the images costly to keep.
constexpr float kMostBoxPixels = 128 * 128;
// All the images together: 4 MB.
constexpr std::int64_t kMostKeptPixels = 1 << 20;
constexpr std::size_t kMostBoxSightings = 1024;
// A page showing more distinct boxes than are kept would make images only
// to drop them again; past this many in one frame, the rest are painted in
// pieces.
constexpr int kMostImagesMadePerFrame = 16;

// Everything that decides a box's pixels, compared bit for bit: floats
// only, so there is no padding between them.
struct BoxKey {
    float width, height, radius, border, scale;
    float fill[4];
    float has_border_color;
    float border_color[4];

    friend bool operator==(const BoxKey& a, const BoxKey& b) { return std::memcmp(&a, &b, sizeof(BoxKey)) == 0; }
};

struct BoxKeyHash {
    std::size_t operator()(const BoxKey& k) const noexcept {
        return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(&k), sizeof k));
    }
};

void put_color(float (&out)[4], const Hsla& c) {
    out[0] = c.h;
    out[1] = c.s;
    out[2] = c.l;
    out[3] = c.a;
}

BoxKey box_key(const QuadCommand& q, float radius, float scale) {
    BoxKey k{};
    k.width = q.bounds.width;
    k.height = q.bounds.height;
    k.radius = radius;
    k.border = q.border.top;
    k.scale = scale;
    put_color(k.fill, *q.fill);
    if (q.border_color) {
        k.has_border_color = 1;
        put_color(k.border_color, *q.border_color);
    }
    return k;
}

}  // namespace

struct ImageCache::BoxImages {
    struct Kept {
        QImage image;
        std::list<BoxKey>::iterator use;
    };
    std::unordered_map<BoxKey, Kept, BoxKeyHash> images;
    std::list<BoxKey> by_use;  // the least recently used first
    std::int64_t kept_pixels = 0;
    int made_this_frame = 0;
    // Boxes seen once: a box gets its image the second time, so that boxes
    // of a size that changes every frame never pay for one.
    std::unordered_set<BoxKey, BoxKeyHash> seen;
    // The box asked for last; a page repeats the same box many times over.
    BoxKey last{};
    const QImage* last_image = nullptr;
};

ImageCache::ImageCache(bool whole_boxes, std::int64_t most_image_bytes)
    : whole_boxes_(whole_boxes), boxes_(std::make_unique<BoxImages>()), most_image_bytes_(most_image_bytes) {}

ImageCache::~ImageCache() = default;

void ImageCache::begin_frame() {
    boxes_->made_this_frame = 0;
    ++frame_;
    drop_unused_images();
}

const QImage* ImageCache::box(const QuadCommand& q, float radius, float scale, bool plain_target) {
    if (!whole_boxes_ || !plain_target || q.opacity != 1 || !q.fill || to_rgba(*q.fill).a < 1) return nullptr;
    if (q.bounds.width * q.bounds.height * scale * scale > kMostBoxPixels) return nullptr;
    BoxImages& boxes = *boxes_;
    const BoxKey key = box_key(q, radius, scale);
    if (boxes.last_image && key == boxes.last) {
        ++boxes_from_images_;
        return boxes.last_image;
    }
    auto it = boxes.images.find(key);
    if (it != boxes.images.end()) {
        boxes.by_use.splice(boxes.by_use.end(), boxes.by_use, it->second.use);
    } else {
        if (boxes.seen.size() >= kMostBoxSightings) boxes.seen.clear();
        if (boxes.seen.insert(key).second || boxes.made_this_frame >= kMostImagesMadePerFrame) return nullptr;
        ++boxes.made_this_frame;
        it = boxes.images.emplace(key, BoxImages::Kept{make_box_image(q, radius, scale), {}}).first;
        it->second.use = boxes.by_use.insert(boxes.by_use.end(), key);
        boxes.kept_pixels += static_cast<std::int64_t>(it->second.image.width()) * it->second.image.height();
        boxes.last_image = nullptr;
        while (boxes.kept_pixels > kMostKeptPixels && boxes.by_use.front() != key) {
            const auto oldest = boxes.images.find(boxes.by_use.front());
            boxes.kept_pixels -=
                static_cast<std::int64_t>(oldest->second.image.width()) * oldest->second.image.height();
            boxes.images.erase(oldest);
            boxes.by_use.pop_front();
        }
    }
    boxes.last = key;
    boxes.last_image = &it->second.image;
    ++boxes_from_images_;
    return boxes.last_image;
}

QImage ImageCache::make_box_image(const QuadCommand& q, float radius, float scale) {
    QImage image(static_cast<int>(std::lround(q.bounds.width * scale)),
                 static_cast<int>(std::lround(q.bounds.height * scale)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.scale(scale, scale);
        QuadCommand at_origin = q;
        at_origin.bounds.x = 0;
        at_origin.bounds.y = 0;
        draw_box_pieces(p, at_origin, radius, *this, scale);
    }
    return image;
}

}  // namespace norvex::ui::qt
