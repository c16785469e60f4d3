// What the result-dialog window tests share: alignments with grades built by
// hand (so every row, colour and comment is known), a work raster, a waveform
// panel stand-in that records its word replays, and a modal run with a script.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/LanguageOption.h"
#include "app/dialogs/PronDlg.h"
#include "app/dialogs/VCBmpDialog.h"
#include "engine/records/AlignmentResult.h"
#include "platform/CodePage.h"
#include "platform/MessageBox.h"
#include "tests/app/dialogs/SkinnedDialogFixture.h"
#include "tests/support/WxTestApp.h"

namespace resultfixture {

// One word: its text (bytes), phonemes, syllable starts, stress digits and grades.
struct Word {
    std::string text;
    std::string phonemes;
    std::vector<DWORD> syllables{0};
    std::string stress = "1";
    std::vector<int> pron;       // one per phoneme
    std::vector<int> syllable;   // pitch or timing grade, one per syllable
    std::vector<int> remark;     // pitch remark, one per syllable
    std::vector<int> teacherPercent, learnerPercent;  // timing, one per syllable
    int pause = 100;
    int intensity = 100;
    int teacherIntensity = 0, learnerIntensity = 0;
};

// A word of one syllable with pronunciation grades.
inline Word Pron(std::string text, std::string phonemes, std::vector<int> pron, std::string stress = "1") {
    Word w;
    w.text = std::move(text);
    w.phonemes = std::move(phonemes);
    w.pron = std::move(pron);
    w.stress = std::move(stress);
    return w;
}

inline CUtteranceAlignment Alignment(PhonemeSetType type, const std::vector<Word>& words) {
    CUtteranceAlignment a;
    a.Init(static_cast<DWORD>(words.size()), CPhonemeSet::GetPhonemeSet(type), 1000, CWaveFrameDef(), nullptr);
    for (size_t i = 0; i < words.size(); ++i) {
        const Word& given = words[i];
        CWordAlignment& w = a[static_cast<DWORD>(i)];
        w.SetWord(given.text.c_str());
        w.SetPhonemesAndAllocPhonemeStartFrameArray(given.phonemes.c_str());
        for (DWORD p = 0; p <= w.GetNumPhonemes(); ++p) w.SetPhonemeStartFrame(p, 10 * p);
        if (!given.phonemes.empty()) {
            const std::vector<bool> stressed(given.syllables.size(), false);
            w.IncreaseNumSyllables(static_cast<DWORD>(given.syllables.size()), given.syllables.data(), stressed,
                                   w.GetNumPhonemes(), 0, given.stress.c_str());
        }
        w.InitGrade();
        CWordGrade& g = w.GetWordGrade();
        for (size_t p = 0; p < given.pron.size() && p < g.GetNumPhonemes(); ++p)
            g.SetPronunciationGrade(unsigned(p), given.pron[p]);
        for (size_t s = 0; s < g.GetNumSyllables(); ++s) {
            const int grade = s < given.syllable.size() ? given.syllable[s] : 100;
            g.SetPitchGrade(unsigned(s), grade);
            g.SetTimingGrade(unsigned(s), grade);
            if (s < given.remark.size()) g.SetPitchRemark(unsigned(s), CWordGrade::PitchRemarkType(given.remark[s]));
            if (s < given.teacherPercent.size()) g.SetTeacherTimingPercent(unsigned(s), given.teacherPercent[s]);
            if (s < given.learnerPercent.size()) g.SetStudentTimingPercent(unsigned(s), given.learnerPercent[s]);
        }
        g.SetPauseScore(given.pause);
        g.SetIntensityGrade(given.intensity);
        g.SetTeacherIntensityPercent(given.teacherIntensity);
        g.SetStudentIntensityPercent(given.learnerIntensity);
    }
    return a;
}

// A waveform panel stand-in: word entries with sample ranges; replays recorded.
class FakeReplay : public CWordReplay {
public:
    std::vector<std::pair<int, int>> entries;  // start, end samples
    std::vector<int> played;
    bool GetEntrySamples(int entry, int& start, int& end) const override {
        if (entry < 0 || entry >= int(entries.size())) return false;
        start = entries[size_t(entry)].first;
        end = entries[size_t(entry)].second;
        return true;
    }
    int PlayWord(int entry, int) override {
        played.push_back(entry);
        return 1;
    }
};

inline std::string Sjis(const char* utf8) { return platform::Utf8ToCodePage(platform::CP_SHIFT_JIS, utf8).str(); }

// The texts of a row as "text" strings.
inline std::vector<std::string> Texts(const std::vector<DrawnText>& row) {
    std::vector<std::string> texts;
    for (const DrawnText& t : row) texts.push_back(t.text.str());
    return texts;
}

// The drawn text of a row that stands in a rectangle starting at x; one with
// left -1 and colour CLR_INVALID when there is none.
inline DrawnText TextAt(const std::vector<DrawnText>& row, int left) {
    for (const DrawnText& t : row)
        if (t.rect.left == left) return t;
    return DrawnText{RECT{-1, -1, -1, -1}, CString(), 0, CLR_INVALID, -1};
}

class ResultWindow : public SkinnedDialogFixture {
protected:
    void SetUp() override {
        SkinnedDialogFixture::SetUp();
        if (IsSkipped()) return;
        m_option.LoadPhonemeFont();
        m_option.LoadSentenceFont();
    }
    // Runs the dialog modally; script runs once it is on screen.
    static int RunModal(CVCBmpDialog& dialog, std::function<void()> script) {
        dialog.CallAfter([&dialog, script] {
            ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog.IsShownOnScreen(); }));
            testsupport::RunEventsFor(150);
            script();
            if (dialog.IsModal()) dialog.EndModal(IDOK);
        });
        return dialog.ShowModal();
    }
    // A skin image of the application's skin and its size.
    HBITMAP Skin(BYTE id) { return m_app.GetSkin().GetBitmap(id); }
    int SkinWidth(BYTE id) { return m_app.GetSkin().GetWidth(id); }
    int SkinHeight(BYTE id) { return m_app.GetSkin().GetHeight(id); }
    // Moves the simulated pointer to a point of the dialog.
    static void PointAt(wxWindow& dialog, int x, int y) {
        wxUIActionSimulator input;
        input.MouseMove(dialog.ClientToScreen(wxPoint(x, y)));
        testsupport::RunEventsFor(80);
    }

    CLanguageOption m_option;
    platform::Bitmap m_work{445, 5600, 0xFFFFFFFFu};
};

}  // namespace resultfixture
