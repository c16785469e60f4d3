// A layer bitmap as the toolkit's bitmap, for windows that show rasters drawn
// by the layer's painter, and a layer colour as the toolkit's. UI thread.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>

#include "platform/gui/Bitmap.h"

namespace platform {

// The toolkit's copy of the bitmap's top `rows` rows (all of them when rows < 0; opaque, the same
// pixels).
wxBitmap ToWxBitmap(const Bitmap& bitmap, int rows = -1);

// The toolkit's colour of a 0x00BBGGRR colour.
inline wxColour ToWxColour(COLORREF c) {
    return wxColour(BYTE(c & 0xFF), BYTE((c >> 8) & 0xFF), BYTE((c >> 16) & 0xFF));
}

}  // namespace platform
