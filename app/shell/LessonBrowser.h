// ILessonBrowser: what the main window asks of a browser that shows lesson
// pages (the content browser 1000 and the teacher's small browser 1002). The
// browser wrapper implements it; the window reacts to the browser's events
// through its OnBeforeNavigate2... handlers. UI thread only.
#pragma once

#include "platform/CString.h"

class ILessonBrowser {
public:
    virtual ~ILessonBrowser() = default;
    virtual void Navigate(const CString& url) = 0;
    virtual void GoBack() = 0;
    virtual void GoForward() = 0;
    virtual void Stop() = 0;
    virtual void Reload() = 0;
    // Moves the browser to (x, y) with the given size, in the window's client coordinates.
    virtual void Place(int x, int y, int width, int height) = 0;
    // Shows a line of the program's own on the current page, above its content
    // (an element with the role "status"); the next page does not carry it. ASCII text.
    virtual void ShowStatus(const CString& text) = 0;
};
