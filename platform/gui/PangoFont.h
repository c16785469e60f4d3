// Inside the layer: a LOGFONT as a Pango font description, for the painter's
// text and the toolkit's fonts.
#pragma once

#include <pango/pango.h>

#include <memory>

#include "platform/gui/Bitmap.h"

namespace platform {

struct PangoFontDescriptionFree {
    void operator()(PangoFontDescription* p) const { pango_font_description_free(p); }
};
using FontDescription = std::unique_ptr<PangoFontDescription, PangoFontDescriptionFree>;

// Families of FontFamilyList, weight, style and size in pixels: a negative
// height is the character (em) height, a positive one the cell height (ascent
// plus descent) as the context measures it, 0 the default of 16 pixels.
FontDescription DescriptionOf(const LOGFONT& font, PangoContext* context);

}  // namespace platform
