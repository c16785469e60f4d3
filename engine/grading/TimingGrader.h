// CTimingGrader: grades how a learner's recording is timed against the reference recording of the
// same sentence: the speech rate, pauses the reference does not make, and the rhythm of the
// syllables. It writes the learner alignment's per-syllable timing grades and timing percents, the
// per-word pause scores, the sentence timing grade and the timing score details, and keeps for the
// timing display the two speech rates, the pause class at each of the first 100 word boundaries of
// both sides and one rhythm record per reference word.
//
// Frames are the alignment's: a word lasts from its first phoneme's start frame to the start frame
// after its last phoneme, a syllable from its start frame to the next syllable's. A syllable whose
// start is unset, or whose end lies before its start, lasts 0 frames; a gap where a word starts
// before the previous one ends is 0 frames long.
//
// The learner alignment's word grades must be sized (CUtteranceAlignment::InitGrade); syllables a
// grade does not have are not written. One thread at a time per object, under the engine lock.
#pragma once

#include <vector>

#include "engine/frontend/WaveFrame.h"

class CUtteranceAlignment;
class CWordAlignment;

class CTimingGrader {
public:
    enum PauseType_t { PT_None = 0, PT_Short = 1, PT_Long = 2 };

    static constexpr unsigned kMaxPauseBoundaries = 100;

    // The rhythm of one reference word's syllables against the learner's.
    class CSyllableRhythmData {
    public:
        // n syllables: percents and scores 0, every direction flag true.
        void Init(unsigned n);

        unsigned m_nNumSyllables = 0;
        std::vector<unsigned> m_TeacherTimingPercent;
        std::vector<unsigned> m_StudentTimingPercent;
        std::vector<int> m_RhythmScore;  // 0..100 per syllable
        int m_nWordRhythmScore = 0;
        std::vector<bool> m_DirectionAgrees;
    };

    CTimingGrader();
    virtual ~CTimingGrader() = default;

    // Grades one attempt with the frame definition of the reference's model database (its samples
    // per second and samples between frames). 0; -1 when the two alignments have different word
    // counts (nothing is written then).
    int ComputeTimingGrade(const CWaveFrameDef& frameDef, const CUtteranceAlignment& reference,
                           CUtteranceAlignment& learner);
    // The syllable rhythm: percents, per-syllable timing grades, rhythm records and the learner's
    // rhythm grade. The rhythm score (0 when the learner has no syllable length).
    int ComputeSyllableRhythmScore(const CUtteranceAlignment& reference, CUtteranceAlignment& learner);

    unsigned GetNumWordsGraded() const { return m_nNumWordsGraded; }
    double GetTeacherSpeechRate() const { return m_dTeacherSpeechRate; }  // syllables per second
    double GetStudentSpeechRate() const { return m_dStudentSpeechRate; }
    int GetVocabTimingPenalty() const { return m_nVocabTimingPenalty; }
    // The class of the pause after word i; none for i of 100 or more.
    PauseType_t GetTeacherPauseType(unsigned i) const;
    PauseType_t GetStudentPauseType(unsigned i) const;
    unsigned GetNumSyllableRhythmData() const { return static_cast<unsigned>(m_RhythmData.size()); }
    // i below GetNumSyllableRhythmData (std::out_of_range otherwise).
    const CSyllableRhythmData& GetSyllableRhythmData(unsigned i) const { return m_RhythmData.at(i); }
    void DeleteSyllableRhythmData() { m_RhythmData.clear(); }

    // Syllables per second: syllables x samples per second / (speech frames x samples between
    // frames); 0 when any of them is 0. Without the last word its syllables and frames are left out
    // of both counts, which are handed back.
    static double ComputeSpeechRate(unsigned samplesPerSecond, unsigned samplesBetweenFrames,
                                    const CUtteranceAlignment& alignment, bool includeLastWord,
                                    unsigned& speechFrames, unsigned& syllables);
    // Frames of a word and of syllable s of a word, 0 when unset or reversed.
    static unsigned GetWordFrames(const CWordAlignment& word);
    static unsigned GetSyllableFrames(const CWordAlignment& word, unsigned s);

private:
    int ComputeSpeechRateScore(const CWaveFrameDef& frameDef, const CUtteranceAlignment& reference,
                               CUtteranceAlignment& learner);
    int ComputePausePenalty(const CUtteranceAlignment& reference, CUtteranceAlignment& learner);
    static bool OkPlaceToPause(const CUtteranceAlignment& reference, unsigned i);
    static unsigned FindMaxSyllableDuration(const CUtteranceAlignment& alignment, unsigned& totalSyllables);
    void InitSyllableRhythmData(const CUtteranceAlignment& reference);
    static void SetAllWordTimingInfo(const CUtteranceAlignment& reference, unsigned referenceMax,
                                     CUtteranceAlignment& learner, unsigned learnerMax, int score);
    static void AddWeightedScore(unsigned count, int score, float& sum, unsigned& weightTotal);
    static void SetTimingAgreement(CUtteranceAlignment& learner);

    unsigned m_nNumWordsGraded = 0;
    double m_dTeacherSpeechRate = 0.0;
    double m_dStudentSpeechRate = 0.0;
    int m_nVocabTimingPenalty = 0;
    PauseType_t m_TeacherPauseType[kMaxPauseBoundaries];
    PauseType_t m_StudentPauseType[kMaxPauseBoundaries];
    std::vector<CSyllableRhythmData> m_RhythmData;
};
