// The screen, as the window system reports it. Part of KeloPlatformGui, the
// library that holds everything needing a display; code that must run
// headless (the engine, workers) never links it.
//
// Call from the UI thread (the first call connects to the display when the
// program has not done so yet).
#pragma once

namespace platform {

struct ScreenSize {
    int width = 0;   // pixels
    int height = 0;  // pixels
};

// The size in device pixels of the primary monitor (the first monitor when
// none is marked primary); 0 x 0 when there is no display to connect to.
ScreenSize PrimaryScreenSize();

}  // namespace platform
