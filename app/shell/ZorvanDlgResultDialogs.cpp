// The main window's result dialogs: the dialog of a result button over the
// learner's last graded attempt, its rows drawn into the work raster.
#include <wx/dialog.h>

#include <algorithm>
#include <memory>

#include "app/dialogs/AllDlg.h"
#include "app/dialogs/DimensionDlgs.h"
#include "app/dialogs/PronAnalysis.h"
#include "app/dialogs/PronDlg.h"
#include "app/shell/ZorvanDlg.h"

static_assert(CZorvanDlg::kMaxPronDialogPhonemes <= CPronDlg::kMaxRows,
              "the pronunciation dialog holds every phoneme the result button lets through");

namespace {

constexpr int kWorkWidthPixels = 445, kWorkHeightPixels = 5600;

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

}  // namespace

int CZorvanDlg::RunResultDialogOf(int id) {
    const ResultButton* button = nullptr;
    for (const ResultButton& b : kResultDialogs)
        if (b.id == id) button = &b;
    if (!button || !m_objStudentPerformer.GetScored()) return 0;

    CStudentPerformer& s = m_objStudentPerformer;
    CUtteranceAlignment alignment = s.GetDisplayedAlignment();
    const int l2 = m_objTeacherPerformer.GetAudioWave().GetL2Type();
    const int sub = m_objTeacherPerformer.GetAudioWave().GetSubL2Type();
    // The bars take the skin's colours 76 and 77 when it has them.
    COLORREF colour = 0;
    if (*m_skin.GetItemColor(76, &colour) != 0) g_objResultDrawing.timeTeacher = colour;
    if (*m_skin.GetItemColor(77, &colour) != 0) g_objResultDrawing.timeLearner = colour;
    if (!m_pWorkRaster) m_pWorkRaster = std::make_unique<platform::Bitmap>(kWorkWidthPixels, kWorkHeightPixels);
    {
        // White rows with the bar image's strips from the top.
        platform::RasterPainter painter(*m_pWorkRaster);
        painter.FillRect(RECT{0, 0, m_pWorkRaster->Width(), m_pWorkRaster->Height()}, 0xFFFFFF);
        if (button->bar != 0) {
            const platform::Bitmap bars = InitDrawingBar(
                button->bar, button->rowPixels, static_cast<int>(alignment.GetTotalNumPhonemes(false) / 10 + 1));
            painter.Copy(0, 0, bars.Width(), std::min(bars.Height(), m_pWorkRaster->Height()), bars, 0, 0);
        }
    }

    // The dialog stands on its skin image at the image's skin place on the main window.
    const wxPoint origin = GetScreenPosition();
    ResultDialogPlace place;
    place.bitmap = m_skin.GetBitmap(button->background);
    place.width = m_skin.GetWidth(button->background);
    place.height = m_skin.GetHeight(button->background);
    place.userData = DialogHost();  // the dialogs' user data
    place.x = m_skin.GetPosX(button->background) + origin.x;
    place.y = m_skin.GetPosY(button->background) + origin.y;
    place.parent = this;

    // The learner panel's grades, read while the dialog runs; each list shows one of them.
    const AttemptScores scores = s.GetScores();
    ResultListSource list;
    list.alignment = &alignment;
    list.workRaster = m_pWorkRaster.get();
    list.l2Type = l2;
    list.subL2Type = sub;
    list.languageOption = &m_objLanguageOption;
    CPerformerWordReplay teacher(m_objTeacherPerformer), learner(m_objStudentPerformer);
    std::unique_ptr<CSkinTextDialog> dialog;
    switch (id) {
        case IDC_ALL:
            dialog = std::make_unique<CAllDlg>(place, scores);
            break;
        case IDC_PRON: {
            list.score = &scores.pronunciation;
            auto pron = std::make_unique<CPronDlg>(place, list, &teacher, &learner);
            // A weak sound's tips come from the learning server of the settings.
            CPronDlg::SetTipsOpener([this, origin](wxWindow& parent, const PronTipsRequest& request) {
                RunPronAnalysis(parent, request, m_pApp, m_objSetting.m_strServerName, origin);
            });
            // The lesson's flags, as the Pron button took them from the teacher recording.
            pron->SetJapanese(m_bJapanese != 0);
            pron->SetPhonemeThreshold(m_nPhonemeBarThreshold);
            dialog = std::move(pron);
            break;
        }
        case IDC_PITCH:
            list.score = &scores.pitch;
            dialog = std::make_unique<CPitchDlg>(place, list);
            break;
        case IDC_TIMING:
            list.score = &scores.timing;
            dialog = std::make_unique<CTimingDlg>(place, list);
            break;
        default:
            list.score = &scores.intensity;
            dialog = std::make_unique<CIntensityDlg>(place, list);
            break;
    }
    if (m_onResultDialogShown) {
        CSkinTextDialog* shown = dialog.get();
        CallAfter([this, shown] {
            if (m_onResultDialogShown && shown->IsModal()) m_onResultDialogShown(*shown);
        });
    }
    return dialog->ShowModal();
}
