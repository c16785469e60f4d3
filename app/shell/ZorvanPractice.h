// CZorvanPractice: the main window's practice. The practice buttons (teacher
// play, slow play, learner play, record, stop) and what each leaves the
// buttons as; Stop hands the attempt to the learner panel's worker for
// grading and finishes on the UI thread; the mouse selects and plays words
// in the panels of a "Passive" page.
//
// Owned by CZorvanDlg, whose practice operations (OnButtonTeacherPlay,
// SetupButtonAfterStudentRecordStop, ...) forward here. UI thread only.
#pragma once

#include "platform/Types.h"

class CPerformer;
struct CPoint;
class CZorvanDlg;
class wxMouseEvent;

class CZorvanPractice {
public:
    explicit CZorvanPractice(CZorvanDlg& dialog) : m_dlg(dialog) {}
    CZorvanPractice(const CZorvanPractice&) = delete;
    CZorvanPractice& operator=(const CZorvanPractice&) = delete;

    void TeacherPlay();
    void SlowSpeed();
    void StudentPlay();
    void StudentRecord();
    void StudentStop();
    // The rest of Stop, on the UI thread once the panel's worker has graded the attempt.
    void AfterStudentRecordStop(int result, DWORD verdict);
    // Stop pressed and the attempt still being graded.
    bool IsStudentStopping() const { return m_bStudentStopping; }
    // Before another sentence replaces the teacher's: an attempt still being graded against the
    // old one is dropped. Waits for the panel's worker (it reads the teacher's recording and
    // analysis), then ends the stop without its results; its post, when it comes, does nothing.
    void AbandonStop();
    // After a recording that could not be graded: the idle recording picture.
    bool IdleRecordingBack() const { return m_bIdleRecordingBack; }

    // Button states after an operation.
    void SetupButtonAfterTeacherPlayStart();
    void SetupButtonAfterTeacherPlayStop();
    void SetupButtonAfterStudentPlayStart();
    void SetupButtonAfterStudentPlayStop();
    void SetupButtonAfterStudentRecordStart();
    void SetupButtonAfterStudentRecordStop(int nError);
    void DisableAllButton();
    void DisablePracticeButtons();
    void EnableBottomLeftButton();
    void EnableRightButton();
    void DisableRightButton();

    // The mouse over the panels (events the window passes on).
    void OnLeftButtonDown(wxMouseEvent& event);
    void OnMouseMove(wxMouseEvent& event);
    void OnLeftButtonUp(wxMouseEvent& event);
    void OnRightButtonDown(wxMouseEvent& event);

private:
    void SetupCommonButtonsAfterStop(bool pageMayDisableRecord);
    bool MouseAllowed();
    // A word play that did not start (the device would not open): the buttons come back.
    void AfterFailedPlay(CPerformer& panel);
    CPerformer* PanelAt(const CPoint& point);

    CZorvanDlg& m_dlg;
    bool m_bStudentStopping = false;  // Stop pressed, the attempt not yet graded
    unsigned m_stopTicket = 0;        // the stop whose results may still be shown
    bool m_bIdleRecordingBack = false;
};
