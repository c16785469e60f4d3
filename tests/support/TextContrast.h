// How a text reads on a captured screen: its contrast with the ground it is
// drawn on, measured on the pixels alone (header only).
//
// Within a box that holds one text, the ground is the box's most frequent
// pixel and the ink the pixel that differs most from it in luminance (the
// core of a glyph's stroke, where antialiasing leaves the text's own colour).
// The contrast ratio is (L1 + 0.05) / (L2 + 0.05) of the two relative
// luminances, as the accessibility guidelines define it: 4.5 is their bound
// for normal text.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include "platform/gui/Bitmap.h"

namespace testsupport {

// The relative luminance of a pixel 0xAARRGGBB (0 black to 1 white).
inline double RelativeLuminance(std::uint32_t pixel) {
    const auto channel = [](std::uint32_t v) {
        const double c = double(v & 0xFF) / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(pixel >> 16) + 0.7152 * channel(pixel >> 8) + 0.0722 * channel(pixel);
}

inline double ContrastRatio(std::uint32_t a, std::uint32_t b) {
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a box of a captured picture shows: its ground, its strongest ink, their
// contrast, and the rows and columns where ink of at least half that contrast
// lies (the text's extent; empty, top > bottom, without ink).
struct TextReading {
    std::uint32_t ground = 0;
    std::uint32_t ink = 0;
    double contrast = 1.0;
    int inkLeft = 1 << 30, inkTop = 1 << 30, inkRight = -1, inkBottom = -1;
    bool HasInk() const { return inkBottom >= inkTop; }
    int InkHeight() const { return HasInk() ? inkBottom - inkTop + 1 : 0; }
};

// Reads the box [left, right) x [top, bottom) of the picture, clipped to it.
inline TextReading ReadText(const platform::Bitmap& picture, int left, int top, int right, int bottom) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, picture.Width());
    bottom = std::min(bottom, picture.Height());
    TextReading reading;
    if (left >= right || top >= bottom) return reading;
    std::map<std::uint32_t, int> counts;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) ++counts[picture.Pixel(x, y) | 0xFF000000u];
    reading.ground = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                         return a.second < b.second;
                     })->first;
    reading.ink = reading.ground;
    for (const auto& [pixel, n] : counts)
        if (ContrastRatio(pixel, reading.ground) > reading.contrast) {
            reading.contrast = ContrastRatio(pixel, reading.ground);
            reading.ink = pixel;
        }
    const double half = 1.0 + (reading.contrast - 1.0) / 2.0;
    if (reading.contrast < 1.5) return reading;  // no text to speak of
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (ContrastRatio(picture.Pixel(x, y) | 0xFF000000u, reading.ground) >= half) {
                reading.inkLeft = std::min(reading.inkLeft, x);
                reading.inkRight = std::max(reading.inkRight, x);
                reading.inkTop = std::min(reading.inkTop, y);
                reading.inkBottom = std::max(reading.inkBottom, y);
            }
    return reading;
}

}  // namespace testsupport
