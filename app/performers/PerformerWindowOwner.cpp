/*
 * Passes work to a wxWidgets window: repaints and tasks go through CallAfter, timers through one
 * Ticker per id, whose ticks come back to the handler given at construction.
 */
#include "app/performers/PerformerWindowOwner.h"

// Overriding Notify makes a tick call the owner's handler directly, with no timer event sent. The
// reference to the owner holds because the owner's map owns the tickers.
class CPerformerWindowOwner::Ticker : public wxTimer {
public:
    Ticker(CPerformerWindowOwner& owner, UINT id) : m_owner(owner), m_id(id) {}
    void Notify() override {
        if (m_owner.m_onTick) m_owner.m_onTick(m_id);
    }

private:
    CPerformerWindowOwner& m_owner;
    UINT m_id;
};

CPerformerWindowOwner::CPerformerWindowOwner(wxWindow* window, std::function<void(UINT)> onTick)
    : m_pWindow(window), m_onTick(std::move(onTick)) {}

CPerformerWindowOwner::~CPerformerWindowOwner() {
    for (auto& [id, timer] : m_timers) timer->Stop();
}

void CPerformerWindowOwner::InvalidateRect(const RECT& rect) {
    wxWindow* window = m_pWindow;
    // The right and bottom edges are exclusive: left 10 and right 30 give a width of 20.
    const wxRect area(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    // Queued to the window's thread; a window destroyed first drops the call.
    window->CallAfter([window, area] { window->RefreshRect(area, false); });
}

void CPerformerWindowOwner::Post(std::function<void()> task) {
    // Queued to the window's thread; a window destroyed first drops it.
    m_pWindow->CallAfter(std::move(task));
}

void CPerformerWindowOwner::SetTimer(UINT id, UINT elapseMs) {
    // A known id keeps its Ticker, and Start on a running timer restarts it with the new interval.
    auto& timer = m_timers[id];
    if (!timer) timer = std::make_unique<Ticker>(*this, id);
    timer->Start(static_cast<int>(elapseMs));
}

void CPerformerWindowOwner::KillTimer(UINT id) {
    const auto found = m_timers.find(id);
    // Stopped but not erased, so a handler may kill its own timer from inside Notify without
    // destroying the Ticker that is running.
    if (found != m_timers.end()) found->second->Stop();
}

bool CPerformerWindowOwner::IsTimerRunning(UINT id) const {
    const auto found = m_timers.find(id);
    return found != m_timers.end() && found->second->IsRunning();
}
