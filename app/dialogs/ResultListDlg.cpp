/*
 * Shows a long list of result rows through a fixed view. OnInitDialog has the derived class draw
 * its rows once into the work raster, then works out the scroll range from the rows that fit. From
 * then on the scroll bar and wheel lead to ScrollTo, which changes the first visible row, and
 * DrawOver copies the matching slice of the raster. The two functions at the end build a
 * syllable's display text.
 */
#include "app/dialogs/ResultListDlg.h"

#include <wx/scrolbar.h>

#include <algorithm>
#include <string>

#include "app/dialogs/DialogHost.h"
#include "platform/MessageBox.h"

namespace {
// The page step is fixed and doesn't follow the layout's visibleRows.
constexpr int kPageRows = 5;
}  // namespace

// The layout is not taken here: GetLayoutOf is pure virtual and can't reach the derived class
// during construction. Until OnInitDialog runs, m_layout is all zeros.
CResultListDlg::CResultListDlg(const ResultDialogPlace& place, UINT nDlgID, const ResultListSource& source)
    : CSkinTextDialog(place.bitmap, place.width, place.height, place.canMove, place.centre, place.x, place.y,
                      place.userData, nDlgID, place.parent),
      m_pAlignment(source.alignment),
      m_pScore(source.score),
      m_nSR(source.sampleRate),
      m_hDCWork(source.workRaster),
      m_nL2Type(source.l2Type),
      m_nSubL2Type(source.subL2Type),
      m_pLanguageOption(source.languageOption) {}

int CResultListDlg::InterfaceLanguage() const {
    const IDialogHost* host = IDialogHost::Of(m_pUserData);
    return host ? host->GetLangType() : 1;
}

// Null when the control is absent or of another type, so callers test the result.
wxScrollBar* CResultListDlg::ScrollBar() const {
    return dynamic_cast<wxScrollBar*>(FindWindow(m_layout.scrollId));
}

// Rows past the end of the scroll range can have texts too, as the canvas logs what lies below the
// raster.
std::vector<DrawnText> CResultListDlg::TextsOfRow(int row) const {
    std::vector<DrawnText> texts;
    for (const RowText& t : m_drawn)
        if (t.row == row) texts.push_back(t.text);
    return texts;
}

void CResultListDlg::OnInitDialog() {
    BindPainting();
    // Must come before the rest: the control ids, RowOfTop and the row count depend on it, and
    // rowHeightPixels is a divisor, so it must not be zero.
    m_layout = GetLayoutOf();
    SkinButton(m_layout.closeId, kCloseLook, 461, 2);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(IDOK); }, m_layout.closeId);
    MoveControl(m_layout.scrollId, 462, 84, 20, 280);
    MoveControl(m_layout.staticId, 600, 600, m_layout.staticSize.x, m_layout.staticSize.y);

    int drawn = 0;
    if (m_hDCWork && m_pAlignment) {
        platform::RasterPainter painter(*m_hDCWork);
        CResultCanvas canvas(painter, m_pLanguageOption, m_nL2Type, InterfaceLanguage());
        drawn = DrawRows(canvas);
        // The canvas and its log end with this block, so the texts are copied. With rows of 56
        // pixels, a text whose top is 120 goes to row 2.
        for (const DrawnText& t : canvas.Log()) m_drawn.push_back({RowOfTop(t.rect.top), t});
    }
    // Rows below the work raster were drawn nowhere: the list ends at the last row that fits.
    const int fitting = m_hDCWork ? m_hDCWork->Height() / m_layout.rowHeightPixels : 0;
    // With 56-pixel rows, a raster 2000 pixels high holds 35 whole rows, so 40 drawn rows count as
    // 35.
    m_nRows = std::min(drawn, fitting);
    // The last position still fills the view: 35 rows with 5 visible give 30. A shorter list gives
    // 0.
    m_nMaxScroll = std::max(m_nRows - m_layout.visibleRows, 0);
    PlaceScrollBar();

    for (wxEventType type : {wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN,
                             wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_TOP,
                             wxEVT_SCROLL_BOTTOM})
        Bind(wxEventTypeTag<wxScrollEvent>(type), [this](wxScrollEvent& e) { OnVScroll(e.GetEventType(), e.GetPosition()); }, m_layout.scrollId);
    Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& e) { OnWheel(e.GetWheelRotation()); });
}

void CResultListDlg::PlaceScrollBar() {
    wxScrollBar* bar = ScrollBar();
    if (!bar) return;
    if (m_nRows <= m_layout.visibleRows) {
        bar->SetScrollbar(0, 1, 1, 1);
        bar->Enable(false);
        return;
    }
    // With a thumb of 1, the range m_nMaxScroll + 1 makes the bar's positions run from 0 to
    // m_nMaxScroll, so a thumb position is a row number.
    bar->SetScrollbar(0, 1, m_nMaxScroll + 1, 1);
    bar->Enable(true);
}

// Callers may pass a row out of range: a page down from 28 asks for 33 and stops at 30 when that
// is the maximum.
bool CResultListDlg::ScrollTo(int row) {
    row = std::clamp(row, 0, m_nMaxScroll);
    if (row == m_nScrollPos) {
        // The toolkit may have moved the thumb itself; it shows the stored row.
        if (wxScrollBar* bar = ScrollBar(); bar && bar->GetThumbPosition() != row) bar->SetThumbPosition(row);
        return false;
    }
    m_nScrollPos = row;
    if (wxScrollBar* bar = ScrollBar()) bar->SetThumbPosition(row);
    // Runs before the repaint is requested, so a derived dialog can update what DrawOverView
    // shows.
    OnScrolled();
    Refresh(false);
    return true;
}

void CResultListDlg::OnVScroll(wxEventType type, int thumbPosition) {
    if (m_nMaxScroll == 0) return;  // a list that fits does not scroll
    // Steps count from the stored row, not from the thumb, which the toolkit may already have
    // moved.
    int row = m_nScrollPos;
    if (type == wxEVT_SCROLL_LINEUP)
        row -= 1;
    else if (type == wxEVT_SCROLL_LINEDOWN)
        row += 1;
    else if (type == wxEVT_SCROLL_PAGEUP)
        row -= kPageRows;
    else if (type == wxEVT_SCROLL_PAGEDOWN)
        row += kPageRows;
    else if (type == wxEVT_SCROLL_THUMBTRACK || type == wxEVT_SCROLL_THUMBRELEASE)
        row = thumbPosition;
    else if (type == wxEVT_SCROLL_TOP)
        row = 0;
    else if (type == wxEVT_SCROLL_BOTTOM)
        row = m_nMaxScroll;
    ScrollTo(row);
}

// Only the direction counts: turns of 120 and 240 both move one row.
void CResultListDlg::OnWheel(int delta) { ScrollTo(m_nScrollPos + (delta > 0 ? -1 : 1)); }

void CResultListDlg::DrawOver(platform::RasterPainter& dc) {
    const RECT& v = m_layout.view;
    if (m_hDCWork)
        dc.Copy(v.left, v.top, v.right - v.left, v.bottom - v.top, *m_hDCWork, 0,
                m_nScrollPos * m_layout.rowHeightPixels);
    DrawOverView(dc);
    if (m_pScore) {
        CResultCanvas canvas(dc, m_pLanguageOption, m_nL2Type, InterfaceLanguage());
        canvas.Text(m_layout.scoreRect, CString(std::to_string(*m_pScore).c_str()), m_layout.scoreFormat,
                    result::kWhite, 2);
    }
}

namespace result {

CString ToneSuffix(const CUtteranceAlignment& alignment, const CWordAlignment& word, DWORD k) {
    const CPhonemeSet* set = alignment.GetPhonemeSet();
    const CString& tones = word.GetStress();
    // A syllable beyond the stress string has no tone; the test also keeps the subscript below in
    // range.
    if (!set || k >= static_cast<DWORD>(tones.GetLength())) return CString();
    const char stress = tones[static_cast<int>(k)];
    switch (alignment.GetPhonemeSetType()) {
        case CPhonemeSet::PS_BPMF: return set->StressToString(stress);
        case CPhonemeSet::PS_PINYIN: return CString(stress);
        default: return CString();
    }
}

CString SyllableText(const CUtteranceAlignment& alignment, const CWordAlignment& word, DWORD k) {
    const DWORD first = word.GetSyllableStartPhoneme(k);
    // The next syllable's start is the exclusive end: starts 0 and 2 give phonemes 0 and 1.
    const DWORD end = word.GetSyllableStartPhoneme(k + 1);
    if (first == CWordAlignment::kNoIndex || end == CWordAlignment::kNoIndex) return CString();
    const CPhonemeSet* set = alignment.GetPhonemeSet();
    const CString& phonemes = word.GetPhonemes();
    CString text;
    // Without a phoneme set the raw phoneme characters are shown, and ToneSuffix then adds
    // nothing.
    for (DWORD i = first; i < end && i < word.GetNumPhonemes(); ++i)
        text += set ? set->PhonemeToString(phonemes[static_cast<int>(i)]) : CString(phonemes[static_cast<int>(i)]);
    return text + ToneSuffix(alignment, word, k);
}

}  // namespace result
