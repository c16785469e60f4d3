// The pitch, timing and intensity result dialogs: each explains one dimension
// of the learner's graded utterance in a scrolling list (CResultListDlg).
//
// CPitchDlg: one row per syllable: the word at its first syllable, the
// syllable in the colour of its pitch grade and, for a weak syllable, the
// marker and comment of its pitch remark.
// CTimingDlg: one row per syllable with the teacher's and the learner's
// duration bars and a comment on speed, plus a row "You paused here." after
// a word whose pause score is 90 or less.
// CIntensityDlg: one row per word with loudness bars in blocks and a comment.
//
// The alignment is the learner's display alignment with its grades, read
// while the dialog runs. Weak: red; borderline: orange; else dark.
#pragma once

#include "app/dialogs/ResultListDlg.h"

class CPitchDlg : public CResultListDlg {
public:
    // The comment column of the row whose band starts at top.
    static constexpr RECT CommentColumn(int top) { return {294, top + 5, 440, top + 33}; }
    CPitchDlg(const ResultDialogPlace& place, const ResultListSource& source);
    // The same with the values one by one.
    CPitchDlg(HBITMAP bitmap, int width, int height, bool bCanMove, void* pUserData, bool bCenter, int nX, int nY,
              const CUtteranceAlignment* uttAlignment, const int* nScore, int nSR, platform::Bitmap* hDCWork,
              wxWindow* pParent, int nL2Type, int nSubL2Type, CLanguageOption* LanguageOption);

    // The marker and comment string of a pitch remark code; false outside 1 to 22.
    struct Remark {
        const char* marker;
        UINT comment;
        bool phonemeFont;  // drawn with selector 1 (else 2)
    };
    static bool RemarkOf(int remark, Remark& out);
    // The colour of a pitch grade: below 60 red, 60 to 70 orange, else dark.
    static COLORREF ColourOf(int grade);

protected:
    Layout GetLayoutOf() const override;
    int DrawRows(CResultCanvas& canvas) override;
};

class CTimingDlg : public CResultListDlg {
public:
    // The comment column of the row whose band starts at top.
    static constexpr RECT CommentColumn(int top) { return {294, top + 5, 440, top + 33}; }
    CTimingDlg(const ResultDialogPlace& place, const ResultListSource& source);
    // The same with the values one by one.
    CTimingDlg(HBITMAP bitmap, int width, int height, bool bCanMove, void* pUserData, bool bCenter, int nX,
               int nY, const CUtteranceAlignment* uttAlignment, const int* nScore, int nSR, platform::Bitmap* hDCWork,
               wxWindow* pParent, int nL2Type, int nSubL2Type, CLanguageOption* LanguageOption);

    // The comment of a timing grade (negative: too quick), 0 for none, and its colour.
    static UINT CommentOf(int grade);
    static COLORREF ColourOf(int grade);

protected:
    Layout GetLayoutOf() const override;
    int DrawRows(CResultCanvas& canvas) override;
};

class CIntensityDlg : public CResultListDlg {
public:
    // The comment column of the row whose band starts at top.
    static constexpr RECT CommentColumn(int top) { return {242, top + 5, 440, top + 45}; }
    CIntensityDlg(const ResultDialogPlace& place, const ResultListSource& source);
    // The same with the values one by one.
    CIntensityDlg(HBITMAP bitmap, int width, int height, bool bCanMove, void* pUserData, bool bCenter, int nX,
                  int nY, const CUtteranceAlignment* uttAlignment, const int* nScore, int nSR, platform::Bitmap* hDCWork,
                  wxWindow* pParent, int nL2Type, int nSubL2Type, CLanguageOption* LanguageOption);

    // The comment of an intensity grade (positive: too loud), 0 for none, and its colour.
    static UINT CommentOf(int grade);
    static COLORREF ColourOf(int grade);

protected:
    Layout GetLayoutOf() const override;
    int DrawRows(CResultCanvas& canvas) override;
};
