// Pixel operations of the painter, done on the bitmap's pixels directly so
// that lines and edges fall on the pixels the system's graphics interface
// chooses; text is in RasterText.cpp.
#include "platform/gui/RasterPainter.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

// The part of rect inside a width x height area (empty: right <= left or bottom <= top).
RECT ClipTo(const RECT& rect, int width, int height) {
    // A rectangle wholly outside comes back inverted rather than normalised, so callers must loop
    // with < or test for it. In an 8 x 8 area, {-5, 2, 10, 20} becomes {0, 2, 8, 8}.
    return RECT{std::max<LONG>(rect.left, 0), std::max<LONG>(rect.top, 0), std::min<LONG>(rect.right, width),
                std::min<LONG>(rect.bottom, height)};
}

}  // namespace

// Replaces the pixel whatever the drawing mode; only Plot honours R2_XORPEN.
void RasterPainter::SetPixel(int x, int y, COLORREF colour) {
    if (x < 0 || y < 0 || x >= m_target.Width() || y >= m_target.Height()) return;
    m_target.SetPixel(x, y, ColorRefToPixel(colour));
}

COLORREF RasterPainter::GetPixel(int x, int y) const {
    // No real pixel can be mistaken for this value, because PixelToColorRef leaves the top byte
    // zero.
    if (x < 0 || y < 0 || x >= m_target.Width() || y >= m_target.Height()) return CLR_INVALID;
    return PixelToColorRef(m_target.Pixel(x, y));
}

void RasterPainter::SetPen(COLORREF colour, int widthPixels) {
    m_penColour = colour;
    // LineTo relies on a width of at least 1, and uses the width as its margin around the bitmap.
    m_penWidth = std::clamp(widthPixels, 1, 64);
}

int RasterPainter::SetROP2(int mode) {
    const int previous = m_mode;
    // Any mode other than R2_XORPEN is stored as R2_COPYPEN, so Plot and LineTo have just two
    // cases to handle.
    m_mode = mode == R2_XORPEN ? R2_XORPEN : R2_COPYPEN;
    return previous;
}

void RasterPainter::Plot(int x, int y, COLORREF colour) {
    if (x < 0 || y < 0 || x >= m_target.Width() || y >= m_target.Height()) return;
    const std::uint32_t pixel = ColorRefToPixel(colour);
    // The mask keeps the top byte out of the XOR, so an opaque pixel stays opaque and a second
    // identical Plot restores it.
    if (m_mode == R2_XORPEN) m_target.SetPixel(x, y, m_target.Pixel(x, y) ^ (pixel & 0x00FFFFFFu));
    else m_target.SetPixel(x, y, pixel);
}

void RasterPainter::PenDot(int x, int y) {
    if (m_penWidth == 1) return Plot(x, y, m_penColour);
    // An even width reaches one pixel further left and up: width 4 covers x-2 to x+1, width 3
    // covers x-1 to x+1.
    const int first = -(m_penWidth / 2);
    for (int dy = first; dy < first + m_penWidth; ++dy)
        for (int dx = first; dx < first + m_penWidth; ++dx) Plot(x + dx, y + dy, m_penColour);
}

void RasterPainter::MoveTo(int x, int y) {
    m_x = x;
    m_y = y;
}

void RasterPainter::LineTo(int x, int y) {
    // Along the longer axis every step gets one point, the other coordinate
    // the nearest to the ideal line (halves away from the start). The last
    // point is drawn by wide pens only (their round ends cover it in the
    // system's drawing). Only steps that can reach the raster are walked.
    const long long x0 = m_x, y0 = m_y, dx = x - x0, dy = y - y0;
    // The position moves even when nothing is drawn; the start is already saved in x0 and y0.
    m_x = x;
    m_y = y;
    // An exact diagonal counts as x-major. From here on the line is walked in unsigned steps along
    // the major axis, with the signs kept in majorStep and minorStep.
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const long long major = xMajor ? std::llabs(dx) : std::llabs(dy);
    const long long minor = xMajor ? std::llabs(dy) : std::llabs(dx);
    const int majorStep = (xMajor ? dx : dy) < 0 ? -1 : 1, minorStep = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const long long majorStart = xMajor ? x0 : y0, minorStart = xMajor ? y0 : x0;
    const long long majorSize = xMajor ? m_target.Width() : m_target.Height();
    const long long minorSize = xMajor ? m_target.Height() : m_target.Width();
    const bool wide = m_penWidth > 1;
    // Solves majorStart + majorStep * i for the steps within one pen width of the raster. Walking
    // left from 1000 to 0 on a 100 pixel wide bitmap with a thin pen gives 1001 and 899, hence the
    // swap; only steps 899 to 999 are walked.
    long long low = (-m_penWidth - majorStart) * majorStep, high = (majorSize + m_penWidth - majorStart) * majorStep;
    if (low > high) std::swap(low, high);
    // A thin line of length zero ends at step -1 and draws nothing, while a wide pen still draws
    // its one square.
    const long long first = std::max(0LL, low), last = std::min(wide ? major : major - 1, high);

    std::vector<std::pair<int, int>> covered;  // XOR with a wide pen: each pixel once
    const int offsetFirst = -(m_penWidth / 2);
    for (long long i = first; i <= last; ++i) {
        // Rounds minor * i / major to the nearest whole number. For dx 4 and dy 2, steps 0 to 3
        // give offsets 0, 1, 1, 2. The product can exceed 64 bits when the ends lie far apart, and
        // a zero-length line must not divide by zero.
        const auto offset = major == 0 ? 0 : static_cast<long long>((__int128{2} * minor * i + major) / (2 * major));
        const long long minorAt = minorStart + minorStep * offset;
        // Skips instead of stopping, since a later step may still enter the raster. It also keeps
        // the narrowing to int below in range.
        if (minorAt < -m_penWidth || minorAt >= minorSize + m_penWidth) continue;
        const int majorAt = static_cast<int>(majorStart + majorStep * i);
        const int px = xMajor ? majorAt : static_cast<int>(minorAt), py = xMajor ? static_cast<int>(minorAt) : majorAt;
        if (!wide || m_mode != R2_XORPEN) {
            PenDot(px, py);
            continue;
        }
        // Squares of neighbouring points overlap: with width 3, a horizontal step shares 6 of 9
        // pixels. Plotting them directly would XOR those pixels repeatedly and cancel them.
        for (int oy = offsetFirst; oy < offsetFirst + m_penWidth; ++oy)
            for (int ox = offsetFirst; ox < offsetFirst + m_penWidth; ++ox) covered.emplace_back(px + ox, py + oy);
    }
    // Sorting brings duplicates together so that unique can drop them. For the other pens the list
    // is empty and nothing more is drawn.
    std::sort(covered.begin(), covered.end());
    covered.erase(std::unique(covered.begin(), covered.end()), covered.end());
    for (const auto& [px, py] : covered) Plot(px, py, m_penColour);
}

void RasterPainter::FillRect(const RECT& rect, COLORREF colour) {
    const RECT r = ClipTo(rect, m_target.Width(), m_target.Height());
    const std::uint32_t pixel = ColorRefToPixel(colour);
    for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x) m_target.SetPixel(x, y, pixel);
}

void RasterPainter::Rectangle(const RECT& rect, COLORREF brush) {
    const LONG border = m_penWidth;
    const RECT r = ClipTo(rect, m_target.Width(), m_target.Height());
    for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x) {
            // Tested against the unclipped rectangle, so a border that lies outside the bitmap
            // does not reappear at the bitmap's edge. A rectangle no wider than two borders is all
            // pen. Each pixel is plotted once, which keeps XOR reversible.
            const bool edge = x < rect.left + border || x >= rect.right - border || y < rect.top + border ||
                              y >= rect.bottom - border;
            Plot(x, y, edge ? m_penColour : brush);
        }
}

void RasterPainter::Copy(int x, int y, int width, int height, const Bitmap& source, int sourceX, int sourceY) {
    // The source rectangle clipped to the source, then its target to the target.
    RECT from = ClipTo(RECT{sourceX, sourceY, sourceX + width, sourceY + height}, source.Width(), source.Height());
    // Moves the clipped source back by the same offset, so what was cut from the source is cut
    // from the target too. With x 0 and sourceX -2, from.left is 0 and to.left is 2, leaving
    // columns 0 and 1 untouched.
    RECT to = ClipTo(RECT{from.left - sourceX + x, from.top - sourceY + y, from.right - sourceX + x,
                          from.bottom - sourceY + y},
                     m_target.Width(), m_target.Height());
    if (to.right <= to.left || to.bottom <= to.top) return;
    // Added to a target coordinate, these give its source coordinate.
    const int shiftX = sourceX - x, shiftY = sourceY - y;
    const Bitmap* from_bitmap = &source;
    std::vector<std::uint32_t> rows;  // an overlapping copy within one bitmap reads a copy
    const int rowPixels = to.right - to.left;
    if (&source == &m_target) {
        // All pixels are read before the first is written; otherwise a shifted copy could read
        // pixels it had already overwritten.
        rows.reserve(static_cast<size_t>(rowPixels) * (to.bottom - to.top));
        for (LONG ty = to.top; ty < to.bottom; ++ty)
            for (LONG tx = to.left; tx < to.right; ++tx) rows.push_back(source.Pixel(tx + shiftX, ty + shiftY));
        from_bitmap = nullptr;
    }
    for (LONG ty = to.top; ty < to.bottom; ++ty)
        for (LONG tx = to.left; tx < to.right; ++tx)
            m_target.SetPixel(tx, ty,
                              from_bitmap ? from_bitmap->Pixel(tx + shiftX, ty + shiftY)
                                          : rows[static_cast<size_t>(ty - to.top) * rowPixels + (tx - to.left)]);
}

COLORREF RasterPainter::SetBkColor(COLORREF colour) {
    const COLORREF previous = m_bkColour;
    // Only stored here: StretchKeyed takes its replacement as an argument, so a caller wanting
    // this colour there passes it in.
    m_bkColour = colour;
    return previous;
}

void RasterPainter::Stretch(const RECT& target, const Bitmap& source, const RECT& sourceRect) {
    // CLR_INVALID switches the key off, so the replacement of 0 is never used.
    StretchKeyed(target, source, sourceRect, CLR_INVALID, 0);
}

void RasterPainter::StretchKeyed(const RECT& target, const Bitmap& source, const RECT& sourceRect,
                                 COLORREF keyColour, COLORREF replacement) {
    const long long targetWidth = target.right - target.left, targetHeight = target.bottom - target.top;
    const long long sourceWidth = sourceRect.right - sourceRect.left;
    const long long sourceHeight = sourceRect.bottom - sourceRect.top;
    // Guards the divisions below; reversed rectangles draw nothing and are not mirrored.
    if (targetWidth <= 0 || targetHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return;
    // Pixels are read from a copy when the source is the target itself.
    const Bitmap copy = &source == &m_target ? source : Bitmap(1, 1);
    const Bitmap& from = &source == &m_target ? copy : source;
    // Whole pixels are compared, top byte included, so a source pixel matches the key only when it
    // is opaque.
    const std::uint32_t key = keyColour == CLR_INVALID ? 0 : ColorRefToPixel(keyColour);
    const std::uint32_t keyed = ColorRefToPixel(replacement);
    const RECT to = ClipTo(target, m_target.Width(), m_target.Height());
    for (LONG ty = to.top; ty < to.bottom; ++ty) {
        // Measured from the unclipped target, so clipping does not shift the image. Stretching 3
        // source rows onto 6 reads rows 0, 0, 1, 1, 2, 2; shrinking 6 onto 3 reads 0, 2, 4.
        const long long sy = sourceRect.top + (ty - target.top) * sourceHeight / targetHeight;
        if (sy < 0 || sy >= from.Height()) continue;
        for (LONG tx = to.left; tx < to.right; ++tx) {
            const long long sx = sourceRect.left + (tx - target.left) * sourceWidth / targetWidth;
            if (sx < 0 || sx >= from.Width()) continue;
            const std::uint32_t pixel = from.Pixel(static_cast<int>(sx), static_cast<int>(sy));
            // The test for CLR_INVALID is needed because key is then 0, which a pixel could equal.
            m_target.SetPixel(tx, ty, keyColour != CLR_INVALID && pixel == key ? keyed : pixel);
        }
    }
}

}  // namespace platform
