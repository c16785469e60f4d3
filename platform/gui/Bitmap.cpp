/*
 * Turns the bytes of a picture into a Bitmap, and a Bitmap into a PNG file, both through
 * gdk-pixbuf. DecodeImage picks the format by the leading bytes, reads the declared size straight
 * from the header and starts a loader only when that size is within kMaxDecodedPixels. The
 * loader's size-prepared signal applies the same limit to the size the loader itself reports.
 * FromPixbuf then copies the pixels into a new Bitmap, which the caller owns and frees with
 * DeleteObject.
 */
#include "platform/gui/Bitmap.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <string_view>

namespace platform {

namespace {

// Reads four bytes, lowest first: 36 04 00 00 gives 0x436, or 1078. Each byte is cast before its
// shift because a byte promoted to signed int could not hold a top byte of 0x80 or more.
DWORD Dword(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

// The BMP reader sizes its buffers by the header's pixel offset, its
// information-header size and its count of palette colours: all must lie within
// the bytes (a palette entry of the newer headers is 4 bytes).
bool BmpHeadersFit(const BYTE* p, size_t n) {
    constexpr size_t kFileHeaderBytes = 14, kColoursUsedAt = kFileHeaderBytes + 32;
    if (n < kFileHeaderBytes + 4) return false;
    const DWORD pixelOffset = Dword(p + 10);
    const DWORD infoBytes = Dword(p + 14);
    // Subtracting from n, which is at least 18 here, keeps the test from wrapping on a huge header
    // value; it also keeps paletteBytes below from going under zero.
    if (pixelOffset > n || infoBytes > n - kFileHeaderBytes) return false;
    if (infoBytes < 40 || n < kColoursUsedAt + 4) return true;
    const size_t paletteBytes = n - kFileHeaderBytes - infoBytes;
    // With 1078 bytes and a 40-byte information header, 1024 bytes remain, so a count of up to 256
    // colours passes.
    return Dword(p + kColoursUsedAt) <= paletteBytes / 4;
}

DWORD BigEndian(const BYTE* p, int bytes) {
    DWORD v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

// The picture size the image's header declares (the canvas of a GIF, the frame
// of a JPEG); false when the bytes hold none. The readers allocate by it before
// they look at the pixels.
bool DeclaredSize(const char* format, const BYTE* p, size_t n, long long& width, long long& height) {
    const std::string_view f = format;
    if (f == "png") {
        if (n < 24 || std::memcmp(p + 12, "IHDR", 4) != 0) return false;
        // The result is unsigned, so a size with its top bit set stays a large positive number and
        // fails the pixel limit in DecodeImage.
        width = BigEndian(p + 16, 4);
        height = BigEndian(p + 20, 4);
        return true;
    }
    if (f == "gif") {
        if (n < 10) return false;
        width = p[6] | (p[7] << 8);
        height = p[8] | (p[9] << 8);
        return true;
    }
    if (f == "bmp") {
        if (n < 26) return false;
        if (Dword(p + 14) == 12) {  // the old header: 16-bit sizes
            width = p[18] | (p[19] << 8);
            height = p[20] | (p[21] << 8);
        } else {
            width = static_cast<std::int32_t>(Dword(p + 18));
            height = static_cast<std::int32_t>(Dword(p + 22));
            // A negative height marks rows stored top down; only its magnitude matters here. The
            // variable is a long long, so even the lowest 32-bit value can be negated.
            if (height < 0) height = -height;
        }
        return true;
    }
    // JPEG: the first start-of-frame marker.
    for (size_t i = 2; i + 9 <= n;) {
        // The scan starts at 2, after the start-of-image marker, and must find a marker at each
        // step. The loop condition keeps nine bytes readable: marker, length, precision, height
        // and width.
        if (p[i] != 0xFF) return false;
        const BYTE marker = p[i + 1];
        // C4, C8 and CC lie within the start-of-frame range but do not begin a frame, so they are
        // stepped over like other segments.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            height = BigEndian(p + i + 5, 2);
            width = BigEndian(p + i + 7, 2);
            return true;
        }
        // The length counts its own two bytes but not the marker: a segment of length 16 at offset
        // 2 leads to offset 20.
        i += 2 + BigEndian(p + i + 2, 2);
    }
    return false;
}

// The loader for the image format the bytes start with; null for any other.
const char* FormatOf(const BYTE* p, size_t n) {
    if (n >= 8 && std::memcmp(p, "\x89PNG\r\n\x1A\n", 8) == 0) return "png";
    if (n >= 2 && p[0] == 'B' && p[1] == 'M') return BmpHeadersFit(p, n) ? "bmp" : nullptr;
    if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return "jpeg";
    if (n >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0)) return "gif";
    return nullptr;
}

// Refuses pictures above the size limit before their pixels are allocated:
// the loader is told to make a one-pixel picture instead, which is then dropped.
void OnSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer tooLarge) {
    // Dividing the limit avoids multiplying the sizes: at height 4096 the quotient is 4096, so
    // width 4096 passes and 4097 is refused.
    if (width <= 0 || height <= 0 || width > kMaxDecodedPixels / height) {
        *static_cast<bool*>(tooLarge) = true;
        gdk_pixbuf_loader_set_size(loader, 1, 1);
    }
}

Bitmap* FromPixbuf(GdkPixbuf* pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
        channels < (alpha ? 4 : 3))
        return nullptr;
    // Rows may be padded, so each one is found by the stride and not by width times channels.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    auto* bitmap = new Bitmap(width, height);
    for (int y = 0; y < height; ++y) {
        const guchar* row = pixels + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const guchar* px = row + static_cast<size_t>(x) * channels;
            unsigned a = alpha ? px[3] : 255;
            // Adding 127 rounds the division to nearest: colour 200 at alpha 128 gives 25727 /
            // 255, which is 100.
            auto over = [a](unsigned c) { return (c * a + 127) / 255; };  // over black
            bitmap->SetPixel(x, y, 0xFF000000u | (over(px[0]) << 16) | (over(px[1]) << 8) | over(px[2]));
        }
    }
    return bitmap;
}

}  // namespace

// Negative sizes become 0 and give an empty bitmap. The pixel count uses the clamped members,
// which works because they are declared before m_pixels.
Bitmap::Bitmap(int width, int height, std::uint32_t fill)
    : m_width(width > 0 ? width : 0),
      m_height(height > 0 ? height : 0),
      m_pixels(static_cast<size_t>(m_width) * m_height, fill) {}

Bitmap* DecodeImage(const void* data, size_t bytes) {
    const auto* p = static_cast<const BYTE*>(data);
    const char* format = p ? FormatOf(p, bytes) : nullptr;
    long long width = 0, height = 0;
    // Both sizes must be positive before the division, which would otherwise divide by zero.
    if (!format || !DeclaredSize(format, p, bytes, width, height) || width <= 0 || height <= 0 ||
        width > kMaxDecodedPixels / height)
        return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(format, nullptr);
    if (!loader) return nullptr;
    bool tooLarge = false;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &tooLarge);
    bool ok = gdk_pixbuf_loader_write(loader, static_cast<const guchar*>(data), bytes, nullptr);
    // The loader must be closed before its last reference goes, so close stands first in the
    // expression and runs even after a failed write.
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    // The pixbuf is borrowed from the loader, so it must be copied before the unref below and not
    // released here.
    GdkPixbuf* pixbuf = ok && !tooLarge ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    Bitmap* bitmap = pixbuf ? FromPixbuf(pixbuf) : nullptr;
    g_object_unref(loader);
    return bitmap;
}

bool SavePng(const Bitmap& bitmap, const char* path) {
    if (bitmap.Width() == 0 || bitmap.Height() == 0 || !path) return false;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, bitmap.Width(), bitmap.Height());
    if (!pixbuf) return false;
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            const std::uint32_t p = bitmap.Pixel(x, y);
            // The pixbuf has no alpha channel: three bytes a pixel, red first, and the bitmap's
            // top byte is dropped.
            guchar* out = pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
            out[0] = static_cast<guchar>(p >> 16);
            out[1] = static_cast<guchar>(p >> 8);
            out[2] = static_cast<guchar>(p);
        }
    }
    const bool ok = gdk_pixbuf_save(pixbuf, path, "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    return ok;
}

}  // namespace platform

BOOL DeleteObject(HBITMAP bitmap) {
    if (!bitmap) return FALSE;
    delete bitmap;
    return TRUE;
}
