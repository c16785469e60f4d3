/*
 * Routes message boxes to a replaceable handler, or to standard error and the default button when
 * none is set. The handler is shared by all threads and guarded by g_lock.
 */
#include "platform/MessageBox.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex g_lock;
platform::MessageBoxHandler g_handler;

int defaultHandler(const CString& text, const CString& caption, UINT type) {
    std::fprintf(stderr, "[message box] %s: %s\n", caption.GetString(), text.GetString());
    return platform::DefaultButton(type);
}

}  // namespace

namespace platform {

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard<std::mutex> guard(g_lock);
    MessageBoxHandler previous = std::move(g_handler);
    g_handler = std::move(handler);
    return previous;
}

int DefaultButton(UINT type) {
    // Rows follow the box type's value, columns the default-button number; shorter boxes repeat
    // their last button.
    static const int kButtons[][3] = {
        {IDOK, IDOK, IDOK},              // MB_OK
        {IDOK, IDCANCEL, IDCANCEL},      // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},    // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},         // MB_YESNOCANCEL
        {IDYES, IDNO, IDNO},             // MB_YESNO
        {IDRETRY, IDCANCEL, IDCANCEL},   // MB_RETRYCANCEL
    };
    UINT kind = type & MB_TYPEMASK;
    if (kind > MB_RETRYCANCEL) kind = MB_OK;
    // MB_YESNO | MB_DEFBUTTON2 is 0x104, so kind is 4, which is 1 and the answer IDNO.
    UINT which = (type & MB_DEFMASK) >> 8;
    if (which > 2) which = 0;
    return kButtons[kind][which];
}

int MessageBox(const CString& text, const CString& caption, UINT type) {
    MessageBoxHandler handler;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // The copy is called after the lock is released, so a handler may open another box or
        // install a handler without deadlock.
        handler = g_handler;
    }
    return handler ? handler(text, caption, type) : defaultHandler(text, caption, type);
}

}  // namespace platform

int AfxMessageBox(const CString& text, UINT type) { return platform::MessageBox(text, "Kelo", type); }
