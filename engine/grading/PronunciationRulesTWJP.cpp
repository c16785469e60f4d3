/*
 * Stateless arithmetic that turns the measurements of a Mandarin or Japanese phoneme into a grade
 * from 0 to 100. Spectral-moment means pass through a breakpoint curve to a score per recording,
 * the two scores are merged, and peak and valley counts become a penalty. The combining functions
 * then subtract the weighted penalties from the state score. Once the phoneme grades are stored in
 * the alignment, the last function reads them back, averages them per syllable and hands the means
 * to CPronunciationGrader for weighting.
 */
#include "engine/grading/PronunciationRulesTWJP.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/analysis/Utterance.h"
#include "engine/frontend/WaveFrame.h"
#include "engine/grading/PronunciationGrader.h"
#include "engine/records/AlignmentResult.h"

namespace {

// A piecewise linear curve. The x values must rise strictly, because the gap between neighbours is
// a divisor. In the curves here y starts and ends at 0, so the score meets the 0 returned outside
// the range without a jump.
struct MMTCurve {
    char phoneme;
    double x[5];
    double y[5];
};

constexpr MMTCurve kDefaultCurve{0, {1.8, 3.0, 6.0, 7.0, 9.9}, {0, 100, 100, 80, 0}};
constexpr MMTCurve kMandarinCurves[] = {
    {'C', {1.8, 2.5, 5.2, 5.8, 6.3}, {0, 100, 100, 80, 0}},   {'S', {1.8, 2.5, 5.5, 5.7, 6.2}, {0, 100, 100, 80, 0}},
    {'Z', {1.8, 2.5, 5.2, 5.6, 6.0}, {0, 100, 100, 80, 0}},   {'c', {4.5, 5.5, 6.2, 10.0, 10.5}, {0, 80, 100, 100, 0}},
    {'s', {4.5, 5.6, 5.9, 10.0, 10.5}, {0, 80, 100, 100, 0}}, {'z', {5.5, 6.1, 6.5, 10.0, 10.5}, {0, 80, 100, 100, 0}},
};

}  // namespace

double CPronunciationRulesTWJP::MapMMTToScore(Language language, char phoneme, double mean) {
    const MMTCurve* curve = &kDefaultCurve;
    // Japanese phonemes, and Mandarin ones without a curve of their own, stay on the default
    // curve.
    if (language == Mandarin) {
        for (const MMTCurve& c : kMandarinCurves)
            if (c.phoneme == phoneme) curve = &c;
    }
    for (int i = 0; i < 5; ++i) {
        // The first breakpoint above the mean closes the segment to interpolate. On the default
        // curve a mean of 8.45 lies between 7.0 and 9.9, so t is 0.5 and the score is 80 - 0.5 *
        // 80 = 40.
        if (curve->x[i] > mean) {
            if (i == 0) return 0.0;
            const double t = (mean - curve->x[i - 1]) / (curve->x[i] - curve->x[i - 1]);
            return curve->y[i - 1] + t * (curve->y[i] - curve->y[i - 1]);
        }
    }
    return 0.0;
}

// The test for 0 is needed because strchr also finds the string's terminator, so phoneme 0 would
// otherwise count as a match.
bool CPronunciationRulesTWJP::HasMMTCheck(Language language, char phoneme) {
    return language == Japanese || (phoneme != 0 && std::strchr("CSZcsz", phoneme) != nullptr);
}

// A low teacher score lifts the student's: 40 and 50 give 42 + 50 = 92, while a teacher score of
// 100 leaves the student's as it is.
double CPronunciationRulesTWJP::CombineMMTScores(double teacherScore, double studentScore) {
    return std::min(100.0, (100.0 - teacherScore) * 0.7 + studentScore);
}

void CPronunciationRulesTWJP::CountPeaksAndValleys(const CUtterance& utt, DWORD first, DWORD end, unsigned& peaks,
                                                   unsigned& valleys) {
    peaks = valleys = 0;
    // Only the end is clipped; a first frame at or past it leaves both counts at 0.
    end = std::min(end, utt.GetNumFrames());
    for (DWORD f = first; f < end; ++f) {
        const CWaveFrame::EnergyContourType type = utt.GetWaveFrame(f).GetEnergyContourType();
        if (type == CWaveFrame::ContourPeak || type == CWaveFrame::ContourRiseEnd) ++peaks;
        if (type == CWaveFrame::ContourValley) ++valleys;
    }
}

int CPronunciationRulesTWJP::ComputeEnergyContourPenalty(unsigned referencePeaks, unsigned referenceValleys,
                                                         unsigned learnerPeaks, unsigned learnerValleys) {
    int penalty = 0;
    // The penalty starts at 10 for three and the two kinds add up: 5 peaks and 3 valleys against a
    // reference with none give 30 + 10 = 40.
    if (learnerPeaks >= 3 && referencePeaks < 2) penalty += 10 * static_cast<int>(learnerPeaks) - 20;
    if (learnerValleys >= 3 && referenceValleys < 2) penalty += 10 * static_cast<int>(learnerValleys) - 20;
    return penalty;
}

double CPronunciationRulesTWJP::LogProbWeight(Language language, bool enoughPhonemes, int logProbPenalty) {
    if (language == Japanese) return 0.75;
    // The Mandarin weight steps up at 30, so the cost jumps there: with enough phonemes, Q = 29
    // costs 2.9 but Q = 30 costs 15.
    if (enoughPhonemes) return logProbPenalty < 30 ? 0.1 : 0.5;
    return logProbPenalty < 30 ? 0.15 : 0.8;
}

double CPronunciationRulesTWJP::MMTWeight(Language language, bool enoughPhonemes) {
    if (language == Japanese) return 0.75;
    return enoughPhonemes ? 0.5 : 0.8;
}

double CPronunciationRulesTWJP::CombineGrade(Language language, bool enoughPhonemes, double stateScore,
                                             int logProbPenalty, double formantPenalty, double mmtScore,
                                             double lengthPenalty, int contourPenalty) {
    // For Mandarin with enough phonemes, A = 90, Q = 20, F = 5, M = 80, D = 0 and E = 10 give 90 -
    // 2 - 5 - 10 - 0 - 10 = 63.
    const double grade = stateScore - LogProbWeight(language, enoughPhonemes, logProbPenalty) * logProbPenalty -
                         formantPenalty - MMTWeight(language, enoughPhonemes) * (100.0 - mmtScore) - lengthPenalty -
                         contourPenalty;
    return std::min(100.0, std::max(0.0, grade));
}

double CPronunciationRulesTWJP::CombineGradeWithoutRecordings(double stateScore, int logProbPenalty,
                                                              double formantPenalty, int similarPenalty) {
    return std::min(100.0, std::max(0.0, stateScore - 0.5 * logProbPenalty - formantPenalty - similarPenalty));
}

void CPronunciationRulesTWJP::ComputePhonemePronunciationScores(const CUtteranceAlignment& alignment, float& sum,
                                                                unsigned& count) {
    // One score per syllable of the sentence, however many there are.
    std::vector<float> syllableScores;
    for (DWORD w = 0; w < alignment.GetNumWordAlignments(); ++w) {
        const CWordAlignment& word = alignment[w];
        const CWordGrade& grade = word.GetWordGrade();
        for (DWORD s = 0; s < word.GetNumSyllables(); ++s) {
            const DWORD from = word.GetSyllableStartPhoneme(s);
            // The phoneme counts of both the word and its grade bound the syllable, so no grade is
            // read that the word grade does not hold.
            const DWORD to = std::min({word.GetSyllableStartPhoneme(s + 1), word.GetNumPhonemes(),
                                       static_cast<DWORD>(grade.GetNumPhonemes())});
            // A syllable without graded phonemes adds no score at all, rather than a 0 that would
            // pull the sentence mean down.
            if (from == CWordAlignment::kNoIndex || from >= to) continue;
            double total = 0.0;
            for (DWORD p = from; p < to; ++p) total += grade.GetPronunciationGrade(static_cast<unsigned>(p));
            syllableScores.push_back(static_cast<float>(total / (to - from)));
        }
    }
    CPronunciationGrader::AddSyllableScores(syllableScores, sum, count);
}
