// The clipboard hook. Library code never talks to a window system: it hands
// text to the installed handler and asks it for text. The default handler is
// a process-wide in-memory clipboard, so headless runs and tests work without
// a display; the program installs one backed by the real clipboard.
#pragma once

#include <functional>

#include "platform/CString.h"

namespace platform {

struct ClipboardHandler {
    // Replaces the clipboard's text; false when the clipboard could not be opened.
    std::function<bool(const CString& text)> setText;
    // Reads the clipboard's text; false when there is none or it could not be opened.
    std::function<bool(CString& text)> getText;
};

// Installs a handler; a handler with an empty member restores the default for both.
// Returns the previous handler.
ClipboardHandler SetClipboardHandler(ClipboardHandler handler);

bool SetClipboardText(const CString& text);
bool GetClipboardText(CString& text);

}  // namespace platform
