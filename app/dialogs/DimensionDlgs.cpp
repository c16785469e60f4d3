/*
 * Draws the rows of three scrolling result lists that share the base class CResultListDlg. Each
 * dialog supplies its control ids and sizes through GetLayoutOf, and its DrawRows walks the words
 * of m_pAlignment, paints onto the canvas and returns the number of rows used. Static functions
 * turn a grade or remark into a colour and a comment id, so the drawing loops hold no grading
 * bounds except those for pauses. Alignment and grades can differ in syllable count, so the loops
 * check the index before reading a syllable's grade.
 */
#include "app/dialogs/DimensionDlgs.h"

#include <algorithm>
#include <cstdlib>


namespace {

constexpr RECT kView{19, 84, 461, 363};
// Used both in GetLayoutOf and as the step between rows in DrawRows, so the layout and the drawing
// stay in agreement.
constexpr int kSyllableRowPixels = 28;
constexpr int kWordRowPixels = 40;

// A grade read safely: an item the word grade does not hold counts as not graded.
int PitchGradeOf(const CWordGrade& g, DWORD s) {
    // The alignment's syllable count drives the loops, so s can lie past the end of the grade's
    // own list.
    return s < g.GetNumSyllables() ? g.GetPitchGrade(s) : CWordGrade::GetNegativeZero();
}
int TimingGradeOf(const CWordGrade& g, DWORD s) {
    return s < g.GetNumSyllables() ? g.GetTimingGrade(s) : CWordGrade::GetNegativeZero();
}

// The size of a grade as the views band it: its absolute value, so -1000 counts as 1000 (dark,
// no comment; the intensity view's failed grade), as the panels shade it.
int Magnitude(int grade) { return std::abs(grade); }

// The colour of a red, orange or dark item by its weak and borderline bounds.
COLORREF Band(int grade, bool redIncludesSixty) {
    const int a = Magnitude(grade);
    // The flag matters for exactly 60: orange in the pitch view, red in the timing and intensity
    // views. In all three, 70 is still orange and 71 is dark.
    if (redIncludesSixty ? a <= 60 : a < 60) return result::kRed;
    return a <= 70 ? result::kOrange : result::kDark;
}

}  // namespace

// ---- pitch ----

CPitchDlg::CPitchDlg(const ResultDialogPlace& place, const ResultListSource& source)
    : CResultListDlg(place, 241, source) {}

// The second brace list fills ResultListSource by position, and its order differs from the
// parameters: hDCWork comes third and nSR last. Several of these values are plain ints, so a
// mix-up among them would still compile.
CPitchDlg::CPitchDlg(HBITMAP bitmap, int width, int height, bool bCanMove, void* pUserData, bool bCenter, int nX,
                     int nY, const CUtteranceAlignment* uttAlignment, const int* nScore, int nSR,
                     platform::Bitmap* hDCWork, wxWindow* pParent, int nL2Type, int nSubL2Type,
                     CLanguageOption* LanguageOption)
    : CPitchDlg({bitmap, width, height, bCanMove, pUserData, bCenter, nX, nY, pParent},
                {uttAlignment, nScore, hDCWork, nL2Type, nSubL2Type, LanguageOption, nSR}) {}

CResultListDlg::Layout CPitchDlg::GetLayoutOf() const {
    return {1056, 1060, 1059, wxSize(402, 2240), kSyllableRowPixels, 10, kView, RECT{176, 365, 214, 390},
            result::kCentredNoPrefix};
}

bool CPitchDlg::RemarkOf(int remark, Remark& out) {
    // Indexed by the remark code, with an unused entry at 0. The ids do not rise with the code: 3
    // gives 915, 5 gives 912 and 22 gives 914, so they cannot be computed from it.
    static constexpr UINT kComments[23] = {0,   910, 911, 915, 916, 912, 913, 917, 918, 919, 920, 921,
                                           922, 923, 924, 925, 926, 927, 928, 929, 930, 931, 914};
    static constexpr const char* kMarkers[5] = {"", ">", "+", ">>", "++"};
    // This check guards both tables; on false, out is left untouched.
    if (remark < 1 || remark > 22) return false;
    // Codes 1 to 4 have a marker of their own, drawn with font selector 1; 5 to 22 share "!" and
    // selector 2.
    out.marker = remark <= 4 ? kMarkers[remark] : "!";
    out.comment = kComments[remark];
    out.phonemeFont = remark <= 4;
    return true;
}

COLORREF CPitchDlg::ColourOf(int grade) { return Band(grade, false); }

int CPitchDlg::DrawRows(CResultCanvas& canvas) {
    const UINT commentFormat = result::CommentFormat(InterfaceLanguage(), result::kWordNoPrefix);
    // Counts syllables across all words, so it sets the vertical position and is also the result.
    // A word without syllables takes no row here and its text is not drawn.
    int row = 0;
    for (DWORD w = 0; w < m_pAlignment->GetNumWordAlignments(); ++w) {
        const CWordAlignment& word = (*m_pAlignment)[w];
        const CWordGrade& grade = word.GetWordGrade();
        for (DWORD k = 0; k < word.GetNumSyllables(); ++k, ++row) {
            const int top = kSyllableRowPixels * row;
            if (k == 0) canvas.Text({3, top, 124, top + 28}, word.GetWord(), result::kWordColumn, result::kDark, 0);
            const COLORREF colour = ColourOf(PitchGradeOf(grade, k));
            canvas.Text({125, top, 217, top + 28}, result::SyllableText(*m_pAlignment, word, k), DT_CENTER | DT_VCENTER,
                        colour, 1, word.ShowFirstPhonemeInUpperCase());
            // A dark syllable needs no remark. The loop header still advances row, so its line
            // stays in the list.
            if (colour == result::kDark) continue;
            Remark remark{};
            // A syllable without a grade entry gets remark 0, which RemarkOf refuses, so neither
            // marker nor comment is drawn.
            if (!RemarkOf(grade.GetNumSyllables() > k ? grade.GetPitchRemark(k) : 0, remark)) continue;
            // The marker font is switched on for this one text and off again before the comment,
            // so it does not carry over to later drawing.
            canvas.SetMarkerFont(true);
            canvas.Text({218, top, 293, top + 28}, remark.marker, DT_CENTER | DT_VCENTER, colour,
                        remark.phonemeFont ? 1 : 2);
            canvas.SetMarkerFont(false);
            canvas.Comment(CommentColumn(top), top, top + kSyllableRowPixels, Comment(remark.comment), commentFormat,
                           colour);
        }
    }
    return row;
}

// ---- timing ----

CTimingDlg::CTimingDlg(const ResultDialogPlace& place, const ResultListSource& source)
    : CResultListDlg(place, 240, source) {}

CTimingDlg::CTimingDlg(HBITMAP bitmap, int width, int height, bool bCanMove, void* pUserData, bool bCenter, int nX,
                       int nY, const CUtteranceAlignment* uttAlignment, const int* nScore, int nSR,
                       platform::Bitmap* hDCWork, wxWindow* pParent, int nL2Type, int nSubL2Type,
                       CLanguageOption* LanguageOption)
    : CTimingDlg({bitmap, width, height, bCanMove, pUserData, bCenter, nX, nY, pParent},
                {uttAlignment, nScore, hDCWork, nL2Type, nSubL2Type, LanguageOption, nSR}) {}

CResultListDlg::Layout CTimingDlg::GetLayoutOf() const {
    return {1064, 1062, 1061, wxSize(402, 1400), kSyllableRowPixels, 10, kView, RECT{176, 365, 259, 390},
            DT_CENTER | DT_VCENTER};
}

COLORREF CTimingDlg::ColourOf(int grade) { return Band(grade, true); }

UINT CTimingDlg::CommentOf(int grade) {
    const int a = Magnitude(grade);
    if (a > 70) return 0;
    // Grades from 61 to 70 in size have two ids of their own: -65 gives 842 and 65 gives 843.
    if (a > 60) return grade <= 0 ? 842 : 843;
    // Tens 0 to 5 (60 counts with the fifties): too quick on the even ids, too slow on the odd ones.
    const int tens = std::min(a / 10, 5);
    // A grade of -35 gives 830 + 6 = 836 and 35 gives 837; -60 gives 840 and 60 gives 841. Zero
    // takes the odd, too slow id 831.
    return static_cast<UINT>(830 + 2 * tens + (grade < 0 ? 0 : 1));
}

int CTimingDlg::DrawRows(CResultCanvas& canvas) {
    const UINT commentFormat = result::CommentFormat(InterfaceLanguage(), result::kWordNoPrefix);
    const CResultDrawingObjects& g = g_objResultDrawing;
    // Found in a pass of its own before any drawing, because all bars share one scale and the
    // largest value may be in the last word.
    int most = 0;  // the largest syllable duration percentage of teacher and learner
    for (DWORD w = 0; w < m_pAlignment->GetNumWordAlignments(); ++w) {
        const CWordGrade& grade = (*m_pAlignment)[w].GetWordGrade();
        for (DWORD k = 0; k < grade.GetNumSyllables(); ++k)
            most = std::max({most, grade.GetTeacherTimingPercent(k), grade.GetStudentTimingPercent(k)});
    }
    // The largest percentage becomes 39 pixels, so bars end at 250 at the latest, left of the
    // comment column at 294. With most at 40, 20 gives 19 pixels and 1 gives 0, which draws no
    // bar. The test on most avoids a division by zero.
    const auto barPixels = [most](int percent) { return most > 0 ? percent * 39 / most : 0; };
    int row = 0;
    for (DWORD w = 0; w < m_pAlignment->GetNumWordAlignments(); ++w) {
        const CWordAlignment& word = (*m_pAlignment)[w];
        const CWordGrade& grade = word.GetWordGrade();
        for (DWORD k = 0; k < word.GetNumSyllables(); ++k, ++row) {
            const int top = kSyllableRowPixels * row;
            if (k == 0) canvas.Text({3, top, 124, top + 28}, word.GetWord(), result::kWordColumn, result::kDark, 0);
            // Percentages exist just for syllables the grade holds; others get their text without
            // bars.
            if (most > 0 && k < grade.GetNumSyllables()) {
                if (const int len = barPixels(grade.GetTeacherTimingPercent(k)); len > 0)
                    canvas.Bar({211, top + 8, 211 + len, top + 14}, g.timeTeacher);
                if (const int len = barPixels(grade.GetStudentTimingPercent(k)); len > 0)
                    canvas.Bar({211, top + 14, 211 + len, top + 20}, g.timeLearner);
            }
            const int s = TimingGradeOf(grade, k);
            const COLORREF colour = ColourOf(s);
            canvas.Text({125, top, 210, top + 28}, result::SyllableText(*m_pAlignment, word, k), DT_CENTER | DT_VCENTER,
                        colour, 1, word.ShowFirstPhonemeInUpperCase());
            if (const UINT comment = CommentOf(s); comment != 0)
                canvas.Comment(CommentColumn(top), top, top + kSyllableRowPixels, Comment(comment), commentFormat,
                               colour);
        }
        const int pause = grade.GetPauseScore();
        if (pause <= 90) {
            // The pause takes a row of its own below the word's syllables, so row++ moves the
            // following words down and the list can have more rows than syllables. A score of 70
            // is red, 71 to 90 orange.
            const int top = kSyllableRowPixels * row++;
            canvas.Comment(CommentColumn(top), top, top + kSyllableRowPixels, Comment(940), commentFormat,
                           pause <= 70 ? result::kRed : result::kOrange);
        }
    }
    return row;
}

// ---- intensity ----

CIntensityDlg::CIntensityDlg(const ResultDialogPlace& place, const ResultListSource& source)
    : CResultListDlg(place, 242, source) {}

CIntensityDlg::CIntensityDlg(HBITMAP bitmap, int width, int height, bool bCanMove, void* pUserData, bool bCenter,
                             int nX, int nY, const CUtteranceAlignment* uttAlignment, const int* nScore, int nSR,
                             platform::Bitmap* hDCWork, wxWindow* pParent, int nL2Type, int nSubL2Type,
                             CLanguageOption* LanguageOption)
    : CIntensityDlg({bitmap, width, height, bCanMove, pUserData, bCenter, nX, nY, pParent},
                {uttAlignment, nScore, hDCWork, nL2Type, nSubL2Type, LanguageOption, nSR}) {}

CResultListDlg::Layout CIntensityDlg::GetLayoutOf() const {
    return {1066, 1069, 1070, wxSize(402, 2000), kWordRowPixels, 7, kView, RECT{176, 365, 259, 390},
            DT_CENTER | DT_VCENTER};
}

COLORREF CIntensityDlg::ColourOf(int grade) {
    // Has to come before Band, which would make 1000 dark because it is above 70.
    if (Magnitude(grade) == 1000) return result::kRed;
    return Band(grade, true);
}

UINT CIntensityDlg::CommentOf(int grade) {
    // Has to come before the test for a above 70, which would return no comment. The id is the one
    // that grades from -1 to -9 also get.
    if (Magnitude(grade) == 1000) return 761;  // a failed grade: much too soft
    const int a = Magnitude(grade);
    if (a > 70) return 0;
    if (a > 60) return grade > 0 ? 772 : 773;
    const int tens = std::min(a / 10, 5);
    // The signs are the reverse of the timing view: positive grades take the even ids and negative
    // ones the odd. So 45 gives 768, -45 gives 769 and -60 gives 771, while zero counts as
    // positive and gives 760.
    return static_cast<UINT>(760 + 2 * tens + (grade >= 0 ? 0 : 1));
}

int CIntensityDlg::DrawRows(CResultCanvas& canvas) {
    const UINT commentFormat = result::CommentFormat(InterfaceLanguage(), result::kWordNoPrefix);
    const CResultDrawingObjects& g = g_objResultDrawing;
    int most = 0;  // the largest word intensity percentage of teacher and learner
    for (DWORD w = 0; w < m_pAlignment->GetNumWordAlignments(); ++w) {
        const CWordGrade& grade = (*m_pAlignment)[w].GetWordGrade();
        most = std::max({most, grade.GetTeacherIntensityPercent(), grade.GetStudentIntensityPercent()});
    }
    // A bar of L pixels as blocks 8 pixels wide, 9 apart, the last one shorter.
    const auto blocks = [&](int percent, int y0, int y1, COLORREF colour) {
        if (most <= 0) return;
        // The largest percentage becomes 82 pixels: nine blocks and a rest of 1, ending at 241,
        // just before the comment column at 242. With most at 100, 50 gives 41 pixels: four blocks
        // from 159, 168, 177 and 186, then a rest of 5 from 195 to 200.
        const int len = percent * 82 / most;
        for (int i = 0; i < len / 9; ++i) canvas.Bar({159 + 9 * i, y0, 159 + 9 * i + 8, y1}, colour);
        if (len > 0 && len % 9 != 0) canvas.Bar({159 + 9 * (len / 9), y0, 159 + 9 * (len / 9) + len % 9, y1}, colour);
    };
    int row = 0;
    // Here row advances once per word whether or not it has syllables, so the result equals the
    // number of words.
    for (DWORD w = 0; w < m_pAlignment->GetNumWordAlignments(); ++w, ++row) {
        const CWordAlignment& word = (*m_pAlignment)[w];
        const CWordGrade& grade = word.GetWordGrade();
        const int top = kWordRowPixels * row;
        canvas.Text({3, top, 158, top + 40}, word.GetWord(), result::kWordColumn, result::kDark, 0);
        blocks(grade.GetTeacherIntensityPercent(), top + 4, top + 14, g.timeTeacher);
        blocks(grade.GetStudentIntensityPercent(), top + 14, top + 24, g.timeLearner);
        // The grade belongs to the whole word, so no syllable index has to be checked as in the
        // other two views.
        const int s = grade.GetIntensityGrade();
        if (const UINT comment = CommentOf(s); comment != 0)
            canvas.Comment(CommentColumn(top), top, top + kWordRowPixels, Comment(comment), commentFormat, ColourOf(s));
    }
    return row;
}
