// CResultListDlg: the frame that the pronunciation, pitch, timing and
// intensity result dialogs share. Their rows are drawn once, at
// initialisation, into the opener's work raster (a tall picture the opener
// owns and keeps alive while the dialog runs); a fixed view of the dialog
// shows `visible rows` of them from the first visible row on, a vertical
// scroll bar and the mouse wheel move that row, and the dimension's score
// stands below the view in white.
//
// Rows that would start below the work raster are drawn nowhere, so the
// scroll range ends at the last row that fits.
//
// Derived dialogs give their layout (Layout) and draw their rows (DrawRows);
// they may draw over the view (DrawOverView, e.g. a hover frame). The alignment
// and the score are the caller's and read while the dialog runs.
//
// UI thread only.
#pragma once

#include <vector>

#include "app/dialogs/ResultDialogArgs.h"
#include "app/dialogs/ResultDrawing.h"
#include "app/dialogs/SkinTextDialog.h"
#include "engine/records/AlignmentResult.h"

class wxScrollBar;
class wxScrollEvent;
class wxMouseEvent;

class CResultListDlg : public CSkinTextDialog {
public:
    // What one dialog of the family looks like.
    struct Layout {
        int closeId;
        int scrollId;
        int staticId;
        wxSize staticSize;
        int rowHeightPixels;
        int visibleRows;
        RECT view;        // in the dialog
        RECT scoreRect;   // the score number
        UINT scoreFormat;
    };

    CResultListDlg(const ResultDialogPlace& place, UINT nDlgID, const ResultListSource& source);

    int GetScrollPos() const { return m_nScrollPos; }
    int GetRows() const { return m_nRows; }
    int GetMaxScroll() const { return m_nMaxScroll; }
    const Layout& GetLayout() const { return m_layout; }
    // The texts drawn into the work raster, in order, with the row they belong to.
    struct RowText {
        int row;
        DrawnText text;
    };
    const std::vector<RowText>& GetDrawnTexts() const { return m_drawn; }
    // The texts of one row.
    std::vector<DrawnText> TextsOfRow(int row) const;
    wxScrollBar* ScrollBar() const;

    // Scrolling: a scroll-bar request (the toolkit's scroll event types) and
    // a wheel turn (positive: up).
    void OnVScroll(wxEventType type, int thumbPosition);
    void OnWheel(int delta);

protected:
    void OnInitDialog() override;
    void DrawOver(platform::RasterPainter& dc) override;

    virtual Layout GetLayoutOf() const = 0;
    // Draws every row into the canvas (row r at top r x row height) and
    // returns the number of rows.
    virtual int DrawRows(CResultCanvas& canvas) = 0;
    virtual void DrawOverView(platform::RasterPainter&) {}
    // Called after the first visible row changed.
    virtual void OnScrolled() {}
    // The row that starts at this top, for the text log.
    int RowOfTop(int top) const { return top / m_layout.rowHeightPixels; }
    // Sets the first visible row (clamped); true when it changed.
    bool ScrollTo(int row);
    int InterfaceLanguage() const;
    // A string of the dialog bundle: empty when the table has no such string.
    static CString Comment(UINT id) { return BundleString(id); }

    const CUtteranceAlignment* m_pAlignment;
    const int* m_pScore;
    int m_nSR;
    platform::Bitmap* m_hDCWork;
    int m_nL2Type;
    int m_nSubL2Type;
    CLanguageOption* m_pLanguageOption;
    int m_nScrollPos = 0;
    int m_nRows = 0;
    int m_nMaxScroll = 0;
    Layout m_layout{};

private:
    void PlaceScrollBar();

    std::vector<RowText> m_drawn;
};

namespace result {

// The display text of syllable k of a word: the display strings of its
// phonemes from the k-th to the (k+1)-th syllable start (empty when either
// start lies past the syllables), with that syllable's stress character
// appended for BPMF (as its display string) and Pinyin (as it is).
CString SyllableText(const CUtteranceAlignment& alignment, const CWordAlignment& word, DWORD k);
// The stress (tone) text of syllable k appended to a BPMF or Pinyin syllable
// (the word's stress holds one character a syllable); empty for other sets and
// syllables without stress.
CString ToneSuffix(const CUtteranceAlignment& alignment, const CWordAlignment& word, DWORD k);

}  // namespace result
