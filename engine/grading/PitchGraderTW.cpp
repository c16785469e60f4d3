/*
 * Grades each learner syllable by how well its pitch fits the expected tone, then derives one
 * grade for the sentence. GradeRecords checks that both sides pair up and sees to it that the
 * reference has tone scores to compare with. DoComputePitchGrades then runs the base class's
 * MatchRecords, whose results come back through OnSyllableMatched and OnWordMatched. Both hooks
 * read m_bCompare and the second fills m_FirstSyllableGrades, so these are set up before matching
 * starts and the sentence grade is computed after it.
 */
#include "engine/grading/PitchGraderTW.h"

#include <algorithm>
#include <vector>

#include "engine/analysis/ToneRecog.h"
#include "engine/analysis/Utterance.h"
#include "engine/records/AlignmentResult.h"
#include "engine/records/WordAlignInfo.h"
#include "engine/records/WordGrade.h"

void CPitchGraderTW::CompareToneInfo(int target, CWordGrade& grade, unsigned s,
                                     const CToneInformation& reference, const CToneInformation& learner) {
    if (s >= grade.GetNumSyllables()) return;
    // The target is used as a tone index below, so an out-of-range one has to stop here. On a
    // word's first syllable the negative grade later costs the sentence a full deduction.
    if (target < 0 || target > 4) {
        grade.SetPitchGrade(s, CWordGrade::GetNegativeZero());
        return;
    }
    // Equal scores for tones 1 to 4 give 100 however low they are; tone 0 is not compared.
    bool same = true;
    for (int t = 1; t <= 4; ++t)
        same = same && learner.GetMatchToneInfo(t)->m_nScore == reference.GetMatchToneInfo(t)->m_nScore;
    if (same) {
        grade.SetPitchGrade(s, 100);
        grade.SetPitchRemark(s, CWordGrade::PR_Ok);
        return;
    }
    int chosen = target;
    // A reference weak in its own tone lets the learner match another tone it also resembles. With
    // target 3, reference scores of 72 for tone 3 and 74 for tone 2, and learner scores of 60 and
    // 85, tone 2 is chosen and the grade is 85. If no candidate scores above 0, the target stays.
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
    // Integer division: one word weighs 50, three weigh 16, five or more weigh 10.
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
    // Grades 90, 70 and 40 of three words give 200 / 3 = 66 less 8 + 16, so 42. Dividing by n
    // rather than by the number of grades lets words without a grade lower the mean.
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
    // The first syllable that has tone information decides for the whole reference.
    if (first != nullptr && first->GetMatchTone1Info().m_nReason == 3) {
        CWordAlignInfoArray copy = reference;
        CUtteranceAlignment scratch = referenceAlignment;
        // Matching the copy against itself fills in its tone scores; compare is false, so no
        // grades are set in this pass.
        DoComputePitchGrades(copy, scratch, copy, scratch, false);
        return DoComputePitchGrades(copy, referenceAlignment, learner, learnerAlignment, true);
    }
    return DoComputePitchGrades(reference, referenceAlignment, learner, learnerAlignment, true);
}

int CPitchGraderTW::DoComputePitchGrades(const CWordAlignInfoArray& reference,
                                         const CUtteranceAlignment& referenceAlignment,
                                         CWordAlignInfoArray& learner, CUtteranceAlignment& learnerAlignment,
                                         bool compare) {
    m_bCompare = compare;
    // Grades left from an earlier sentence would otherwise count in this one.
    m_FirstSyllableGrades.clear();
    const int result = MatchRecords(reference, referenceAlignment, learner, learnerAlignment);
    if (result != 0 || !compare) return result;
    learnerAlignment.GetUtteranceGrade().SetPitchGrade(ComputeSentencePitchGrade(
        m_FirstSyllableGrades, static_cast<int>(learnerAlignment.GetNumWordAlignments())));
    return 0;
}

void CPitchGraderTW::OnSyllableMatched(int target, CWordGrade& grade, unsigned s,
                                       const CToneInformation& reference, const CToneInformation& learner) {
    if (m_bCompare) CompareToneInfo(target, grade, s, reference, learner);
}

void CPitchGraderTW::OnWordMatched(CWordGrade& grade, unsigned syllables) {
    // Relies on the word's syllables having been graded already, since it reads back the grade of
    // syllable 0.
    if (m_bCompare && syllables > 0 && grade.GetNumSyllables() > 0)
        m_FirstSyllableGrades.push_back(grade.GetPitchGrade(0));
}
