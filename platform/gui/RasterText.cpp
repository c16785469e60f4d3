// Formatted text of the painter, laid out by Pango and drawn by cairo into the
// bitmap's pixels (a cairo RGB24 surface over them). Each call makes its own
// cairo context and layout on the calling thread's font map, so any thread
// may draw.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/CodePage.h"
#include "platform/gui/Font.h"
#include "platform/gui/PangoFont.h"
#include "platform/gui/RasterPainter.h"

namespace platform {

namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
    // The free function is part of the type, so the deleter holds no state; unique_ptr does not
    // call it for null.
    void operator()(T* p) const { Free(p); }
};
using Surface = std::unique_ptr<cairo_surface_t, Deleter<cairo_surface_t, cairo_surface_destroy>>;
using Context = std::unique_ptr<cairo_t, Deleter<cairo_t, cairo_destroy>>;
using FontOptions = std::unique_ptr<cairo_font_options_t, Deleter<cairo_font_options_t, cairo_font_options_destroy>>;
using Attributes = std::unique_ptr<PangoAttrList, Deleter<PangoAttrList, pango_attr_list_unref>>;
// g_object_unref takes an untyped pointer and so does not fit Deleter's typed function parameter.
struct Unref {
    void operator()(void* p) const { g_object_unref(p); }
};
using Layout = std::unique_ptr<PangoLayout, Unref>;

// Removes prefix characters: "&&" becomes '&', '&' before a character
// underlines it. Returns the UTF-8 byte index of the underlined character or -1.
int StripPrefixes(std::string& utf8) {
    std::string out;
    int underlined = -1;
    // "&&A&B" becomes "&AB" with index 2. When several characters are marked, the last one wins.
    // Going byte by byte is sound because no byte of a multi-byte UTF-8 character equals '&'.
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '&') {
            out += utf8[i];
            continue;
        }
        // A lone '&' at the end is dropped.
        if (++i >= utf8.size()) break;
        // Taken before the append, so it is the character's first byte in the stripped text.
        if (utf8[i] != '&') underlined = static_cast<int>(out.size());
        out += utf8[i];
    }
    utf8 = std::move(out);
    return underlined;
}

Attributes AttributesOf(const LOGFONT& font, const std::string& utf8, int underlined) {
    Attributes attributes(pango_attr_list_new());
    // A new attribute covers the whole text unless its range is set, as is done for the prefix
    // underline below.
    if (font.lfUnderline) pango_attr_list_insert(attributes.get(), pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (font.lfStrikeOut) pango_attr_list_insert(attributes.get(), pango_attr_strikethrough_new(TRUE));
    if (underlined >= 0) {
        PangoAttribute* line = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
        // Pango ranges count bytes, not characters: a three-byte character at index 2 gets the
        // range 2 to 5.
        line->start_index = static_cast<guint>(underlined);
        const char* next = g_utf8_find_next_char(utf8.c_str() + underlined, nullptr);
        line->end_index = static_cast<guint>(next ? next - utf8.c_str() : utf8.size());
        // The list takes ownership of the attribute, so it must not be freed here.
        pango_attr_list_insert(attributes.get(), line);
    }
    return attributes;
}

}  // namespace

int RasterPainter::DrawText(std::string_view text, RECT& rect, UINT format, const LOGFONT& font, COLORREF colour) {
    // An empty bitmap has no pixels to wrap, so it is measured on a 1 x 1 scratch surface like
    // DT_CALCRECT.
    const bool measureOnly = (format & DT_CALCRECT) != 0 || m_target.Width() == 0 || m_target.Height() == 0;
    // The drawing surface borrows the bitmap's memory, with rows of exactly four bytes per pixel
    // and no padding.
    Surface surface(measureOnly ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1)
                                : cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(m_target.Data()),
                                                                      CAIRO_FORMAT_RGB24, m_target.Width(),
                                                                      m_target.Height(), m_target.Width() * 4));
    Context cairo(cairo_create(surface.get()));
    Layout layout(pango_cairo_create_layout(cairo.get()));
    PangoContext* context = pango_layout_get_context(layout.get());
    FontOptions options(cairo_font_options_create());
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(context, options.get());
    // The language steers the font choice for characters that Chinese and Japanese share.
    pango_context_set_language(context, pango_language_from_string(LanguageOfCharSet(font.lfCharSet)));
    // The layout must be told that its context changed after it was created.
    pango_layout_context_changed(layout.get());

    std::string utf8 = CodePageToUtf8(CodePageOfCharSet(font.lfCharSet), text).str();
    const bool singleLine = (format & DT_SINGLELINE) != 0;
    // Each character is replaced on its own, so a CR LF pair shows as two blanks.
    if (singleLine) std::replace_if(utf8.begin(), utf8.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    // Runs on the converted text, so the index matches the bytes handed to Pango and AttributesOf.
    const int underlined = (format & DT_NOPREFIX) ? -1 : StripPrefixes(utf8);
    // Comes after the context's options and language are set, because a positive font height is
    // measured with that context.
    const FontDescription description = DescriptionOf(font, context);
    pango_layout_set_font_description(layout.get(), description.get());
    pango_layout_set_text(layout.get(), utf8.data(), static_cast<int>(utf8.size()));
    const Attributes attributes = AttributesOf(font, utf8, underlined);
    pango_layout_set_attributes(layout.get(), attributes.get());

    const int rectWidth = rect.right - rect.left, rectHeight = rect.bottom - rect.top;
    pango_layout_set_single_paragraph_mode(layout.get(), singleLine);
    pango_layout_set_alignment(layout.get(), (format & DT_CENTER)  ? PANGO_ALIGN_CENTER
                                             : (format & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                                                   : PANGO_ALIGN_LEFT);
    const bool wrapped = (format & DT_WORDBREAK) && !singleLine;
    if (wrapped) {
        // At most 2^20 pixels times PANGO_SCALE (1024) is 2^30, which fits an int. At least 1,
        // because a negative width would turn wrapping off.
        pango_layout_set_width(layout.get(), std::clamp(rectWidth, 1, 1 << 20) * PANGO_SCALE);
        // A single word wider than the rectangle is not broken; the clip cuts it when drawn.
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD);
    }
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout.get(), nullptr, &logical);
    const int textWidth = logical.width, textHeight = logical.height;

    // Returns before placement: left and top stay as they were, and the vertical flags do not
    // affect the result.
    if (format & DT_CALCRECT) {
        rect.right = rect.left + textWidth;
        rect.bottom = rect.top + textHeight;
        return textHeight;
    }
    // Placement: a wrapped layout aligns its lines within the rectangle's width;
    // otherwise the text block is placed in it. Vertical placement needs one line.
    int x = rect.left;
    if (!wrapped) {
        // Without a set width, the layout's own origin may differ from the text's left edge; this
        // cancels the difference.
        x -= logical.x;
        // Text of 40 pixels in a width of 100 starts 30 in; text of 120 starts at -10 and is
        // clipped on both sides.
        if (format & DT_CENTER) x += (rectWidth - textWidth) / 2;
        else if (format & DT_RIGHT) x += rectWidth - textWidth;
    }
    int y = rect.top;
    if (singleLine && (format & DT_VCENTER)) y += (rectHeight - textHeight) / 2;
    else if (singleLine && (format & DT_BOTTOM)) y += rectHeight - textHeight;
    // Counts from the rectangle's top to the text's bottom: 16 pixel text centred in a height of
    // 40 returns 12 + 16 = 28.
    const int drawnHeight = y - rect.top + textHeight;
    if (measureOnly || rectWidth <= 0 || rectHeight <= 0) return drawnHeight;

    cairo_rectangle(cairo.get(), rect.left, rect.top, rectWidth, rectHeight);
    cairo_clip(cairo.get());
    // COLORREF keeps red in the lowest byte; cairo wants each part from 0 to 1.
    cairo_set_source_rgb(cairo.get(), (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                         ((colour >> 16) & 0xFF) / 255.0);
    cairo_move_to(cairo.get(), x, y - logical.y);
    pango_cairo_show_layout(cairo.get(), layout.get());
    // Pending drawing must reach the memory before the loop below reads the pixels directly.
    cairo_surface_flush(surface.get());
    // cairo leaves the unused top byte of RGB24 pixels undefined; bitmaps keep it opaque.
    const LONG right = std::min<LONG>(rect.right, m_target.Width()), bottom = std::min<LONG>(rect.bottom, m_target.Height());
    // Only the part of the rectangle inside the bitmap needs this, since the clip kept cairo from
    // drawing elsewhere.
    for (LONG py = std::max<LONG>(rect.top, 0); py < bottom; ++py)
        for (LONG px = std::max<LONG>(rect.left, 0); px < right; ++px)
            m_target.SetPixel(px, py, m_target.Pixel(px, py) | 0xFF000000u);
    return drawnHeight;
}

}  // namespace platform
