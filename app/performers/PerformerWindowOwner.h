// The window side of CPerformerOwner for a window of the toolkit: an
// invalidation from any thread is queued to the window's UI thread, which
// repaints that part of the window; each timer id is a toolkit timer on the
// window whose ticks go to a handler the window gives (normally the panel's
// Timer). Made, used and destroyed on the UI thread, except InvalidateRect and Post;
// it must go before the window does.
#pragma once

#include <wx/timer.h>
#include <wx/window.h>

#include <functional>
#include <map>
#include <memory>

#include "app/performers/PerformerOwner.h"

class CPerformerWindowOwner : public CPerformerOwner {
public:
    CPerformerWindowOwner(wxWindow* window, std::function<void(UINT)> onTick);
    ~CPerformerWindowOwner() override;

    void InvalidateRect(const RECT& rect) override;
    void SetTimer(UINT id, UINT elapseMs) override;
    void KillTimer(UINT id) override;
    void Post(std::function<void()> task) override;
    bool IsTimerRunning(UINT id) const;

private:
    class Ticker;
    wxWindow* m_pWindow;
    std::function<void(UINT)> m_onTick;
    std::map<UINT, std::unique_ptr<Ticker>> m_timers;
};
