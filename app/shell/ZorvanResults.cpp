// The main window's results (CZorvanResults): the result buttons' protocol,
// the bar views, and the live attempt shown around a dialog in automatic
// recording.
#include "app/shell/ZorvanResults.h"

#include <algorithm>
#include <memory>

#include "app/dialogs/MessageCode.h"
#include "app/shell/ZorvanDlg.h"
#include "app/shell/ZorvanDlgMovie.h"
#include "audio/ErrorReport.h"

namespace {

constexpr int kBarStripWidth = 445;
constexpr BYTE kTeacherWaveItem = 20, kTeacherInfoItem = 21, kLearnerWaveItem = 19, kLearnerInfoItem = 22;

// A picture of a panel area starting from its skin background (black without one).
platform::Bitmap AreaPicture(const CVamloSkin& skin, BYTE item, const RECT& area) {
    // An empty area still gives a picture of one by one pixel, so painters have a bitmap to work
    // on.
    platform::Bitmap picture(std::max<LONG>(1, area.right - area.left),
                             std::max<LONG>(1, area.bottom - area.top));
    if (const HBITMAP background = skin.GetBitmap(item)) {
        platform::RasterPainter painter(picture);
        painter.Copy(0, 0, picture.Width(), picture.Height(), *background, 0, 0);
    }
    return picture;
}

// Sets the gate again when the protocol ends, on every path.
class GateHolder {
public:
    explicit GateHolder(platform::Event& gate) : m_gate(gate) { m_gate.Reset(); }
    ~GateHolder() { m_gate.Set(); }
    // A copy would set the gate when it ended, while the dialog still runs.
    GateHolder(const GateHolder&) = delete;
    GateHolder& operator=(const GateHolder&) = delete;

private:
    platform::Event& m_gate;
};

// The teacher panel's showing option for a sentence's show mode.
int ShowingOptionOf(int showMode) {
    // A mode outside 0 to 2 is no error: the panel is given kKeepShowingOption.
    switch (showMode) {
        case 0:
            return 34;
        case 1:
            return 32;
        case 2:
            return 2;
        default:
            return CPerformer::kKeepShowingOption;
    }
}

}  // namespace

// Adds up the phonemes word by word: words of 3 and 4 phonemes give 7.
int CZorvanResults::PhonemeCount(const CUtteranceAlignment& alignment) {
    int count = 0;
    for (DWORD i = 0; i < alignment.GetNumWordAlignments(); ++i)
        count += static_cast<int>(alignment[i].GetNumPhonemes());
    return count;
}

void CZorvanResults::RunPronunciationDialog() {
    CZorvanDlg& d = m_dlg;
    // Refused before the gate is touched: no dialog runs.
    const CUtteranceAlignment& learner = d.m_objStudentPerformer.GetDisplayedAlignment();
    if (!CZorvanDlg::FitsPronunciationDialog(learner)) {
        d.ShowMsgDlg(d.String(1017, "An error has occurred.  Please contact the Kelo webmaster."));
        CErrorReport::LogInformation(1, "<OnScroePron> Out of the max boundary ! (%d)",
                                     PhonemeCount(learner));
        return;
    }
    // The lesson's language is the teacher recording's: its creator names it.
    const CString creator = d.m_objTeacherPerformer.GetAudioWave().GetCreator();
    d.m_bJapanese = creator.Find("JP") >= 0;
    // A creator containing "TW" or "CN" gives 80, another, "JP" included, gives 60. Both values
    // are set before RunResultDialog because the view and the dialog come after it.
    d.m_nPhonemeBarThreshold = creator.Find("TW") >= 0 || creator.Find("CN") >= 0 ? 80 : 60;
    RunResultDialog(CZorvanDlg::IDC_PRON, CZorvanDlg::DRAW_PRONUNCIATION);
}

// The frame around a result dialog. The gate is held throughout; live recording is suspended
// before the bar view is composed, because its latest result is what the view should show. After
// the dialog the steps run backwards: draw mode, live recording, panels, focus. The gate is set
// again when the function returns, after all of them.
void CZorvanResults::RunResultDialog(int buttonId, int drawMode) {
    CZorvanDlg& d = m_dlg;
    GateHolder gate(*d.m_dialogGate);
    GetAutoRecordingInformation();
    d.m_bIsFirstButtonClick = 0;
    d.m_objSetting.m_dwHasShownTipForButtons = 1;
    if (drawMode != CZorvanDlg::DRAW_NORMAL) {
        ComposeBarView(drawMode);
        if (d.m_bAutoRec) ClearTutorInformationPart();
    }
    d.ParkClips();
    // A runner that has been set takes the place of the window's own dialogs; the steps before and
    // after stay the same.
    if (d.m_runResultDialog)
        d.m_runResultDialog(buttonId);
    else
        d.RunResultDialogOf(buttonId);
    // In automatic recording this is not the final mode: the next call puts back the one saved
    // before the dialog. RedrawAfterDialog then reads that mode, so it has to come last.
    if (buttonId != CZorvanDlg::IDC_ALL) d.SetDrawMode(CZorvanDlg::DRAW_NORMAL);
    ClearAutoRecordingInformation();
    RedrawAfterDialog();
    d.SetFocus();
}

void CZorvanResults::ClearBarView() {
    // The panels paint their own plain pictures again.
    m_pBarView.reset();
    // Lets PaintBarView copy the teacher's sentence again instead of the bare background.
    m_bTutorInfoCleared = false;
    m_dlg.Refresh(false);
}

// Builds the pictures of three areas off screen, in layers: skin background, the blocks of the
// chosen dimension, the curve or wave, and the word lines on top. The result replaces the current
// view only when finished.
void CZorvanResults::ComposeBarView(int mode) {
    const CVamloSkin& skin = m_dlg.m_skin;
    const CStudentPerformer& s = m_dlg.m_objStudentPerformer;
    const CTeacherPerformer& t = m_dlg.m_objTeacherPerformer;
    auto view = std::make_unique<BarView>();
    view->teacherRect = t.GetWaveRect();
    view->learnerRect = s.GetWaveRect();
    view->bandRect = s.GetInformationRect();
    view->teacher = AreaPicture(skin, kTeacherWaveItem, view->teacherRect);
    view->learner = AreaPicture(skin, kLearnerWaveItem, view->learnerRect);
    view->band = AreaPicture(skin, kLearnerInfoItem, view->bandRect);
    // The painters refer to bitmaps inside the view. Handing the unique_ptr over at the end moves
    // the pointer and not the view, so they stay valid until they go out of scope.
    platform::RasterPainter teacher(view->teacher), learner(view->learner), band(view->band);
    switch (mode) {
        case CZorvanDlg::DRAW_PRONUNCIATION:
            s.DrawingPronBlock(learner, teacher, band);
            break;
        case CZorvanDlg::DRAW_PITCH:
            s.DrawingPitchBlock(learner, teacher, band);
            break;
        case CZorvanDlg::DRAW_TIMING:
            s.DrawingTimingBlock(learner, teacher, band);
            break;
        case CZorvanDlg::DRAW_INTENSITY:
            s.DrawingIntensityBlock(learner, teacher, band);
            break;
        default:
            // An unknown mode leaves the present view and draw mode as they were.
            return;
    }
    // Pitch and intensity have curves of their own; pronunciation and timing are shown over the
    // plain wave.
    if (mode == CZorvanDlg::DRAW_PITCH) {
        t.DrawingPitch(&teacher, 0);
        s.DrawingPitch(&learner, 0);
    } else if (mode == CZorvanDlg::DRAW_INTENSITY) {
        t.DrawingIntensity(&teacher, 0);
        s.DrawingIntensity(&learner, 0);
    } else {
        t.DrawingWave(&teacher, 0);
        s.DrawingWave(&learner, 0);
    }
    s.DrawingWordLine(learner, teacher, band);
    // The view is in place before the mode changes, so a paint in the new mode finds its pictures.
    m_pBarView = std::move(view);
    m_dlg.SetDrawMode(mode);
    m_dlg.Refresh(false);
}

void CZorvanResults::PaintBarView(platform::RasterPainter& painter) const {
    // The teacher's sentence stays (in automatic recording only its area's
    // background); the three areas show the composition.
    const CTeacherPerformer& t = m_dlg.m_objTeacherPerformer;
    const RECT infoRect = t.GetInformationRect();
    const platform::Bitmap info = m_bTutorInfoCleared ? AreaPicture(m_dlg.m_skin, kTeacherInfoItem, infoRect)
                                                      : t.CopyInformationBitmap();
    painter.Copy(infoRect.left, infoRect.top, info.Width(), info.Height(), info, 0, 0);
    // Without a composition just the sentence area has been painted.
    if (!m_pBarView) return;
    const BarView& v = *m_pBarView;
    painter.Copy(v.teacherRect.left, v.teacherRect.top, v.teacher.Width(), v.teacher.Height(), v.teacher, 0,
                 0);
    painter.Copy(v.learnerRect.left, v.learnerRect.top, v.learner.Width(), v.learner.Height(), v.learner, 0,
                 0);
    painter.Copy(v.bandRect.left, v.bandRect.top, v.band.Width(), v.band.Height(), v.band, 0, 0);
}

platform::Bitmap CZorvanResults::InitDrawingBar(BYTE barItem, int nItemHeight, int wTimes) const {
    // An item height of 28 makes a strip of 10 rows, 280 pixels; another height makes 7 rows, so
    // 20 gives 140. A height of 0 or less still gives one pixel.
    const int stripHeight = std::max(1, nItemHeight * (nItemHeight == 28 ? 10 : 7));
    // Three copies at height 28 make a bitmap of 445 by 840. The limits keep a count of 0 from
    // giving an empty bitmap and a huge one from exhausting memory.
    const int copies = std::clamp(wTimes, 1, 1000);
    // White where the skin's bar picture is smaller than a strip: the rows stay readable.
    platform::Bitmap bar(kBarStripWidth, stripHeight * copies, 0xFFFFFFFFu);
    if (const HBITMAP image = m_dlg.m_skin.GetBitmap(barItem)) {
        platform::RasterPainter painter(bar);
        for (int i = 0; i < copies; ++i)
            painter.Copy(0, i * stripHeight, kBarStripWidth, stripHeight, *image, 0, 0);
    }
    return bar;
}

void CZorvanResults::GetAutoRecordingInformation() {
    if (!m_dlg.m_bAutoRec) return;
    // The aligner is suspended before its output is read, so that the result shown is not being
    // worked on at the same time.
    HoldLiveRecording();
    if (m_dlg.m_pMovie) ShowAlignerOutput();
}

void CZorvanResults::HoldLiveRecording() {
    CZorvanDlg& d = m_dlg;
    for (CHintDlg* hint : {static_cast<CHintDlg*>(d.m_pNoisyDlg), static_cast<CHintDlg*>(d.m_pPardonDlg),
                           static_cast<CHintDlg*>(d.m_pPopSound)})
        if (hint) hint->Hide();
    d.KillHintTimers();
    // Saved before ComposeBarView changes the mode; ClearAutoRecordingInformation restores it.
    m_nSavedDrawMode = d.m_nDrawMode;
    // Cleared before the return below, so without a movie nothing is resumed later.
    m_bLiveWasProcessing = false;
    d.PlaceLevelBar(false);
    if (!d.m_pMovie) return;
    d.m_pMovie->Handler().Suspend();
    CAutoRecordingAlignment& live = d.m_pMovie->AutoRecording();
    // An alignment that is idle or already suspended is left alone, and the flag stays false.
    // Otherwise the end of the dialog would resume something that this method did not stop.
    if (live.IsProcessing() && !live.IsSuspended()) {
        m_bLiveWasProcessing = true;
        if (const int result = live.SuspendProcessing(); result != 0)
            CErrorReport::LogInformation(1, "Error: m_AutoRecordingAlignment.SuspendProcessing returns %d",
                                         result);
    }
}

void CZorvanResults::ShowAlignerOutput() {
    CZorvanDlg& d = m_dlg;
    CUtterance utterance;
    CUtteranceAlignment alignment;
    COAudioWave owv;
    int index = -1;
    // A negative index means that no sentence of the pool was matched, so there is no teacher's
    // side to show and the panels stay as they are.
    if (!d.m_pMovie->AutoRecording().GetAligner().GetOutputResults(utterance, alignment, owv, index) ||
        index < 0)
        return;
    // The matched sentence first: the learner's phonemes and grader follow the teacher's language.
    CFlashOwvPool& pool = d.m_pMovie->Pool();
    // The test for analysis comes first because the pool's utterance, alignment and audio are read
    // only for a sentence that has passed it.
    if (!pool.OwvIsAnalyzed(index, 0) ||
        d.m_objTeacherPerformer.ShowAnalysed(pool.GetUtterance(index), pool.GetAlignment(index),
                                             pool.GetAudio(index), CPerformer::kKeepShowingOption, true) < 0) {
        CErrorReport::LogInformation(
            1, "<GetAutoRecordingInformation> sentence %d of the pool cannot be shown", index);
        return;
    }
    if (d.m_objStudentPerformer.ShowLiveResult(utterance, alignment, owv) < 0) return;
    d.Refresh(false);
}

// Undoes HoldLiveRecording. Alignment is resumed only if it was suspended there, and the movie's
// handler comes last, when the level bar and the draw mode are back, so its events meet the
// restored window.
void CZorvanResults::ClearAutoRecordingInformation() {
    CZorvanDlg& d = m_dlg;
    if (!d.m_bAutoRec) return;
    if (d.m_pMovie && m_bLiveWasProcessing) {
        if (const int result = d.m_pMovie->AutoRecording().ResumeProcessing(); result != 0)
            CErrorReport::LogInformation(2, "Error: m_AutoRecordingAlignment.ResumeProcessing returned %d",
                                         result);
    }
    m_bLiveWasProcessing = false;
    d.PlaceLevelBar(true);
    if (d.m_pMovie) d.m_pMovie->RestartMeterLater();
    CErrorReport::LogInformation(3, "m_nDrawMode - [%d] =>[%d]", d.m_nDrawMode, m_nSavedDrawMode);
    d.SetDrawMode(m_nSavedDrawMode);
    if (d.m_pMovie) d.m_pMovie->Handler().Resume();
}

void CZorvanResults::RedrawAfterDialog() {
    CZorvanDlg& d = m_dlg;
    // Outside automatic recording, or once an attempt is finished, the panels keep their sentence
    // and need just their own pictures back.
    if (!d.m_bAutoRec || d.m_bRecordFinished) {
        ClearBarView();
        return;
    }
    if (!d.m_pMovie) return;
    // The sentence the movie practises comes back, without the live attempt.
    m_pBarView.reset();
    // The panels may hold the sentence that ShowAlignerOutput put there, so the movie's current
    // one is loaded again.
    ShowPoolSentence(d.m_pMovie->GetPracticeIndex(), d.m_pMovie->GetPracticeShowMode());
    if (d.m_nDrawMode == CZorvanDlg::DRAW_LIVE) d.Refresh(false);
}

void CZorvanResults::ShowPoolSentence(int index, int showMode) {
    CZorvanDlg& d = m_dlg;
    if (!d.m_pMovie || index < 0) return;
    CFlashOwvPool& pool = d.m_pMovie->Pool();
    const int analysed = pool.Analyze(index);
    // After a failed analysis the pool is not asked for its data. Null pointers go along with the
    // code, which the callee reports to the learner.
    if (analysed != 0)
        ShowAnalysedSentence(analysed, nullptr, nullptr, nullptr, showMode);
    else
        ShowAnalysedSentence(analysed, &pool.GetUtterance(index), &pool.GetAlignment(index), &pool.GetAudio(index),
                             showMode);
}

void CZorvanResults::ShowAnalysedSentence(int analysed, const CUtterance* utterance,
                                          const CUtteranceAlignment* alignment, const COAudioWave* audio,
                                          int showMode) {
    CZorvanDlg& d = m_dlg;
    // Turns off word selection by mouse, and makes RedrawAfterDialog treat the sentence as one
    // still being practised.
    d.m_bRecordFinished = 0;
    d.ParkClips();
    d.DisablePracticeButtons();
    // Emptied before the checks, so a sentence that cannot be loaded does not leave the former one
    // standing beside the error message.
    d.m_objTeacherPerformer.ResetWave();
    if (analysed != 0 || !utterance || !alignment || !audio) {
        d.m_objStudentPerformer.ResetWave();
        d.ShowMsgDlg(WithCode(d.FileNotFoundText(), analysed));
        return;
    }
    if (d.m_objTeacherPerformer.ShowAnalysed(*utterance, *alignment, *audio, ShowingOptionOf(showMode), true) < 0)
        return;
    // The learner panel is tied to the teacher panel once the new sentence is in it, then emptied,
    // so an attempt at the former sentence is not shown against this one.
    d.m_objStudentPerformer.SetTeacherPerformer(&d.m_objTeacherPerformer);
    d.m_objStudentPerformer.ResetWave();
    d.Refresh(false);
}
