// CAllDlg: the overall result dialog. On its skin image it shows the five
// scores of the learner's attempt (pronunciation, pitch, timing, intensity
// and overall), one comment line for each chosen by the score's tens digit,
// and the four weights with which the dimensions entered the overall score.
// Nothing scrolls; the close button ends it.
//
// Scores and weights are read through the caller's pointers (or from the
// caller's AttemptScores) at initialisation and on every paint, so the caller
// keeps them alive while the dialog runs. UI thread only.
#pragma once

#include <vector>

#include "app/dialogs/ResultDialogArgs.h"
#include "app/dialogs/ResultDrawing.h"
#include "app/dialogs/SkinTextDialog.h"
#include "app/performers/AttemptScores.h"

class CAllDlg : public CSkinTextDialog {
public:
    static constexpr int kClose = 1048;
    // Rows in the order they are laid out.
    enum Row : int { ROW_PRON = 0, ROW_PITCH = 1, ROW_TIMING = 2, ROW_INTENSITY = 3, ROW_ALL = 4 };

    CAllDlg(const ResultDialogPlace& place, const AttemptScores& scores);
    // The same with the values one by one.
    CAllDlg(HBITMAP bitmap, int width, int height, bool bCanMove, void* pUserData, bool bCenter, int nX, int nY,
            const int* nScoreAll, const int* nScorePron, const int* nScorePitch, const int* nScoreIntensity,
            const int* nScoreTiming, const int* nWeightPron, const int* nWeightPitch, const int* nWeightIntensity,
            const int* nWeightTiming, wxWindow* pParent);

    // The comment string id of a row's score (tens digit, truncated toward zero).
    static UINT CommentId(int row, int score);
    // A row's comment rectangle for an interface language number.
    static RECT CommentRect(int row, int language);
    // The three fonts: 0 scores, 1 comments (by interface language), 2 weights.
    static LOGFONT FontOf(int selector, int language);

    const CString& GetComment(int row) const { return m_strComment[row]; }
    const RECT& GetCommentRect(int row) const { return m_rcComment[row]; }
    // What the last paint drew, in order.
    const std::vector<DrawnText>& GetDrawnTexts() const { return m_drawn; }

protected:
    void OnInitDialog() override;
    void DrawOver(platform::RasterPainter& dc) override;

private:
    int Score(int row) const;
    int Language() const;
    void DrawColorText(platform::RasterPainter& dc, const RECT& rect, const CString& text, UINT format,
                       COLORREF colour, int selector);

    const int* m_pScore[5];   // by Row
    const int* m_pWeight[4];  // pronunciation, pitch, timing, intensity (as laid out)
    RECT m_rcScore[5]{};
    RECT m_rcComment[5]{};
    RECT m_rcWeight[4]{};
    CString m_strComment[5];
    SHORT m_nLangType;
    std::vector<DrawnText> m_drawn;
};
