// The screen, as the window system reports it. Part of KeloPlatformGui, the
// library that holds everything needing a display; code that must run
// headless (the engine, workers) never links it.
//
// Call from the UI thread (the first call connects to the display when the
// program has not done so yet).
#pragma once

namespace platform {

class Bitmap;

struct ScreenSize {
    int width = 0;   // pixels
    int height = 0;  // pixels
};

// Whether the window system's display can be reached (connecting to it when
// nobody has yet): a program with windows checks it before starting its toolkit.
bool HasDisplay();

// The size in device pixels of the primary monitor (the first monitor when
// none is marked primary); 0 x 0 when there is no display to connect to.
ScreenSize PrimaryScreenSize();

// A rectangle of the screen as it is shown (read from the root window, so the
// contents of every window in it, a browser's too), in a new bitmap that the
// caller deletes; the part outside the screen is black. Null without a display.
// Windows drawn just before must have been flushed to the server (the toolkit's
// event loop run until they are painted).
Bitmap* CaptureScreen(int x, int y, int width, int height);

}  // namespace platform
