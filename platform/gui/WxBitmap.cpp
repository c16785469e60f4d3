#include "platform/gui/WxBitmap.h"

#include <wx/image.h>

namespace platform {

wxBitmap ToWxBitmap(const Bitmap& bitmap) {
    wxImage image(bitmap.Width(), bitmap.Height(), false);
    unsigned char* rgb = image.GetData();
    const std::uint32_t* pixels = bitmap.Data();
    const size_t count = static_cast<size_t>(bitmap.Width()) * bitmap.Height();
    for (size_t i = 0; i < count; ++i) {
        rgb[3 * i] = (pixels[i] >> 16) & 0xFF;
        rgb[3 * i + 1] = (pixels[i] >> 8) & 0xFF;
        rgb[3 * i + 2] = pixels[i] & 0xFF;
    }
    return wxBitmap(image);
}

}  // namespace platform
