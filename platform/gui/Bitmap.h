// Images and the drawing types of the system's graphics interface: the bitmap
// that a bitmap handle (HBITMAP) names, rectangles and colours.
//
// A Bitmap is an opaque raster of 32-bit pixels 0xFFRRGGBB, rows top down,
// stride Width() * 4 bytes (the layout of a cairo RGB24 surface). A handle is
// owned by whoever made it and is freed with DeleteObject. Bitmaps may be made
// and read on any thread; one bitmap is not changed by two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Types.h"

namespace platform {

class Bitmap {
public:
    Bitmap(int width, int height, std::uint32_t fill = 0xFF000000u);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    std::uint32_t Pixel(int x, int y) const { return m_pixels[static_cast<size_t>(y) * m_width + x]; }
    void SetPixel(int x, int y, std::uint32_t argb) { m_pixels[static_cast<size_t>(y) * m_width + x] = argb; }
    std::uint32_t* Data() { return m_pixels.data(); }
    const std::uint32_t* Data() const { return m_pixels.data(); }

private:
    int m_width;
    int m_height;
    std::vector<std::uint32_t> m_pixels;
};

// The largest image decoded, in pixels (a 4096 x 4096 picture).
inline constexpr long long kMaxDecodedPixels = 4096LL * 4096LL;

// Decodes a PNG, BMP, JPEG or GIF image (the first frame of an animation),
// its alpha laid over opaque black. Null when the bytes are not such an image,
// are damaged, or the picture has more than kMaxDecodedPixels pixels.
Bitmap* DecodeImage(const void* data, size_t bytes);

// Writes the bitmap as a PNG file; false when it cannot be written.
bool SavePng(const Bitmap& bitmap, const char* path);

}  // namespace platform

using HBITMAP = platform::Bitmap*;
using COLORREF = DWORD;  // 0x00BBGGRR

inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

// A font as the system's graphics interface describes it. Heights are pixels
// (negative: the character height; positive: the cell height); escapement and
// orientation in tenths of a degree; weight 0 (normal) to 1000 (700 bold).
struct LOGFONT {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[32];
};
enum : BYTE { DEFAULT_CHARSET = 1 };
enum : LONG { FW_NORMAL = 400, FW_BOLD = 700 };

// Frees a bitmap made by the layer; TRUE when there was one.
BOOL DeleteObject(HBITMAP bitmap);
