// CGraderBase: the engine's grading interface. A grader turns a learner's analysed recording and
// its alignment result, with the reference recording of the same sentence, into the grades of the
// learner alignment's sentence and word grade records: pronunciation per phoneme, pitch, timing
// and intensity per syllable and word, the four sentence grades and the weighted overall grade.
// The language graders (English, Mandarin, Japanese) implement it.
//
// Grades are ints from 0 to 100; -1000 (CWordGrade::GetNegativeZero) marks an item not graded and
// survives every clamp. Word and syllable timing and intensity grades carry a sign (negative: the
// learner's item is shorter or quieter than the reference's); readers take GetActualScore.
//
// A grader keeps state between calls in its sub-graders: one thread at a time per object, under
// the engine lock like the utterances it reads. The static operations keep no state.
#pragma once

class COAudioWave;
class CUtterance;
class CUtteranceAlignment;
class CUtteranceGrade;
class CWordGrade;

class CGraderBase {
public:
    virtual ~CGraderBase() = default;

    virtual double GetPronunciationWeight() const = 0;
    virtual double GetTimingWeight() const = 0;
    virtual double GetPitchWeight() const = 0;
    virtual double GetIntensityWeight() const = 0;

    // Random grades for every word of `alignment` (the utterances are not read): each phoneme,
    // syllable pitch, the word's syllable timing and its intensity get a draw from 0 to 100, each
    // phoneme's comment names it; the sentence grades are their means and the overall grade their
    // weighted sum. Always true.
    virtual bool ComputeRandomGrades(CUtterance& reference, CUtterance& learner, CUtteranceAlignment& alignment);

    // The wave forms: the reference wave, reference utterance and alignment, then the learner's.
    virtual bool ComputeGrades(COAudioWave& referenceWave, const CUtterance& reference,
                               const CUtteranceAlignment& referenceAlignment, COAudioWave& learnerWave,
                               CUtterance& learner, CUtteranceAlignment& learnerAlignment) = 0;
    // The plain forms. False only when the pitch, timing or intensity grader fails.
    virtual bool ComputeGrades(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                               CUtterance& learner, CUtteranceAlignment& learnerAlignment) = 0;
    // Vocabulary mode: as ComputeGrades, with the learner's recording analysed a second time on its
    // own (freeLearner).
    virtual bool ComputeVocabGrades(COAudioWave& referenceWave, const CUtterance& reference,
                                    const CUtteranceAlignment& referenceAlignment, COAudioWave& learnerWave,
                                    CUtterance& learner, CUtteranceAlignment& learnerAlignment,
                                    CUtterance& freeLearner) = 0;
    virtual bool ComputeVocabGrades(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                                    CUtterance& learner, CUtteranceAlignment& learnerAlignment,
                                    CUtterance& freeLearner) = 0;

    // 0 for -1000 (not graded), else the grade's absolute value.
    static unsigned GetActualScore(int score);

protected:
    // Overall, pronunciation, pitch, intensity and timing each clamped to 0..100.
    static void CorrectUttGrade(CUtteranceGrade& grade);
    // Pronunciation, pitch and overall clamped to 20..100; intensity and timing only capped at 100.
    static void CorrectUttVocabGrade(CUtteranceGrade& grade);
    // The first numSyllables syllables' timing and pitch grades and the word's intensity grade: above
    // 100 becomes 100, below -100 becomes -100 except -1000. Pronunciation grades are not touched.
    static void CorrectWordGrade(CWordGrade& grade, unsigned numSyllables);
    // The last steps of a Mandarin or Japanese grading: CorrectWordGrade on every word, the overall
    // grade = floor(weighted sum of the four sentence grades + 0.5), then CorrectUttGrade.
    void CompleteSentenceGrades(CUtteranceAlignment& learnerAlignment) const;
};
