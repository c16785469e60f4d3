/*
 * Requests raised off the UI thread reach the dialog through a sink that queues each one on the
 * application, and `Execute` later carries it out on the UI thread. Two hint timers live on the UI
 * thread; atomic flags mirror their state so that workers can query them without touching the
 * timers. When a timer fires, it is stopped and its hint window is shown through `ShowHint`. The
 * dialog builds all this on the first `GetAutoRecSink` call.
 */
#include "app/shell/ZorvanDlgAutoRec.h"

#include <wx/app.h>
#include <wx/timer.h>

#include <functional>

#include "app/dialogs/VCBmpButton.h"
#include "app/shell/ZorvanDlg.h"

class CZorvanAutoRec::PostingSink : public CAutoRecSink {
public:
    PostingSink(CZorvanAutoRec& owner, std::shared_ptr<std::atomic<bool>> alive)
        : m_owner(owner), m_alive(std::move(alive)) {}
    void Post(Kind kind, int id, int value) override {
        // Leaving before the flag is set matters: with no application to run the start, nothing
        // would clear the flag again.
        if (!wxTheApp) return;
        // A start on its way counts as running, so a worker does not post one for every frame.
        if (kind == START_TIMER && Armed(id)) Armed(id)->store(true);
        // The application outlives the window: a command that arrives late is dropped there.
        wxTheApp->CallAfter([owner = &m_owner, alive = m_alive, kind, id, value] {
            // The flag is read when the call runs, not when it is posted. The captured shared
            // pointer keeps it readable after the sink is gone, and the owner is touched only if
            // it still holds true.
            if (*alive) owner->Execute(kind, id, value);
        });
    }
    bool IsTimerRunning(int id) const override {
        const std::atomic<bool>* armed = Armed(id);
        return armed && armed->load();
    }
    // The UI thread's word on a timer, after each start, stop and firing.
    void SetRunning(int id, bool running) {
        if (std::atomic<bool>* armed = Armed(id)) armed->store(running);
    }

private:
    // Set by the workers' posts and by the UI thread.
    std::atomic<bool>* Armed(int id) const {
        if (id == TIMER_SPEECH_HINT) return &m_speechArmed;
        if (id == TIMER_SILENCE_HINT) return &m_silenceArmed;
        return nullptr;
    }

    CZorvanAutoRec& m_owner;
    std::shared_ptr<std::atomic<bool>> m_alive;
    mutable std::atomic<bool> m_speechArmed{false};
    mutable std::atomic<bool> m_silenceArmed{false};
};

class CZorvanAutoRec::HintTimer : public wxTimer {
public:
    explicit HintTimer(std::function<void()> onTime) : m_onTime(std::move(onTime)) {}
    void Notify() override { m_onTime(); }

private:
    std::function<void()> m_onTime;
};

CZorvanAutoRec::CZorvanAutoRec(CZorvanDlg& dialog, std::shared_ptr<std::atomic<bool>> alive)
    : m_dialog(dialog),
      m_pSink(std::make_unique<PostingSink>(*this, std::move(alive))),
      m_speechHint(std::make_unique<HintTimer>([this] { OnHintTimer(CAutoRecSink::TIMER_SPEECH_HINT); })),
      m_silenceHint(std::make_unique<HintTimer>([this] { OnHintTimer(CAutoRecSink::TIMER_SILENCE_HINT); })) {}

// Defaulted here, where the sink and timer classes are complete, as `unique_ptr` needs in order to
// delete them.
CZorvanAutoRec::~CZorvanAutoRec() = default;

CAutoRecSink& CZorvanAutoRec::Sink() { return *m_pSink; }

CZorvanAutoRec::HintTimer* CZorvanAutoRec::TimerOf(int id) const {
    if (id == CAutoRecSink::TIMER_SPEECH_HINT) return m_speechHint.get();
    if (id == CAutoRecSink::TIMER_SILENCE_HINT) return m_silenceHint.get();
    return nullptr;
}

// Asks the timer itself, so it can still be false while the sink's flag is already true for a
// queued start.
bool CZorvanAutoRec::IsHintTimerRunning(int id) const {
    const HintTimer* timer = TimerOf(id);
    return timer && timer->IsRunning();
}

void CZorvanAutoRec::KillHintTimers() {
    for (const int id : {CAutoRecSink::TIMER_SPEECH_HINT, CAutoRecSink::TIMER_SILENCE_HINT}) StopHintTimer(id);
}

void CZorvanAutoRec::StopHintTimer(int id) {
    if (HintTimer* timer = TimerOf(id)) timer->Stop();
    m_pSink->SetRunning(id, false);
}

void CZorvanAutoRec::Execute(CAutoRecSink::Kind kind, int id, int value) {
    switch (kind) {
        case CAutoRecSink::POST_COMMAND: {
            wxCommandEvent command(wxEVT_MENU, id);
            m_dialog.GetEventHandler()->ProcessEvent(command);
            break;
        }
        case CAutoRecSink::ENABLE_RIGHT_BUTTON:
            m_dialog.EnableRightButton();
            break;
        case CAutoRecSink::DISABLE_RIGHT_BUTTON:
            m_dialog.DisableRightButton();
            break;
        case CAutoRecSink::START_TIMER:
            if (HintTimer* timer = TimerOf(id)) {
                // A running timer keeps its deadline, so a second start does not extend it. With a
                // value of 0 nothing starts, and the next line turns the flag that `Post` raised
                // back to false.
                if (!timer->IsRunning() && value > 0) timer->Start(value);
                m_pSink->SetRunning(id, timer->IsRunning());
            }
            break;
        case CAutoRecSink::KILL_TIMER:
            StopHintTimer(id);
            break;
        case CAutoRecSink::HIDE_HINT: {
            // The casts give both branches one type. An id other than the speech hint's selects
            // the second window.
            CHintDlg* hint = id == CAutoRecSink::TIMER_SPEECH_HINT ? static_cast<CHintDlg*>(m_dialog.m_pNoisyDlg)
                                                                   : static_cast<CHintDlg*>(m_dialog.m_pPardonDlg);
            if (hint) hint->Hide();
            break;
        }
        case CAutoRecSink::SHOW_POP_NOTICE:
            m_dialog.ShowHint(m_dialog.m_pPopSound);
            break;
    }
}

void CZorvanAutoRec::OnHintTimer(int id) {
    // `Start` without the one-shot flag repeats, so this stop makes the hint fire once per start
    // and lets workers request another.
    StopHintTimer(id);
    m_dialog.ShowHint(id == CAutoRecSink::TIMER_SPEECH_HINT ? static_cast<CHintDlg*>(m_dialog.m_pNoisyDlg)
                                                            : static_cast<CHintDlg*>(m_dialog.m_pPardonDlg));
}

CAutoRecSink& CZorvanDlg::GetAutoRecSink() {
    if (!m_pAutoRec) m_pAutoRec = std::make_unique<CZorvanAutoRec>(*this, m_alive);
    return m_pAutoRec->Sink();
}

void CZorvanDlg::KillHintTimers() {
    // Does not create the object: without one, no timer can be running.
    if (m_pAutoRec) m_pAutoRec->KillHintTimers();
}

void CZorvanDlg::ShowHint(CHintDlg* hint) {
    // A hint requested while the window is minimised is dropped, not shown on restore.
    if (!hint || IsIconized()) return;
    hint->PlaceOnHintArea(GetHintArea());
    hint->ShowWithoutActivating();
    // Over the window also when it is up already and the window was raised since: without a
    // window manager nothing else stacks it, and beneath the window it cannot be seen.
    hint->Raise();
}
