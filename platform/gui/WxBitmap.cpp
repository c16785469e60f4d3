/*
 * Turns the top rows of a 32-bit raster into a wxBitmap by way of a 24-bit wxImage.
 */
#include "platform/gui/WxBitmap.h"

#include <wx/image.h>

namespace platform {

wxBitmap ToWxBitmap(const Bitmap& bitmap, int rows) {
    const int height = rows < 0 || rows > bitmap.Height() ? bitmap.Height() : rows;
    wxImage image(bitmap.Width(), height, false);
    unsigned char* rgb = image.GetData();
    const std::uint32_t* pixels = bitmap.Data();
    const size_t count = static_cast<size_t>(bitmap.Width()) * height;
    // Red sits in bits 16 to 23, so 0x00102030 gives the bytes 0x10, 0x20, 0x30; the top byte is
    // dropped.
    for (size_t i = 0; i < count; ++i) {
        rgb[3 * i] = (pixels[i] >> 16) & 0xFF;
        rgb[3 * i + 1] = (pixels[i] >> 8) & 0xFF;
        rgb[3 * i + 2] = pixels[i] & 0xFF;
    }
    return wxBitmap(image);
}

}  // namespace platform
