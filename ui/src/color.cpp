/*
 * Converts between packed hex, float RGBA and HSLA. Hex input is split into channels and goes
 * through to_hsla at once; the way back runs through to_rgba, and to_rgba8 rounds to bytes only as
 * the last step.
 */
#include "color.h"

#include <algorithm>
#include <cmath>

namespace norvex::ui {
namespace {

float channel(std::uint32_t hex, int shift) { return static_cast<float>((hex >> shift) & 0xFFu) / 255.0f; }

// Wraps t by one turn at most, which is enough because to_rgba passes a hue in 0..1 moved by a
// third either way.
float hue_to_channel(float p, float q, float t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0f / 6.0f) return p + (q - p) * 6.0f * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
    return p;
}

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

Hsla hsla(float h, float s, float l, float a) { return {h, s, l, a}; }

Hsla rgb(std::uint32_t hex) { return to_hsla({channel(hex, 16), channel(hex, 8), channel(hex, 0), 1.0f}); }

Hsla rgba(std::uint32_t hex) { return to_hsla({channel(hex, 24), channel(hex, 16), channel(hex, 8), channel(hex, 0)}); }

Hsla transparent() { return {0, 0, 0, 0}; }

Hsla to_hsla(const Rgba& c) {
    const float max = std::max({c.r, c.g, c.b});
    const float min = std::min({c.r, c.g, c.b});
    const float delta = max - min;
    const float l = (max + min) * 0.5f;
    float s = 0;
    // Black and white keep a saturation of 0, since either divisor would be zero there.
    if (l != 0.0f && l != 1.0f) s = l < 0.5f ? delta / (2.0f * l) : delta / (2.0f - 2.0f * l);
    float h = 0;
    if (delta != 0.0f) {
        if (max == c.r) {
            // fmod keeps the sign of its first argument: for r 1, g 0, b 0.5 it gives -0.5, which
            // becomes 5.5 and a hue of about 0.917.
            float r = std::fmod((c.g - c.b) / delta, 6.0f);
            if (r < 0) r += 6.0f;
            h = r / 6.0f;
        } else if (max == c.g) {
            h = ((c.b - c.r) / delta + 2.0f) / 6.0f;
        } else {
            h = ((c.r - c.g) / delta + 4.0f) / 6.0f;
        }
    }
    return {h, s, l, c.a};
}

Rgba to_rgba(const Hsla& c) {
    if (c.s == 0.0f) return {c.l, c.l, c.l, c.a};
    // Pure red (h 0, s 1, l 0.5) gives q = 1 and p = 0, so red takes q while green and blue come
    // out at 0.
    const float q = c.l < 0.5f ? c.l * (1 + c.s) : c.l + c.s - c.l * c.s;
    const float p = 2 * c.l - q;
    return {hue_to_channel(p, q, c.h + 1.0f / 3.0f), hue_to_channel(p, q, c.h), hue_to_channel(p, q, c.h - 1.0f / 3.0f),
            c.a};
}

Rgba8 to_rgba8(const Hsla& c) {
    const Rgba v = to_rgba(c);
    return {to_byte(v.r), to_byte(v.g), to_byte(v.b), to_byte(v.a)};
}

}  // namespace norvex::ui
