/*
 * Routes clipboard text through one replaceable handler, which starts as a pair of lambdas over
 * the globals below. Each access copies the handler under g_handlerMutex and calls the copy
 * unlocked, so a handler may itself install another.
 */
#include "platform/Clipboard.h"

#include <mutex>

namespace platform {
namespace {

std::mutex g_mutex;
CString g_text;
// Tells a stored empty text from no text yet: after setting "" a read succeeds.
bool g_hasText = false;

ClipboardHandler DefaultHandler() {
    ClipboardHandler h;
    h.setText = [](const CString& text) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_text = text;
        g_hasText = true;
        return true;
    };
    h.getText = [](CString& text) {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_hasText) return false;
        text = g_text;
        return true;
    };
    return h;
}

std::mutex g_handlerMutex;
// Callers hold g_handlerMutex while they use the returned reference.
ClipboardHandler& Handler() {
    static ClipboardHandler handler = DefaultHandler();
    return handler;
}

ClipboardHandler Current() {
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    return Handler();
}

}  // namespace

ClipboardHandler SetClipboardHandler(ClipboardHandler handler) {
    if (!handler.setText || !handler.getText) handler = DefaultHandler();
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    ClipboardHandler previous = Handler();
    Handler() = std::move(handler);
    return previous;
}

bool SetClipboardText(const CString& text) { return Current().setText(text); }

bool GetClipboardText(CString& text) { return Current().getText(text); }

}  // namespace platform
