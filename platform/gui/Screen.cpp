#include "platform/gui/Screen.h"

#include <gdk/gdk.h>

#include <mutex>

namespace platform {

namespace {

// The default display, connecting to it once when nobody has (a toolkit that
// starts later finds and keeps it).
GdkDisplay* DefaultDisplay() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!gdk_display_get_default()) gdk_init_check(nullptr, nullptr);
    });
    return gdk_display_get_default();
}

}  // namespace

ScreenSize PrimaryScreenSize() {
    ScreenSize size;
    GdkDisplay* display = DefaultDisplay();
    if (!display) return size;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return size;
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    size.width = area.width * scale;
    size.height = area.height * scale;
    return size;
}

}  // namespace platform
