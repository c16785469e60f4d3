/*
 * Shows a message with Yes and No, with OK, or with a progress bar, and lets worker threads drive
 * the bar through g_hMsgDlg. OnInitDialog registers the dialog there; Post queues menu commands
 * that OnCommand handles on the UI thread, so the progress fields need no lock. The bar creeps to
 * 95 on one timer, and kComplete fills it and starts a second timer that closes the dialog through
 * Finish.
 */
#include "app/dialogs/MsgDlg.h"

#include "app/dialogs/VCBmpButton.h"
#include "platform/MessageBox.h"

CMsgDlgHandle g_hMsgDlg;

bool CMsgDlgHandle::Post(int command) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_dialog) return false;
    // The lock is held while queueing, so Clear in the destructor has to wait and the dialog
    // cannot vanish between the test and the call. The queue owns the event.
    wxQueueEvent(m_dialog, new wxCommandEvent(wxEVT_MENU, command));
    return true;
}

bool CMsgDlgHandle::IsOpen() const {
    // The answer can be out of date once the lock is released; a caller with a command to send
    // should rely on Post's result.
    std::lock_guard<std::mutex> hold(m_lock);
    return m_dialog != nullptr;
}

void CMsgDlgHandle::Set(CMsgDlg* dialog) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_dialog = dialog;
}

void CMsgDlgHandle::Clear(CMsgDlg* dialog) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Only the registered dialog can clear the handle, so a repeated Clear is harmless and an old
    // dialog cannot unregister a newer one.
    if (m_dialog == dialog) m_dialog = nullptr;
}

namespace {
constexpr int kClose = 1053, kYesButton = 1054, kNoButton = 1055, kGroup = 1028;
}  // namespace

// Both timers report to this dialog and are told apart by id, so kTimerId + 1 must stay free for
// the closing timer.
CMsgDlg::CMsgDlg(HBITMAP bitmap, int width, int height, bool bCanMove, void* pUserData, const CString& strMessage,
                 int nMode, wxWindow* pParent)
    : CSkinTextDialog(bitmap, width, height, bCanMove, pUserData, 131, pParent),
      m_strMessage(strMessage),
      m_nMode(nMode),
      m_timer(this, kTimerId),
      m_closeTimer(this, kTimerId + 1) {}

CMsgDlg::~CMsgDlg() {
    // Unregistered first, so that no worker can queue a command to a dialog being destroyed.
    g_hMsgDlg.Clear(this);
    m_timer.Stop();
    m_closeTimer.Stop();
}

void CMsgDlg::OnInitDialog() {
    BindPainting();
    Bind(wxEVT_TIMER, &CMsgDlg::OnTick, this, kTimerId);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Finish(IDOK); }, kTimerId + 1);
    // Bound without an id, this receives all menu commands, and OnCommand skips those it does not
    // know.
    Bind(wxEVT_MENU, &CMsgDlg::OnCommand, this);
    Bind(wxEVT_BUTTON, &CMsgDlg::OnButton, this, kClose);
    Bind(wxEVT_BUTTON, &CMsgDlg::OnButton, this, kYesButton);
    Bind(wxEVT_BUTTON, &CMsgDlg::OnButton, this, kNoButton);
    MoveControl(kGroup, 11, 25, 278, 110);
    switch (m_nMode) {
        case kQuestion:
            ShowControl(IDOK, false);
            MoveControl(kYesButton, 84, 148, 56, 24);
            MoveControl(kNoButton, 150, 148, 56, 24);
            break;
        case kNotice:
            MoveControl(IDOK, 122, 148, 56, 24);
            ShowControl(kYesButton, false);
            ShowControl(kNoButton, false);
            break;
        default:
            ShowControl(IDOK, false);
            ShowControl(kYesButton, false);
            ShowControl(kNoButton, false);
            break;
    }
    SkinButton(kClose, kCloseLook, 261, 2);
    // Registered last, once the handlers for posted commands are bound.
    g_hMsgDlg.Set(this);
}

int CMsgDlg::ShowModal() {
    const int code = CSkinTextDialog::ShowModal();
    // Repeats the cleanup for modal endings that did not pass through Finish.
    g_hMsgDlg.Clear(this);
    m_timer.Stop();
    m_closeTimer.Stop();
    return code;
}

void CMsgDlg::DrawOver(platform::RasterPainter& dc) {
    DrawColorText(dc, m_rcText, m_strMessage, DT_VCENTER | DT_WORDBREAK, 6, 12, DialogFace(), 1, false, kColour);
    if (m_nMode == kProgress) {
        // A progress notice starts its own bar once it is shown, unless a
        // worker has already started or completed it.
        if (m_nPercent == 0 && !m_timer.IsRunning() && !m_bCompleting) CallAfter([this] { StartProgress(); });
        if (m_nPercent > 0) {
            const RECT& r = m_rcProgress;
            // Both edges count, hence the + 1: left 10 and right 209 make 200 pixels, 90 of them
            // at 45 percent. Dividing before multiplying would give 0.
            const LONG width = (r.right - r.left + 1) * m_nPercent / 100;
            dc.SetPen(kColour, 1);
            dc.Rectangle(RECT{r.left, r.top, r.left + width, r.bottom}, kColour);
        }
    }
}

void CMsgDlg::StartProgress() {
    // Several paints can each queue a start before the first one runs, and a worker may post one
    // too; only the first starts the timer.
    if (m_bCompleting || m_timer.IsRunning()) return;
    m_timer.Start(kTickMs);
}

void CMsgDlg::OnTick(wxTimerEvent&) { Tick(); }

void CMsgDlg::Tick() {
    // The timer stops short at 95, leaving the last step to kComplete.
    if (m_nPercent < 95) ++m_nPercent;
    Refresh(false);
}

void CMsgDlg::OnCommand(wxCommandEvent& event) {
    switch (event.GetId()) {
        case kStartProgress:
            StartProgress();
            break;
        case kComplete:
            // A second kComplete must not restart the closing delay. The flag also keeps painting
            // and late start commands from restarting the bar.
            if (m_bCompleting) break;
            m_bCompleting = true;
            m_timer.Stop();
            m_nPercent = 100;
            Refresh(false);
            // Paints at once, so the full bar is visible during the delay before closing.
            Update();
            m_closeTimer.StartOnce(kCloseDelayMs);
            break;
        default:
            event.Skip();
    }
}

void CMsgDlg::OnButton(wxCommandEvent& event) {
    switch (event.GetId()) {
        case kYesButton:
            Finish(kYes);
            break;
        case kNoButton:
            Finish(kNo);
            break;
        default:
            // The close button ends the dialog with IDOK in every mode, questions included.
            Finish(IDOK);
    }
}

void CMsgDlg::Finish(int code) {
    m_timer.Stop();
    g_hMsgDlg.Clear(this);
    // EndModal is valid only inside a modal loop, so a modeless dialog is hidden instead and the
    // code is dropped.
    if (IsModal())
        EndModal(code);
    else
        Hide();
}
