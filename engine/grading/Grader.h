// CGrader: the English grader. It owns the English pronunciation, pitch, timing and intensity
// graders, calls them in a fixed order for a learner recording aligned on the reference's
// pronunciations, and adds the word-group walk (one group of dictionary entries per written word),
// the energy-limit and voiced-silence marks, the sentence pronunciation mean, the weighted overall
// grade and the single-word (vocabulary) rules.
//
// Inputs: the reference utterance and its alignment result, the learner utterance analysed against
// the reference (CUtterance::AnalyzeUtterance with the reference) and the learner's alignment
// result (CUtterance::GetAlignment). Results go to the learner alignment's sentence and word grade
// records; every call first resets them. A grading fails (false) only when the pitch, timing or
// intensity grader does; the grades written so far stay and the overall grade is not set.
//
// Threads: as CGraderBase. The sub-graders keep state between calls, so one object serves one
// thread; callers hold the engine lock.
#pragma once

#include <map>

#include "engine/grading/GraderBase.h"
#include "engine/grading/IntensityGrader.h"
#include "engine/grading/PenaltyTable.h"
#include "engine/grading/PitchGrader.h"
#include "engine/grading/PronunciationGrader.h"
#include "engine/grading/TimingGrader.h"
#include "engine/grading/VocabErrorDetect.h"
#include "platform/Types.h"

class CWordAlignInfoArray;

class CGrader : public CGraderBase {
public:
    CGrader();
    CGrader(const CGrader&) = default;
    CGrader& operator=(const CGrader&) = default;
    ~CGrader() override = default;

    double GetPronunciationWeight() const override { return m_dPronunciationWeight; }
    double GetTimingWeight() const override { return m_dTimingWeight; }
    double GetPitchWeight() const override { return m_dPitchWeight; }
    double GetIntensityWeight() const override { return m_dIntensityWeight; }

    // The wave forms grade as the plain forms; the waves are not read.
    bool ComputeGrades(COAudioWave& referenceWave, const CUtterance& reference,
                       const CUtteranceAlignment& referenceAlignment, COAudioWave& learnerWave, CUtterance& learner,
                       CUtteranceAlignment& learnerAlignment) override;
    bool ComputeGrades(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                       CUtterance& learner, CUtteranceAlignment& learnerAlignment) override;
    // A single word: the pronunciation grade also weighs the learner's energy against the
    // reference's and the vowel and log-prob penalties of the pronunciation grader, the other grades
    // count one fifth of the pronunciation weight per syllable after the first, and sound outside the
    // word marks it as a wrong word (at most 33). Writes the overall grade and ", " to the standard
    // output as a trace.
    bool ComputeVocabGrades(COAudioWave& referenceWave, const CUtterance& reference,
                            const CUtteranceAlignment& referenceAlignment, COAudioWave& learnerWave,
                            CUtterance& learner, CUtteranceAlignment& learnerAlignment,
                            CUtterance& freeLearner) override;
    bool ComputeVocabGrades(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                            CUtterance& learner, CUtteranceAlignment& learnerAlignment,
                            CUtterance& freeLearner) override;

    // Reads the pronunciation, pitch, intensity and timing weights (four numbers separated by white
    // space) from a text file. 0; -1 for a null path, -2 when the file cannot be opened, -3 when it
    // does not hold four finite numbers (the weights are then kept).
    int Init(const char* path);

    CPronunciationGrader& GetPronunciationGrader() { return m_PronunciationGrader; }
    const CPronunciationGrader& GetPronunciationGrader() const { return m_PronunciationGrader; }
    CPitchGrader& GetPitchGrader() { return m_PitchGrader; }
    CTimingGrader& GetTimingGrader() { return m_TimingGrader; }
    CIntensityGrader& GetIntensityGrader() { return m_IntensityGrader; }
    VocabErrorDetect& GetVocabErrorDetect() { return m_VocabErrorDetect; }

    // Adds a word's score to a weighted sentence sum: weak words weigh more in longer sentences.
    // With N words, the weight is max(3, (N + 1) / 3) below 60, max(2, (N + 1) / 4) from 60 to
    // below 70, else 1 (integer divisions); sum += weight x score and weightSum += weight.
    static void AddWordWeightedScore(unsigned numWords, unsigned score, float& sum, unsigned& weightSum);

    // Sum of a phoneme's learner energy above the floor that marks it as too loud (grade 11) in a
    // sentence, and the floor of a word's energy ratio in vocabulary mode; -1 for a phoneme
    // without a limit.
    int GetSentenceEnergyLimit(char phoneme) const;
    int GetVocabEnergyLimit(char phoneme) const;

    // Teacher timing percents (each word's share of all words' frames in `source`) and teacher
    // intensity percents (mean perceived energy of the word's frames above 0.01, x 100, at most
    // 100) into the word grades of `target`.
    static void SetTeacherValues(const CUtterance& utt, const CUtteranceAlignment& source,
                                 CUtteranceAlignment& target);

    // ---- the steps, for the tests ----
    // The single-word sentence grades from the word's pronunciation mean (base), the pronunciation
    // grader's vowel and log-prob penalties, the wrong-word flag and the syllable count; the sentence
    // pitch, intensity and timing grades are read (and set to 100 for one syllable). The overall
    // grade is written unclamped.
    void ApplyVocabRules(int base, int vowelPenalty, int logProbPenalty, bool wrongWord, unsigned syllables,
                         CUtteranceGrade& sentence) const;

private:
    // Over the entries with a selected pronunciation: the largest frame pitch (at least 1), the
    // largest mean perceived energy of an entry (0 becomes 0.1) and the number of their frames (at
    // least 1). The outputs are only raised from what the caller set.
    static void GetMaxValues(const CUtterance& utt, const CWordAlignInfoArray& entries, unsigned& maxPitch,
                             float& maxMeanEnergy, DWORD& frameCount);
    // Both forms of ComputeGrades and ComputeVocabGrades: the vocabulary form when freeLearner is
    // given. Reads as its steps below.
    bool Grade(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment, CUtterance& learner,
               CUtteranceAlignment& learnerAlignment, CUtterance* freeLearner);

    // One grading's recordings, what Grade derives from them before it walks the word groups, and
    // what the walk hands on from group to group (Grader.cpp).
    struct GradingContext;
    // Grades word group k into learner word k: its pronunciation, then the energy and voiced-sound
    // marks of the sentence or the vocabulary form. Returns the previous-edge phoneme for group k + 1.
    char GradeWordGroup(GradingContext& ctx, DWORD k, char previousEdge);
    // Sentence form: a phoneme far louder than the learner's quietest word frame is marked as too
    // loud; sound before or after the sentence spoils the group at that edge.
    void MarkSentenceGroup(const GradingContext& ctx, DWORD k, CWordGrade& grade) const;
    // Vocabulary form: a phoneme much louder than the reference's loses grade; sound before or after
    // the word marks it as a wrong word.
    void MarkVocabularyGroup(GradingContext& ctx, DWORD k, CWordGrade& grade) const;
    // Pitch, timing and intensity grades, then the word-grade clamps; false when a grader fails.
    bool GradeProsody(const GradingContext& ctx);
    // The sentence grades from the pronunciation mean's base: sentence form and vocabulary form.
    void FinishSentence(CUtteranceGrade& sentence, int base) const;
    void FinishVocabulary(const GradingContext& ctx, CUtteranceGrade& sentence, int base) const;

    CPronunciationGrader m_PronunciationGrader;
    double m_dPronunciationWeight = 0.5;
    double m_dPitchWeight = 0.2;
    double m_dIntensityWeight = 0.1;
    double m_dTimingWeight = 0.2;
    CTimingPercentDiffPenaltyTable m_TimingPercentDiffPenaltyTable;
    CTimingPausePenaltyTable m_TimingPausePenaltyTable;
    CTimingPausePenaltyTable2 m_TimingPausePenaltyTable2;
    CIntensityPercentDiffPenaltyTable m_IntensityPercentDiffPenaltyTable;
    CPitchPercentDiffPenaltyTable m_PitchPercentDiffPenaltyTable;
    CPitchGrader m_PitchGrader;
    CTimingGrader m_TimingGrader;
    CIntensityGrader m_IntensityGrader;
    VocabErrorDetect m_VocabErrorDetect;
    std::map<char, int> m_VocabEnergyLimits;
    std::map<char, int> m_SentenceEnergyLimits;
};
