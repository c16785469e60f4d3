// The Mandarin tone grade: every learner syllable's pitch is matched against the five tones and
// graded by the tone the reference carries there; the sentence pitch grade follows from the words'
// first syllables. Matching the reference alone (no compare) fills its match records for the tone
// rules of the utterance analysis.
#pragma once

#include <vector>

#include "engine/grading/ToneMatcher.h"

class CUtterance;
class CUtteranceAlignment;
class CWordAlignInfoArray;
class CWordGrade;

class CPitchGraderTW : public CMatchPitchWithTone {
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

    // The pitch-level preset of word w of numWords (3 3 2 1 ... 1 0 0; earlier positions first).
    static int GetPitchLevelPreset(int w, int numWords);
    static void SetPitchLevels(CPitchLevelInspector& levels, int w, int numWords);
    // Neighbour of syllable s of record r: inside the record gap 0; across records the nearest
    // dictionary word (pronunciation 0 or more) with a signed frame gap; none otherwise.
    static void SetLeftNeighborInfo(const CWordAlignInfoArray& records, int r, int s,
                                    CNeighborSyllableToneInfo& out);
    static void SetRightNeighborInfo(const CWordAlignInfoArray& records, int r, int s,
                                     CNeighborSyllableToneInfo& out);
    // Sets the learner word grade and remark of syllable s from the learner's tone scores; a target
    // outside 0..4 leaves the grade -1000.
    static void CompareToneInfo(int target, CWordGrade& grade, unsigned s, const CToneInformation& reference,
                                const CToneInformation& learner);
    // From the first-syllable grades of the n words (a word without syllables gives none):
    // max(0, sum / n - deductions), each deduction weighing max(10, 50 / n); 0 without words.
    static int ComputeSentencePitchGrade(const std::vector<int>& firstSyllableGrades, int numWords);
};
