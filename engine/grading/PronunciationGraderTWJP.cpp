/*
 * Grades Mandarin and Japanese pronunciation with one template whose language, formant,
 * log-probability and duration graders are chosen at instantiation. The utterance forms pair each
 * run of spoken reference entries with one learner word, grade that run and then average the
 * phoneme grades into the utterance grade. GradeWordGroup does the scoring: it compares both sides
 * phoneme by phoneme through their start frames and lets the rules class combine the partial
 * results. With the two recordings it runs more checks and stores seven values per phoneme;
 * without them it stores the pronunciation grade alone. Both sides must be aligned on the same
 * pronunciation, because learner phonemes and states are read by the reference's indices.
 */
#include "engine/grading/PronunciationGraderTWJP.h"

#include <algorithm>
#include <climits>

#include "audio/AudioWave.h"
#include "audio/ErrorReport.h"
#include "engine/analysis/Utterance.h"
#include "engine/frontend/HMMDef.h"
#include "engine/frontend/HMMState.h"
#include "engine/frontend/WaveFrame.h"
#include "engine/grading/PronunciationGrader.h"
#include "engine/grading/SimilarPhonemeGrader.h"
#include "engine/records/AlignmentResult.h"
#include "engine/records/WordAlignInfo.h"

namespace {

using Rules = CPronunciationRulesTWJP;
constexpr char kNoNeighbour = '_';

// Frames [first, end) of a side when they lie within its `frames` frames, else none (unset start
// frames are all ones and never lie within).
DWORD FramesWithin(DWORD first, DWORD end, DWORD frames) { return first < end && end <= frames ? end - first : 0; }

// The set type is PS_NONE when the utterance has no phoneme database or the database has no
// phoneme set, so callers need no null checks of their own.
PhonemeSetType SetTypeOf(const CUtterance& utt) {
    const CPhonemeDB* db = utt.GetPhonemeDB();
    return db && db->GetPhonemeSet() ? db->GetPhonemeSet()->GetPhonemeSetType() : CPhonemeSet::PS_NONE;
}

// All seven values of a phoneme without learner frames.
void WriteAllGrades(CWordGrade& grade, unsigned slot, int value) {
    grade.SetPronunciationGrade(slot, value);
    grade.SetPronunciationGradeMmt(slot, value);
    grade.SetPronunciationGradeFormat(slot, value);
    grade.SetPronunciationGradeLogRatio(slot, value);
    grade.SetPronunciationGradeState(slot, value);
    grade.SetPronunciationGradeLength(slot, value);
    grade.SetPronunciationGradeEnergyContour(slot, value);
}

}  // namespace

// These two macros spell out the template head and the qualified class name for the member
// definitions below. The parameter order must match the class declaration, and both are used
// together on each definition.
#define KELO_TWJP_TEMPLATE                                                                                      \
    template <CPronunciationRulesTWJP::Language kLanguage, class FormantGraderT, class LogProbGraderT,         \
              class DurationGraderT>
#define KELO_TWJP CPronunciationGraderTWJP<kLanguage, FormantGraderT, LogProbGraderT, DurationGraderT>

KELO_TWJP_TEMPLATE
const char* KELO_TWJP::ClassName() {
    return kLanguage == Rules::Mandarin ? "CPronunciationGraderTW" : "CPronunciationGraderJP";
}

// The choice is between one Mandarin and one Japanese grader reached through functions, not a
// member, so a refill in GradeUtterance is seen by other users of the same language's grader.
KELO_TWJP_TEMPLATE
CSimiliarPhonemeGrader& KELO_TWJP::SimilarPhonemeGrader() {
    return kLanguage == Rules::Mandarin ? MandarinSimilarPhonemeGrader() : JapaneseSimilarPhonemeGrader();
}

// ---------------------------------------------------------------------------
// Utterance level

KELO_TWJP_TEMPLATE
void KELO_TWJP::ComputePronunciationGrade(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                                          const CUtterance& learner, CUtteranceAlignment& learnerAlignment) {
    // A null recordings pointer selects the shorter grading: GradeWordGroup then counts the
    // similar-phoneme penalty and leaves out the moment, length and energy-contour checks.
    GradeUtterance(reference, referenceAlignment, learner, learnerAlignment, nullptr);
}

KELO_TWJP_TEMPLATE
void KELO_TWJP::ComputePronunciationGrade(COAudioWave& referenceWave, const CUtterance& reference,
                                          const CUtteranceAlignment& referenceAlignment, COAudioWave& learnerWave,
                                          const CUtterance& learner, CUtteranceAlignment& learnerAlignment) {
    // The struct lives on the stack and is passed by address, which is enough because
    // GradeUtterance uses it only until it returns.
    const Recordings recordings{referenceWave, learnerWave};
    GradeUtterance(reference, referenceAlignment, learner, learnerAlignment, &recordings);
}

// Adds up the frames of the entries with a selected pronunciation, so pauses do not count. An
// entry whose range is unset or runs past the utterance's end adds 0, not a clipped part. With
// spoken entries over frames 10 to 40 and 55 to 75 of a 100-frame utterance the result is 30 + 20
// = 50.
KELO_TWJP_TEMPLATE
DWORD KELO_TWJP::GetMaxValues(const CUtterance& utt, const CWordAlignInfoArray& entries) {
    DWORD frames = 0;
    for (DWORD e = 0; e < entries.GetNumWordAlignInfo(); ++e) {
        if (!entries[e].IsActualWord()) continue;
        frames += FramesWithin(entries[e].GetWordStartFrame(), entries[e].GetWordEndFrame(), utt.GetNumFrames());
    }
    return frames;
}

// Walks the reference entries once, forms the word groups, grades each into the learner word of
// the same rank and finishes with the utterance mean. Groups and learner words must therefore come
// in the same order; the walk stops as soon as either runs out.
KELO_TWJP_TEMPLATE
void KELO_TWJP::GradeUtterance(const CUtterance& reference, const CUtteranceAlignment&, const CUtterance& learner,
                               CUtteranceAlignment& learnerAlignment, const Recordings* recordings) {
    // The similar-phoneme map belongs to the database it was filled from: fill (or refill) it from
    // the reference's.
    if (CPhonemeDB* db = reference.GetPhonemeDB()) SimilarPhonemeGrader().EnsureFilledFrom(*db);

    const CWordAlignInfoArray& refEntries = reference.GetWordAlignInfoArray();
    const CWordAlignInfoArray& lrnEntries = learner.GetWordAlignInfoArray();
    // The lower bound of 1 covers an utterance without a usable spoken entry; for the learner it
    // keeps the division below from dividing by zero.
    const DWORD referenceFrames = std::max<DWORD>(1, GetMaxValues(reference, refEntries));
    const DWORD learnerFrames = std::max<DWORD>(1, GetMaxValues(learner, lrnEntries));
    // Three states are counted per phoneme, whatever the models hold. For 20 phonemes over 150
    // spoken learner frames this gives 3 x 20 / 150 = 0.4 states per frame.
    const double statesPerFrame = 3.0 * lrnEntries.GetNumPhonemes() / learnerFrames;

    // Word groups: runs of entries with a selected pronunciation; group k is learner word k.
    const DWORD entries = std::min(refEntries.GetNumWordAlignInfo(), lrnEntries.GetNumWordAlignInfo());
    const DWORD words = learnerAlignment.GetNumWordAlignments();
    char previousEdge = kNoNeighbour;
    DWORD k = 0;
    for (DWORD e = 0; e < entries && k < words;) {
        if (!refEntries[e].IsActualWord()) {
            ++e;
            continue;
        }
        // `last` is the group's last entry, inclusive, while groupEnd is one past it. The group
        // always holds at least entry e, so setting e to groupEnd at the bottom always moves the
        // walk forward.
        DWORD last = e;
        while (last + 1 < entries && refEntries[last + 1].IsActualWord()) ++last;
        const DWORD groupEnd = last + 1;
        CWordAlignment& word = learnerAlignment[k];
        // The grade must be set up before the group is graded, since GradeWordGroup skips phoneme
        // positions at or above the grade's phoneme count.
        word.GetWordGrade().Init(word.GetNumPhonemes(), word.GetNumSyllables());
        // The learner word runs into the next one (no pause between them).
        const bool joined = k + 1 < words && word.GetWordEndFrame() == learnerAlignment[k + 1].GetWordStartFrame();

        char nextEdge = kNoNeighbour;
        // Skips pause entries up to the next spoken one and takes its first phoneme. The loop does
        // not run at all unless the learner joined the two words, so the edge stays '_' after a
        // pause, at the last word, or when the next entry has no phonemes.
        for (DWORD n = groupEnd; n < entries && joined; ++n) {
            if (!refEntries[n].IsActualWord()) continue;
            if (refEntries[n].GetNumPhonemes() > 0) nextEdge = refEntries[n].GetPhonemes()[0];
            break;
        }
        const WordGroup group{refEntries,      static_cast<unsigned>(e), static_cast<unsigned>(groupEnd),
                              reference,       referenceFrames,          lrnEntries,
                              learner,         learnerAlignment,         static_cast<unsigned>(k),
                              learnerFrames,   statesPerFrame,           k == 0,
                              k + 1 == words,  previousEdge,             nextEdge};
        GradeWordGroup(group, word.GetWordGrade(), recordings);

        // Kept for the next group: the last phoneme of this one if the learner ran the words
        // together, else '_'. It has to be set after the grading above, which still needs the edge
        // left by the group before.
        const CWordAlignInfo& lastEntry = refEntries[last];
        previousEdge = joined && lastEntry.GetNumPhonemes() > 0
                           ? lastEntry.GetPhonemes()[static_cast<int>(lastEntry.GetNumPhonemes() - 1)]
                           : kNoNeighbour;
        ++k;
        e = groupEnd;
    }

    float sum = 0.0f;
    unsigned count = 0;
    ComputePhonemePronunciationScores(learnerAlignment, sum, count);
    // The mean is rounded by adding 0.5 before the cut: a sum of 433 with a count of 5 is 86.6 and
    // gives 87. Without a positive sum the utterance grade is left as it was.
    if (count > 0 && sum > 0.0f)
        learnerAlignment.GetUtteranceGrade().SetPronunciationGrade(static_cast<int>(sum / count + 0.5f));
}

// ---------------------------------------------------------------------------
// Word-group level

KELO_TWJP_TEMPLATE
void KELO_TWJP::ComputePronunciationGrade(const WordGroup& group, CWordGrade& grade) {
    // Unlike the utterance forms, the word-group forms neither set up the grade nor fill the
    // similar-phoneme map. The caller must pass a grade already sized for the group's phonemes.
    GradeWordGroup(group, grade, nullptr);
}

KELO_TWJP_TEMPLATE
void KELO_TWJP::ComputePronunciationGrade(COAudioWave& referenceWave, COAudioWave& learnerWave,
                                          const WordGroup& group, CWordGrade& grade) {
    const Recordings recordings{referenceWave, learnerWave};
    GradeWordGroup(group, grade, &recordings);
}

// Scores the phonemes of one group in reference order. `slot` counts them across the entries and
// is the position written in the grade; frame ranges that are not valid on a side are treated as
// having no frames there.
KELO_TWJP_TEMPLATE
void KELO_TWJP::GradeWordGroup(const WordGroup& g, CWordGrade& grade, const Recordings* recordings) {
    const CWordAlignInfoArray& reference = g.reference;
    const CWordAlignInfoArray& learner = g.learner;
    const CUtterance& referenceUtt = g.referenceUtt;
    const CUtterance& learnerUtt = g.learnerUtt;
    // These are the frame counts of the whole utterances and serve as bounds for frame indices.
    // They differ from the counts in the group, which cover spoken entries only.
    const DWORD referenceHeld = referenceUtt.GetNumFrames();
    const DWORD learnerHeld = learnerUtt.GetNumFrames();
    // The flag is taken from the learner's whole entry array, not from this group, so a short word
    // in a long sentence still gets the checks that need enough phonemes.
    const bool enough = CPronunciationGrader::EnoughPhonemes(learner, SetTypeOf(referenceUtt));
    // Both arrays are indexed by the same e, so the end is cut to the shorter one. The
    // last-phoneme test below uses this cut end as well.
    const unsigned endEntry = std::min<unsigned>(
        g.endEntry, std::min(reference.GetNumWordAlignInfo(), learner.GetNumWordAlignInfo()));
    if (recordings && kLanguage == Rules::Japanese)
        dLog(CErrorReport::LOG_DEBUG, "In CPronunciationGraderJP::ComputePronunciationGrade(C)");

    float referenceMean[CPronunciationGrader::kFeatures] = {};
    unsigned slot = 0;
    for (unsigned e = g.firstEntry; e < endEntry; ++e) {
        const CWordAlignInfo& ref = reference[e];
        const CWordAlignInfo& lrn = learner[e];
        // `slot` advances in the loop header so that each `continue` below still moves it on.
        // Advancing it in the body would shift the grades of later phonemes after a skipped one.
        for (DWORD p = 0; p < ref.GetNumPhonemes(); ++p, ++slot) {
            if (slot >= grade.GetNumPhonemes()) continue;
            const char c = ref.GetPhonemes()[static_cast<int>(p)];
            const bool groupFirst = e == g.firstEntry && p == 0;
            const bool groupLast = e + 1 == endEntry && p + 1 == ref.GetNumPhonemes();
            // A phoneme ends where the next begins, so for the last phoneme the start at index
            // GetNumPhonemes() is read as the entry's end.
            const DWORD refFirst = ref.GetPhonemeStartFrame(p), refEnd = ref.GetPhonemeStartFrame(p + 1);
            const DWORD first = lrn.GetPhonemeStartFrame(p), end = lrn.GetPhonemeStartFrame(p + 1);
            const DWORD R = FramesWithin(refFirst, refEnd, referenceHeld);
            const DWORD L = FramesWithin(first, end, learnerHeld);
            if (L == 0) {
                // A phoneme without frames on either side costs nothing and gets 100; one that the
                // reference has and the learner lacks gets 0. The later steps are skipped, so the
                // divisions by L below never meet zero.
                const int value = R == 0 ? 100 : 0;
                if (recordings)
                    WriteAllGrades(grade, slot, value);
                else
                    grade.SetPronunciationGrade(slot, value);
                continue;
            }
            // 0 marks the first phoneme of the first word, 2 the last phoneme of the last word and
            // 1 the rest. The first test wins, so a sentence of a single phoneme gets 0.
            const unsigned position = (g.firstWord && groupFirst) ? 0 : (g.lastWord && groupLast) ? 2 : 1;

            // A: the state scores, each weighted by its share of the reference phoneme.
            const CHMMDef* def = ref.GetHMMDef(p);
            const unsigned states = def ? def->GetNumEmittingStates() : 0;
            double stateScore = 0.0;
            for (unsigned s = 0; s < states; ++s) {
                // State start frames are numbered through the entry, so the phoneme's first state
                // is added to s. For a phoneme starting at state 3, its states 0 to 2 are read at
                // 3 to 5, and index 6 closes the last one.
                const DWORD j = static_cast<DWORD>(ref.GetHMMStartState(p)) + s;
                const DWORD rs = ref.GetStateStartFrame(j), ls = lrn.GetStateStartFrame(j);
                const DWORD r = FramesWithin(rs, ref.GetStateStartFrame(j + 1), referenceHeld);
                const DWORD l = FramesWithin(ls, lrn.GetStateStartFrame(j + 1), learnerHeld);
                // A state the learner lacks adds nothing, yet its reference frames stay in R, so
                // it lowers the score. With R = 10, states of 3, 4 and 3 frames and scores of 80,
                // 90 and none, the sum is 24 + 36 = 60.
                if (l == 0 || !CPronunciationGrader::HasFeatures(learnerUtt, ls, ls + l)) continue;
                if (r > 0) CPronunciationGrader::ComputeMeanFrame(referenceUtt, rs, rs + r, referenceMean);
                const double S = ComputeStatePronunciationScore(c, s, def->GetEmittingState(s), referenceMean,
                                                                learnerUtt, ls, ls + l, g.statesPerFrame, position,
                                                                enough);
                // Without reference frames for the phoneme the learner's own state lengths serve
                // as weights, which also avoids dividing by R = 0.
                stateScore += R > 0 ? S * r / R : S * l / L;
            }
            const double formantPenalty = ComputeFormantPenalty(ref, referenceUtt, lrn, learnerUtt, p, enough);
            // The ends are built as start plus R or L instead of passing refEnd: an invalid
            // reference range has R = 0 and so becomes an empty range, even when its start frame
            // is unset.
            const int logProbPenalty = ComputeLogProbScore(c, referenceUtt, refFirst, refFirst + R, learnerUtt,
                                                           first, first + L, enough);
            // The similar-phoneme penalty counts only without the recordings.
            const int similarPenalty = SimilarPhonemeGrader().ComputePenalty(
                lrn, p, learnerUtt.GetWaveFrameArray(), learnerHeld, static_cast<int>(first),
                static_cast<int>(first + L));
            // The form without recordings stops here with a single value. The cast cuts the
            // fraction, so 79.9 is stored as 79.
            if (!recordings) {
                grade.SetPronunciationGrade(slot, static_cast<int>(Rules::CombineGradeWithoutRecordings(
                                                      stateScore, logProbPenalty, formantPenalty, similarPenalty)));
                continue;
            }

            // Phonemes without this check get 100, the same value ComputeMMTScore returns when
            // there is nothing to compare.
            const double mmtScore =
                Rules::HasMMTCheck(kLanguage, c)
                    ? ComputeMMTScore(c, recordings->reference.GetWave(), ref, referenceUtt.GetWaveFrameDef(),
                                      recordings->learner.GetWave(), lrn, learnerUtt.GetWaveFrameDef())
                    : 100.0;
            const int contourPenalty =
                ComputeEnergyContourScore(referenceUtt, refFirst, refFirst + R, learnerUtt, first, first + L);
            const double lengthPenalty = m_DurationGrader.ComputePenaltyUsingNumFrames(c, R, L, position, enough);
            const double G = Rules::CombineGrade(kLanguage, enough, stateScore, logProbPenalty, formantPenalty,
                                                 mmtScore, lengthPenalty, contourPenalty);
            dLog(5,
                 "<ComputePronunciationGrade> cPhoneme=%c (idx=%d), fGrade=%.1f, penalties(ratio): logprob=%d "
                 "(%.2f), state=%.1f (%.2f), formant=%.1f (%.2f), mmt=%.1f (%.2f)",
                 c, static_cast<int>(p), G, logProbPenalty, Rules::LogProbWeight(kLanguage, enough, logProbPenalty),
                 100.0 - stateScore, 1.0, formantPenalty, 1.0, 100.0 - mmtScore, Rules::MMTWeight(kLanguage, enough));
            if (kLanguage == Rules::Japanese) {
                dLog(CErrorReport::LOG_DEBUG, "fGrade=%g;  nLogProbRatioPenalty=%d;  fFormantPenalty%g;  fMMTScore=%g", G,
                     logProbPenalty, formantPenalty, mmtScore);
                dLog(CErrorReport::LOG_DEBUG, "fNumFramesPenalty=%g;  fNumContourPenalty=%d", lengthPenalty, contourPenalty);
            }
            // The stored values are scores, not penalties: each penalty is turned into 100 minus
            // itself, so 100 means no deduction. Fractions are cut after the subtraction, so a
            // formant penalty of 12.3 is stored as 87. The state score already is a score and is
            // only limited to 100 from above.
            grade.SetPronunciationGrade(slot, static_cast<int>(G));
            grade.SetPronunciationGradeMmt(slot, static_cast<int>(mmtScore));
            grade.SetPronunciationGradeFormat(slot, static_cast<int>(100.0 - formantPenalty));
            grade.SetPronunciationGradeLogRatio(slot, 100 - logProbPenalty);
            grade.SetPronunciationGradeState(slot, static_cast<int>(std::min(100.0, stateScore)));
            grade.SetPronunciationGradeLength(slot, static_cast<int>(100.0 - lengthPenalty));
            grade.SetPronunciationGradeEnergyContour(slot, 100 - contourPenalty);
        }
    }
}

// ---------------------------------------------------------------------------
// The checks

KELO_TWJP_TEMPLATE
double KELO_TWJP::ComputeFramePronunciationScore(char phoneme, double correlation, bool enoughPhonemes) const {
    return kLanguage == Rules::Mandarin
               ? m_CorrelationGrader.ComputePronunciationScoreUsingCorrelationQCP(phoneme, correlation, nullptr,
                                                                                  nullptr, enoughPhonemes)
               : m_CorrelationGrader.ComputePronunciationScoreUsingCorrelationQJP(phoneme, correlation, nullptr,
                                                                                  nullptr, enoughPhonemes);
}

// Averages the frame scores of one learner state, with low-scoring frames weighing more. The
// result is 0 for an empty range and also when no frame counts.
KELO_TWJP_TEMPLATE
double KELO_TWJP::ComputeStatePronunciationScore(char phoneme, unsigned, const CHMMState& model, const float*,
                                                 const CUtterance& learner, DWORD first, DWORD end, double,
                                                 unsigned, bool enoughPhonemes) const {
    end = std::min(end, learner.GetNumFrames());
    if (first >= end) return 0.0;
    const unsigned n = end - first;
    // Frames this close to either end count only when they correlate at all.
    const unsigned edge = n < 8 ? n / 3 : 3;
    constexpr double kEdgeCorrelation = 0.2;
    double weightedSum = 0.0, weights = 0.0;
    for (DWORD f = first; f < end; ++f) {
        // Frames without a full feature vector are left out before the correlation is computed.
        // They still count in n, which sets the edge width and the frame weights.
        const float* features = learner.GetWaveFrame(f).GetFeatures();
        if (features == nullptr || learner.GetWaveFrame(f).GetNumOfFeatures() < CPronunciationGrader::kFeatures) continue;
        const double correlation = model.ComputeMaxCorrelationByMixture(features);
        // With n = 9 the edge is 3, so offsets 0 to 2 and 6 to 8 are edge frames and 3 to 5 always
        // count. With n = 7 it is 2, and with n = 2 it is 0, so very short states keep all their
        // frames. This spares the learner for poor frames at the state boundaries.
        const bool atEdge = f - first < edge || end - 1 - f < edge;
        if (atEdge && correlation < kEdgeCorrelation) continue;
        const double score = ComputeFramePronunciationScore(phoneme, correlation, enoughPhonemes);
        // In a state of 16 frames a score of 20 weighs 2 and a score of 80 weighs 1. Fifteen
        // frames at 80 and one at 20 give 1240 / 17 = 72.9, where a plain mean would give 76.3.
        const int w = CPronunciationGrader::GetFramePronunciationWeight(score, n);
        weightedSum += w * score;
        weights += w;
    }
    return weights > 0.0 ? weightedSum / weights : 0.0;
}

// Compares the formant results of the two sides state by state and averages the shortfalls by each
// state's share of the reference phoneme. The penalty is 0 when the phoneme has no model or no
// reference frames.
KELO_TWJP_TEMPLATE
double KELO_TWJP::ComputeFormantPenalty(const CWordAlignInfo& referenceEntry, const CUtterance& reference,
                                        const CWordAlignInfo& learnerEntry, const CUtterance& learner, DWORD p,
                                        bool enoughPhonemes) const {
    const CHMMDef* def = referenceEntry.GetHMMDef(p);
    if (def == nullptr) return 0.0;
    const char c = referenceEntry.GetPhonemes()[static_cast<int>(p)];
    const DWORD R = FramesWithin(referenceEntry.GetPhonemeStartFrame(p), referenceEntry.GetPhonemeStartFrame(p + 1),
                                 reference.GetNumFrames());
    if (R == 0) return 0.0;
    double penalty = 0.0;
    for (unsigned s = 0; s < def->GetNumEmittingStates(); ++s) {
        const DWORD j = static_cast<DWORD>(referenceEntry.GetHMMStartState(p)) + s;
        const DWORD rs = referenceEntry.GetStateStartFrame(j), ls = learnerEntry.GetStateStartFrame(j);
        const DWORD r = FramesWithin(rs, referenceEntry.GetStateStartFrame(j + 1), reference.GetNumFrames());
        const DWORD l = FramesWithin(ls, learnerEntry.GetStateStartFrame(j + 1), learner.GetNumFrames());
        // Without reference frames the state has neither a score to compare with nor a weight in
        // the mean.
        if (r == 0) continue;
        const int state = static_cast<int>(j);  // the state's index within its entry
        // Despite its name, GetPenalty's value is used as a score here: the learner is charged for
        // falling below the reference. Both values are cut to integers before the subtraction.
        const int referenceScore =
            static_cast<int>(m_FormantGrader.GetPenalty(reference, c, state, rs, rs + r, enoughPhonemes));
        // A state without learner frames scores 0, so the reference's whole score becomes the
        // shortfall.
        const int learnerScore =
            l > 0 ? static_cast<int>(m_FormantGrader.GetPenalty(learner, c, state, ls, ls + l, enoughPhonemes)) : 0;
        // A learner value above the reference's earns nothing, so one state cannot make up for
        // another. Scores of 90 and 60 in a state with 4 of the phoneme's 10 frames add 30 x 4 /
        // 10 = 12.
        penalty += std::max(0, referenceScore - learnerScore) * static_cast<double>(r) / R;
    }
    return penalty;
}

KELO_TWJP_TEMPLATE
int KELO_TWJP::ComputeLogProbScore(char phoneme, const CUtterance& reference, DWORD refFirst, DWORD refEnd,
                                   const CUtterance& learner, DWORD first, DWORD end, bool enoughPhonemes) const {
    // The call needs these four variables as arguments, but only its return value is used; they
    // are not read afterwards.
    int teacherPenalty = 0, studentPenalty = 0;
    double teacherFraction = 10.0, studentFraction = 10.0;
    return m_LogProbRatioGrader.ComputePenaltyForLogProbRatio(phoneme, reference, refFirst, refEnd, learner, first,
                                                              end, teacherPenalty, studentPenalty, teacherFraction,
                                                              studentFraction, enoughPhonemes);
}

KELO_TWJP_TEMPLATE
int KELO_TWJP::ComputeEnergyContourScore(const CUtterance& reference, DWORD refFirst, DWORD refEnd,
                                         const CUtterance& learner, DWORD first, DWORD end) {
    // Each side's contour is reduced to its numbers of peaks and valleys, and the penalty is
    // derived from these four counts alone, not from where the peaks lie.
    unsigned referencePeaks = 0, referenceValleys = 0, learnerPeaks = 0, learnerValleys = 0;
    CountPeaksAndValleys(reference, refFirst, refEnd, referencePeaks, referenceValleys);
    CountPeaksAndValleys(learner, first, end, learnerPeaks, learnerValleys);
    return Rules::ComputeEnergyContourPenalty(referencePeaks, referenceValleys, learnerPeaks, learnerValleys);
}

// Converts the frames of the entry's first state into the sample range [first, end) of the
// recording. On failure it returns false with both ends at 0.
KELO_TWJP_TEMPLATE
bool KELO_TWJP::FirstStateSamples(const CWordAlignInfo& entry, const CWaveFrameDef& def, DWORD waveSamples,
                                  int& first, int& end) {
    first = end = 0;
    // The first state ends where the second starts, so an entry with fewer than two states has no
    // usable end.
    if (entry.GetNumStates() < 2) return false;
    const DWORD from = entry.GetStateStartFrame(0), to = entry.GetStateStartFrame(1);
    if (from == CWordAlignInfo::kUnsetFrame || to == CWordAlignInfo::kUnsetFrame || from >= to) return false;
    // The 64-bit type makes the products below 64-bit too, so a large frame number cannot
    // overflow. With 160 samples between frames, frames 10 to 14 become samples 1600 to 2240.
    const unsigned long long shift = def.GetNumSamplesBetweenFrames();
    // Limiting the sample count to INT_MAX keeps both casts to int below within range.
    const unsigned long long held = std::min<unsigned long long>(waveSamples, INT_MAX);
    const unsigned long long start = std::min(held, from * shift), stop = std::min(held, to * shift);
    // Both ends were cut to the recording's length, so a state starting at or after its end has
    // become empty and is refused.
    if (start >= stop) return false;
    first = static_cast<int>(start);
    end = static_cast<int>(stop);
    return true;
}

KELO_TWJP_TEMPLATE
double KELO_TWJP::ComputeMMTScore(char phoneme, COWave& referenceWave, const CWordAlignInfo& referenceEntry,
                                  const CWaveFrameDef& referenceDef, COWave& learnerWave,
                                  const CWordAlignInfo& learnerEntry, const CWaveFrameDef& learnerDef) {
    int refFirst = 0, refEnd = 0, first = 0, end = 0;
    if (!FirstStateSamples(referenceEntry, referenceDef, referenceWave.GetNumOWVWaveSamples(), refFirst, refEnd) ||
        !FirstStateSamples(learnerEntry, learnerDef, learnerWave.GetNumOWVWaveSamples(), first, end))
        return 100.0;  // nothing to compare: no check
    // One moments object serves both recordings, so the teacher's mean must be read before the
    // second DoMMT call replaces it.
    m_Moments.DoMMT(referenceWave, refFirst, refEnd);
    const double teacherMean = m_Moments.GetMean();
    m_Moments.DoMMT(learnerWave, first, end);
    const double studentMean = m_Moments.GetMean();
    const double teacherScore = MapMMTToScore(phoneme, teacherMean);
    const double studentScore = MapMMTToScore(phoneme, studentMean);
    const double score = Rules::CombineMMTScores(teacherScore, studentScore);
    dLog(5, "<%s::ComputeMMTScore> new ph=%c, TeacherMean=%f (score=%f), StudentMean=%f (score=%f), fScore=%f",
         ClassName(), phoneme, teacherMean, teacherScore, studentMean, studentScore, score);
    return score;
}

// The member definitions are in this source file, so other sources can link only against the two
// instantiations made here. A further language needs its own line, and also its own branches
// above: several choices test for one language and treat any other value as the second.
template class CPronunciationGraderTWJP<CPronunciationRulesTWJP::Mandarin, CFormantGraderTW, CLogProbRatioGraderTW,
                                        CPhStateDurationGraderTW>;
template class CPronunciationGraderTWJP<CPronunciationRulesTWJP::Japanese, CFormantGraderJP, CLogProbRatioGraderJP,
                                        CPhStateDurationGraderJP>;
