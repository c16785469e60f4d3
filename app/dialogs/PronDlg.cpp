/*
 * Turns an utterance alignment into a scrolling table of phoneme rows and makes its cells respond
 * to the mouse. DrawRows paints the rows and, in the same pass, fills per-row tables that say
 * which cells are live and what they stand for. OnMouseMove turns the pointer into a visible row
 * and column, and CellActive looks that cell up in the tables at the scrolled index.
 * OnLeftButtonDown acts on the hovered cell: Replay plays a word and sets a lock that OnTick lifts
 * when the time is up, while OpenTips hands a request to the installed opener.
 */
#include "app/dialogs/PronDlg.h"

#include <algorithm>
#include <string>

#include "app/dialogs/KanaName.h"
#include "app/performers/Performer.h"
#include "audio/ErrorReport.h"
#include "engine/grading/GraderBase.h"
#include "platform/gui/DialogBuilder.h"
#include "platform/gui/ResourceBundle.h"

namespace {

// Ten rows of 28 pixels make 280, the height of the view from 84 to 364 in GetLayoutOf and
// GetHitArea; change these together.
constexpr int kRowPixels = 28;
constexpr int kVisibleRows = 10;
constexpr int kViewTop = 84;
constexpr int kTickMs = 100;
// Replay samples per lock tick: a 100 ms tick at the recordings' 22,100 samples a second, rounded down.
constexpr int kReplaySamplesPerTick = 22100 / 10;

CPronDlg::TipsOpener& TipsOpenerSlot() {
    static CPronDlg::TipsOpener opener;
    return opener;
}

std::unique_ptr<platform::Bitmap> BundleBitmap(UINT id) {
    const platform::ResourceBundle* bundle = platform::DialogBundle();
    return std::unique_ptr<platform::Bitmap>(bundle ? bundle->LoadBitmap(id) : nullptr);
}

}  // namespace

bool CPerformerWordReplay::GetEntrySamples(int entry, int& startSample, int& endSample) const {
    if (entry < 0 || entry >= m_panel.GetBlockCount()) return false;
    const CWaveBlock& block = m_panel.GetWaveBlock(entry);
    startSample = block.GetWaveSampleStart();
    endSample = block.GetWaveSampleEnd();
    return true;
}

int CPerformerWordReplay::PlayWord(int entry, int bShowIndicator) { return m_panel.PlayWord(entry, bShowIndicator); }

CPronDlg::CPronDlg(const ResultDialogPlace& place, const ResultListSource& source, CWordReplay* teacher,
                   CWordReplay* learner)
    : CResultListDlg(place, 215, source),
      m_pTeacher(teacher),
      m_pStudent(learner),
      m_bJapanese(source.l2Type == result::L2_JAPANESE),
      m_nThreshold(source.l2Type != result::L2_ENGLISH && source.l2Type != result::L2_JAPANESE ? 80 : 60) {}

// Packs the loose values by position into the two structures, so the order inside the braces has
// to follow their fields; note that nSR goes last.
CPronDlg::CPronDlg(HBITMAP bitmap, int width, int height, bool bCanMove, void* pUserData, bool bCenter, int nX,
                   int nY, const CUtteranceAlignment* uttAlignment, const int* nScore, int nSR,
                   platform::Bitmap* hDCWork, CWordReplay* pTeacherPerformer, CWordReplay* pStudentPerformer,
                   wxWindow* pParent, int nL2Type, int nSubL2Type, CLanguageOption* LanguageOption)
    : CPronDlg({bitmap, width, height, bCanMove, pUserData, bCenter, nX, nY, pParent},
               {uttAlignment, nScore, hDCWork, nL2Type, nSubL2Type, LanguageOption, nSR}, pTeacherPerformer,
               pStudentPerformer) {}

CPronDlg::~CPronDlg() {
    m_tchTimer.Stop();
    m_stdTimer.Stop();
}

void CPronDlg::SetTipsOpener(TipsOpener opener) { TipsOpenerSlot() = std::move(opener); }

CResultListDlg::Layout CPronDlg::GetLayoutOf() const {
    const int language = InterfaceLanguage();
    const bool wide = language == 3 || language == 6 || language == 7;
    return {1046, 1043, 1040, wxSize(1, 1), kRowPixels, kVisibleRows, RECT{19, 84, 461, 364},
            wide ? RECT{196, 365, 234, 390} : RECT{176, 365, 214, 390}, DT_CENTER | DT_VCENTER};
}

RECT CPronDlg::GetHitArea() const { return RECT{m_bJapanese ? 17 : 129, kViewTop, 273, 364}; }

void CPronDlg::OnInitDialog() {
    // DrawRows uses this format and the three bitmaps, so they are made ready before the base
    // initialisation.
    m_nCommentFormat = result::CommentFormat(InterfaceLanguage(), result::kLeftNoPrefix);
    m_marker = BundleBitmap(157);
    m_teacherIcon = BundleBitmap(158);
    m_learnerIcon = BundleBitmap(159);
    CResultListDlg::OnInitDialog();
    m_tchTimer.SetOwner(this, kTeacherTimer);
    m_stdTimer.SetOwner(this, kLearnerTimer);
    Bind(wxEVT_TIMER, [this](wxTimerEvent& e) { OnTick(e.GetId()); });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
        OnMouseMove(e.GetX(), e.GetY());
        e.Skip();  // the base drags the window
    });
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        // The base drags the window, unless the press opened the tips: a drag begun after them
        // would hold the pointer, with no release to end it, and the view would take no keys.
        if (!OnLeftButtonDown()) e.Skip();
    });
}

// The threshold is tested first, so it can swallow the orange band. With threshold 60, a score of
// 55 is red with comment 805, 65 is orange with 806, 70 is orange with 807 and 71 is dark. With
// threshold 80, 75 is already red with 807 and orange never occurs.
CPronDlg::PhonemeRow CPronDlg::RowOf(int grade, int threshold) {
    const int s = static_cast<int>(CGraderBase::GetActualScore(grade));
    if (s <= threshold) return {s, result::kRed, static_cast<UINT>(800 + s / 10)};
    if (s <= 70) return {s, result::kOrange, s == 70 ? 807u : 806u};
    return {s, result::kDark, 0};
}

// Walks the words and, inside them, the phonemes, with row counting across both; the result is the
// number of rows used. The flag tables are only switched on here, not cleared, so they rely on
// starting at zero.
int CPronDlg::DrawRows(CResultCanvas& canvas) {
    const CUtteranceAlignment& al = *m_pAlignment;
    const CPhonemeSet* set = al.GetPhonemeSet();
    const PhonemeSetType type = al.GetPhonemeSetType();
    int row = 0;
    for (DWORD w = 0; w < al.GetNumWordAlignments() && row < kMaxRows; ++w) {
        const CWordAlignment& word = al[w];
        const CString& phonemes = word.GetPhonemes();
        // A word without phonemes takes no row, but w still advances, so the stored word index
        // matches the alignment and the replay entry 2w stays right.
        if (phonemes.IsEmpty()) continue;
        const CWordGrade& grade = word.GetWordGrade();
        // Grades may be fewer than phonemes; the missing ones get the negative-zero grade instead
        // of a read past the end.
        const auto scoreOf = [&](DWORD i) {
            return i < grade.GetNumPhonemes() ? grade.GetPronunciationGrade(i) : CWordGrade::GetNegativeZero();
        };
        const DWORD count = word.GetNumPhonemes();
        for (DWORD i = 0; i < count && row < kMaxRows; ++i, ++row) {
            const int top = kRowPixels * row, bottom = top + kRowPixels;
            if (i == 0) {
                bool weak = false;
                // One phoneme graded below 70 is enough to mark the whole word, so all are checked
                // while its first row is drawn; the button appears only in Japanese mode.
                for (DWORD j = 0; j < count; ++j) weak = weak || scoreOf(j) < 70;
                if (m_bJapanese && weak) {
                    canvas.RaisedBox(1, top, 107, bottom);
                    canvas.Image(m_marker.get(), 90, top + 6);
                    m_bJpWordButton[row] = 1;
                }
                m_strWord[row] = word.GetWord();
                m_strPhonemes[row] = phonemes;
                canvas.Text({3, top, 192, bottom}, word.GetWord(), result::kLeftNoPrefix, result::kDark, 0);
                canvas.RaisedBox(112, top + 1, 150, top + 27);
                canvas.Image(m_teacherIcon.get(), 122, top + 6);
                canvas.RaisedBox(151, top + 1, 189, top + 27);
                canvas.Image(m_learnerIcon.get(), 161, top + 6);
                m_bFirstRow[row] = 1;
                m_nWordIndex[row] = static_cast<BYTE>(w);
            }
            const char phoneme = phonemes[static_cast<int>(i)];
            m_cPhoneme[row] = phoneme;
            m_cTone[row] = 9;
            CString shown = set ? set->PhonemeToString(phoneme) : CString(phoneme);
            // The last phoneme of each syllable carries that syllable's tone.
            if (type == CPhonemeSet::PS_BPMF || type == CPhonemeSet::PS_PINYIN) {
                // Phoneme i ends syllable k when the next syllable starts at i + 1. With syllables
                // starting at 0 and 2, phoneme 1 matches k = 0 and takes its tone. Syllables past
                // the end of the stress string are skipped.
                for (DWORD k = 0; k < word.GetNumSyllables(); ++k) {
                    if (word.GetSyllableStartPhoneme(k + 1) != i + 1 ||
                        k >= static_cast<DWORD>(word.GetStress().GetLength()))
                        continue;
                    shown += result::ToneSuffix(al, word, k);
                    m_cTone[row] = word.GetStress()[static_cast<int>(k)];
                }
            }
            const bool upper = type == CPhonemeSet::PS_PINYIN && i == 0 && word.ShowFirstPhonemeInUpperCase();
            const PhonemeRow shownRow = RowOf(scoreOf(i), m_nThreshold);
            const CString score(std::to_string(shownRow.score).c_str());
            const COLORREF colour = shownRow.colour;
            // A dark row gets neither button nor comment, and its clickable flag stays 0. The
            // continue still counts the row, since the loop header advances it.
            if (colour == result::kDark) {
                canvas.Text({194, top, 238, bottom}, shown, result::kCentred, result::kDark, 1, upper);
                canvas.Text({257, top, 300, bottom}, score, result::kCentred, result::kDark, 2);
                continue;
            }
            const UINT comment = shownRow.comment;
            canvas.RaisedBox(193, top + 1, 255, top + 27);
            canvas.Text({194, top, 238, bottom}, shown, result::kCentred, colour, 1, upper);
            canvas.Image(m_marker.get(), 238, top + 6);
            canvas.Text({257, top, 300, bottom}, score, result::kCentred, colour, 2);
            canvas.Comment(CommentColumn(top), top, bottom, Comment(comment), m_nCommentFormat, colour);
            m_bClickable[row] = 1;
        }
    }
    return row;
}

bool CPronDlg::CellActive(int index, int column) const {
    // The pointer can be over empty space below the last row; such an index is refused before any
    // table is read.
    if (index < 0 || index >= m_nRows) return false;
    switch (column) {
        case COL_TEACHER:
        case COL_LEARNER: return m_bFirstRow[index] != 0;
        case COL_PHONEME: return m_bClickable[index] != 0;
        case COL_WORD: return m_bJpWordButton[index] != 0;
        default: return false;
    }
}

// Callers ask CellActive first, which admits only columns 0 to 3, the bounds of both edge tables.
// Visible row 2 in the phoneme column gives left 210, top 84 + 56 = 140, right 273 and bottom 168.
RECT CPronDlg::FrameOf(int visibleRow, int column) const {
    static constexpr int kLeft[4] = {129, 168, 210, 20};
    static constexpr int kRight[4] = {167, 209, 273, 127};
    const int top = kViewTop + kRowPixels * visibleRow;
    // The tenth visible row's frame stops one pixel short, at the view's edge.
    const int height = visibleRow == kVisibleRows - 1 ? kRowPixels - 1 : kRowPixels;
    return RECT{kLeft[column], top, kRight[column], top + height};
}

void CPronDlg::ClearHover() {
    m_nHoverRow = m_nHoverColumn = -1;
    m_bHoverFramed = false;
    ShowReplayTip();
}

void CPronDlg::OnMouseMove(int x, int y) {
    const RECT hit = GetHitArea();
    if (x < hit.left || x >= hit.right || y < hit.top || y >= hit.bottom) {
        if (m_bHoverFramed) {
            ClearHover();
            Refresh(false);
        } else {
            ClearHover();
        }
        return;
    }
    // The hit test keeps y between 84 and 363, so the row is 0 to 9; y = 200 gives 116 / 28 = 4.
    const int row = (y - kViewTop) / kRowPixels;
    const int column = m_bJapanese && x < 124 ? COL_WORD : x < 168 ? COL_TEACHER : x < 210 ? COL_LEARNER : COL_PHONEME;
    if (row == m_nHoverRow && column == m_nHoverColumn) return;
    m_nHoverRow = row;
    m_nHoverColumn = column;
    // The hovered row is a visible one, while the tables are indexed by table row, hence the
    // scroll offset: visible row 4 at scroll position 3 reads entry 7.
    m_bHoverFramed = CellActive(m_nScrollPos + row, column);
    if (m_bHoverFramed) m_rcFrame = FrameOf(row, column);
    ShowReplayTip();
    Refresh(false);
}

void CPronDlg::ShowReplayTip() {
    // A replay button names whose recording it plays: the tutor's (500) or the learner's own (501).
    const bool replay = m_bHoverFramed && (m_nHoverColumn == COL_TEACHER || m_nHoverColumn == COL_LEARNER);
    const CString tip = replay ? BundleString(m_nHoverColumn == COL_TEACHER ? 500 : 501) : CString();
    if (tip.IsEmpty())
        UnsetToolTip();
    else if (GetToolTipText() != ToWx(tip))
        SetToolTip(ToWx(tip));
}

void CPronDlg::OnScrolled() {
    // The cell under the pointer now shows another row: hovering starts again.
    if (m_nHoverRow >= 0 && m_nHoverColumn >= 0) {
        m_bHoverFramed = CellActive(m_nScrollPos + m_nHoverRow, m_nHoverColumn);
        if (m_bHoverFramed) m_rcFrame = FrameOf(m_nHoverRow, m_nHoverColumn);
    }
}

void CPronDlg::DrawOverView(platform::RasterPainter& dc) {
    if (!m_bHoverFramed) return;
    // A raised frame: highlight at the top and left, shadow at the bottom and right.
    const RECT& r = m_rcFrame;
    dc.SetPen(0xFFFFFF, 1);
    dc.MoveTo(r.left, r.bottom - 1);
    dc.LineTo(r.left, r.top);
    dc.LineTo(r.right, r.top);
    dc.SetPen(0x808080, 1);
    dc.MoveTo(r.right - 1, r.top);
    dc.LineTo(r.right - 1, r.bottom - 1);
    dc.LineTo(r.left - 1, r.bottom - 1);
}

void CPronDlg::Replay(CWordReplay* panel, int entry, bool& lock, int& ticks, wxTimer& timer) {
    int start = 0, end = 0;
    // A panel without this word entry, or an entry without samples, replays nothing and locks nothing.
    if (!panel || !panel->GetEntrySamples(entry, start, end) || end <= start) return;
    panel->PlayWord(entry, 1);
    lock = true;
    // Whole ticks, rounded down: 11,050 samples give 5 ticks, half a second. A word shorter than
    // 2,210 samples gives 0 and unlocks at the first tick.
    ticks = (end - start) / kReplaySamplesPerTick;
    timer.Start(kTickMs);
}

bool CPronDlg::OnLeftButtonDown() {
    // Either lock blocks both replay columns and the tips, so one replay runs at a time.
    if (!m_bHoverFramed || m_bTchLock || m_bStdLock) return false;
    const int index = m_nScrollPos + m_nHoverRow;
    if (!CellActive(index, m_nHoverColumn)) return false;
    bool tips = false;
    // The word index is stored only on a word's first row; elsewhere this entry is 0 and goes
    // unused, because the replay cells are live only there.
    const int entry = 2 * m_nWordIndex[index];
    PronTipsRequest request;
    request.l2Type = m_nL2Type;
    request.subL2Type = m_nSubL2Type;
    request.languageOption = m_pLanguageOption;
    switch (m_nHoverColumn) {
        case COL_TEACHER:
            Replay(m_pTeacher, entry, m_bTchLock, m_nTchSleepCount, m_tchTimer);
            break;
        case COL_LEARNER:
            Replay(m_pStudent, entry, m_bStdLock, m_nStdSleepCount, m_stdTimer);
            break;
        case COL_PHONEME:
            request.phoneme = m_cPhoneme[index];
            request.tone = m_cTone[index];
            request.vowel = m_pAlignment && m_pAlignment->IsVowel(m_cPhoneme[index]);
            // The request is filled before the hover is cleared and the modal tips run; index was
            // taken earlier, since clearing sets the hovered row to -1.
            ClearHover();
            OpenTips(request);
            tips = true;
            break;
        case COL_WORD:
            request.kana = kana::TipsName(m_strWord[index], m_strPhonemes[index]);
            request.hasKana = true;
            request.phoneme = m_strPhonemes[index].IsEmpty() ? 0 : m_strPhonemes[index][0];
            ClearHover();
            OpenTips(request);
            tips = true;
            break;
        default:
            break;
    }
    Refresh(false);
    return tips;
}

void CPronDlg::OpenTips(const PronTipsRequest& request) {
    dLog(CErrorReport::LOG_DEBUG, "<CPronDlg> Tips for phoneme %d, tone %d, kana [%s]",
         static_cast<int>(static_cast<signed char>(request.phoneme)), static_cast<int>(request.tone),
         request.kana.GetString());
    // Without an installed opener the slot is empty, and calling it would throw.
    if (TipsOpenerSlot()) TipsOpenerSlot()(*this, request);
}

void CPronDlg::OnTick(int timer) {
    const bool teacher = timer == kTeacherTimer;
    int& ticks = teacher ? m_nTchSleepCount : m_nStdSleepCount;
    // A count of 5 drops to 4, 3, 2, 1 and, on the fifth tick, to 0, which stops the timer and
    // frees the lock.
    if (--ticks > 0) return;
    ticks = 0;
    (teacher ? m_tchTimer : m_stdTimer).Stop();
    (teacher ? m_bTchLock : m_bStdLock) = false;
}
