// CPronDlg: the pronunciation result dialog. One row per phoneme of the
// learner's utterance: at a word's first row the word and two buttons that
// replay the word from the teacher's and from the learner's recording; then
// the phoneme's display symbol and score and, for a weak phoneme, a coloured
// button with a comment. A click on a weak phoneme (or, in a Japanese lesson,
// on the button of a word with a weak phoneme) opens the tips for that sound.
//
// The rows are drawn once into the opener's work raster (CResultListDlg);
// hovering a live cell raises a frame around it (a replay button's also
// shows a tooltip saying whose recording it plays). At most 200 rows are drawn
// and kept; rows at or past the number drawn are inert.
//
// Replays go through CWordReplay, which the opener makes from its waveform
// panels; word entry 2w of a panel is word w (the entries between are the
// gaps). A replay locks further clicks for its length in 100 ms ticks. Tips
// open through the tips opener (SetTipsOpener), modally.
//
// UI thread only.
#pragma once

#include <wx/timer.h>

#include <array>
#include <functional>
#include <memory>

#include "app/dialogs/ResultListDlg.h"

class CPerformer;

// What the dialog needs of a waveform panel.
class CWordReplay {
public:
    virtual ~CWordReplay() = default;
    // The sample range of word entry `entry`; false when the panel has no such entry.
    virtual bool GetEntrySamples(int entry, int& startSample, int& endSample) const = 0;
    virtual int PlayWord(int entry, int bShowIndicator) = 0;
};

// A waveform panel's entries and word play.
class CPerformerWordReplay : public CWordReplay {
public:
    explicit CPerformerWordReplay(CPerformer& panel) : m_panel(panel) {}
    bool GetEntrySamples(int entry, int& startSample, int& endSample) const override;
    int PlayWord(int entry, int bShowIndicator) override;

private:
    CPerformer& m_panel;
};

// What the tips dialog is opened for.
struct PronTipsRequest {
    char phoneme = 0;
    char tone = 9;       // 9: none
    bool vowel = false;  // stored only
    int l2Type = 0;
    int subL2Type = 0;
    CLanguageOption* languageOption = nullptr;
    CString kana;        // the Japanese word's page name; empty for a phoneme
    bool hasKana = false;
};

class CPronDlg : public CResultListDlg {
public:
    static constexpr int kMaxRows = 200;
    static constexpr int kTeacherTimer = 0, kLearnerTimer = 1;
    // The comment column of the row whose band starts at top.
    static constexpr RECT CommentColumn(int top) { return {303, top, 438, top + 28}; }
    enum Column : int { COL_TEACHER = 0, COL_LEARNER = 1, COL_PHONEME = 2, COL_WORD = 3 };

    // teacher and learner replay the words of the two waveform panels (not owned).
    CPronDlg(const ResultDialogPlace& place, const ResultListSource& source, CWordReplay* teacher,
             CWordReplay* learner);
    // The same with the values one by one.
    CPronDlg(HBITMAP bitmap, int width, int height, bool bCanMove, void* pUserData, bool bCenter, int nX, int nY,
             const CUtteranceAlignment* uttAlignment, const int* nScore, int nSR, platform::Bitmap* hDCWork,
             CWordReplay* pTeacherPerformer, CWordReplay* pStudentPerformer, wxWindow* pParent, int nL2Type,
             int nSubL2Type, CLanguageOption* LanguageOption);
    ~CPronDlg() override;

    // The main window's Japanese flag (default: a Japanese lesson) and phoneme
    // threshold (default 80 for Mandarin lessons, else 60); set before running.
    void SetJapanese(bool japanese) { m_bJapanese = japanese; }
    void SetPhonemeThreshold(int threshold) { m_nThreshold = threshold; }

    // A phoneme's row by its pronunciation grade: the score shown (a failed grade, -1000, is shown
    // as failed: 0), its colour (red up to the threshold, orange up to 70, else dark) and comment
    // string (0: none).
    struct PhonemeRow {
        int score;
        COLORREF colour;
        UINT comment;
    };
    static PhonemeRow RowOf(int grade, int threshold);

    // Opens the tips dialog modally over `parent`. Process-wide; the main
    // window installs the program's tips dialog (RunPronAnalysis with the
    // settings' server) when it opens this dialog; without one nothing opens.
    using TipsOpener = std::function<void(wxWindow& parent, const PronTipsRequest&)>;
    static void SetTipsOpener(TipsOpener opener);

    // Mouse handling in dialog coordinates (the toolkit's events come here).
    void OnMouseMove(int x, int y);
    // A press on a cell: a replay, or the tips of a sound or word (run modally
    // before this returns). True when the tips ran: the press then starts no drag,
    // its release went to the tips.
    bool OnLeftButtonDown();
    // One tick of a replay timer.
    void OnTick(int timer);

    // Read back by tests and the opener.
    int GetHoverRow() const { return m_nHoverRow; }
    int GetHoverColumn() const { return m_nHoverColumn; }
    bool IsHoverFramed() const { return m_bHoverFramed; }
    RECT GetHoverFrame() const { return m_rcFrame; }
    bool IsTeacherLocked() const { return m_bTchLock; }
    bool IsLearnerLocked() const { return m_bStdLock; }
    int GetTeacherTicks() const { return m_nTchSleepCount; }
    int GetLearnerTicks() const { return m_nStdSleepCount; }
    UINT GetCommentFormat() const { return m_nCommentFormat; }
    RECT GetHitArea() const;

protected:
    void OnInitDialog() override;
    Layout GetLayoutOf() const override;
    int DrawRows(CResultCanvas& canvas) override;
    void DrawOverView(platform::RasterPainter& dc) override;
    void OnScrolled() override;

private:
    struct Cell {
        int row = -1;
        int column = -1;
    };
    // Whether the cell of a table row is live, and its frame.
    bool CellActive(int index, int column) const;
    RECT FrameOf(int visibleRow, int column) const;
    void ClearHover();
    // The tooltip of the hovered cell: what a replay button plays; none elsewhere.
    void ShowReplayTip();
    void Replay(CWordReplay* panel, int entry, bool& lock, int& ticks, wxTimer& timer);
    void OpenTips(const PronTipsRequest& request);

    CWordReplay* m_pTeacher;
    CWordReplay* m_pStudent;
    bool m_bJapanese;
    int m_nThreshold;
    UINT m_nCommentFormat = result::kLeftNoPrefix;

    // Per-row tables, zeroed; only rows below m_nRows are read.
    std::array<BYTE, kMaxRows> m_bClickable{};
    std::array<BYTE, kMaxRows> m_bFirstRow{};
    std::array<BYTE, kMaxRows> m_nWordIndex{};
    std::array<BYTE, kMaxRows> m_bJpWordButton{};
    std::array<char, kMaxRows> m_cPhoneme{};
    std::array<char, kMaxRows> m_cTone{};
    std::array<CString, kMaxRows> m_strWord;
    std::array<CString, kMaxRows> m_strPhonemes;

    int m_nHoverRow = -1;  // visible row
    int m_nHoverColumn = -1;
    bool m_bHoverFramed = false;
    RECT m_rcFrame{};

    bool m_bTchLock = false;
    bool m_bStdLock = false;
    int m_nTchSleepCount = 0;
    int m_nStdSleepCount = 0;
    wxTimer m_tchTimer;
    wxTimer m_stdTimer;
    std::unique_ptr<platform::Bitmap> m_marker, m_teacherIcon, m_learnerIcon;
};
