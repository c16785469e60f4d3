/*
 * Answers questions about the display through GDK and copies pixels off the root window. Each
 * function first goes through DefaultDisplay, which makes one attempt to connect and is the only
 * shared state. Without a display the functions return false, a zero size or null instead of
 * failing harder.
 */
#include "platform/gui/Screen.h"

#include "platform/gui/Bitmap.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <mutex>

namespace platform {

namespace {

// The default display, connecting to it once when nobody has (a toolkit that
// starts later finds and keeps it).
GdkDisplay* DefaultDisplay() {
    static std::once_flag once;
    // A failed attempt is not repeated, but the default display is asked for again on each call,
    // so one opened later by other code is still found.
    std::call_once(once, [] {
        if (!gdk_display_get_default()) gdk_init_check(nullptr, nullptr);
    });
    return gdk_display_get_default();
}

}  // namespace

bool HasDisplay() { return DefaultDisplay() != nullptr; }

ScreenSize PrimaryScreenSize() {
    ScreenSize size;
    GdkDisplay* display = DefaultDisplay();
    if (!display) return size;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return size;
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    // GDK reports geometry in scaled units; a 1920 x 1080 area at scale 2 is 3840 x 2160 device
    // pixels.
    const int scale = gdk_monitor_get_scale_factor(monitor);
    size.width = area.width * scale;
    size.height = area.height * scale;
    return size;
}

Bitmap* CaptureScreen(int x, int y, int width, int height) {
    GdkDisplay* display = DefaultDisplay();
    if (!display || width <= 0 || height <= 0) return nullptr;
    GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
    const int rootWidth = gdk_window_get_width(root), rootHeight = gdk_window_get_height(root);
    auto* bitmap = new Bitmap(width, height);
    // Only the part on the screen is read.
    const int left = std::max(x, 0), top = std::max(y, 0);
    const int right = std::min(x + width, rootWidth), bottom = std::min(y + height, rootHeight);
    // A rectangle wholly off the screen still yields a bitmap of the requested size, not null.
    if (right <= left || bottom <= top) return bitmap;
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, left, top, right - left, bottom - top);
    if (!shot) {
        delete bitmap;
        return nullptr;
    }
    const int channels = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* pixels = gdk_pixbuf_read_pixels(shot);
    for (int j = 0; j < bottom - top; ++j) {
        for (int i = 0; i < right - left; ++i) {
            // Rows may be padded, so they advance by stride, and a pixel may carry an alpha byte,
            // so columns advance by channels.
            const guchar* p = pixels + static_cast<size_t>(j) * stride + static_cast<size_t>(i) * channels;
            // Shifts the clipped part to its place: with x = -10, left is 0 and the first column
            // read lands in column 10. Bytes 10 20 30 (hex) become 0xFF102030.
            bitmap->SetPixel(left - x + i, top - y + j, 0xFF000000u | (p[0] << 16) | (p[1] << 8) | p[2]);
        }
    }
    g_object_unref(shot);
    return bitmap;
}

}  // namespace platform
