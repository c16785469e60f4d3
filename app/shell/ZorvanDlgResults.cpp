// The main dialog's result buttons: each opens its result dialog with the
// dialog gate reset (live alignment waits meanwhile) and the panels drawn in
// the matching bar view; and the bar views themselves (draw modes 1-4).
#include <algorithm>
#include <memory>

#include "app/dialogs/VCBmpButton.h"
#include "app/shell/ZorvanDlg.h"
#include "audio/ErrorReport.h"

namespace {

// Turns a click on a result button into a modal dialog over matching panel pictures, then puts the
// window back. OnResultButton picks a handler by id, and the handlers meet in RunResultDialog,
// which composes the view, blocks while the dialog runs and resets the draw mode afterwards.
// ComposeBarView draws into off-screen bitmaps kept in m_pBarView, and PaintBarView only copies
// them to the window, so a repaint does not redraw the curves. InitDrawingBar separately supplies
// the row bars that RunResultDialogOf copies into the work raster.
constexpr int kBarStripWidth = 445;
constexpr BYTE kTeacherWaveItem = 20, kTeacherInfoItem = 21, kLearnerWaveItem = 19, kLearnerInfoItem = 22;

// A picture of a panel area starting from its skin background (black without one).
platform::Bitmap AreaPicture(const CVamloSkin& skin, BYTE item, const RECT& area) {
    // An empty or inverted area still yields a bitmap of at least 1 by 1 pixel.
    platform::Bitmap picture(std::max<LONG>(1, area.right - area.left), std::max<LONG>(1, area.bottom - area.top));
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
    // A copy's destructor would set the gate while the dialog is still running, so copying is
    // ruled out.
    GateHolder(const GateHolder&) = delete;
    GateHolder& operator=(const GateHolder&) = delete;

private:
    platform::Event& m_gate;
};

// Sums over the words of the alignment; one without words gives 0.
int PhonemeCount(const CUtteranceAlignment& alignment) {
    int count = 0;
    for (DWORD i = 0; i < alignment.GetNumWordAlignments(); ++i)
        count += static_cast<int>(alignment[i].GetNumPhonemes());
    return count;
}

}  // namespace

void CZorvanDlg::OnResultButton(int id) {
    switch (id) {
        case IDC_ALL: OnButtonAll(); return;
        case IDC_PRON: OnButtonPron(); return;
        case IDC_PITCH: OnButtonPitch(); return;
        case IDC_TIMING: OnButtonTiming(); return;
        case IDC_INTENSITY: OnButtonIntensity(); return;
        default: return;
    }
}

void CZorvanDlg::OnButtonAll() { RunResultDialog(IDC_ALL, DRAW_NORMAL); }

// A count equal to the limit still fits. The limit itself is held at or below CPronDlg::kMaxRows
// by the static_assert beside RunResultDialogOf.
bool CZorvanDlg::FitsPronunciationDialog(const CUtteranceAlignment& alignment) {
    return PhonemeCount(alignment) <= kMaxPronDialogPhonemes;
}

void CZorvanDlg::OnButtonPron() {
    // Refused before the gate is touched: no dialog runs.
    const CUtteranceAlignment& learner = m_objStudentPerformer.GetDisplayedAlignment();
    if (!FitsPronunciationDialog(learner)) {
        ShowMsgDlg(String(1017, "An error has occurred.  Please contact the Kelo webmaster."));
        CErrorReport::LogInformation(1, "<OnScroePron> Out of the max boundary ! (%d)", PhonemeCount(learner));
        return;
    }
    // Both values must be set before RunResultDialog, because RunResultDialogOf hands them to the
    // pronunciation dialog. The marks match anywhere in the creator string: one containing "CN"
    // gets threshold 80, one containing only "JP" sets m_bJapanese and gets 60.
    const CString& creator = m_objTeacherPerformer.GetCreator();
    m_bJapanese = creator.Find("JP") >= 0;
    m_nPhonemeBarThreshold = creator.Find("TW") >= 0 || creator.Find("CN") >= 0 ? 80 : 60;
    RunResultDialog(IDC_PRON, DRAW_PRONUNCIATION);
}

void CZorvanDlg::OnButtonPitch() { RunResultDialog(IDC_PITCH, DRAW_PITCH); }
void CZorvanDlg::OnButtonTiming() { RunResultDialog(IDC_TIMING, DRAW_TIMING); }
void CZorvanDlg::OnButtonIntensity() { RunResultDialog(IDC_INTENSITY, DRAW_INTENSITY); }

void CZorvanDlg::RunResultDialog(int buttonId, int drawMode) {
    // Declared first, so it is destroyed last: the gate stays reset through the dialog, the
    // clean-up and the redraw below.
    GateHolder gate(*m_dialogGate);
    GetAutoRecordingInformation();
    m_bIsFirstButtonClick = 0;
    m_objSetting.m_dwHasShownTipForButtons = 1;
    if (drawMode != DRAW_NORMAL) {
        ComposeBarView(drawMode);
        if (m_bAutoRec) ToClearTutorInformationPart();
    }
    ParkClips();
    // A set m_runResultDialog replaces the built-in dialog. RunResultDialogOf returns when its
    // modal dialog closes, or at once with 0 when the learner has no scored attempt; the clean-up
    // below runs in either case.
    if (m_runResultDialog)
        m_runResultDialog(buttonId);
    else
        RunResultDialogOf(buttonId);
    // The All button composed no view and so leaves the draw mode as it found it.
    if (buttonId != IDC_ALL) m_nDrawMode = DRAW_NORMAL;
    ClearAutoRecordingInformation();
    RedrawAfterDialog();
    SetFocus();
}

void CZorvanDlg::DrawPhonemeBlock() { ComposeBarView(DRAW_PRONUNCIATION); }
void CZorvanDlg::DrawPitchBlock() { ComposeBarView(DRAW_PITCH); }
void CZorvanDlg::DrawTimingBlock() { ComposeBarView(DRAW_TIMING); }
void CZorvanDlg::DrawIntensityBlock() { ComposeBarView(DRAW_INTENSITY); }

void CZorvanDlg::DrawBack() {
    // The panels paint their own plain pictures again.
    m_pBarView.reset();
    m_bTutorInfoCleared = false;
    Refresh(false);
}

// Builds the whole view in a local object and publishes it at the end, so an unknown mode returns
// with the previous view and draw mode untouched.
void CZorvanDlg::ComposeBarView(int mode) {
    auto view = std::make_unique<BarView>();
    view->teacherRect = m_objTeacherPerformer.GetWaveRect();
    view->learnerRect = m_objStudentPerformer.GetWaveRect();
    view->bandRect = m_objStudentPerformer.GetInformationRect();
    view->teacher = AreaPicture(m_skin, kTeacherWaveItem, view->teacherRect);
    view->learner = AreaPicture(m_skin, kLearnerWaveItem, view->learnerRect);
    view->band = AreaPicture(m_skin, kLearnerInfoItem, view->bandRect);
    // The painters draw into bitmaps inside the heap-allocated BarView; moving the unique_ptr into
    // m_pBarView later does not move those bitmaps.
    platform::RasterPainter teacher(view->teacher), learner(view->learner), band(view->band);
    const CStudentPerformer& s = m_objStudentPerformer;
    const CTeacherPerformer& t = m_objTeacherPerformer;
    // Order matters here: the blocks go on the background first, then the curve or wave, and the
    // word lines last, so that later drawing lies on top.
    switch (mode) {
        case DRAW_PRONUNCIATION:
            s.DrawingPronBlock(learner, teacher, band);
            break;
        case DRAW_PITCH:
            s.DrawingPitchBlock(learner, teacher, band);
            break;
        case DRAW_TIMING:
            s.DrawingTimingBlock(learner, teacher, band);
            break;
        case DRAW_INTENSITY:
            s.DrawingIntensityBlock(learner, teacher, band);
            break;
        default:
            return;
    }
    // Pitch and intensity show their own curves; pronunciation and timing have none and show the
    // wave.
    if (mode == DRAW_PITCH) {
        t.DrawingPitch(&teacher, 0);
        s.DrawingPitch(&learner, 0);
    } else if (mode == DRAW_INTENSITY) {
        t.DrawingIntensity(&teacher, 0);
        s.DrawingIntensity(&learner, 0);
    } else {
        t.DrawingWave(&teacher, 0);
        s.DrawingWave(&learner, 0);
    }
    s.DrawingWordLine(learner, teacher, band);
    m_pBarView = std::move(view);
    m_nDrawMode = mode;
    Refresh(false);
}

void CZorvanDlg::PaintBarView(platform::RasterPainter& painter) {
    // The teacher's sentence stays (in automatic recording only its area's
    // background); the three areas show the composition.
    const RECT infoRect = m_objTeacherPerformer.GetInformationRect();
    const platform::Bitmap info = m_bTutorInfoCleared ? AreaPicture(m_skin, kTeacherInfoItem, infoRect)
                                                      : m_objTeacherPerformer.CopyInformationBitmap();
    painter.Copy(infoRect.left, infoRect.top, info.Width(), info.Height(), info, 0, 0);
    // Without a composed view, only the teacher's information area is painted.
    if (!m_pBarView) return;
    const BarView& v = *m_pBarView;
    painter.Copy(v.teacherRect.left, v.teacherRect.top, v.teacher.Width(), v.teacher.Height(), v.teacher, 0, 0);
    painter.Copy(v.learnerRect.left, v.learnerRect.top, v.learner.Width(), v.learner.Height(), v.learner, 0, 0);
    painter.Copy(v.bandRect.left, v.bandRect.top, v.band.Width(), v.band.Height(), v.band, 0, 0);
}

// Stacks copies of one strip image. A strip holds 10 rows of 28 pixels or 7 rows of 40, which is
// 280 pixels either way. The caller passes a tenth of the phoneme count plus one: 23 phonemes in
// 28-pixel rows give 3 copies, 840 pixels or 30 rows.
platform::Bitmap CZorvanDlg::InitDrawingBar(BYTE barItem, int nItemHeight, int wTimes) const {
    const int stripHeight = std::max(1, nItemHeight * (nItemHeight == 28 ? 10 : 7));
    // At least one strip is made even for a count of zero or less, and the upper bound limits the
    // bitmap's height.
    const int copies = std::clamp(wTimes, 1, 1000);
    platform::Bitmap bar(kBarStripWidth, stripHeight * copies);
    if (const HBITMAP image = m_skin.GetBitmap(barItem)) {
        platform::RasterPainter painter(bar);
        for (int i = 0; i < copies; ++i) painter.Copy(0, i * stripHeight, kBarStripWidth, stripHeight, *image, 0, 0);
    }
    return bar;
}
