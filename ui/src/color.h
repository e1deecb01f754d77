#pragma once
// Colours. Styles hold hue, saturation, lightness and alpha (each 0..1, the
// hue as a fraction of a full turn); painting converts them to RGBA.

#include <cstdint>

namespace norvex::ui {

struct Rgba {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 1;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct Hsla {
    float h = 0;
    float s = 0;
    float l = 0;
    float a = 1;
    friend bool operator==(const Hsla&, const Hsla&) = default;
};

Hsla hsla(float h, float s, float l, float a);
// 0xRRGGBB, fully opaque.
Hsla rgb(std::uint32_t hex);
// 0xRRGGBBAA.
Hsla rgba(std::uint32_t hex);
// A colour that paints nothing.
Hsla transparent();

Hsla to_hsla(const Rgba& c);
Rgba to_rgba(const Hsla& c);

// The colour's channels as bytes (rounded), for tests and the painter.
struct Rgba8 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    friend bool operator==(const Rgba8&, const Rgba8&) = default;
};
Rgba8 to_rgba8(const Hsla& c);

}  // namespace norvex::ui
