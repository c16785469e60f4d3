/*
 * Measures each syllable's loudness on both sides from the frames' perceived energy, scores how
 * the level changes from syllable to syllable, and folds the scores into word and sentence grades.
 * For each word the grader measures and scores its syllables in order, averages the scores by the
 * reference's frames, then applies the stress penalty and the sign. The logs of the previous
 * syllable pass from word to word, so syllables must be scored in order; a word silent on both
 * sides clears them. Word percents are gathered along the way for the correlation and distance at
 * the end.
 */
#include "engine/grading/IntensityGrader.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/analysis/Utterance.h"
#include "engine/frontend/VamloEngine.h"
#include "engine/grading/AlignmentFrames.h"
#include "engine/grading/Grader.h"
#include "engine/grading/GraderBase.h"
#include "engine/records/AlignmentResult.h"
#include "engine/records/WordGrade.h"

namespace {

// A jump of the log level by more than this factor is judged on absolute levels instead.
constexpr double kJumpRatio = 2.5;
constexpr double kStressPenaltyFactor = 0.8;
constexpr int kMaxPercent = 1000000;  // far above any real level, keeps casts defined

// The loudness of one syllable on one side: energy sum S, frames read f, level V = (mean + max) / 2
// and its logarithm L (0 for a level not above 0 or a syllable without frames).
struct SyllableLevel {
    double sum = 0.0;
    DWORD frames = 0;
    double level = 0.0;
    double log = 0.0;
};

SyllableLevel MeasureSyllable(const CUtterance& utt, FrameSpan span) {
    SyllableLevel out;
    const DWORD end = std::min(span.end, utt.GetNumFrames());
    double peak = 0.0;
    // Reads only frames the utterance has, so a span reaching past its end is cut short and one
    // wholly outside gives zero frames, which returns before the division by the frame count.
    for (DWORD i = span.begin; i < end; ++i) {
        const double energy = utt.GetWaveFrame(i).GetPerceptedEnergy();
        out.sum += energy;
        // The first frame sets the peak outright, so the peak is a real frame's energy and not the
        // initial 0.
        peak = out.frames == 0 ? energy : std::max(peak, energy);
        ++out.frames;
    }
    if (out.frames == 0) return out;
    out.level = (out.sum / out.frames + peak) / 2.0;
    out.log = out.level > 0.0 ? std::log(out.level) : 0.0;
    return out;
}

// Clamping before the cast keeps an out-of-range double from an undefined conversion to int.
int Truncate(double v, double lo, double hi) { return static_cast<int>(std::clamp(v, lo, hi)); }
int RoundPercent(double v) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(kMaxPercent)) + 0.5); }

// The running previous logarithms of both sides.
struct PreviousLogs {
    // A log of 0 doubles as "no previous syllable": the forward ratio then falls back to absolute
    // logs.
    double reference = 0.0;
    double learner = 0.0;
};

// One syllable's score from the change of level into it (forward) and out of the previous one
// (backward), comparing the learner's ratios with the reference's; updates the previous logs.
int ScoreSyllable(const SyllableLevel& r, const SyllableLevel& l, PreviousLogs& previous) {
    // A syllable missing on either side scores 0, yet its logs are still stored; the missing side
    // leaves 0, so the next syllable's forward comparison uses absolute logs.
    if (r.frames == 0 || l.frames == 0) {
        previous = {r.log, l.log};
        return 0;
    }
    const double pr = previous.reference, pl = previous.learner;
    double r1 = std::fabs(r.log), l1 = std::fabs(l.log);
    // Both sides switch to ratios together, or neither does, so like is compared with like and
    // nothing is divided by 0. Right after a reset, nonzero current logs make both backward ratios
    // 0, so s2 is 100 and the forward score decides.
    if (pr != 0.0 && pl != 0.0) r1 = r.log / pr, l1 = l.log / pl;
    double r2 = std::fabs(r.log), l2 = std::fabs(l.log);
    if (r.log != 0.0 && l.log != 0.0) r2 = pr / r.log, l2 = pl / l.log;

    bool jump = false;
    // The reference alone decides a jump. The test also sees the absolute log of the fallback, so
    // a reference log above 2.5 without history counts as one too.
    if (r1 > kJumpRatio) {
        r1 = std::fabs(r.log), l1 = std::fabs(l.log);
        jump = true;
    }
    double backwardFactor = 0.15;
    if (r2 > kJumpRatio) {
        r2 = std::fabs(r.log), l2 = std::fabs(l.log);
        backwardFactor = 0.165;
    }
    // Taken after the switches above, so it sees the values that are really compared.
    const bool hold = l1 > kJumpRatio || l2 > kJumpRatio;

    const double forwardFactor = l1 > 1.0 && r1 > 1.0 ? 0.045 : 0.15;
    // When both sides rise above 1 the difference weighs 0.3 times as much, as in the forward
    // factor: 0.15 becomes 0.045. Forward ratios of 1.2 and 1.6 thus give 100 x (1 - 0.4 x 0.045)
    // = 98.2, cut to 98.
    if (l2 > 1.0 && r2 > 1.0) backwardFactor *= 0.3;
    const int s1 = Truncate(100.0 * (1.0 - std::fabs(l1 - r1) * forwardFactor), 0.0, 100.0);
    const int s2 = Truncate(100.0 * (1.0 - std::fabs(l2 - r2) * backwardFactor), 0.0, 100.0);

    // A jump clears the history. Otherwise a held learner value is replaced by the reference's
    // log, so an outlying learner syllable does not distort the next comparison.
    previous = jump ? PreviousLogs{} : PreviousLogs{r.log, hold ? r.log : l.log};
    return std::min(s1, s2);
}

// Index of the syllable with the largest sum, the earlier on ties.
DWORD Loudest(const std::vector<SyllableLevel>& levels) {
    DWORD best = 0;
    for (DWORD s = 1; s < levels.size(); ++s)
        if (levels[s].sum > levels[best].sum) best = s;
    return best;
}

}  // namespace

int CIntensityGrader::ComputeIntensityGrade(const CUtterance& reference, CUtterance& learner,
                                            const CUtteranceAlignment& referenceAlignment,
                                            CUtteranceAlignment& learnerAlignment) {
    const DWORD words = learnerAlignment.GetNumWordAlignments();
    if (referenceAlignment.GetNumWordAlignments() != words) return -1;

    PreviousLogs previous;
    float weightedSum = 0.0f;
    unsigned weightTotal = 0;
    std::vector<double> teacherPercents, studentPercents;
    for (DWORD w = 0; w < words; ++w) {
        const CWordAlignment& referenceWord = referenceAlignment[w];
        CWordAlignment& learnerWord = learnerAlignment[w];
        CWordGrade& grade = learnerWord.GetWordGrade();
        const DWORD referenceFrames = WordFrameSpan(referenceWord).Frames();
        const DWORD learnerFrames = WordFrameSpan(learnerWord).Frames();
        int g = 0, teacherPercent = 0, studentPercent = 0;
        if (referenceWord.IsSilentWord() && learnerWord.IsSilentWord()) {
            g = 100;
            previous = {};
        } else {
            std::vector<SyllableLevel> referenceLevels, learnerLevels;
            double weighted = 0.0, referenceLevelSum = 0.0, learnerLevelSum = 0.0, learnerOwnLevelSum = 0.0;
            for (DWORD s = 0; s < learnerWord.GetNumSyllables(); ++s) {
                const SyllableLevel r = MeasureSyllable(reference, SyllableFrameSpan(referenceWord, s));
                const SyllableLevel l = MeasureSyllable(learner, SyllableFrameSpan(learnerWord, s));
                referenceLevels.push_back(r);
                learnerLevels.push_back(l);
                if (grade.HasGrades() && s < grade.GetNumSyllables()) {
                    auto& details = grade.GetPerSyllableScoreDetails(s).m_Intensity;
                    details.m_dTeacherEnergySum = r.sum;
                    details.m_dStudentEnergySum = l.sum;
                }
                const int score = ScoreSyllable(r, l, previous);
                // The reference's frame counts weigh the scores and both level sums, so the two
                // percents share one time base. Scores 90 and 50 over 10 and 30 frames of a
                // 40-frame word give 2400 / 40 = 60. The learner's own frames matter only for a
                // word the reference leaves silent.
                weighted += static_cast<double>(r.frames) * score;
                referenceLevelSum += r.frames * r.level;
                learnerLevelSum += r.frames * l.level;
                learnerOwnLevelSum += l.frames * l.level;
            }
            g = referenceFrames == 0 ? 0 : Truncate(weighted / referenceFrames, 0.0, 100.0);
            if (!learnerLevels.empty()) {
                const DWORD loudest = Loudest(learnerLevels);
                const CString& stress = learnerWord.GetStress();
                const bool stressed = static_cast<int>(loudest) < stress.GetLength() && stress[loudest] == '1';
                // The penalty is spared when the learner's loudest syllable is marked '1' in the
                // stress string, even if the reference peaks elsewhere. Otherwise a 73 drops to
                // 58.
                if (Loudest(referenceLevels) != loudest && !stressed) g = static_cast<int>(kStressPenaltyFactor * g);
            }
            if (referenceWord.IsSilentWord()) {
                studentPercent = learnerFrames == 0 ? 0 : RoundPercent(100.0 * learnerOwnLevelSum / learnerFrames);
                g = 0;
            } else {
                teacherPercent = referenceFrames == 0 ? 0 : RoundPercent(100.0 * referenceLevelSum / referenceFrames);
                if (learnerWord.IsSilentWord())
                    g = 0;
                else
                    studentPercent = referenceFrames == 0 ? 0 : RoundPercent(100.0 * learnerLevelSum / referenceFrames);
            }
            // The sign carries "quieter than the reference". An int 0 cannot hold a sign, so a
            // special value stands for it.
            if (studentPercent < teacherPercent) g = g == 0 ? CWordGrade::GetNegativeZero() : -g;
        }
        grade.SetIntensityGrade(g);
        grade.SetTeacherIntensityPercent(teacherPercent);
        grade.SetStudentIntensityPercent(studentPercent);
        CGrader::AddWordWeightedScore(words, CGraderBase::GetActualScore(g), weightedSum, weightTotal);
        teacherPercents.push_back(teacherPercent / 100.0);
        studentPercents.push_back(studentPercent / 100.0);
    }

    CUtteranceGrade& sentence = learnerAlignment.GetUtteranceGrade();
    // Without any weight the sentence grade is left as it was, which also avoids dividing by 0.
    if (words > 0 && weightTotal > 0)
        sentence.SetIntensityGrade(static_cast<int>(weightedSum / weightTotal + 0.5f));
    const int n = static_cast<int>(words);
    auto& details = sentence.GetIntensityScoreDetails();
    details.SetCorrelation(correlation(teacherPercents.data(), studentPercents.data(), n));
    details.SetDistance(n == 0 ? 0.0 : distance(teacherPercents.data(), studentPercents.data(), n) / n);
    return 0;
}
