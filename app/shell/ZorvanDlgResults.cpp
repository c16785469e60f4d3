// The main window's result buttons: each opens its result dialog over the
// learner's last graded attempt.
#include <wx/dialog.h>

#include <memory>

#include "app/dialogs/AllDlg.h"
#include "app/dialogs/DimensionDlgs.h"
#include "app/dialogs/PronDlg.h"
#include "app/shell/ZorvanDlg.h"
#include "audio/ErrorReport.h"
#include "platform/MessageBox.h"

namespace {

constexpr int kWorkWidthPixels = 445, kWorkHeightPixels = 5600;
constexpr int kMaxPronRows = CPronDlg::kMaxRows;

struct ResultButton {
    int id;
    BYTE background;  // skin image of the dialog
    BYTE bar;         // skin image of the row bars
    int rowPixels;
};
constexpr ResultButton kResultDialogs[] = {
    {CZorvanDlg::IDC_ALL, 40, 0, 0},         {CZorvanDlg::IDC_PRON, 41, 70, 28},
    {CZorvanDlg::IDC_PITCH, 42, 71, 28},     {CZorvanDlg::IDC_TIMING, 44, 72, 28},
    {CZorvanDlg::IDC_INTENSITY, 43, 73, 40},
};

// Fills the work raster with `times` copies of the bar image's strip (ten
// rows of 28 pixels, or seven of another height), one below the other.
void InitDrawingBar(platform::Bitmap& work, const platform::Bitmap* bar, int rowPixels, int times) {
    platform::RasterPainter painter(work);
    painter.FillRect(RECT{0, 0, work.Width(), work.Height()}, 0xFFFFFF);
    if (!bar) return;
    const int strip = (rowPixels == 28 ? 10 : 7) * rowPixels;
    for (int i = 0; i < times && i * strip < work.Height(); ++i)
        painter.Copy(0, i * strip, kWorkWidthPixels, strip, *bar, 0, 0);
}

}  // namespace

void CZorvanDlg::OnResultButton(int id) {
    const ResultButton* button = nullptr;
    for (const ResultButton& b : kResultDialogs)
        if (b.id == id) button = &b;
    if (!button || !m_objStudentPerformer.GetScored()) return;

    CStudentPerformer& s = m_objStudentPerformer;
    CUtteranceAlignment alignment = s.GetDisplayedAlignment();
    if (id == IDC_PRON && alignment.GetTotalNumPhonemes(false) > static_cast<DWORD>(kMaxPronRows)) {
        platform::MessageBox(String(1017, "An error has occurred.  Please contact the Kelo webmaster."),
                             m_pApp ? m_pApp->GetMsgTitle() : CString("Kelo"), MB_OK | MB_ICONINFORMATION);
        dLog(1, "<OnScroePron> Out of the max boundary ! (%u)", alignment.GetTotalNumPhonemes(false));
        return;
    }
    m_dialogGate->Reset();
    m_objSetting.m_dwHasShownTipForButtons = 1;

    const CString& creator = m_objTeacherPerformer.GetCreator();
    const int l2 = m_objTeacherPerformer.GetAudioWave().GetL2Type();
    const int sub = m_objTeacherPerformer.GetAudioWave().GetSubL2Type();
    // The bars take the skin's colours 76 and 77 when it has them.
    COLORREF colour = 0;
    if (*m_skin.GetItemColor(76, &colour) != 0) g_objResultDrawing.timeTeacher = colour;
    if (*m_skin.GetItemColor(77, &colour) != 0) g_objResultDrawing.timeLearner = colour;
    if (!m_pWorkRaster) m_pWorkRaster = std::make_unique<platform::Bitmap>(kWorkWidthPixels, kWorkHeightPixels);
    if (button->bar != 0)
        InitDrawingBar(*m_pWorkRaster, m_skin.GetBitmap(button->bar), button->rowPixels,
                       static_cast<int>(alignment.GetTotalNumPhonemes(false) / 10 + 1));

    HBITMAP background = m_skin.GetBitmap(button->background);
    const int width = m_skin.GetWidth(button->background), height = m_skin.GetHeight(button->background);
    const wxPoint origin = GetScreenPosition();
    const int x = m_skin.GetPosX(button->background) + origin.x, y = m_skin.GetPosY(button->background) + origin.y;
    const bool canMove = true;

    int scores[5] = {s.GetAllScore(), s.GetPronunciationScore(), s.GetPitchScore(), s.GetIntensityScore(),
                     s.GetTimingScore()};
    int weights[4] = {s.GetPronunciationWeight(), s.GetPitchWeight(), s.GetIntensityWeight(), s.GetTimingWeight()};
    CPerformerWordReplay teacher(m_objTeacherPerformer), learner(m_objStudentPerformer);
    std::unique_ptr<CSkinTextDialog> dialog;
    switch (id) {
        case IDC_ALL:
            dialog = std::make_unique<CAllDlg>(background, width, height, canMove, m_pApp, false, x, y, &scores[0],
                                               &scores[1], &scores[2], &scores[3], &scores[4], &weights[0],
                                               &weights[1], &weights[2], &weights[3], this);
            break;
        case IDC_PRON: {
            auto pron = std::make_unique<CPronDlg>(background, width, height, canMove, m_pApp, false, x, y,
                                                   &alignment, &scores[1], 0, m_pWorkRaster.get(), &teacher,
                                                   &learner, this, l2, sub, &m_objLanguageOption);
            pron->SetJapanese(creator.Find("JP") >= 0);
            pron->SetPhonemeThreshold(creator.Find("TW") >= 0 || creator.Find("CN") >= 0 ? 80 : 60);
            dialog = std::move(pron);
            m_nDrawMode = 1;
            break;
        }
        case IDC_PITCH:
            dialog = std::make_unique<CPitchDlg>(background, width, height, canMove, m_pApp, false, x, y, &alignment,
                                                 &scores[2], 0, m_pWorkRaster.get(), this, l2, sub,
                                                 &m_objLanguageOption);
            m_nDrawMode = 2;
            break;
        case IDC_TIMING:
            dialog = std::make_unique<CTimingDlg>(background, width, height, canMove, m_pApp, false, x, y,
                                                  &alignment, &scores[4], 0, m_pWorkRaster.get(), this, l2, sub,
                                                  &m_objLanguageOption);
            m_nDrawMode = 3;
            break;
        default:
            dialog = std::make_unique<CIntensityDlg>(background, width, height, canMove, m_pApp, false, x, y,
                                                     &alignment, &scores[3], 0, m_pWorkRaster.get(), this, l2, sub,
                                                     &m_objLanguageOption);
            m_nDrawMode = 4;
            break;
    }
    ParkClips();
    if (m_onResultDialogShown) {
        CSkinTextDialog* shown = dialog.get();
        CallAfter([this, shown] {
            if (m_onResultDialogShown && shown->IsModal()) m_onResultDialogShown(*shown);
        });
    }
    dialog->ShowModal();
    dialog.reset();
    if (id != IDC_ALL) m_nDrawMode = 0;
    Refresh();
    SetFocus();
    m_dialogGate->Set();
}
