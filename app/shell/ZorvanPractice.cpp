// The main window's practice (CZorvanPractice): the practice buttons, their
// states after each operation, and the mouse's word selection over the panels.
#include "app/shell/ZorvanPractice.h"

#include <wx/event.h>

#include <atomic>
#include <memory>

#include "app/dialogs/VCBmpButton.h"
#include "app/shell/ZorvanDlg.h"
#include "audio/ErrorReport.h"

namespace {

// Volume verdict 102 (a recording of bad quality); the resources carry no text for it.
constexpr const char* kBadQualityMessage =
    "Kelo has detected that the quality of your recording is poor.\nNext time you record, please make sure "
    "the room is quiet and your microphone is working properly.";

}  // namespace

void CZorvanPractice::SetupButtonAfterStudentPlayStart() { SetupButtonAfterTeacherPlayStart(); }

// StudentRecord clears m_bRecordFinished and AfterStudentRecordStop sets it, so the mouse also
// stays off while an attempt is being graded, when the panel is no longer recording.
bool CZorvanPractice::MouseAllowed() {
    return !m_dlg.m_objWaveOut.myIsPlaying() && !m_dlg.m_objStudentPerformer.IsRecording() &&
           m_dlg.m_bWordSelection && m_dlg.m_bRecordFinished;
}

// The panel under the point that holds a wave (teacher first, while the page
// lets the teacher play), or null.
CPerformer* CZorvanPractice::PanelAt(const CPoint& point) {
    if (m_dlg.m_objTeacherPerformer.HasRecording() && m_dlg.m_objTeacherProfile.CanTeacherPerformerPlayed() &&
        m_dlg.m_objTeacherPerformer.ContainPoint(&point))
        return &m_dlg.m_objTeacherPerformer;
    if (m_dlg.m_objStudentPerformer.HasRecording() && m_dlg.m_objStudentPerformer.ContainPoint(&point))
        return &m_dlg.m_objStudentPerformer;
    return nullptr;
}

void CZorvanPractice::OnLeftButtonDown(wxMouseEvent& event) {
    const CPoint point(event.GetX(), event.GetY());
    CPerformer* panel = MouseAllowed() ? PanelAt(point) : nullptr;
    if (!panel) {
        event.Skip();  // the window is dragged by its background
        return;
    }
    // A press while a multi-word selection is open drops it. Otherwise a new one starts with the
    // word under the pointer; OnMouseMove extends it and OnLeftButtonUp plays it.
    if (panel->IsSelectedMultiWords()) {
        panel->ClearSelected();
    } else {
        panel->ResetSelected();
        panel->SetSelectedMultiWords();
        panel->AddSelected(&point);
    }
    m_dlg.FocusUnlessCovered();
}

void CZorvanPractice::OnMouseMove(wxMouseEvent& event) {
    const CPoint point(event.GetX(), event.GetY());
    CPerformer* panel = MouseAllowed() ? PanelAt(point) : nullptr;
    // Without the button held and an anchor set, the move belongs to the window and is passed on,
    // so dragging the window by its background still works.
    if (panel && event.LeftIsDown() && panel->IsSelectedMultiWords() && panel->GetSelectionAnchor() >= 0) {
        panel->AddSelected(&point);
        return;
    }
    event.Skip();
}

void CZorvanPractice::OnLeftButtonUp(wxMouseEvent& event) {
    // Skipped ahead of every return, so the window gets the release even when the mouse is not
    // allowed over the panels.
    event.Skip();  // a drag of the window ends
    if (!MouseAllowed()) return;
    const CPoint point(event.GetX(), event.GetY());
    CPerformer* const under = PanelAt(point);
    for (CPerformer* panel : {static_cast<CPerformer*>(&m_dlg.m_objTeacherPerformer),
                              static_cast<CPerformer*>(&m_dlg.m_objStudentPerformer)}) {
        if (panel->GetSelectionAnchor() < 0) continue;
        // A selection released outside its own panel is dropped unplayed. Begun over the teacher
        // and released over the learner, the teacher's is cleared, and the learner's is passed
        // over if it has no anchor.
        if (panel != under) {
            panel->ClearSelected();
            continue;
        }
        if (panel == &m_dlg.m_objTeacherPerformer)
            SetupButtonAfterTeacherPlayStart();
        else
            SetupButtonAfterStudentPlayStart();
        // The buttons are disabled before the play starts, so a play that fails has to bring them
        // back here. The selection is reset after this call because it is what the call plays.
        if (panel->PlaySelected() < 0) AfterFailedPlay(*panel);
        panel->ResetSelected();
        m_dlg.m_bIsFirstWordPlay = 0;
        m_dlg.m_objSetting.m_dwHasShownTipForWordPlay = 1;
        return;
    }
}

// The single-word counterpart of the left button: no selection is built, the word under the point
// plays at once. The two tip flags are set even when the point is over neither panel.
void CZorvanPractice::OnRightButtonDown(wxMouseEvent& event) {
    if (!MouseAllowed()) return;
    m_dlg.m_bIsFirstWordPlay = 0;
    m_dlg.m_objSetting.m_dwHasShownTipForWordPlay = 1;
    const CPoint point(event.GetX(), event.GetY());
    CPerformer* panel = PanelAt(point);
    if (!panel) return;
    m_dlg.OnPrivateCommand(CZorvanDlg::CMD_END_SELECTION, 0);
    if (panel == &m_dlg.m_objTeacherPerformer)
        SetupButtonAfterTeacherPlayStart();
    else
        SetupButtonAfterStudentPlayStart();
    if (panel->PlayWord(&point) < 0) AfterFailedPlay(*panel);
}

// The callers have already put the buttons in their play-start state. The stop state of the same
// panel undoes that, since a play that did not begin has no end to do it.
void CZorvanPractice::AfterFailedPlay(CPerformer& panel) {
    if (&panel == &m_dlg.m_objTeacherPerformer)
        SetupButtonAfterTeacherPlayStop();
    else
        SetupButtonAfterStudentPlayStop();
}

// The buttons go off before PlayAll, so they are already disabled when sound begins. A result
// other than 1 means nothing is playing, and the stop state is set at once.
void CZorvanPractice::TeacherPlay() {
    SetupButtonAfterTeacherPlayStart();
    if (m_dlg.m_objTeacherPerformer.PlayAll() != 1) SetupButtonAfterTeacherPlayStop();
    m_dlg.m_objTeacherProfile.SubtractTeacherPerformerPlayTimes();
    m_dlg.FocusUnlessCovered();
}

// Follows the same steps as TeacherPlay, with PlaySlowSpeed and its factor of 0.7 in place of
// PlayAll.
void CZorvanPractice::SlowSpeed() {
    SetupButtonAfterTeacherPlayStart();
    if (m_dlg.m_objTeacherPerformer.PlaySlowSpeed(0.7) != 1) SetupButtonAfterTeacherPlayStop();
    m_dlg.m_objTeacherProfile.SubtractTeacherPerformerPlayTimes();
    m_dlg.FocusUnlessCovered();
}

void CZorvanPractice::StudentPlay() {
    m_dlg.Button(CZorvanDlg::IDC_STOP)->Enable(false);
    SetupButtonAfterStudentPlayStart();
    if (m_dlg.m_objStudentPerformer.PlayAll() != 1) SetupButtonAfterStudentPlayStop();
}

void CZorvanPractice::StudentRecord() {
    SetupButtonAfterStudentRecordStart();
    m_dlg.ResetScore();
    m_dlg.m_objStudentPerformer.SetShowingOption(290);
    // Cleared before the recording starts: from here MouseAllowed is false, and no word can be
    // selected until the flag is set again.
    m_dlg.m_bRecordFinished = 0;
    m_bIdleRecordingBack = false;
    // The -1 fails the "above 0" test of the callee, so Stop goes off again and learner play and
    // the result buttons are not enabled.
    if (m_dlg.m_objStudentPerformer.RecordStart() != 1) SetupButtonAfterStudentRecordStop(-1);
    m_dlg.SetDrawMode(CZorvanDlg::DRAW_RECORDING);
    m_dlg.FocusUnlessCovered();
}

// Ends the recording in two halves. This half locks out a second Stop, hides the hints, shows the
// analysis cursor and hands the attempt to the worker. AfterStudentRecordStop does the rest when
// the result comes back, unless AbandonStop has ended the stop in the meantime.
void CZorvanPractice::StudentStop() {
    if (m_bStudentStopping) return;  // a stop already on its way
    m_bStudentStopping = true;
    m_dlg.Button(CZorvanDlg::IDC_STOP)->Enable(false);
    if (m_dlg.m_pNoisyDlg) m_dlg.m_pNoisyDlg->Hide();
    if (m_dlg.m_pPardonDlg) m_dlg.m_pPardonDlg->Hide();
    m_dlg.KillHintTimers();
    m_dlg.OnPrivateCommand(CZorvanDlg::CMD_ANALYSIS_CURSOR, 0);
    // The attempt is graded on the panel's worker; the window goes on painting meanwhile.
    std::shared_ptr<std::atomic<bool>> alive = m_dlg.m_alive;
    // The ticket ties the callback to this one stop. If this is stop 5 and AbandonStop raises the
    // count to 6, the result carrying 5 is ignored when it arrives.
    const unsigned ticket = ++m_stopTicket;
    m_dlg.m_objStudentPerformer.RecordStopInBackground([this, alive, ticket](int result, DWORD verdict) {
        // The order of the two tests matters: alive is a shared copy that outlives the window,
        // while m_stopTicket belongs to this object and may be read only once alive is known to be
        // true.
        if (*alive && ticket == m_stopTicket) AfterStudentRecordStop(result, verdict);
    });
}

void CZorvanPractice::AbandonStop() {
    if (!m_bStudentStopping) return;
    // The worker only posts to this thread, never waits on it.
    m_dlg.m_objStudentPerformer.WaitForRecordStop();
    // Raised after the wait because the worker may already have posted its result. That post still
    // arrives later and must find a ticket that no longer matches.
    ++m_stopTicket;
    m_bStudentStopping = false;
    // AfterStudentRecordStop will not run for this stop, so the cursor and the draw mode are put
    // back here.
    m_dlg.OnPrivateCommand(CZorvanDlg::CMD_ANALYSIS_CURSOR_END, 0);
    m_dlg.SetDrawMode(CZorvanDlg::DRAW_NORMAL);
}

void CZorvanPractice::AfterStudentRecordStop(int result, DWORD verdict) {
    // Cleared first, so that StudentStop accepts the next attempt and AbandonStop has nothing left
    // to wait for.
    m_bStudentStopping = false;
    m_dlg.m_bRecordFinished = 1;
    // The clip of each dimension scored below 80 invites practice of it.
    if (result >= 0) m_dlg.PlaceLowScoreClips();
    m_dlg.OnPrivateCommand(CZorvanDlg::CMD_ANALYSIS_CURSOR_END, 0);
    m_dlg.SetDrawMode(CZorvanDlg::DRAW_NORMAL);
    SetupButtonAfterStudentRecordStop(result);
    // A result above 0 is a graded attempt: a volume warning, if there is one, comes before the
    // score, and one recording is taken off the profile's count. Zero or less asks the learner to
    // record again and leaves the count alone.
    if (result > 0) {
        if (verdict == CStudentPerformer::VERDICT_TOO_LOW)
            m_dlg.ShowMsgDlg(m_dlg.String(
                2001,
                "Kelo has detected that the volume of your recordings are too soft.\nNext time you "
                "record, please speak a little louder or move your microphone slightly closer "
                "to your mouth."));
        else if (verdict == CStudentPerformer::VERDICT_TOO_HIGH)
            m_dlg.ShowMsgDlg(
                m_dlg.String(2002,
                             "Kelo has detected that the volume of your recordings are rather loud.\nNext "
                             "time you record, please speak a little softer or move your microphone "
                             "slightly away from your mouth."));
        else if (verdict == CStudentPerformer::VERDICT_BAD_QUALITY)
            m_dlg.ShowMsgDlg(kBadQualityMessage);
        m_dlg.ShowStudentScore();
        m_dlg.m_objStudentProfile.SubtractStudentPerformerRecordTimes();
        m_dlg.m_objStudentProfile.m_nRecorded = 1;
    } else {
        // The recording area shows its idle picture until the next recording.
        m_bIdleRecordingBack = true;
        // The repaint is requested after the flag is set and before the message opens, so the idle
        // picture can appear behind it.
        m_dlg.Refresh();
        m_dlg.ShowMsgDlg(m_dlg.String(1012, "Kelo was unable to process your speech, please record again."));
        m_dlg.m_objStudentProfile.m_nRecorded = 0;
    }
    m_dlg.Refresh();
    m_dlg.FocusUnlessCovered();
}

// The common start state of teacher play, learner play and recording. Besides disabling the
// buttons it clears away clips and hints and stops the hint timers, so that no hint comes up over
// the operation. The hint windows may not exist, hence the null tests.
void CZorvanPractice::SetupButtonAfterTeacherPlayStart() {
    DisableAllButton();
    m_dlg.ParkClips();
    if (m_dlg.m_pNoisyDlg) m_dlg.m_pNoisyDlg->Hide();
    if (m_dlg.m_pPardonDlg) m_dlg.m_pPardonDlg->Hide();
    m_dlg.KillHintTimers();
}

void CZorvanPractice::SetupButtonAfterStudentRecordStart() {
    // This call disables the whole set, so Stop has to be enabled after it.
    SetupButtonAfterTeacherPlayStart();
    m_dlg.Button(CZorvanDlg::IDC_STOP)->Enable(true);
}

// The states that every "after ... stop" shares: the combo (A), teacher play
// and slow play (B), Record (D with the page's record switch, R without).
void CZorvanPractice::SetupCommonButtonsAfterStop(bool pageMayDisableRecord) {
    // One teacher leaves nothing to choose, so the combo is disabled; two or more enable it. With
    // none it keeps the state it had.
    if (wxWindow* combo = m_dlg.FindWindow(CZorvanDlg::IDC_COMBO);
        combo && m_dlg.m_objTeacherProfile.GetTeacherCount() > 0)
        combo->Enable(m_dlg.m_objTeacherProfile.GetTeacherCount() != 1);
    const bool teacher = m_dlg.m_objTeacherPerformer.HasRecording() != 0;
    const bool play = teacher && m_dlg.m_objTeacherProfile.CanTeacherPerformerPlayed();
    m_dlg.Button(CZorvanDlg::IDC_TEACHER_PLAY)->Enable(play);
    m_dlg.Button(CZorvanDlg::IDC_SLOW_SPEED)->Enable(play);
    // Record also needs a teacher recording, not just recordings left. With m_bRecordDisabled set
    // and the other conditions met, Record stays off after a play (argument true) but comes on
    // after a recording (argument false).
    const bool record = teacher && m_dlg.m_objStudentProfile.CanStudentPerformerRecord() &&
                        !(pageMayDisableRecord && m_dlg.m_bRecordDisabled);
    m_dlg.Button(CZorvanDlg::IDC_RECORD)->Enable(record);
    if (record) m_dlg.FocusUnlessCovered();
}

void CZorvanPractice::SetupButtonAfterTeacherPlayStop() {
    SetupCommonButtonsAfterStop(true);
    // Without a learner recording these buttons are not touched and stay disabled, as the start
    // state left them.
    if (m_dlg.m_objStudentPerformer.HasRecording()) {
        m_dlg.Button(CZorvanDlg::IDC_STUDENT_PLAY)->Enable(true);
        m_dlg.Button(CZorvanDlg::IDC_STOP)->Enable(false);
        // Result dialogs need a graded attempt, not just a recording.
        for (int id : CZorvanDlg::kResultButtonIds)
            m_dlg.Button(id)->Enable(m_dlg.m_objStudentPerformer.GetScored() != 0);
    }
}

void CZorvanPractice::SetupButtonAfterStudentPlayStop() {
    SetupCommonButtonsAfterStop(true);
    m_dlg.Button(CZorvanDlg::IDC_STUDENT_PLAY)->Enable(true);
    m_dlg.Button(CZorvanDlg::IDC_STOP)->Enable(false);
    for (int id : CZorvanDlg::kResultButtonIds)
        m_dlg.Button(id)->Enable(m_dlg.m_objStudentPerformer.GetScored() != 0);
}

// Despite its name, nError is the result of the recording: above 0 means success. Zero or a
// negative value leaves learner play and the result buttons as the start of the recording set
// them, which is disabled.
void CZorvanPractice::SetupButtonAfterStudentRecordStop(int nError) {
    SetupCommonButtonsAfterStop(false);
    m_dlg.Button(CZorvanDlg::IDC_STOP)->Enable(false);
    if (nError > 0) {
        m_dlg.Button(CZorvanDlg::IDC_STUDENT_PLAY)->Enable(true);
        EnableRightButton();
    }
}

void CZorvanPractice::DisablePracticeButtons() {
    // A button that does not exist is passed over, so this can be called before the whole set has
    // been made.
    for (int id : CZorvanDlg::kPracticeButtonIds)
        if (CVCBmpButton* b = m_dlg.Button(id)) b->Enable(false);
}

void CZorvanPractice::DisableAllButton() {
    DisablePracticeButtons();
    for (int id : CZorvanDlg::kResultButtonIds)
        if (CVCBmpButton* b = m_dlg.Button(id)) b->Enable(false);
    if (wxWindow* combo = m_dlg.FindWindow(CZorvanDlg::IDC_COMBO)) combo->Enable(false);
}

// Sets fixed states without asking the performers or the profiles, unlike the "after ... stop"
// methods. The caller has to know that there is something to play.
void CZorvanPractice::EnableBottomLeftButton() {
    for (int id : {CZorvanDlg::IDC_TEACHER_PLAY, CZorvanDlg::IDC_SLOW_SPEED, CZorvanDlg::IDC_STUDENT_PLAY})
        m_dlg.Button(id)->Enable(true);
    for (int id : {CZorvanDlg::IDC_RECORD, CZorvanDlg::IDC_STOP}) m_dlg.Button(id)->Enable(false);
}

void CZorvanPractice::EnableRightButton() {
    for (int id : CZorvanDlg::kResultButtonIds) m_dlg.Button(id)->Enable(true);
}

// The clips are parked too, as they invite practice of scores that can no longer be opened.
void CZorvanPractice::DisableRightButton() {
    for (int id : CZorvanDlg::kResultButtonIds) m_dlg.Button(id)->Enable(false);
    m_dlg.ParkClips();
}
