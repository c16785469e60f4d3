// The Mandarin tone grade: every learner syllable's pitch is matched against the five tones and
// graded by the tone the reference carries there; the sentence pitch grade follows from the words'
// first syllables. The matching itself is CToneRecordMatcher's; the grader adds the grades.
#pragma once

#include <vector>

#include "engine/prosody/ToneRecordMatcher.h"

class CUtterance;

class CPitchGraderTW : public CToneRecordMatcher {
public:
    ~CPitchGraderTW() override = default;

    // 0; -1 when the reference's records carry no tone information, -2 when the learner's carry
    // none, -3 when the learner's words, records or syllables do not pair with the reference's
    // (nothing written). 0 without learner words. The reference is never modified: when it has not
    // been matched yet, a copy of its records is matched and graded against.
    int ComputePitchGrades(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                           CUtterance& learner, CUtteranceAlignment& learnerAlignment);
    // The same after the tone-information checks, on the word-alignment records.
    int GradeRecords(const CWordAlignInfoArray& reference, const CUtteranceAlignment& referenceAlignment,
                     CWordAlignInfoArray& learner, CUtteranceAlignment& learnerAlignment);
    // Matches the learner's syllables against the reference's expected tones; with compare, sets
    // the syllable and sentence pitch grades. learner may be the reference itself.
    int DoComputePitchGrades(const CWordAlignInfoArray& reference,
                             const CUtteranceAlignment& referenceAlignment, CWordAlignInfoArray& learner,
                             CUtteranceAlignment& learnerAlignment, bool compare);

    // Sets the learner word grade and remark of syllable s from the learner's tone scores; a target
    // outside 0..4 leaves the grade -1000.
    static void CompareToneInfo(int target, CWordGrade& grade, unsigned s, const CToneInformation& reference,
                                const CToneInformation& learner);
    // From the first-syllable grades of the n words (a word without syllables gives none):
    // max(0, sum / n - deductions), each deduction weighing max(10, 50 / n); 0 without words.
    static int ComputeSentencePitchGrade(const std::vector<int>& firstSyllableGrades, int numWords);

protected:
    void OnSyllableMatched(int target, CWordGrade& grade, unsigned s, const CToneInformation& reference,
                           const CToneInformation& learner) override;
    void OnWordMatched(CWordGrade& grade, unsigned syllables) override;

private:
    bool m_bCompare = false;
    std::vector<int> m_FirstSyllableGrades;  // of the words matched so far, with compare
};
