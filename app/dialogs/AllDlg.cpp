/*
 * Lays out and paints a fixed result sheet of five scores, five comments and four weights. The
 * constructors store pointers to the values, OnInitDialog turns the scores into comment strings
 * and fills the rectangles, and DrawOver then paints from both. Numbers are read anew through the
 * pointers at each paint, while the comments stay as chosen at initialisation. Each text goes
 * through DrawColorText, which also records it in m_drawn.
 */
#include "app/dialogs/AllDlg.h"

#include <string>

#include "app/dialogs/DialogHost.h"
#include "platform/MessageBox.h"

namespace {

constexpr int kScoreLeft = 106, kScoreRight = 157;
constexpr int kScoreTops[5] = {99, 145, 192, 237, 274};
// Indexed by Row, like kScoreTops, so the bases follow the layout and are not in rising order.
constexpr int kCommentBases[5] = {810, 870, 850, 890, 780};
constexpr int kWeightLefts[4] = {58, 140, 222, 308};
constexpr UINT kNoTimingComment = 844, kNoIntensityComment = 887;

}  // namespace

// Passes the addresses of the fields in scores, not copies, so a temporary AttemptScores must not
// be given here.
CAllDlg::CAllDlg(const ResultDialogPlace& place, const AttemptScores& scores)
    : CAllDlg(place.bitmap, place.width, place.height, place.canMove, place.userData, place.centre, place.x, place.y,
              &scores.overall, &scores.pronunciation, &scores.pitch, &scores.intensity, &scores.timing,
              &scores.pronunciationWeight, &scores.pitchWeight, &scores.intensityWeight, &scores.timingWeight,
              place.parent) {}

// The parameters name intensity before timing, but both arrays hold timing before intensity to
// match Row. Keep this swap when adding or moving a value.
CAllDlg::CAllDlg(HBITMAP bitmap, int width, int height, bool bCanMove, void* pUserData, bool bCenter, int nX,
                 int nY, const int* nScoreAll, const int* nScorePron, const int* nScorePitch,
                 const int* nScoreIntensity, const int* nScoreTiming, const int* nWeightPron,
                 const int* nWeightPitch, const int* nWeightIntensity, const int* nWeightTiming, wxWindow* pParent)
    : CSkinTextDialog(bitmap, width, height, bCanMove, bCenter, nX, nY, pUserData, 231, pParent),
      m_pScore{nScorePron, nScorePitch, nScoreTiming, nScoreIntensity, nScoreAll},
      m_pWeight{nWeightPron, nWeightPitch, nWeightTiming, nWeightIntensity},
      m_nLangType(pUserData ? IDialogHost::Of(pUserData)->GetLangType() : SHORT(1)) {}

int CAllDlg::Language() const { return m_nLangType; }

// A null pointer reads as 0, so that row shows "0" and the comment at its base id.
int CAllDlg::Score(int row) const { return m_pScore[row] ? *m_pScore[row] : 0; }

// A pitch score of 87 gives 870 + 8 = 878, and 100 gives 880. A single -1 gives the base id, as -1
// / 10 is 0.
UINT CAllDlg::CommentId(int row, int score) { return static_cast<UINT>(kCommentBases[row] + score / 10); }

RECT CAllDlg::CommentRect(int row, int language) {
    // Korean and Japanese comment boxes start one pixel higher and are six pixels taller.
    const bool tall = language == 4 || language == 5;
    // For row 0 this gives 103 to 133, or 102 to 138 for languages 4 and 5.
    const int top = (tall ? 4 : 5) + kScoreTops[row] - 1;
    return RECT{163, top, 337, top + (tall ? 8 : 2) + 28};
}

LOGFONT CAllDlg::FontOf(int selector, int language) {
    switch (selector) {
        case 0:
            return result::MakeFont(-20, 0, FW_NORMAL, ANSI_CHARSET, 32, "Arial");
        case 1: {
            // Just the comments need a character set by language; the other two fonts draw
            // numbers.
            const BYTE charSet = language == 6 ? VIETNAMESE_CHARSET : language == 7 ? RUSSIAN_CHARSET : 1;
            const CString face = DialogFace();
            return result::MakeFont(-12, 0, FW_NORMAL, charSet, 1, face.GetString());
        }
        default:
            return result::MakeFont(16, 0, FW_NORMAL, 1, 1, "Arial Bold");
    }
}

void CAllDlg::OnInitDialog() {
    BindPainting();
    // The close button is the only control: the toolkit would stretch a sole child over the dialog.
    Bind(wxEVT_SIZE, [](wxSizeEvent&) {});
    SkinButton(kClose, kCloseLook, 314, 2);
    // Closing also silences the system's sound player; nothing plays through one here.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(IDOK); }, kClose);
    for (int row = 0; row < 5; ++row) {
        m_rcScore[row] = RECT{kScoreLeft, kScoreTops[row], kScoreRight, kScoreTops[row] + 27};
        m_rcComment[row] = CommentRect(row, Language());
        // Both scores must be -1 for the replacement below; if one alone is, its row keeps the id
        // from CommentId.
        UINT id = CommentId(row, Score(row));
        // Neither timing nor intensity graded: both comments come from ids the table lacks.
        if (Score(ROW_TIMING) == -1 && Score(ROW_INTENSITY) == -1) {
            if (row == ROW_TIMING) id = kNoTimingComment;
            if (row == ROW_INTENSITY) id = kNoIntensityComment;
        }
        m_strComment[row] = BundleString(id);
    }
    for (int i = 0; i < 4; ++i) m_rcWeight[i] = RECT{kWeightLefts[i], 356, kWeightLefts[i] + 16, 372};
}

void CAllDlg::DrawColorText(platform::RasterPainter& dc, const RECT& rect, const CString& text, UINT format,
                            COLORREF colour, int selector) {
    // DrawText gets its own copy, so the rectangle recorded below is the one asked for, whatever
    // happens to r.
    RECT r = rect;
    dc.DrawText(text.GetString(), r, format, FontOf(selector, Language()), colour);
    m_drawn.push_back({rect, text, format, colour, selector});
}

void CAllDlg::DrawOver(platform::RasterPainter& dc) {
    // Without this the list would grow with every paint. After a paint it holds 14 entries: scores
    // at 0 to 4, comments at 5 to 9 and weights at 10 to 13.
    m_drawn.clear();
    for (int row = 0; row < 5; ++row) {
        const COLORREF colour = row == ROW_ALL ? result::kWhite : result::kDark;
        DrawColorText(dc, m_rcScore[row], CString(std::to_string(Score(row)).c_str()), DT_CENTER, colour, 0);
    }
    for (int row = 0; row < 5; ++row) {
        const COLORREF colour = row == ROW_ALL ? result::kWhite : result::kDark;
        DrawColorText(dc, m_rcComment[row], m_strComment[row], DT_WORDBREAK, colour, 1);
    }
    for (int i = 0; i < 4; ++i) {
        const int weight = m_pWeight[i] ? *m_pWeight[i] : 0;
        DrawColorText(dc, m_rcWeight[i], CString(std::to_string(weight).c_str()), DT_LEFT, result::kDark, 2);
    }
}
