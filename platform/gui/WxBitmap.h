// A layer bitmap as the toolkit's bitmap, for windows that show rasters drawn
// by the layer's painter. UI thread.
#pragma once

#include <wx/bitmap.h>

#include "platform/gui/Bitmap.h"

namespace platform {

// The toolkit's copy of the bitmap's top `rows` rows (all of them when rows < 0; opaque, the same
// pixels).
wxBitmap ToWxBitmap(const Bitmap& bitmap, int rows = -1);

}  // namespace platform
