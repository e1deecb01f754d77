#pragma once
// Offscreen rendering, for screenshots and tests.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "color.h"
#include "element.h"
#include "geometry.h"

namespace norvex::ui {

class AssetSource;
class TextMeasurer;
class Window;
struct Scene;

// Straight (not premultiplied) RGBA pixels, row by row from the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgba8> pixels;
    Rgba8 pixel(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The backend's text measurer (Qt's font metrics), for laying out trees
// that are painted offscreen.
TextMeasurer& desktop_text_measurer();

// An offscreen image that scenes are painted into, again and again.
class OffscreenCanvas {
public:
    explicit OffscreenCanvas(Size size, float scale = 1);
    ~OffscreenCanvas();
    OffscreenCanvas(const OffscreenCanvas&) = delete;
    OffscreenCanvas& operator=(const OffscreenCanvas&) = delete;
    // Clears the image and paints `scene` on it.
    void paint(const Scene& scene, AssetSource* assets = nullptr);
    // Paints `scene` again within `area` only, over what the image holds
    // (what a window repaints for a change without a frame).
    void paint_area(const Scene& scene, Bounds area, AssetSource* assets = nullptr);
    Image image() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Paints the window's last frame.
Result<Image, std::string> render_window(const Window& window, float scale = 1);
// Lays out `root` in a viewport of `size` with the backend's text system and paints it.
Result<Image, std::string> render_image(Element root, Size size, AssetSource* assets = nullptr, float scale = 1);
Result<void, std::string> save_png(const Image& image, const std::string& path);
Result<void, std::string> render_to_png(Element root, Size size, const std::string& path, AssetSource* assets = nullptr,
                                        float scale = 1);

}  // namespace norvex::ui
