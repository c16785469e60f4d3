// The learner panel's result views: coloured score regions per phoneme,
// syllable, word or pause on both wave areas, and the connector lines across
// the information band between the teacher (top) and the learner (bottom).
#include <algorithm>
#include <cstdlib>

#include "app/performers/StudentPerformer.h"
#include "audio/ErrorReport.h"
#include "engine/records/WordGrade.h"

namespace {

// Sets the label box: it reaches 10 to the left and 10 to the right of its centre.
constexpr int kLabelWidth = 20;
// Stands in for a missing intensity grade. RegionColour must test it before taking magnitudes into
// account, because its magnitude of 1000 is above 70 and would leave the word uncoloured.
constexpr int kNotGraded = -1000;

int Height(const platform::RasterPainter& dc) { return dc.Target().Height(); }

}  // namespace

// Turns a grade into a fill colour, with CLR_INVALID meaning good enough to leave unpainted.
// Pronunciation and pause compare the signed grade, so -80 gets the low colour there. Pitch,
// timing and intensity compare its magnitude, so -80 counts the same as 80 and is left unpainted.
COLORREF CStudentPerformer::RegionColour(RegionView view, int grade) const {
    const int magnitude = std::abs(grade);
    switch (view) {
    case VIEW_PRONUNCIATION:
        if (grade > 70) return CLR_INVALID;
        return grade >= 61 ? m_crWarningRegion : m_crLowRegion;
    case VIEW_PITCH:
        // The warning band starts at 60 for pitch and intensity but at 61 for timing: a grade of
        // -60 is a warning in the pitch view and low in the timing view.
        if (magnitude > 70) return CLR_INVALID;
        return magnitude >= 60 ? m_crWarningRegion : m_crLowRegion;
    case VIEW_TIMING:
        if (magnitude > 70) return CLR_INVALID;
        return magnitude >= 61 ? m_crWarningRegion : m_crLowRegion;
    case VIEW_PAUSE:
        // Pauses are held to a higher bar than the other views: 91 is left unpainted, 90 and 71
        // are warnings, 70 is low.
        if (grade > 90) return CLR_INVALID;
        return grade >= 71 ? m_crWarningRegion : m_crLowRegion;
    case VIEW_INTENSITY:
        if (grade == kNotGraded) return m_crLowRegion;
        if (magnitude > 70) return CLR_INVALID;
        return magnitude >= 60 ? m_crWarningRegion : m_crLowRegion;
    }
    return CLR_INVALID;
}

// Clamps the index to the teacher's phoneme count, and the start frame at that index serves as the
// end of the last phoneme. If the learner's word has more phonemes than the teacher's, the extra
// ones get equal start and end frames, so a region of no width. The word index is not checked; the
// caller keeps it below the teacher's word count.
DWORD CStudentPerformer::TeacherPhonemeFrame(DWORD word, DWORD phoneme) const {
    const CWordAlignment& w = m_pTeacher->GetDisplayedAlignment()[word];
    return w.GetPhonemeStartFrame(std::min(phoneme, w.GetNumPhonemes()));
}

// An index at or past the teacher's syllable count gives the word's end frame. That closes the
// last syllable, and it squeezes surplus learner syllables to no width at the end of the teacher's
// word.
DWORD CStudentPerformer::TeacherSyllableFrame(DWORD word, DWORD syllable) const {
    const CWordAlignment& w = m_pTeacher->GetDisplayedAlignment()[word];
    if (syllable >= w.GetNumSyllables()) return w.GetWordEndFrame();
    return w.GetSyllableStartFrame(syllable);
}

void CStudentPerformer::SeparatorLine(platform::RasterPainter& dc, int x, int height) const {
    dc.SetPen(m_crSeparator, 1);
    dc.MoveTo(x, 0);
    dc.LineTo(x, height);
}

// Joins the teacher's position at the top edge of the band to the learner's at the bottom edge.
// Both x values are used without an offset, so the band has to share its horizontal origin with
// the two wave areas.
void CStudentPerformer::Connector(platform::RasterPainter& band, int teacherX, int learnerX) const {
    band.SetPen(m_crSeparator, 1);
    band.MoveTo(teacherX, 0);
    band.LineTo(learnerX, Height(band));
}

// Paints one stretch in both wave areas with the same colour, so the teacher's side shows the
// learner's grade too. CLR_INVALID returns before anything is drawn, which leaves separators drawn
// earlier visible.
void CStudentPerformer::Region(platform::RasterPainter& learner, platform::RasterPainter& teacher, int learnerX1,
                               int learnerX2, int teacherX1, int teacherX2, COLORREF colour) const {
    if (colour == CLR_INVALID) return;
    const auto one = [&](platform::RasterPainter& dc, int x1, int x2) {
        const int height = Height(dc);
        dc.FillRect(RECT{x1, 0, x2, height}, colour);
        dc.SetPen(m_crRegionSeparator, 1);
        // The edges follow the fill because the fill would cover the left one.
        for (const int x : {x1, x2}) {
            dc.MoveTo(x, 0);
            dc.LineTo(x, height);
        }
    };
    one(learner, learnerX1, learnerX2);
    one(teacher, teacherX1, teacherX2);
}

// Font choice goes from the language's phoneme font, to the one given to SetParentResource, to the
// sentence font. With b3D set, a copy is drawn first, one pixel right and down, so that the real
// text lies on top of its shadow.
void CStudentPerformer::DrawColorText(platform::RasterPainter& dc, RECT* pRect, const CString& szDraw, UINT nFormat,
                                      int b3D, COLORREF color, BYTE /*byType*/) const {
    const int l2 = m_objAudioWave.GetL2Type();
    LOGFONT font = m_pLanguage ? m_pLanguage->GetPhonemeFont(l2) : m_bHasPhonemeFont ? m_fontPhoneme : SentenceFont(l2);
    if (b3D) {
        RECT shadow{pRect->left + 1, pRect->top + 1, pRect->right + 1, pRect->bottom + 1};
        dc.DrawText(szDraw.GetString(), shadow, nFormat, font, 0x85180A);
    }
    dc.DrawText(szDraw.GetString(), *pRect, nFormat, font, color);
}

void CStudentPerformer::DrawingWordLine(platform::RasterPainter& learner, platform::RasterPainter& teacher,
                                        platform::RasterPainter& band) const {
    if (m_pTeacher == nullptr) return;
    CErrorReport::LogInformation(5, "<DrawingWordLine> m_nBlockAlign = %d", m_nBlockCount);
    for (int i = 0; i < m_nBlockCount; ++i) {
        const int lx = m_WaveBlocks[std::size_t(i)].GetWaveBlock().left;
        SeparatorLine(learner, lx, Height(learner));
        // Skips the teacher's side but goes on with the loop, so learner blocks beyond the
        // teacher's count still get their own separators.
        if (i >= m_pTeacher->GetBlockCount()) continue;
        const int tx = m_pTeacher->GetWaveBlock(i).GetWaveBlock().left;
        SeparatorLine(teacher, tx, Height(teacher));
        Connector(band, tx, lx);
    }
}

void CStudentPerformer::DrawingPronBlock(platform::RasterPainter& learner, platform::RasterPainter& teacher,
                                         platform::RasterPainter& band) const {
    if (m_pTeacher == nullptr) return;
    const CUtteranceAlignment& mine = m_objDisplayedAlignment;
    const CUtteranceAlignment& theirs = m_pTeacher->GetDisplayedAlignment();
    const CPhonemeSet* set = mine.GetPhonemeSet();
    // Both alignments are indexed with the same word number, so the shorter one sets the limit.
    const DWORD words = std::min(mine.GetNumWordAlignments(), theirs.GetNumWordAlignments());
    for (DWORD w = 0; w < words; ++w) {
        const CWordAlignment& word = mine[w];
        const CWordAlignment& teacherWord = theirs[w];
        // Moves on only when a learner phoneme equals the teacher's phoneme at j. With teacher
        // phonemes a b c and learner phonemes a x b c, labels appear at learner positions 0, 2 and
        // 3. A teacher phoneme that the learner's word does not contain holds back the labels
        // after it.
        DWORD j = 0;  // the teacher phoneme a label waits for
        for (DWORD i = 0; i < word.GetNumPhonemes(); ++i) {
            const int lx1 = XOfFrame(word.GetPhonemeStartFrame(i));
            const int lx2 = XOfFrame(word.GetPhonemeStartFrame(i + 1));
            // Frame numbers become sample positions through this panel's frame shift, for the
            // teacher's frames as well, so both alignments must use the same shift.
            const int tx1 = m_pTeacher->GetXLocationBySample(int(TeacherPhonemeFrame(w, i) * DWORD(m_nFrameShift)));
            const int tx2 = m_pTeacher->GetXLocationBySample(int(TeacherPhonemeFrame(w, i + 1) * DWORD(m_nFrameShift)));
            Connector(band, tx1, lx1);
            if (i == 0) {
                SeparatorLine(learner, lx1, Height(learner));
                SeparatorLine(teacher, tx1, Height(teacher));
            }
            const char phoneme = word.GetPhonemes()[int(i)];
            if (j < teacherWord.GetNumPhonemes() && phoneme == teacherWord.GetPhonemes()[int(j)]) {
                // The mean of the four edges puts the label midway along the slanted strip between
                // the panels. Teacher edges 100 and 140 with learner edges 120 and 160 give 130,
                // so the box runs from 120 to 140.
                const int centre = (tx1 + tx2 + lx1 + lx2) / 4;
                RECT label{centre - kLabelWidth / 2, 0, centre + kLabelWidth / 2, Height(band)};
                // Without a phoneme set the raw character is shown, in the plain phoneme colour.
                const CString text = set ? set->PhonemeToString(phoneme) : CString(phoneme);
                const COLORREF colour = set && set->IsVowel(phoneme) ? m_crVowel : m_crPhoneme;
                DrawColorText(band, &label, text, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 1, colour, 1);
                ++j;
            }
            Region(learner, teacher, lx1, lx2, tx1, tx2,
                   RegionColour(VIEW_PRONUNCIATION, word.GetWordGrade().GetPronunciationGrade(i)));
        }
    }
}

// Shared by the pitch and timing views, which differ here in the grade they read and the colour
// scale. It uses m_pTeacher unchecked, so both callers test it first.
void CStudentPerformer::DrawSyllableBlocks(platform::RasterPainter& learner, platform::RasterPainter& teacher,
                                           platform::RasterPainter& band, bool timing) const {
    const CUtteranceAlignment& mine = m_objDisplayedAlignment;
    const DWORD words = std::min(mine.GetNumWordAlignments(), m_pTeacher->GetDisplayedAlignment().GetNumWordAlignments());
    for (DWORD w = 0; w < words; ++w) {
        const CWordAlignment& word = mine[w];
        for (DWORD k = 0; k < word.GetNumSyllables(); ++k) {
            const DWORD end = k + 1 < word.GetNumSyllables() ? word.GetSyllableStartFrame(k + 1) : word.GetWordEndFrame();
            const int lx1 = XOfFrame(word.GetSyllableStartFrame(k));
            const int lx2 = XOfFrame(end);
            const int tx1 = m_pTeacher->GetXLocationBySample(int(TeacherSyllableFrame(w, k) * DWORD(m_nFrameShift)));
            const int tx2 = m_pTeacher->GetXLocationBySample(int(TeacherSyllableFrame(w, k + 1) * DWORD(m_nFrameShift)));
            SeparatorLine(teacher, tx1, Height(teacher));
            Connector(band, tx1, lx1);
            SeparatorLine(learner, lx1, Height(learner));
            const int grade = timing ? word.GetWordGrade().GetTimingGrade(k) : word.GetWordGrade().GetPitchGrade(k);
            CErrorReport::LogInformation(5, "<Drawing%sBlock> word %d syllable %d grade %d", timing ? "Timing" : "Pitch",
                                         int(w), int(k), grade);
            Region(learner, teacher, lx1, lx2, tx1, tx2, RegionColour(timing ? VIEW_TIMING : VIEW_PITCH, grade));
        }
    }
}

void CStudentPerformer::DrawingPitchBlock(platform::RasterPainter& learner, platform::RasterPainter& teacher,
                                          platform::RasterPainter& band) const {
    if (m_pTeacher != nullptr) DrawSyllableBlocks(learner, teacher, band, false);
}

void CStudentPerformer::DrawingTimingBlock(platform::RasterPainter& learner, platform::RasterPainter& teacher,
                                           platform::RasterPainter& band) const {
    if (m_pTeacher == nullptr) return;
    DrawSyllableBlocks(learner, teacher, band, true);
    const DWORD words = m_objDisplayedAlignment.GetNumWordAlignments();
    // Each pause lies between word w and the next one, so the last word has none. Adding on the
    // left also matters: words is unsigned, and words - 1 would wrap for an empty alignment.
    for (DWORD w = 0; w + 1 < words; ++w) {
        // Takes word blocks as even and pause blocks as odd: the pause after word 0 is block 1,
        // the one after word 2 is block 5.
        const int gap = int(2 * w + 1);
        // The index only grows, so once either panel has run out of blocks no later pause can be
        // drawn.
        if (gap >= m_nBlockCount || gap >= m_pTeacher->GetBlockCount()) break;
        const RECT mine = m_WaveBlocks[std::size_t(gap)].GetWaveBlock();
        const RECT theirs = m_pTeacher->GetWaveBlock(gap).GetWaveBlock();
        const int score = m_objDisplayedAlignment[w].GetWordGrade().GetPauseScore();
        CErrorReport::LogInformation(5, "<DrawingTimingBlock> nPauseScore[%d] = %d", int(w), score);
        Region(learner, teacher, mine.left, mine.right, theirs.left, theirs.right, RegionColour(VIEW_PAUSE, score));
        // Drawn after Region, so these lines cover the region's own edges, and an unpainted pause
        // is still marked.
        for (const int x : {int(mine.left), int(mine.right)}) SeparatorLine(learner, x, Height(learner));
        for (const int x : {int(theirs.left), int(theirs.right)}) SeparatorLine(teacher, x, Height(teacher));
        Connector(band, theirs.left, mine.left);
        Connector(band, theirs.right, mine.right);
    }
}

// One region per word, since intensity is graded for the whole word. No separators or connectors
// are drawn, and the band is left untouched.
void CStudentPerformer::DrawingIntensityBlock(platform::RasterPainter& learner, platform::RasterPainter& teacher,
                                              platform::RasterPainter& /*band*/) const {
    if (m_pTeacher == nullptr) return;
    const CUtteranceAlignment& mine = m_objDisplayedAlignment;
    const CUtteranceAlignment& theirs = m_pTeacher->GetDisplayedAlignment();
    const DWORD words = std::min(mine.GetNumWordAlignments(), theirs.GetNumWordAlignments());
    for (DWORD w = 0; w < words; ++w) {
        const CWordAlignment& word = mine[w];
        const int shift = m_nFrameShift;
        Region(learner, teacher, XOfFrame(word.GetWordStartFrame()), XOfFrame(word.GetWordEndFrame()),
               m_pTeacher->GetXLocationBySample(int(theirs[w].GetWordStartFrame() * DWORD(shift))),
               m_pTeacher->GetXLocationBySample(int(theirs[w].GetWordEndFrame() * DWORD(shift))),
               RegionColour(VIEW_INTENSITY, word.GetWordGrade().GetIntensityGrade()));
    }
}
