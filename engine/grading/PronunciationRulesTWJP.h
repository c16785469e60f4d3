// The arithmetic the Mandarin and Japanese pronunciation graders share: the spectral-moment
// score map, the energy-contour penalty and how a phoneme's state score and penalties combine
// into its grade, with and without the two recordings.
#pragma once

#include "platform/Types.h"

class CUtterance;
class CUtteranceAlignment;

struct CPronunciationRulesTWJP {
    enum Language { Mandarin, Japanese };

    // Score of a spectral-moment mean on the phoneme's breakpoint curve (0 below the first
    // breakpoint and from the last on).
    static double MapMMTToScore(Language language, char phoneme, double mean);
    // Whether the phoneme gets the spectral-moment check (Mandarin: the sibilants only).
    static bool HasMMTCheck(Language language, char phoneme);
    // M from the teacher's and the student's scores: min(100, 0.7 (100 - teacher) + student).
    static double CombineMMTScores(double teacherScore, double studentScore);

    // Peaks (contour types 1 and 6) and valleys (type 2) over frames [first, end), bounded by the
    // utterance's frames.
    static void CountPeaksAndValleys(const CUtterance& utt, DWORD first, DWORD end, unsigned& peaks,
                                     unsigned& valleys);
    // 10 x n - 20 for each of peaks and valleys where the learner has at least 3 and the
    // reference fewer than 2.
    static int ComputeEnergyContourPenalty(unsigned referencePeaks, unsigned referenceValleys, unsigned learnerPeaks,
                                           unsigned learnerValleys);

    // Weights of the log-prob-ratio penalty Q and of the spectral-moment shortfall 100 - M.
    static double LogProbWeight(Language language, bool enoughPhonemes, int logProbPenalty);
    static double MMTWeight(Language language, bool enoughPhonemes);
    // G = A - wQ Q - F - wM (100 - M) - D - E, cut to 0..100.
    static double CombineGrade(Language language, bool enoughPhonemes, double stateScore, int logProbPenalty,
                               double formantPenalty, double mmtScore, double lengthPenalty, int contourPenalty);
    // Without the recordings: G = A - 0.5 Q - F - P, cut to 0..100 (P the similar-phoneme penalty).
    static double CombineGradeWithoutRecordings(double stateScore, int logProbPenalty, double formantPenalty,
                                                int similarPenalty);

    // The sentence pronunciation mean's numerator and denominator: each syllable scores the plain
    // mean of its phonemes' grades, weighted as in English; the grade is int(sum / count + 0.5).
    static void ComputePhonemePronunciationScores(const CUtteranceAlignment& alignment, float& sum, unsigned& count);
};
