// CZorvanResults: the main window's results. The result buttons open their
// result dialogs with the dialog gate reset (live alignment waits meanwhile)
// and the panels drawn in the matching bar view (draw modes 1-4), composed
// here and painted over the panels; the result dialogs' bar pictures.
//
// In automatic (movie-driven) recording, before a result dialog or the
// wizard opens, the hints go, the movie's command worker and the real-time
// aligner are held, and the aligner's last match is shown in the panels (the
// learner's utterance and grades, the matched sentence of the reference pool
// as the teacher); when the dialog has closed, both run again and the draw
// mode comes back. Outside automatic recording these do nothing.
//
// Owned by CZorvanDlg, whose result operations (OnButtonAll, DrawBack,
// GetAutoRecordingInformation, ...) forward here. UI thread only.
#pragma once

#include <memory>

#include "platform/Types.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/RasterPainter.h"

class COAudioWave;
class CUtterance;
class CUtteranceAlignment;
class CZorvanDlg;

class CZorvanResults {
public:
    // The composed bar view of a draw mode 1-4 (teacher wave, learner wave,
    // the band between), as the window's painting shows it.
    struct BarView {
        platform::Bitmap teacher{1, 1}, learner{1, 1}, band{1, 1};
        RECT teacherRect{}, learnerRect{}, bandRect{};
    };

    explicit CZorvanResults(CZorvanDlg& dialog) : m_dlg(dialog) {}
    CZorvanResults(const CZorvanResults&) = delete;
    CZorvanResults& operator=(const CZorvanResults&) = delete;

    // Runs the result dialog of a button with the panels in a draw mode.
    void RunResultDialog(int buttonId, int drawMode);
    // The pronunciation button: refused (with the window's message) for a
    // learner alignment the dialog cannot show.
    void RunPronunciationDialog();
    static int PhonemeCount(const CUtteranceAlignment& alignment);

    // The bar view of a draw mode 1-4; Clear shows the plain panels again.
    void ComposeBarView(int mode);
    void ClearBarView();
    const BarView* GetBarView() const { return m_pBarView.get(); }
    void PaintBarView(platform::RasterPainter& painter) const;
    void ClearTutorInformationPart() { m_bTutorInfoCleared = true; }
    platform::Bitmap InitDrawingBar(BYTE barItem, int nItemHeight, int wTimes) const;

    // Automatic recording around a dialog (see above).
    void GetAutoRecordingInformation();
    void HoldLiveRecording();
    void ClearAutoRecordingInformation();
    void RedrawAfterDialog();
    // Sentence `index` of the reference pool in the teacher panel (show mode
    // 0, 1, 2), the learner panel emptied: the practice buttons go off, and
    // the panel shows the sentence as the mode says (34 both, 32 text only,
    // 2 sound only). The pool analyses it first when it has not yet.
    void ShowPoolSentence(int index, int showMode);
    // The same for a sentence of the pool analysed elsewhere: analysed is the
    // pool's result (0 analysed, else the code shown with the not-found text);
    // when it is 0 the three parts are the sentence's (else null).
    void ShowAnalysedSentence(int analysed, const CUtterance* utterance, const CUtteranceAlignment* alignment,
                              const COAudioWave* audio, int showMode);

private:
    void ShowAlignerOutput();

    CZorvanDlg& m_dlg;
    std::unique_ptr<BarView> m_pBarView;
    // Automatic recording while a result dialog runs: the draw mode before
    // it, whether the aligner was running, the tutor's text left out.
    int m_nSavedDrawMode = 0;
    bool m_bLiveWasProcessing = false;
    bool m_bTutorInfoCleared = false;
};
