#include "engine/grading/PitchGraderTW.h"

#include <algorithm>
#include <vector>

#include "engine/analysis/Utterance.h"
#include "engine/prosody/ToneRecog.h"
#include "engine/records/AlignmentResult.h"
#include "engine/records/WordAlignInfo.h"
#include "engine/records/WordGrade.h"

namespace {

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

// Words, records per word and syllables per record pair up one to one.
bool Pairs(const CWordAlignInfoArray& reference, const CUtteranceAlignment& referenceAlignment,
           const CWordAlignInfoArray& learner, const CUtteranceAlignment& learnerAlignment) {
    const DWORD words = learnerAlignment.GetNumWordAlignments();
    if (words != referenceAlignment.GetNumWordAlignments()) return false;
    for (DWORD w = 0; w < words; ++w) {
        int lf = 0, le = 0, rf = 0, re = 0;
        const bool lok = ValidRange(learnerAlignment, w, learner, lf, le);
        const bool rok = ValidRange(referenceAlignment, w, reference, rf, re);
        if (!lok || !rok || le - lf != re - rf) return false;
        for (int k = 0; k < le - lf; ++k) {
            const auto& lt = learner[static_cast<DWORD>(lf + k)].GetWordToneInfo();
            const auto& rt = reference[static_cast<DWORD>(rf + k)].GetWordToneInfo();
            if (lt.size() != rt.size()) return false;
        }
    }
    return true;
}

}  // namespace

int CPitchGraderTW::GetPitchLevelPreset(int w, int numWords) {
    if (w <= 1) return 3;
    if (w == 2) return 2;
    if (w <= 4) return 1;
    return w >= numWords - 2 ? 0 : 1;
}

void CPitchGraderTW::SetPitchLevels(CPitchLevelInspector& levels, int w, int numWords) {
    levels.SetDefaultLevels(GetPitchLevelPreset(w, numWords));
}

void CPitchGraderTW::SetLeftNeighborInfo(const CWordAlignInfoArray& records, int r, int s,
                                         CNeighborSyllableToneInfo& out) {
    out.SetNoNeighbor();
    const auto& tones = records[static_cast<DWORD>(r)].GetWordToneInfo();
    if (s >= 1 && s - 1 < static_cast<int>(tones.size())) {
        out.m_pTone = &tones[static_cast<std::size_t>(s - 1)];
        out.m_nGapFrames = 0;
        out.m_nNumFrames = out.m_pTone->GetNumSylFrames();
        return;
    }
    for (int k = r - 1; k >= 0; --k) {
        const CWordAlignInfo& prev = records[static_cast<DWORD>(k)];
        if (!prev.IsActualWord()) continue;
        if (prev.GetWordToneInfo().empty()) return;
        out.m_pTone = &prev.GetWordToneInfo().back();
        out.m_nGapFrames = static_cast<long>(records[static_cast<DWORD>(r)].GetWordStartFrame()) -
                           static_cast<long>(prev.GetWordEndFrame());
        out.m_nNumFrames = out.m_pTone->GetNumSylFrames();
        return;
    }
}

void CPitchGraderTW::SetRightNeighborInfo(const CWordAlignInfoArray& records, int r, int s,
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
        out.m_nGapFrames = static_cast<long>(next.GetWordStartFrame()) -
                           static_cast<long>(records[static_cast<DWORD>(r)].GetWordEndFrame());
        out.m_nNumFrames = out.m_pTone->GetNumSylFrames();
        return;
    }
}

void CPitchGraderTW::CompareToneInfo(int target, CWordGrade& grade, unsigned s,
                                     const CToneInformation& reference, const CToneInformation& learner) {
    if (s >= grade.GetNumSyllables()) return;
    if (target < 0 || target > 4) {
        grade.SetPitchGrade(s, CWordGrade::GetNegativeZero());
        return;
    }
    bool same = true;
    for (int t = 1; t <= 4; ++t)
        same = same && learner.GetMatchToneInfo(t)->m_nScore == reference.GetMatchToneInfo(t)->m_nScore;
    if (same) {
        grade.SetPitchGrade(s, 100);
        grade.SetPitchRemark(s, CWordGrade::PR_Ok);
        return;
    }
    int chosen = target;
    if (reference.GetMatchToneInfo(target)->m_nScore < 76) {
        int best = 0;
        for (int k = 0; k <= 4; ++k) {
            const bool candidate = k == target || (k != 0 && reference.GetMatchToneInfo(k)->m_nScore > 70);
            if (candidate && learner.GetMatchToneInfo(k)->m_nScore > best) {
                best = learner.GetMatchToneInfo(k)->m_nScore;
                chosen = k;
            }
        }
    }
    const CMatchPitchWithToneInfo* match = learner.GetMatchToneInfo(chosen);
    grade.SetPitchGrade(s, match->m_nScore);
    grade.SetPitchRemark(s, static_cast<CWordGrade::PitchRemarkType>(match->m_nRemark));
}

int CPitchGraderTW::ComputeSentencePitchGrade(const std::vector<int>& grades, int n) {
    if (n <= 0) return 0;
    const int weight = std::max(10, 50 / n);
    int sum = 0, deduction = 0;
    for (int g : grades) {
        if (g < 0) {
            deduction += weight;
            continue;
        }
        g = std::min(g, 100);
        sum += g;
        if (g < 50)
            deduction += weight;
        else if (g < 80)
            deduction += weight / 2;
    }
    return std::max(0, sum / n - deduction);
}

int CPitchGraderTW::ComputePitchGrades(const CUtterance& reference,
                                       const CUtteranceAlignment& referenceAlignment, CUtterance& learner,
                                       CUtteranceAlignment& learnerAlignment) {
    if (learnerAlignment.GetNumWordAlignments() == 0) return 0;
    const CWordAlignInfoArray& refRecords = reference.GetWordAlignInfoArray();
    if (!CToneRecog::WordToneInfoIsAvailable(refRecords)) return -1;
    if (!CToneRecog::WordToneInfoIsAvailable(learner.GetWordAlignInfoArray())) return -2;
    return GradeRecords(refRecords, referenceAlignment, learner.GetWordAlignInfoArray(), learnerAlignment);
}

int CPitchGraderTW::GradeRecords(const CWordAlignInfoArray& reference,
                                 const CUtteranceAlignment& referenceAlignment, CWordAlignInfoArray& learner,
                                 CUtteranceAlignment& learnerAlignment) {
    if (!Pairs(reference, referenceAlignment, learner, learnerAlignment)) return -3;
    // An unmatched reference is matched on a copy: the caller's object stays as it is.
    const CToneInformation* first = nullptr;
    for (DWORD r = 0; r < reference.GetNumWordAlignInfo() && first == nullptr; ++r)
        if (!reference[r].GetWordToneInfo().empty()) first = &reference[r].GetWordToneInfo().front();
    if (first != nullptr && first->GetMatchTone1Info().m_nReason == 3) {
        CWordAlignInfoArray copy = reference;
        CUtteranceAlignment scratch = referenceAlignment;
        DoComputePitchGrades(copy, scratch, copy, scratch, false);
        return DoComputePitchGrades(copy, referenceAlignment, learner, learnerAlignment, true);
    }
    return DoComputePitchGrades(reference, referenceAlignment, learner, learnerAlignment, true);
}

int CPitchGraderTW::DoComputePitchGrades(const CWordAlignInfoArray& reference,
                                         const CUtteranceAlignment& referenceAlignment,
                                         CWordAlignInfoArray& learner, CUtteranceAlignment& learnerAlignment,
                                         bool compare) {
    if (!Pairs(reference, referenceAlignment, learner, learnerAlignment)) return -3;
    const int numWords = static_cast<int>(referenceAlignment.GetNumWordAlignments());
    CPitchLevelInspector levels;
    CNeighborSyllableToneInfo refLeft, refRight, left, right;
    std::vector<int> firstGrades;
    for (int w = 0; w < static_cast<int>(learnerAlignment.GetNumWordAlignments()); ++w) {
        SetPitchLevels(levels, w, numWords);
        int lf = 0, le = 0, rf = 0, re = 0;
        ValidRange(learnerAlignment, static_cast<DWORD>(w), learner, lf, le);
        ValidRange(referenceAlignment, static_cast<DWORD>(w), reference, rf, re);
        CWordGrade& grade = learnerAlignment[static_cast<DWORD>(w)].GetWordGrade();
        unsigned syllable = 0;
        for (int k = 0; k < le - lf; ++k) {
            const int lr = lf + k, rr = rf + k;
            auto& tones = learner[static_cast<DWORD>(lr)].GetWordToneInfo();
            const auto& refTones = reference[static_cast<DWORD>(rr)].GetWordToneInfo();
            for (int s = 0; s < static_cast<int>(tones.size()); ++s, ++syllable) {
                SetLeftNeighborInfo(reference, rr, s, refLeft);
                SetRightNeighborInfo(reference, rr, s, refRight);
                SetLeftNeighborInfo(learner, lr, s, left);
                SetRightNeighborInfo(learner, lr, s, right);
                const CToneInformation& ref = refTones[static_cast<std::size_t>(s)];
                CToneInformation& mine = tones[static_cast<std::size_t>(s)];
                const int target = ref.GetExpectedTone();
                mine.SetExpectedTone(target);
                MatchPitchWithTargetTone(mine, target, levels, ref, refLeft, refRight, left, right, &grade);
                if (compare) CompareToneInfo(target, grade, syllable, ref, mine);
            }
        }
        if (compare && syllable > 0 && grade.GetNumSyllables() > 0)
            firstGrades.push_back(grade.GetPitchGrade(0));
    }
    if (compare)
        learnerAlignment.GetUtteranceGrade().SetPitchGrade(ComputeSentencePitchGrade(
            firstGrades, static_cast<int>(learnerAlignment.GetNumWordAlignments())));
    return 0;
}
