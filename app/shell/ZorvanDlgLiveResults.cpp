// The main window in automatic (movie-driven) recording: before a result
// dialog opens, the hints go, the movie's command worker and the real-time
// aligner are held, and the aligner's last match is shown in the panels (the
// learner's utterance and grades, the matched sentence of the reference pool
// as the teacher); when the dialog has closed, both run again and the draw
// mode comes back. Outside automatic recording these do nothing.
#include <string>

#include "app/dialogs/MessageCode.h"
#include "app/shell/ZorvanDlg.h"
#include "app/shell/ZorvanDlgMovie.h"
#include "audio/ErrorReport.h"

namespace {

// The teacher panel's showing option for a sentence's show mode.
int ShowingOptionOf(int showMode) {
    switch (showMode) {
        case 0: return 34;
        case 1: return 32;
        case 2: return 2;
        default: return CPerformer::kKeepShowingOption;
    }
}

}  // namespace

void CZorvanDlg::GetAutoRecordingInformation() {
    if (!m_bAutoRec) return;
    HoldLiveRecording();
    if (m_pMovie) ShowAlignerOutput();
}

void CZorvanDlg::HoldLiveRecording() {
    for (CHintDlg* hint : {static_cast<CHintDlg*>(m_pNoisyDlg), static_cast<CHintDlg*>(m_pPardonDlg),
                           static_cast<CHintDlg*>(m_pPopSound)})
        if (hint) hint->Hide();
    KillHintTimers();
    m_nSavedDrawMode = m_nDrawMode;
    m_bLiveWasProcessing = false;
    if (!m_pMovie) return;
    m_pMovie->Handler().Suspend();
    CAutoRecordingAlignment& live = m_pMovie->AutoRecording();
    if (live.IsProcessing() && !live.IsSuspended()) {
        m_bLiveWasProcessing = true;
        if (const int result = live.SuspendProcessing(); result != 0)
            CErrorReport::LogInformation(1, "Error: m_AutoRecordingAlignment.SuspendProcessing returns %d", result);
    }
}

void CZorvanDlg::ShowAlignerOutput() {
    CUtterance utterance;
    CUtteranceAlignment alignment;
    COAudioWave owv;
    int index = -1;
    if (!m_pMovie->AutoRecording().GetAligner().GetOutputResults(utterance, alignment, owv, index) || index < 0)
        return;
    // The matched sentence first: the learner's phonemes and grader follow the teacher's language.
    CFlashOwvPool& pool = m_pMovie->Pool();
    if (!pool.OwvIsAnalyzed(index, 0) ||
        m_objTeacherPerformer.ShowAnalysed(pool.GetUtterance(index), pool.GetAlignment(index), pool.GetAudio(index),
                                           CPerformer::kKeepShowingOption) < 0) {
        CErrorReport::LogInformation(1, "<GetAutoRecordingInformation> sentence %d of the pool cannot be shown",
                                     index);
        return;
    }
    if (m_objStudentPerformer.ShowLiveResult(utterance, alignment, owv) < 0) return;
    // A live recording names the teacher's language after its own mark.
    COAudioWave& learner = m_objStudentPerformer.GetAudioWave();
    if (learner.GetCreator() == "RTMUA")
        learner.SetCreator(CString("RTMUA") + m_objTeacherPerformer.GetAudioWave().GetCreator().Left(2));
    Refresh(false);
}

void CZorvanDlg::ClearAutoRecordingInformation() {
    if (!m_bAutoRec) return;
    if (m_pMovie && m_bLiveWasProcessing) {
        if (const int result = m_pMovie->AutoRecording().ResumeProcessing(); result != 0)
            CErrorReport::LogInformation(2, "Error: m_AutoRecordingAlignment.ResumeProcessing returned %d", result);
    }
    m_bLiveWasProcessing = false;
    CErrorReport::LogInformation(3, "m_nDrawMode - [%d] =>[%d]", m_nDrawMode, m_nSavedDrawMode);
    m_nDrawMode = m_nSavedDrawMode;
    if (m_pMovie) m_pMovie->Handler().Resume();
}

void CZorvanDlg::RedrawAfterDialog() {
    if (!m_bAutoRec || m_bRecordFinished) {
        DrawBack();
        return;
    }
    if (!m_pMovie) return;
    // The sentence the movie practises comes back, without the live attempt.
    m_pBarView.reset();
    OnButtonPronWithoutDlgT(m_pMovie->GetPracticeIndex(), m_pMovie->GetPracticeShowMode());
    if (m_nDrawMode == DRAW_LIVE) Refresh(false);
}

void CZorvanDlg::OnButtonPronWithoutDlgT(int index, int showMode) {
    if (!m_pMovie || index < 0) return;
    m_bRecordFinished = 0;
    ParkClips();
    DisablePracticeButtons();
    CFlashOwvPool& pool = m_pMovie->Pool();
    const int analysed = pool.Analyze(index);
    m_objTeacherPerformer.ResetWave();
    if (analysed != 0) {
        m_objStudentPerformer.ResetWave();
        ShowMsgDlg(WithCode(FileNotFoundText(), analysed));
        return;
    }
    if (m_objTeacherPerformer.ShowAnalysed(pool.GetUtterance(index), pool.GetAlignment(index), pool.GetAudio(index),
                                           ShowingOptionOf(showMode)) < 0)
        return;
    m_objStudentPerformer.SetTeacherPerformer(&m_objTeacherPerformer);
    m_objStudentPerformer.ResetWave();
    Refresh(false);
}
