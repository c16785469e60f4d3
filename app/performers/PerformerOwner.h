// What a waveform panel needs of the window that owns it. Panels are no
// windows of their own: the owner paints them (OnPaint) and hands them its
// mouse and timer events. A panel tells its owner, from any thread, that a
// part of the window must be painted again; the owner posts that to its UI
// thread, whose paint handler copies the panel's rasters. The timers are the
// owner's window timers, started and stopped on the UI thread.
#pragma once

#include <functional>

#include "platform/Types.h"
#include "platform/gui/Bitmap.h"

class CPerformerOwner {
public:
    virtual ~CPerformerOwner() = default;
    // Any thread; rect is in the owner's client coordinates.
    virtual void InvalidateRect(const RECT& rect) = 0;
    virtual void SetTimer(UINT id, UINT elapseMs) = 0;
    virtual void KillTimer(UINT id) = 0;
    // Any thread: task runs on the owner's UI thread, later; an owner without one (a test's) runs it
    // at once.
    virtual void Post(std::function<void()> task) { task(); }
};
