#include "app/shell/ZorvanDlgAutoRec.h"

#include <wx/app.h>
#include <wx/timer.h>

#include <functional>

#include "app/dialogs/VCBmpButton.h"
#include "app/shell/ZorvanDlg.h"

namespace {

constexpr int kAutoRecResultButtons[] = {CZorvanDlg::IDC_ALL, CZorvanDlg::IDC_PRON, CZorvanDlg::IDC_PITCH,
                                  CZorvanDlg::IDC_TIMING, CZorvanDlg::IDC_INTENSITY};

}  // namespace

class CZorvanAutoRec::PostingSink : public CAutoRecSink {
public:
    PostingSink(CZorvanAutoRec& owner, std::shared_ptr<std::atomic<bool>> alive)
        : m_owner(owner), m_alive(std::move(alive)) {}
    void Post(Kind kind, int id, int value) override {
        if (!wxTheApp) return;
        // The application outlives the window: a command that arrives late is dropped there.
        wxTheApp->CallAfter([owner = &m_owner, alive = m_alive, kind, id, value] {
            if (*alive) owner->Execute(kind, id, value);
        });
    }

private:
    CZorvanAutoRec& m_owner;
    std::shared_ptr<std::atomic<bool>> m_alive;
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

CZorvanAutoRec::~CZorvanAutoRec() = default;

CAutoRecSink& CZorvanAutoRec::Sink() { return *m_pSink; }

CZorvanAutoRec::HintTimer* CZorvanAutoRec::TimerOf(int id) const {
    if (id == CAutoRecSink::TIMER_SPEECH_HINT) return m_speechHint.get();
    if (id == CAutoRecSink::TIMER_SILENCE_HINT) return m_silenceHint.get();
    return nullptr;
}

bool CZorvanAutoRec::IsHintTimerRunning(int id) const {
    const HintTimer* timer = TimerOf(id);
    return timer && timer->IsRunning();
}

void CZorvanAutoRec::KillHintTimers() {
    m_speechHint->Stop();
    m_silenceHint->Stop();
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
            if (HintTimer* timer = TimerOf(id); timer && !timer->IsRunning() && value > 0) timer->Start(value);
            break;
        case CAutoRecSink::KILL_TIMER:
            if (HintTimer* timer = TimerOf(id)) timer->Stop();
            break;
        case CAutoRecSink::HIDE_HINT: {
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
    if (HintTimer* timer = TimerOf(id)) timer->Stop();
    m_dialog.ShowHint(id == CAutoRecSink::TIMER_SPEECH_HINT ? static_cast<CHintDlg*>(m_dialog.m_pNoisyDlg)
                                                            : static_cast<CHintDlg*>(m_dialog.m_pPardonDlg));
}

CAutoRecSink& CZorvanDlg::GetAutoRecSink() {
    if (!m_pAutoRec) m_pAutoRec = std::make_unique<CZorvanAutoRec>(*this, m_alive);
    return m_pAutoRec->Sink();
}

void CZorvanDlg::KillHintTimers() {
    if (m_pAutoRec) m_pAutoRec->KillHintTimers();
}

void CZorvanDlg::ShowHint(CHintDlg* hint) {
    if (!hint || IsIconized()) return;
    hint->PlaceOnHintArea(GetHintArea());
    hint->ShowWithoutActivating();
}
