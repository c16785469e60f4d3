/*
 * Pairs each syllable of the learner's utterance with the syllable at the same place in the
 * reference utterance and runs the tone matchers on the pair. Matching starts only after the two
 * utterances prove to have the same structure, because the later loops index both sides with the
 * same offsets. For each syllable the neighbours on both sides are looked up, the expected tone is
 * copied from the reference, and the scores land in the learner's tone record and word grade.
 * Pitch thresholds are chosen by word position alone.
 */
#include "engine/prosody/ToneRecordMatcher.h"

#include "engine/records/AlignmentResult.h"
#include "engine/records/WordAlignInfo.h"
#include "engine/records/WordGrade.h"

namespace {

// Reads the record range [first, end) of word w. An empty range is valid; a negative start, a
// reversed range or an end past the records yields false and 0, 0, so a caller looping over it
// does nothing.
bool ValidRange(const CUtteranceAlignment& alignment, DWORD w, const CWordAlignInfoArray& records, int& first,
                int& end) {
    first = alignment[w].GetWordAlignInfoStartIndex();
    end = alignment[w].GetWordAlignInfoEndIndex();
    const int n = static_cast<int>(records.GetNumWordAlignInfo());
    if (first < 0 || end < first || end > n) {
        first = end = 0;
        return false;
    }
    return true;
}

}  // namespace

bool CToneRecordMatcher::Pairs(const CWordAlignInfoArray& reference, const CUtteranceAlignment& referenceAlignment,
                               const CWordAlignInfoArray& learner, const CUtteranceAlignment& learnerAlignment) {
    const DWORD words = learnerAlignment.GetNumWordAlignments();
    if (words != referenceAlignment.GetNumWordAlignments()) return false;
    for (DWORD w = 0; w < words; ++w) {
        int lf = 0, le = 0, rf = 0, re = 0;
        const bool lok = ValidRange(learnerAlignment, w, learner, lf, le);
        const bool rok = ValidRange(referenceAlignment, w, reference, rf, re);
        // Only the lengths must agree, not the positions: learner records 3..5 pair with reference
        // records 7..9.
        if (!lok || !rok || le - lf != re - rf) return false;
        for (int k = 0; k < le - lf; ++k) {
            const auto& lt = learner[static_cast<DWORD>(lf + k)].GetWordToneInfo();
            const auto& rt = reference[static_cast<DWORD>(rf + k)].GetWordToneInfo();
            if (lt.size() != rt.size()) return false;
        }
    }
    return true;
}

// The expected pitch level falls as the utterance proceeds, so early words get higher thresholds.
// With 8 words the presets are 3, 3, 2, 1, 1, 1, 0, 0. The early tests win, so the low preset
// needs at least 6 words: with 5, the last word still gets 1.
int CToneRecordMatcher::GetPitchLevelPreset(int w, int numWords) {
    if (w <= 1) return 3;
    if (w == 2) return 2;
    if (w <= 4) return 1;
    return w >= numWords - 2 ? 0 : 1;
}

void CToneRecordMatcher::SetPitchLevels(CPitchLevelInspector& levels, int w, int numWords) {
    levels.SetDefaultLevels(GetPitchLevelPreset(w, numWords));
}

void CToneRecordMatcher::SetLeftNeighborInfo(const CWordAlignInfoArray& records, int r, int s,
                                                 CNeighborSyllableToneInfo& out) {
    out.SetNoNeighbor();
    const auto& tones = records[static_cast<DWORD>(r)].GetWordToneInfo();
    // Inside a record the previous syllable is adjacent, so the gap is 0.
    if (s >= 1 && s - 1 < static_cast<int>(tones.size())) {
        out.m_pTone = &tones[static_cast<std::size_t>(s - 1)];
        out.m_nGapFrames = 0;
        out.m_nNumFrames = out.m_pTone->GetNumSylFrames();
        return;
    }
    for (int k = r - 1; k >= 0; --k) {
        const CWordAlignInfo& prev = records[static_cast<DWORD>(k)];
        // Records that are not actual words are skipped, but their frames still count in the gap,
        // which is measured between the two words' boundaries.
        if (!prev.IsActualWord()) continue;
        // The nearest actual word decides: if it has no tones, the search ends with no neighbour
        // instead of reaching further back.
        if (prev.GetWordToneInfo().empty()) return;
        out.m_pTone = &prev.GetWordToneInfo().back();
        out.m_nGapFrames = static_cast<long>(records[static_cast<DWORD>(r)].GetWordStartFrame()) -
                           static_cast<long>(prev.GetWordEndFrame());
        out.m_nNumFrames = out.m_pTone->GetNumSylFrames();
        return;
    }
}

void CToneRecordMatcher::SetRightNeighborInfo(const CWordAlignInfoArray& records, int r, int s,
                                                  CNeighborSyllableToneInfo& out) {
    out.SetNoNeighbor();
    const auto& tones = records[static_cast<DWORD>(r)].GetWordToneInfo();
    if (s + 1 < static_cast<int>(tones.size())) {
        out.m_pTone = &tones[static_cast<std::size_t>(s + 1)];
        out.m_nGapFrames = 0;
        out.m_nNumFrames = out.m_pTone->GetNumSylFrames();
        return;
    }
    const int n = static_cast<int>(records.GetNumWordAlignInfo());
    for (int k = r + 1; k < n; ++k) {
        const CWordAlignInfo& next = records[static_cast<DWORD>(k)];
        if (!next.IsActualWord()) continue;
        if (next.GetWordToneInfo().empty()) return;
        out.m_pTone = &next.GetWordToneInfo().front();
        // Both frames are converted before subtracting, so overlapping words give a negative gap.
        out.m_nGapFrames = static_cast<long>(next.GetWordStartFrame()) -
                           static_cast<long>(records[static_cast<DWORD>(r)].GetWordEndFrame());
        out.m_nNumFrames = out.m_pTone->GetNumSylFrames();
        return;
    }
}

int CToneRecordMatcher::MatchRecords(const CWordAlignInfoArray& reference,
                                     const CUtteranceAlignment& referenceAlignment, CWordAlignInfoArray& learner,
                                     CUtteranceAlignment& learnerAlignment) {
    // Checked before anything is written, so on -3 the learner's data is unchanged.
    if (!Pairs(reference, referenceAlignment, learner, learnerAlignment)) return -3;
    const int numWords = static_cast<int>(referenceAlignment.GetNumWordAlignments());
    CPitchLevelInspector levels;
    CNeighborSyllableToneInfo refLeft, refRight, left, right;
    for (int w = 0; w < static_cast<int>(learnerAlignment.GetNumWordAlignments()); ++w) {
        SetPitchLevels(levels, w, numWords);
        int lf = 0, le = 0, rf = 0, re = 0;
        // The results can be ignored here because Pairs has already accepted every range.
        ValidRange(learnerAlignment, static_cast<DWORD>(w), learner, lf, le);
        ValidRange(referenceAlignment, static_cast<DWORD>(w), reference, rf, re);
        CWordGrade& grade = learnerAlignment[static_cast<DWORD>(w)].GetWordGrade();
        // Counts through all records of the word, so a word of two records with 2 and 1 syllables
        // uses indexes 0, 1, 2.
        unsigned syllable = 0;
        for (int k = 0; k < le - lf; ++k) {
            const int lr = lf + k, rr = rf + k;
            auto& tones = learner[static_cast<DWORD>(lr)].GetWordToneInfo();
            const auto& refTones = reference[static_cast<DWORD>(rr)].GetWordToneInfo();
            for (int s = 0; s < static_cast<int>(tones.size()); ++s, ++syllable) {
                SetLeftNeighborInfo(reference, rr, s, refLeft);
                SetRightNeighborInfo(reference, rr, s, refRight);
                // These hold pointers into the learner's tone lists, so the lists must not be
                // resized while a syllable is matched.
                SetLeftNeighborInfo(learner, lr, s, left);
                SetRightNeighborInfo(learner, lr, s, right);
                const CToneInformation& ref = refTones[static_cast<std::size_t>(s)];
                CToneInformation& mine = tones[static_cast<std::size_t>(s)];
                const int target = ref.GetExpectedTone();
                // Set before matching; within a record, the left neighbour therefore already
                // carries its reference tone, while the right one does not yet.
                mine.SetExpectedTone(target);
                MatchPitchWithTargetTone(mine, target, levels, ref, refLeft, refRight, left, right, &grade);
                OnSyllableMatched(target, grade, syllable, ref, mine);
            }
        }
        // By now the counter equals the number of syllables matched, 0 for a word with an empty
        // range.
        OnWordMatched(grade, syllable);
    }
    return 0;
}
