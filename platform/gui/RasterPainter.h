// Drawing into a bitmap as into a memory device context of the system's
// graphics interface: pixels, pen lines, filled and outlined rectangles,
// copies, nearest-neighbour stretches and formatted text.
//
// The painter draws into a Bitmap that the caller owns and keeps alive while
// the painter exists; it holds the current pen, drawing mode and position the
// way a device context does. Every operation clips to the bitmap: whatever
// falls outside it is dropped, nothing fails. Coordinates are the bitmap's
// pixels; a rectangle is left and top inclusive, right and bottom exclusive.
// Colours are COLORREF (0x00BBGGRR).
//
// Painters may be made and used on any thread (no display is needed); one
// bitmap is drawn by one thread at a time. Windows show a bitmap in their
// paint handlers.
#pragma once

#include <string_view>

#include "platform/Types.h"
#include "platform/gui/Bitmap.h"

// Formats of DrawText: the flags the program uses, with their values.
enum : UINT {
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,      // with DT_SINGLELINE only
    DT_BOTTOM = 0x8,       // with DT_SINGLELINE only
    DT_WORDBREAK = 0x10,   // lines break between words to fit the width
    DT_SINGLELINE = 0x20,  // line breaks in the text show as blanks
    DT_CALCRECT = 0x400,   // measure only
    DT_NOPREFIX = 0x800,   // '&' is an ordinary character
};

// Drawing modes: pens and brushes replace the pixels, or are XORed into them
// (so drawing twice restores the area).
enum : int { R2_XORPEN = 7, R2_COPYPEN = 13 };

namespace platform {

class RasterPainter {
public:
    explicit RasterPainter(Bitmap& target) : m_target(target) {}

    Bitmap& Target() const { return m_target; }

    void SetPixel(int x, int y, COLORREF colour);
    COLORREF GetPixel(int x, int y) const;  // CLR_INVALID outside the bitmap

    // The solid pen of lines and outlines; width 0 and 1 both draw one pixel.
    void SetPen(COLORREF colour, int widthPixels);
    // R2_COPYPEN or R2_XORPEN; the previous mode.
    int SetROP2(int mode);
    // The background colour (white at first), which keyed copies put in place
    // of their key colour; the previous one.
    COLORREF SetBkColor(COLORREF colour);
    COLORREF GetBkColor() const { return m_bkColour; }

    // A line from the current position up to, but not including, (x, y),
    // which becomes the current position. A pen wider than one pixel draws a
    // square of its width centred on every point, the end point included.
    void MoveTo(int x, int y);
    void LineTo(int x, int y);

    // Fills the rectangle with a colour (not affected by the drawing mode).
    void FillRect(const RECT& rect, COLORREF colour);
    // The rectangle filled with a solid brush and outlined inside its edges by
    // the pen, both in the drawing mode.
    void Rectangle(const RECT& rect, COLORREF brush);

    // Copies width x height pixels of source from (sourceX, sourceY) to (x, y).
    // The source may be the target itself; source pixels outside the source
    // leave their targets unchanged.
    void Copy(int x, int y, int width, int height, const Bitmap& source, int sourceX, int sourceY);

    // Stretches the source rectangle onto the target rectangle, each target
    // pixel taking the nearest source pixel at or before its position. When
    // keyColour is given, source pixels of that colour become replacement.
    void Stretch(const RECT& target, const Bitmap& source, const RECT& sourceRect);
    void StretchKeyed(const RECT& target, const Bitmap& source, const RECT& sourceRect, COLORREF keyColour,
                      COLORREF replacement);

    // Draws text (bytes in the code page of the font's character set: 128
    // Shift-JIS, 134 GB, 136 Big5, any other CP1252) in the colour on a
    // transparent background, placed in rect by the DT_ format and clipped to
    // it. Without DT_NOPREFIX, '&' underlines the next character and "&&" is
    // one '&'. With DT_CALCRECT nothing is drawn and rect's right and bottom
    // are set to hold the text. Returns the height of the text in pixels.
    int DrawText(std::string_view text, RECT& rect, UINT format, const LOGFONT& font, COLORREF colour);

private:
    void Plot(int x, int y, COLORREF colour);
    void PenDot(int x, int y);

    Bitmap& m_target;
    COLORREF m_penColour = 0;
    int m_penWidth = 1;
    int m_mode = R2_COPYPEN;
    COLORREF m_bkColour = 0xFFFFFF;
    int m_x = 0;
    int m_y = 0;
};

// A bitmap pixel (0xFFRRGGBB) as a COLORREF and back.
inline COLORREF PixelToColorRef(std::uint32_t pixel) {
    return ((pixel >> 16) & 0xFF) | (pixel & 0xFF00) | ((pixel & 0xFF) << 16);
}
inline std::uint32_t ColorRefToPixel(COLORREF colour) {
    return 0xFF000000u | ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

}  // namespace platform

inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
