/*
 * Scores a learner's timing against a reference in three passes over the two alignments, for
 * speech rate, pauses and syllable rhythm, then lowers the rhythm score by two thirds of the other
 * two penalties. Rhythm compares proportions: each speaker's syllables become percents of that
 * speaker's own longest syllable, which keeps overall tempo out of it. Results go straight into
 * the learner alignment's grades. The closing agreement step reads back the percents that the
 * rhythm pass stored there, so it has to run after it. Speech rates, pause classes and rhythm
 * records also stay in the grader object for later queries.
 */
#include "engine/grading/TimingGrader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/frontend/VamloEngine.h"
#include "engine/grading/AlignmentFrames.h"
#include "engine/grading/BreakpointCurve.h"
#include "engine/records/AlignmentResult.h"
#include "engine/records/WordGrade.h"

namespace {

// Pause classes by gap length in frames: the learner is allowed longer pauses.
constexpr long long kTeacherShortPauseFrames = 8, kTeacherLongPauseFrames = 15;
constexpr long long kStudentShortPauseFrames = 20, kStudentLongPauseFrames = 35;
// A reference gap of class none is at most 7 frames and a learner pause at least 20, so they
// already differ by 13 or more; this minimum takes effect if the thresholds are moved closer
// together.
constexpr long long kPauseDifferenceFrames = 4;
// Scores stored on the word before an unnecessary pause. The sentence penalty is counted
// separately, at 10 and 30 points a pause, so changing these leaves the sentence grade alone.
constexpr int kShortPauseScore = 90, kLongPauseScore = 70;
constexpr const char* kPausePunctuation = "!?,.;:-'\"";

// Both limits belong to the class above them: with 20 and 35, a gap of 19 is none, 20 to 34 short
// and 35 long.
CTimingGrader::PauseType_t ClassifyPause(long long gap, long long shortFrames, long long longFrames) {
    if (gap < shortFrames) return CTimingGrader::PT_None;
    return gap < longFrames ? CTimingGrader::PT_Short : CTimingGrader::PT_Long;
}

// strchr also finds a string's terminator, so without the first test a zero character would count
// as punctuation.
bool IsPausePunctuation(char c) { return c != '\0' && std::strchr(kPausePunctuation, c) != nullptr; }

// The gap after word i (start of word i+1 minus end of word i), 0 when the words overlap.
long long GapAfterWord(const CUtteranceAlignment& alignment, unsigned i) {
    // Widened to signed before subtracting, so that overlapping words give a negative gap for the
    // clamp below instead of a huge unsigned one.
    const long long gap = static_cast<long long>(alignment[i + 1].GetWordStartFrame()) -
                          static_cast<long long>(alignment[i].GetWordEndFrame());
    return std::max(gap, 0LL);
}

// Speech-rate score of a learner off the teacher's tempo, by the ratio (at most 1) of the learner's
// rate to the tempo threshold, or of the threshold to the learner's rate when the learner is fast.
int SpeechRateScore(double ratio) {
    // Paired by index with the scores: a ratio of 0.85 scores 80, 0.7 scores 50. The 100 and 0
    // passed below repeat the scores at the two ends, so change them together.
    static constexpr double kRatios[] = {1.0, 0.85, 0.7, 0.55, 0.0};
    static constexpr double kScores[] = {100, 80, 50, 20, 0};
    return RoundHalfUp(InterpolateBreakpoints(5, kRatios, kScores, ratio, 100, 0));
}

// Above this many times the teacher's speech rate a learner is heard rushing. Right speech stays
// below it: natural synthetic voices against a slow synthetic teacher reach 1.44, real learners
// 1.15; the same recording sped up by half comes to 1.37 to 1.62 (data/grading-tables.md).
constexpr double kFastRateRatio = 1.45;

// A rhythm score scaled by 0.8 and rounded once per condition that holds.
int Scale(int score, bool condition) { return condition ? RoundHalfUp(0.8 * score) : score; }

// Scores one syllable by the distance of its two percents, with a stricter table when the
// directions of change differ. For 80 against 40 the distance is 40: 70 points if they agree, 56
// with low similarity; 50 if they disagree, then 40 with low similarity and 32 with a shape
// mismatch as well. The shape mismatch does not touch an agreeing syllable.
int RhythmScore(unsigned t, unsigned s, bool agrees, bool lowSimilarity, bool shapeMismatch) {
    static constexpr double kDiffs[] = {80, 50, 40, 30, 10};
    static constexpr double kAgreeScores[] = {0, 40, 70, 85, 100};
    static constexpr double kDiffsDisagree[] = {70, 50, 40, 30, 10};
    static constexpr double kDisagreeScores[] = {0, 25, 50, 75, 100};
    // Converted before subtracting, since an unsigned difference would wrap when the learner's
    // percent is the larger.
    const double d = std::abs(static_cast<double>(t) - static_cast<double>(s));
    if (agrees) return Scale(RoundHalfUp(InterpolateBreakpoints(5, kDiffs, kAgreeScores, d, 0, 100)), lowSimilarity);
    const int score = RoundHalfUp(InterpolateBreakpoints(5, kDiffsDisagree, kDisagreeScores, d, 0, 100));
    return Scale(Scale(score, lowSimilarity), shapeMismatch);
}

// Rounds half up: 15 of 40 frames is 37.5 and gives 38. The result passes 100 when a whole word is
// measured against the longest syllable, as SetAllWordTimingInfo does.
unsigned Percent(unsigned frames, unsigned maxFrames) {
    return frames == 0 || maxFrames == 0 ? 0u : static_cast<unsigned>(100.0 * frames / maxFrames + 0.5);
}

}  // namespace

void CTimingGrader::CSyllableRhythmData::Init(unsigned n) {
    m_nNumSyllables = n;
    m_TeacherTimingPercent.assign(n, 0);
    m_StudentTimingPercent.assign(n, 0);
    m_RhythmScore.assign(n, 0);
    m_nWordRhythmScore = 0;
    m_DirectionAgrees.assign(n, true);
}

// The two arrays have no initializer in the class, so without this the getters would read
// indeterminate values before the first grading.
CTimingGrader::CTimingGrader() {
    std::fill(std::begin(m_TeacherPauseType), std::end(m_TeacherPauseType), PT_None);
    std::fill(std::begin(m_StudentPauseType), std::end(m_StudentPauseType), PT_None);
}

// A grading rewrites the entries of its own words and no others, so the answer describes the
// latest sentence for i below GetNumWordsGraded().
CTimingGrader::PauseType_t CTimingGrader::GetTeacherPauseType(unsigned i) const {
    return i < kMaxPauseBoundaries ? m_TeacherPauseType[i] : PT_None;
}

CTimingGrader::PauseType_t CTimingGrader::GetStudentPauseType(unsigned i) const {
    return i < kMaxPauseBoundaries ? m_StudentPauseType[i] : PT_None;
}

unsigned CTimingGrader::GetWordFrames(const CWordAlignment& word) { return WordFrameSpan(word).Frames(); }

unsigned CTimingGrader::GetSyllableFrames(const CWordAlignment& word, unsigned s) {
    return SyllableFrameSpan(word, s).Frames();
}

int CTimingGrader::ComputeTimingGrade(const CWaveFrameDef& frameDef, const CUtteranceAlignment& reference,
                                      CUtteranceAlignment& learner) {
    // Checked before anything is written, because the passes below index both alignments with the
    // same word number.
    if (reference.GetNumWordAlignments() != learner.GetNumWordAlignments()) return -1;
    m_nNumWordsGraded = reference.GetNumWordAlignments();
    const int speechRatePenalty = 100 - ComputeSpeechRateScore(frameDef, reference, learner);
    const int pausePenalty = ComputePausePenalty(reference, learner);
    const int rhythm = ComputeSyllableRhythmScore(reference, learner);
    // Integer division drops the fraction. A speech rate score of 80 and a pause penalty of 10
    // give 2 * 30 / 3 = 20, so a rhythm of 85 ends as 65. Two full penalties give 133, more than
    // the rhythm can hold, hence the floor at 0 below.
    const int penalty = (2 * (std::min(speechRatePenalty, 100) + pausePenalty)) / 3;
    learner.GetUtteranceGrade().SetTimingGrade(std::max(rhythm - penalty, 0));
    SetTimingAgreement(learner);
    return 0;
}

// Compares the two timing profiles as fractions of 1, using the percents stored in the learner's
// word grades; it needs the rhythm pass to have filled them.
void CTimingGrader::SetTimingAgreement(CUtteranceAlignment& learner) {
    std::vector<double> teacher, student;
    for (DWORD w = 0; w < learner.GetNumWordAlignments(); ++w) {
        const CWordGrade& grade = learner[w].GetWordGrade();
        for (unsigned s = 0; s < learner[w].GetNumSyllables(); ++s) {
            // Skipping the syllable for both sides keeps the two vectors equally long and paired
            // by index.
            if (!grade.HasSyllable(s)) continue;
            teacher.push_back(grade.GetTeacherTimingPercent(s) / 100.0);
            student.push_back(grade.GetStudentTimingPercent(s) / 100.0);
        }
    }
    const int n = static_cast<int>(teacher.size());
    auto& details = learner.GetUtteranceGrade().GetTimingScoreDetails();
    details.SetCorrelation(correlation(teacher.data(), student.data(), n));
    // The distance is divided by the syllable count so that long sentences stay comparable with
    // short ones; without syllables it is 0 rather than a division by zero.
    details.SetDistance(n == 0 ? 0.0 : distance(teacher.data(), student.data(), n) / n);
}

double CTimingGrader::ComputeSpeechRate(unsigned samplesPerSecond, unsigned samplesBetweenFrames,
                                        const CUtteranceAlignment& alignment, bool includeLastWord,
                                        unsigned& speechFrames, unsigned& syllables) {
    speechFrames = 0;
    syllables = 0;
    const DWORD words = alignment.GetNumWordAlignments();
    // The test for no words keeps the unsigned words - 1 from wrapping.
    const DWORD counted = includeLastWord || words == 0 ? words : words - 1;
    for (DWORD w = 0; w < counted; ++w) {
        speechFrames += GetWordFrames(alignment[w]);
        syllables += alignment[w].GetNumSyllables();
    }
    // The counts are already set here, so the caller gets them even when the rate is 0.
    if (samplesPerSecond == 0 || samplesBetweenFrames == 0 || speechFrames == 0 || syllables == 0) return 0.0;
    // For example, 12 syllables in 300 frames at 16000 samples a second and 160 samples a frame
    // give 192000 / 48000 = 4 syllables a second. The casts make the products floating point, so
    // they cannot overflow an unsigned.
    return (static_cast<double>(syllables) * samplesPerSecond) /
           (static_cast<double>(speechFrames) * samplesBetweenFrames);
}

int CTimingGrader::ComputeSpeechRateScore(const CWaveFrameDef& frameDef, const CUtteranceAlignment& reference,
                                          CUtteranceAlignment& learner) {
    // Under three words the last word is counted too, as leaving it out would leave one word or
    // none to measure.
    const bool shortSentence = reference.GetNumWordAlignments() < 3;
    const unsigned rate = frameDef.GetNumSamplesPerSecond(), step = frameDef.GetNumSamplesBetweenFrames();
    unsigned frames = 0, syllables = 0;
    m_dTeacherSpeechRate = ComputeSpeechRate(rate, step, reference, shortSentence, frames, syllables);
    // Runs second on purpose: both calls fill the same frames and syllables, and the details below
    // must receive the learner's counts.
    m_dStudentSpeechRate = ComputeSpeechRate(rate, step, learner, shortSentence, frames, syllables);
    auto& details = learner.GetUtteranceGrade().GetTimingScoreDetails();
    details.SetSpeechRate(m_dStudentSpeechRate);
    details.SetNumSyllables(syllables);
    details.SetNumSpeechFrames(frames);

    // Too slow: below 90% of the teacher's rate and below 3.5 syllables a second (2.5 under 3 words).
    // Too fast: above kFastRateRatio times the teacher's rate; the same curve on the inverse ratio.
    const double slowThreshold = std::min(shortSentence ? 2.5 : 3.5, 0.9 * m_dTeacherSpeechRate);
    // With a teacher at 5 syllables a second the slow limit is 3.5, the smaller of 3.5 and 4.5,
    // and the fast limit 7.25. A learner at 2.45 has the ratio 0.7 and scores 50.
    const double fastThreshold = kFastRateRatio * m_dTeacherSpeechRate;
    int score = 100;
    // A teacher rate of 0 makes the slow limit 0, which no rate is below, so neither division is
    // reached with a zero divisor and the score stays 100.
    if (m_dStudentSpeechRate < slowThreshold)
        score = SpeechRateScore(m_dStudentSpeechRate / slowThreshold);
    else if (m_dTeacherSpeechRate > 0.0 && m_dStudentSpeechRate > fastThreshold)
        score = SpeechRateScore(fastThreshold / m_dStudentSpeechRate);
    details.SetSpeechRateGrade(score);
    return score;
}

bool CTimingGrader::OkPlaceToPause(const CUtteranceAlignment& reference, unsigned i) {
    if (i + 1 >= reference.GetNumWordAlignments()) return true;
    const CString& word = reference[i].GetWord();
    // The set includes the hyphen and the apostrophe, so a word ending in an apostrophe also
    // permits a pause after it.
    if (word.GetLength() > 0 && IsPausePunctuation(word[word.GetLength() - 1])) return true;
    const CString& next = reference[i + 1].GetWord();
    // These words open a clause, where a pause before them is natural. They are compared in
    // capitals, with no case conversion here.
    for (const char* joiner : {"THAT", "WHICH", "WHERE", "WHEN", "WHEREAS"})
        if (next == joiner) return true;
    return next.GetLength() > 0 && IsPausePunctuation(next[0]);
}

int CTimingGrader::ComputePausePenalty(const CUtteranceAlignment& reference, CUtteranceAlignment& learner) {
    const unsigned words = reference.GetNumWordAlignments();
    unsigned shortPauses = 0, longPauses = 0;
    for (unsigned i = 0; i + 1 < words; ++i) {
        const long long referenceGap = GapAfterWord(reference, i), learnerGap = GapAfterWord(learner, i);
        const PauseType_t teacher = ClassifyPause(referenceGap, kTeacherShortPauseFrames, kTeacherLongPauseFrames);
        const PauseType_t student = ClassifyPause(learnerGap, kStudentShortPauseFrames, kStudentLongPauseFrames);
        // Only the display classes stop at the array's size; later boundaries are still scored and
        // penalized.
        if (i < kMaxPauseBoundaries) {
            m_TeacherPauseType[i] = teacher;
            m_StudentPauseType[i] = student;
        }
        // A pause costs points only where the reference has none and the text offers no reason for
        // one. If the reference makes even a short pause here, a long one by the learner is free.
        const bool unnecessary = student != PT_None && !OkPlaceToPause(reference, i) && teacher == PT_None &&
                                 std::llabs(referenceGap - learnerGap) >= kPauseDifferenceFrames;
        int pauseScore = 100;
        if (unnecessary && student == PT_Short) {
            ++shortPauses;
            pauseScore = kShortPauseScore;
        } else if (unnecessary) {
            ++longPauses;
            pauseScore = kLongPauseScore;
        }
        learner[i].GetWordGrade().SetPauseScore(pauseScore);
    }
    // No gap follows the last word, so the loop never reaches it and it gets class none and full
    // score here.
    if (words > 0) {
        if (words - 1 < kMaxPauseBoundaries) m_TeacherPauseType[words - 1] = m_StudentPauseType[words - 1] = PT_None;
        learner[words - 1].GetWordGrade().SetPauseScore(100);
    }
    // A long pause weighs as much as three short ones: one short and two long cost 10 * (1 + 6) =
    // 70, and the cap holds the grade at 0 or above.
    const int penalty = static_cast<int>(std::min(10u * (shortPauses + 3u * longPauses), 100u));
    learner.GetUtteranceGrade().GetTimingScoreDetails().SetPauseGrade(100 - penalty);
    return penalty;
}

// The result is the 100 percent mark for that speaker's syllables. It is 0 when no syllable has a
// length, which the rhythm pass handles before dividing by it.
unsigned CTimingGrader::FindMaxSyllableDuration(const CUtteranceAlignment& alignment, unsigned& totalSyllables) {
    unsigned longest = 0;
    totalSyllables = 0;
    for (DWORD w = 0; w < alignment.GetNumWordAlignments(); ++w) {
        const CWordAlignment& word = alignment[w];
        totalSyllables += word.GetNumSyllables();
        for (unsigned s = 0; s < word.GetNumSyllables(); ++s) longest = std::max(longest, GetSyllableFrames(word, s));
    }
    return longest;
}

void CTimingGrader::InitSyllableRhythmData(const CUtteranceAlignment& reference) {
    m_RhythmData.assign(reference.GetNumWordAlignments(), CSyllableRhythmData());
    for (DWORD w = 0; w < reference.GetNumWordAlignments(); ++w) m_RhythmData[w].Init(reference[w].GetNumSyllables());
}

// Fallback for a side without any syllable length: each syllable of a word gets the same score and
// the percent of the whole word. A side whose maximum is 0 keeps the percents it had.
void CTimingGrader::SetAllWordTimingInfo(const CUtteranceAlignment& reference, unsigned referenceMax,
                                         CUtteranceAlignment& learner, unsigned learnerMax, int score) {
    const DWORD words = std::min(reference.GetNumWordAlignments(), learner.GetNumWordAlignments());
    for (DWORD w = 0; w < words; ++w) {
        CWordGrade& grade = learner[w].GetWordGrade();
        const unsigned teacher = Percent(GetWordFrames(reference[w]), referenceMax);
        const unsigned student = Percent(GetWordFrames(learner[w]), learnerMax);
        for (unsigned s = 0; s < learner[w].GetNumSyllables(); ++s) {
            if (!grade.HasSyllable(s)) continue;
            grade.SetTimingGrade(s, score);
            if (referenceMax != 0) grade.SetTeacherTimingPercent(s, static_cast<int>(teacher));
            if (learnerMax != 0) grade.SetStudentTimingPercent(s, static_cast<int>(student));
        }
    }
}

// Makes weak syllables pull the mean down harder, the more so in longer sentences. With count 10,
// a score of 40 weighs 11 / 3 = 3, so nine scores of 100 and one of 40 average 1020 / 12 = 85
// instead of 94.
void CTimingGrader::AddWeightedScore(unsigned count, int score, float& sum, unsigned& weightTotal) {
    unsigned weight = 1;
    if (score < 60)
        weight = std::max(2u, (count + 1) / 3);
    else if (score < 70)
        weight = std::max(1u, (count + 1) / 4);
    sum += static_cast<float>(score) * static_cast<float>(weight);
    weightTotal += weight;
}

int CTimingGrader::ComputeSyllableRhythmScore(const CUtteranceAlignment& reference, CUtteranceAlignment& learner) {
    auto& details = learner.GetUtteranceGrade().GetTimingScoreDetails();
    unsigned referenceSyllables = 0, learnerSyllables = 0;
    const unsigned referenceMax = FindMaxSyllableDuration(reference, referenceSyllables);
    const unsigned learnerMax = FindMaxSyllableDuration(learner, learnerSyllables);
    const DWORD words = std::min(reference.GetNumWordAlignments(), learner.GetNumWordAlignments());
    // Without reference lengths there is nothing to compare with, so the learner is given full
    // marks.
    if (referenceMax == 0) {
        SetAllWordTimingInfo(reference, referenceMax, learner, learnerMax, 100);
        details.SetRhythmGrade(100);
        return 100;
    }
    // The grades get the special negative zero value, while the caller gets a plain 0 that it can
    // calculate with.
    if (learnerMax == 0) {
        SetAllWordTimingInfo(reference, referenceMax, learner, learnerMax, CWordGrade::GetNegativeZero());
        details.SetRhythmGrade(CWordGrade::GetNegativeZero());
        return 0;
    }
    InitSyllableRhythmData(reference);

    // Percents of every syllable in sentence order.
    struct Syllable {
        DWORD word;
        // Frames are kept beside the percents because a very short syllable can round to 0
        // percent; the test for a missing syllable below needs the real length.
        unsigned index, teacher, student, referenceFrames, learnerFrames;
    };
    std::vector<Syllable> syllables;
    for (DWORD w = 0; w < words; ++w) {
        CWordGrade& grade = learner[w].GetWordGrade();
        for (unsigned s = 0; s < reference[w].GetNumSyllables(); ++s) {
            const unsigned referenceFrames = GetSyllableFrames(reference[w], s);
            const unsigned learnerFrames = GetSyllableFrames(learner[w], s);
            const Syllable syllable{w, s, Percent(referenceFrames, referenceMax), Percent(learnerFrames, learnerMax),
                                    referenceFrames, learnerFrames};
            syllables.push_back(syllable);
            if (!grade.HasSyllable(s)) continue;
            grade.SetTeacherTimingPercent(s, static_cast<int>(syllable.teacher));
            grade.SetStudentTimingPercent(s, static_cast<int>(syllable.student));
        }
    }

    // The shape of the whole sentence: how many syllables are close and follow the reference's
    // direction of change.
    const auto agrees = [&](std::size_t k) {
        // The first syllable is compared with 0. Later ones look back across word boundaries, as
        // the list is flat. No change counts as a fall: 50 to 50 agrees with 60 to 40, but 50 to
        // 80 does not.
        const unsigned tPrev = k == 0 ? 0 : syllables[k - 1].teacher, sPrev = k == 0 ? 0 : syllables[k - 1].student;
        const unsigned t = syllables[k].teacher, s = syllables[k].student;
        return (t > tPrev && s > sPrev) || (t <= tPrev && s <= sPrev);
    };
    const std::size_t total = syllables.size();
    std::size_t close = 0, disagreeing = 0;
    for (std::size_t k = 0; k < total; ++k) {
        if (std::abs(static_cast<int>(syllables[k].teacher) - static_cast<int>(syllables[k].student)) < 20) ++close;
        if (!agrees(k)) ++disagreeing;
    }
    // Integer percents decide both flags: 2 close of 3 is 66 and passes, 3 of 5 is 60 and does
    // not; 1 disagreeing of 4 is 25 and passes, 1 of 3 is 33 and does not. One or two syllables
    // are too few to judge a shape.
    const bool lowSimilarity = total > 2 && (close * 100 / total) < 66;
    const bool shapeMismatch = total > 2 && (disagreeing * 100 / total) > 25;

    float weightedSum = 0.0f;
    unsigned weightTotal = 0;
    for (std::size_t k = 0; k < total; ++k) {
        const Syllable& syllable = syllables[k];
        const bool agree = agrees(k);
        // Stays 0 when the learner has a length and the reference none; two missing lengths match
        // and score 100.
        int score = 0;
        if (syllable.learnerFrames == 0)
            score = syllable.referenceFrames == 0 ? 100 : 0;
        else if (syllable.referenceFrames != 0)
            score = RhythmScore(syllable.teacher, syllable.student, agree, lowSimilarity, shapeMismatch);
        CWordGrade& grade = learner[syllable.word].GetWordGrade();
        if (grade.HasSyllable(syllable.index)) {
            // The sign tells the direction: negative when the learner's share is shorter than the
            // teacher's. 80 against 50 in agreement scores 85 and is stored as -85. An int has no
            // negative 0, so that case needs its own value. The sum and the records below use the
            // unsigned score.
            const int signedScore = syllable.student >= syllable.teacher ? score
                                    : score == 0                         ? CWordGrade::GetNegativeZero()
                                                                         : -score;
            grade.SetTimingGrade(syllable.index, signedScore);
        }
        AddWeightedScore(learnerSyllables, score, weightedSum, weightTotal);
        CSyllableRhythmData& record = m_RhythmData[syllable.word];
        record.m_TeacherTimingPercent[syllable.index] = syllable.teacher;
        record.m_StudentTimingPercent[syllable.index] = syllable.student;
        record.m_RhythmScore[syllable.index] = score;
        record.m_DirectionAgrees[syllable.index] = agree;
    }
    for (CSyllableRhythmData& record : m_RhythmData) {
        int sum = 0;
        // A plain mean with the fraction dropped: 85 and 100 give 92. The sentence score does not
        // come from these but from the weighted sum.
        for (int score : record.m_RhythmScore) sum += score;
        record.m_nWordRhythmScore = record.m_nNumSyllables == 0 ? 0 : sum / static_cast<int>(record.m_nNumSyllables);
    }
    const int rhythm = weightTotal == 0 ? 0 : RoundHalfUp(weightedSum / weightTotal);
    details.SetRhythmGrade(rhythm);
    return rhythm;
}
