/*
 * Grades a learner's recording against a reference, first phoneme by phoneme and then for the
 * whole utterance. The public entry points all lead to Grade, which collects shared values in a
 * GradingContext and walks the reference's word groups in order, since each group hands state to
 * the next. Marks for loud phonemes and stray voices are written over the computed grades during
 * that walk, before the average is taken. Pitch, timing and intensity follow, and the weighted
 * overall grade comes last because it needs all of them. A non-null free learner utterance
 * switches the whole path to the vocabulary rules.
 */
#include "engine/grading/Grader.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <locale>

#include "audio/ErrorReport.h"
#include "engine/analysis/Utterance.h"
#include "engine/frontend/HMMDef.h"
#include "engine/frontend/PhonemeDB.h"
#include "engine/grading/AlignmentFrames.h"
#include "engine/records/AlignmentResult.h"
#include "engine/records/UtteranceGrade.h"
#include "engine/records/WordAlignInfo.h"
#include "engine/records/WordGrade.h"

namespace {

// Grades the sentence walk writes over a phoneme's computed grade.
constexpr int kTooLoudGrade = 11;
constexpr int kVoicedOutsideSentenceGrade = 31;
constexpr int kVoicedBeforeWordGrade = 19;
constexpr int kVoicedAfterWordGrade = 17;
constexpr int kWrongWordCap = 33;
constexpr DWORD kVoicedPitch = 40;      // a frame above this pitch is voiced
constexpr double kVoicedEnergy = 0.5;   // summed perceived energy that counts as sound
// Stands in for the neighbouring phoneme where speech doesn't run on from one word to the next.
constexpr char kNoEdge = '_';

// Frames [first, end) cut to the utterance; empty when a bound is unset.
struct Frames {
    DWORD first = 0, end = 0;
};

// An end past the recording is cut to its length. The empty result is [0, 0), so callers can loop
// over it or subtract its bounds without a special case.
Frames Bounded(const CUtterance& utt, DWORD first, DWORD end) {
    const DWORD n = utt.GetNumFrames();
    if (first == CWordAlignInfo::kUnsetFrame || end == CWordAlignInfo::kUnsetFrame) return {};
    end = std::min(end, n);
    return first < end ? Frames{first, end} : Frames{};
}

// A phoneme ends where the next one starts. For the last phoneme, p + 1 equals the phoneme count,
// so the entry is asked for one start frame beyond its phonemes.
Frames PhonemeFrames(const CUtterance& utt, const CWordAlignInfo& entry, DWORD p) {
    return Bounded(utt, entry.GetPhonemeStartFrame(p), entry.GetPhonemeStartFrame(p + 1));
}

// Sum of (frame energy - floor) over the frames.
double EnergyAbove(const CUtterance& utt, Frames frames, float floor) {
    // The floor is taken off in each frame, so the sum grows with duration as well as loudness. An
    // empty span gives 0.
    double sum = 0;
    for (DWORD f = frames.first; f < frames.end; ++f) sum += utt.GetWaveFrame(f).GetEnergy() - floor;
    return sum;
}

// The smallest frame energy over the frames of the entries with a selected pronunciation; 0
// without any.
float MinEntryEnergy(const CUtterance& utt, const CWordAlignInfoArray& entries) {
    // The flag marks the first value. Starting from low = 0 alone would leave the minimum at 0
    // whenever all energies are positive.
    bool found = false;
    float low = 0;
    for (DWORD e = 0; e < entries.GetNumWordAlignInfo(); ++e) {
        if (!entries[e].IsActualWord()) continue;
        const Frames frames = Bounded(utt, entries[e].GetWordStartFrame(), entries[e].GetWordEndFrame());
        for (DWORD f = frames.first; f < frames.end; ++f) {
            const float energy = utt.GetWaveFrame(f).GetEnergy();
            if (!found || energy < low) low = energy;
            found = true;
        }
    }
    return low;
}

// Voiced sound before and after the learner's speech frames. An unset or out-of-range first or
// last speech frame (no word has frames) leaves both flags clear.
struct VoicedOutside {
    bool before = false, after = false;
};

// Adds up perceived energy in the voiced frames on each side of the speech. Three voiced frames of
// 0.2 make 0.6 and set the flag; unvoiced noise of any strength adds nothing.
VoicedOutside FindVoicedOutside(const CUtterance& utt) {
    VoicedOutside out;
    const DWORD n = utt.GetNumFrames(), first = utt.GetFirstFrame(), last = utt.GetLastFrame();
    if (first == CUtterance::kNoFrame || last == CUtterance::kNoFrame || first >= n || last >= n) return out;
    auto voicedSum = [&](DWORD from, DWORD to) {
        double sum = 0;
        for (DWORD f = from; f < to; ++f)
            if (utt.GetWaveFrame(f).GetPitch() > kVoicedPitch) sum += utt.GetWaveFrame(f).GetPerceptedEnergy();
        return sum;
    };
    // last is the final speech frame itself, so the sound after it starts at last + 1. Speech that
    // begins at frame 0 has nothing before it.
    out.before = first != 0 && voicedSum(0, first) > kVoicedEnergy;
    out.after = last + 1 < n && voicedSum(last + 1, n) > kVoicedEnergy;
    return out;
}

// The silence model's last emitting state and the 39 features of the learner frame just before
// the speech (frame 0 when the speech starts there or its start is unset).
struct SilenceReference {
    const CHMMState* state = nullptr;
    double features[CPronunciationGrader::kFeatures] = {};
};

// Leaves the state null when there is no phoneme database, silence model or emitting state, and
// leaves the features at zero when the learner has no frames or no feature data.
void FindSilenceReference(const CUtterance& learner, SilenceReference& out) {
    const CPhonemeDB* db = learner.GetPhonemeDB();
    const CHMMDef* silence = db != nullptr ? db->GetSilenceHMM() : nullptr;
    if (silence != nullptr && silence->GetNumEmittingStates() > 0)
        out.state = &silence->GetEmittingState(silence->GetNumEmittingStates() - 1);
    const DWORD n = learner.GetNumFrames(), first = learner.GetFirstFrame();
    if (n == 0) return;
    // The whole || chain is the condition of the ?: operator. A first frame equal to n is still
    // accepted and gives the last frame, n - 1.
    const DWORD frame = first == CUtterance::kNoFrame || first == 0 || first > n ? 0 : first - 1;
    const CWaveFrame& wave = learner.GetWaveFrame(frame);
    if (wave.GetFeatures() == nullptr) return;
    // A frame with fewer features fills only the front of the array; the rest stays 0.
    const DWORD count = std::min<DWORD>(wave.GetNumOfFeatures(), CPronunciationGrader::kFeatures);
    for (DWORD i = 0; i < count; ++i) out.features[i] = wave.GetFeature(i);
}

// One written word's run of dictionary entries [first, end): entries with a selected
// pronunciation, ended by an entry without one or by the array's end.
struct Group {
    DWORD first = 0, end = 0;
};

// Entries with, with, without, with a pronunciation give the groups [0, 2) and [3, 4). The inner
// loop advances at least once because entry e has just been checked, so no group is empty and
// group.end - 1 is a valid index.
std::vector<Group> FindGroups(const CWordAlignInfoArray& entries) {
    std::vector<Group> groups;
    const DWORD n = entries.GetNumWordAlignInfo();
    for (DWORD e = 0; e < n;) {
        if (!entries[e].IsActualWord()) {
            ++e;
            continue;
        }
        Group group{e, e};
        while (group.end < n && entries[group.end].IsActualWord()) ++group.end;
        groups.push_back(group);
        e = group.end;
    }
    return groups;
}

unsigned GroupPhonemes(const CWordAlignInfoArray& entries, Group group) {
    unsigned n = 0;
    for (DWORD e = group.first; e < group.end; ++e) n += entries[e].GetNumPhonemes();
    return n;
}

// Whether learner word k runs straight into word k + 1 (no pause); false for the last word.
bool JoinsNextWord(const CUtteranceAlignment& alignment, DWORD k) {
    // The first test must come first: it keeps k + 1 inside the alignment.
    return k + 1 < alignment.GetNumWordAlignments() &&
           alignment[k].GetWordEndFrame() == alignment[k + 1].GetWordStartFrame();
}

// Rounds halves upwards, 72.5 to 73, where a plain cast would cut the fraction off.
int Round(double v) { return static_cast<int>(std::floor(v + 0.5)); }

}  // namespace

// Each table maps a phoneme to the summed energy above the floor that it may reach. A phoneme
// without an entry isn't checked for loudness: 'U', 'N' and 'T', for example, have a limit in the
// sentence table only.
CGrader::CGrader()
    : m_VocabEnergyLimits{{'i', 16}, {'I', 12}, {'E', 16}, {'{', 23}, {'A', 12}, {'O', 18}, {'u', 19},
                          {'V', 11}, {'@', 10}, {'3', 12}, {'R', 14}, {'e', 10}, {'o', 10}, {'Y', 19},
                          {'W', 19}, {'p', 8},  {'b', 4},  {'t', 11}, {'d', 12}, {'k', 10}, {'g', 7},
                          {'m', 11}, {'n', 12}, {'l', 20}, {'f', 5},  {'v', 3},  {'s', 13}, {'z', 10},
                          {'S', 15}, {'r', 14}, {'c', 12}, {'h', 6},  {'C', 10}, {'j', 12}, {'w', 11}},
      m_SentenceEnergyLimits{{'i', 21}, {'I', 17}, {'E', 18}, {'{', 19}, {'A', 12}, {'O', 21}, {'u', 24},
                             {'U', 17}, {'V', 15}, {'@', 13}, {'3', 20}, {'R', 14}, {'e', 16}, {'o', 20},
                             {'Y', 15}, {'W', 18}, {'y', 8},  {'p', 7},  {'b', 6},  {'t', 12}, {'d', 9},
                             {'k', 6},  {'g', 10}, {'m', 9},  {'n', 11}, {'N', 7},  {'l', 14}, {'f', 7},
                             {'v', 4},  {'T', 12}, {'D', 5},  {'s', 12}, {'z', 5},  {'S', 10}, {'Z', 3},
                             {'r', 20}, {'c', 11}, {'h', 8},  {'C', 7},  {'J', 4},  {'j', 12}, {'w', 10}} {}

// Limits in the table are positive, so -1 can't be confused with one; the callers skip negative
// values.
int CGrader::GetSentenceEnergyLimit(char phoneme) const {
    const auto it = m_SentenceEnergyLimits.find(phoneme);
    return it == m_SentenceEnergyLimits.end() ? -1 : it->second;
}

int CGrader::GetVocabEnergyLimit(char phoneme) const {
    const auto it = m_VocabEnergyLimits.find(phoneme);
    return it == m_VocabEnergyLimits.end() ? -1 : it->second;
}

// The audio waves are not used for grading; all the work is done on the analysed utterances.
bool CGrader::ComputeGrades(COAudioWave&, const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                            COAudioWave&, CUtterance& learner, CUtteranceAlignment& learnerAlignment) {
    return ComputeGrades(reference, referenceAlignment, learner, learnerAlignment);
}

// The null pointer passed on selects the sentence rules.
bool CGrader::ComputeGrades(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                            CUtterance& learner, CUtteranceAlignment& learnerAlignment) {
    return Grade(reference, referenceAlignment, learner, learnerAlignment, nullptr);
}

bool CGrader::ComputeVocabGrades(COAudioWave&, const CUtterance& reference,
                                 const CUtteranceAlignment& referenceAlignment, COAudioWave&, CUtterance& learner,
                                 CUtteranceAlignment& learnerAlignment, CUtterance& freeLearner) {
    return ComputeVocabGrades(reference, referenceAlignment, learner, learnerAlignment, freeLearner);
}

// freeLearner is a reference, so its address is non-null and Grade takes the vocabulary path.
bool CGrader::ComputeVocabGrades(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                                 CUtterance& learner, CUtteranceAlignment& learnerAlignment,
                                 CUtterance& freeLearner) {
    return Grade(reference, referenceAlignment, learner, learnerAlignment, &freeLearner);
}

// Raises or adds to what the caller passes in, so the three outputs have to start at 0.
// maxMeanEnergy is the highest mean of a single entry, not the mean over all of them.
void CGrader::GetMaxValues(const CUtterance& utt, const CWordAlignInfoArray& entries, unsigned& maxPitch,
                           float& maxMeanEnergy, DWORD& frameCount) {
    for (DWORD e = 0; e < entries.GetNumWordAlignInfo(); ++e) {
        if (!entries[e].IsActualWord()) continue;
        const Frames frames = Bounded(utt, entries[e].GetWordStartFrame(), entries[e].GetWordEndFrame());
        if (frames.end == frames.first) continue;
        double energy = 0;
        for (DWORD f = frames.first; f < frames.end; ++f) {
            maxPitch = std::max<unsigned>(maxPitch, utt.GetWaveFrame(f).GetPitch());
            energy += utt.GetWaveFrame(f).GetPerceptedEnergy();
        }
        maxMeanEnergy = std::max(maxMeanEnergy, static_cast<float>(energy / (frames.end - frames.first)));
        frameCount += frames.end - frames.first;
    }
    if (maxPitch == 0) maxPitch = 1;
    if (maxMeanEnergy == 0.0f) maxMeanEnergy = 0.1f;
    // The replacement values keep the results usable as divisors: Grade divides by the learner's
    // frame count.
    if (frameCount == 0) frameCount = 1;
}

// Holds the state of one Grade call. The members are references and pointers to the caller's
// objects, so the context must not outlive that call.
struct CGrader::GradingContext {
    GradingContext(const CUtterance& referenceUtt, const CUtteranceAlignment& referenceAlign, CUtterance& learnerUtt,
                   CUtteranceAlignment& learnerAlign, const CUtterance* free)
        : reference(referenceUtt),
          referenceAlignment(referenceAlign),
          learner(learnerUtt),
          learnerAlignment(learnerAlign),
          freeLearner(free),
          refEntries(referenceUtt.GetWordAlignInfoArray()),
          lrnEntries(learnerUtt.GetWordAlignInfoArray()) {}

    bool Vocabulary() const { return freeLearner != nullptr; }

    const CUtterance& reference;
    const CUtteranceAlignment& referenceAlignment;
    CUtterance& learner;
    CUtteranceAlignment& learnerAlignment;
    const CUtterance* freeLearner;  // the learner recording analysed on its own (vocabulary form)
    const CWordAlignInfoArray& refEntries;
    const CWordAlignInfoArray& lrnEntries;

    // Derived before the walk.
    DWORD referenceFrames = 0;       // frames of the reference's words (GetMaxValues)
    DWORD learnerFrames = 0;         // frames of the learner's words
    // For example, 10 phonemes over 60 frames give 3 * 10 / 60 = 0.5.
    double statesPerFrame = 0;       // 3 x learner phonemes / learner frames
    SilenceReference silence;        // its features change as the groups are graded
    float learnerMin = 0;            // the quietest frame energy of the learner's words
    float referenceMin = 0;          // the same of the reference (vocabulary form only)
    VoicedOutside voiced;            // sound before and after the learner's speech
    std::vector<Group> groups;       // the reference's written words
    DWORD graded = 0;                // groups graded: at most the learner's words
    DWORD lastWord = 0;              // the learner's last word
    DWORD lastEntry = 0;             // the reference's last entry

    // Handed on from group to group.
    unsigned peakCount = 0;          // energy-contour peaks
    unsigned syllables = 0;          // vocabulary form: syllables of the graded words
    // Once set by a group it stays set for the rest of the call and caps the overall grade in
    // ApplyVocabRules.
    bool wrongWord = false;          // vocabulary form: sound outside the word
};

// Returns false only when a prosody grader fails; by then the word grades have been written, but
// the utterance's overall grade has not been computed.
bool CGrader::Grade(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment, CUtterance& learner,
                    CUtteranceAlignment& learnerAlignment, CUtterance* freeLearner) {
    learnerAlignment.InitGrade();
    CUtteranceGrade& sentence = learnerAlignment.GetUtteranceGrade();
    sentence.SetZeroScores();
    const DWORD learnerWords = learnerAlignment.GetNumWordAlignments();
    // A learner without words counts as graded, with zero scores. The return also protects
    // learnerWords - 1 further down from wrapping.
    if (learnerWords == 0) return true;

    GradingContext ctx(reference, referenceAlignment, learner, learnerAlignment, freeLearner);
    unsigned pitch = 0;
    float energy = 0;
    GetMaxValues(reference, ctx.refEntries, pitch, energy, ctx.referenceFrames);
    // GetMaxValues keeps the larger of old and new values, so both are reset before the learner's
    // turn. Only the frame counts are used afterwards.
    pitch = 0;
    energy = 0;
    GetMaxValues(learner, ctx.lrnEntries, pitch, energy, ctx.learnerFrames);
    ctx.statesPerFrame = 3.0 * ctx.lrnEntries.GetNumPhonemes() / ctx.learnerFrames;
    FindSilenceReference(learner, ctx.silence);
    ctx.learnerMin = MinEntryEnergy(learner, ctx.lrnEntries);
    ctx.referenceMin = ctx.Vocabulary() ? MinEntryEnergy(reference, ctx.refEntries) : 0.0f;
    ctx.voiced = FindVoicedOutside(learner);
    // Groups are counted on the reference's entries, learner words on the learner's alignment: a
    // reference word without a selected pronunciation splits a group, so there can be more groups
    // than learner words. Groups past the last learner word are not graded.
    ctx.groups = FindGroups(ctx.refEntries);
    ctx.graded = std::min<DWORD>(static_cast<DWORD>(ctx.groups.size()), learnerWords);
    ctx.lastWord = learnerWords - 1;
    // Without entries this wraps to a huge number, but then there are no groups and nothing reads
    // it.
    ctx.lastEntry = ctx.refEntries.GetNumWordAlignInfo() - 1;

    char previousEdge = kNoEdge;
    // The groups must be graded in ascending order: the edge phoneme, the peak count and the
    // silence features pass from one to the next.
    for (DWORD k = 0; k < ctx.graded; ++k) previousEdge = GradeWordGroup(ctx, k, previousEdge);

    float sum = 0;
    unsigned count = 0;
    // Has to run after the walk, so that the average includes the marks written over single
    // phonemes.
    m_PronunciationGrader.ComputePhonemePronunciationScores(learnerAlignment, sum, count);
    if (!GradeProsody(ctx)) return false;
    // The mean is rounded to the nearest whole number: a sum of 437 over 6 gives 72.8 and so 73.
    // The count is tested first to avoid dividing by zero.
    const int base = count > 0 && sum > 0 ? static_cast<int>(sum / count + 0.5) : 0;
    if (ctx.Vocabulary())
        FinishVocabulary(ctx, sentence, base);
    else
        FinishSentence(sentence, base);
    return true;
}

// Grades one group and returns the phoneme that the next group sees as its left neighbour, or '_'
// when a pause or the end follows.
char CGrader::GradeWordGroup(GradingContext& ctx, DWORD k, char previousEdge) {
    const Group group = ctx.groups[k];
    CWordAlignment& word = ctx.learnerAlignment[k];
    CWordGrade& grade = word.GetWordGrade();
    // Sizes the grade by the learner's word, so code that counts phonemes on the reference must
    // cut its index to the number the grade holds.
    grade.Init(word.GetNumPhonemes(), word.GetNumSyllables());

    // The first phoneme of the next group, unless the learner pauses after this word.
    char nextEdge = kNoEdge;
    if (k + 1 < ctx.groups.size() && ctx.refEntries[ctx.groups[k + 1].first].GetNumPhonemes() > 0)
        nextEdge = ctx.refEntries[ctx.groups[k + 1].first].GetPhonemes()[0];
    // Overrides the phoneme found above. Without this, a sound after a pause would be treated as a
    // direct neighbour.
    if (k == ctx.lastWord || !JoinsNextWord(ctx.learnerAlignment, k)) nextEdge = kNoEdge;

    // In the vocabulary form each group is passed as both the first and the last word.
    const bool vocab = ctx.Vocabulary();
    const CPronunciationWordGroup words{ctx.refEntries,
                                        group.first,
                                        group.end,
                                        ctx.reference,
                                        ctx.referenceFrames,
                                        ctx.lrnEntries,
                                        ctx.learner,
                                        ctx.learnerAlignment,
                                        k,
                                        ctx.learnerFrames,
                                        ctx.statesPerFrame,
                                        /*firstWord=*/vocab || k == 0,
                                        /*lastWord=*/vocab || k == ctx.lastWord,
                                        previousEdge,
                                        nextEdge};
    CPronunciationGrader::SentenceRun run{ctx.peakCount, ctx.silence.state, ctx.silence.features, ctx.freeLearner};
    m_PronunciationGrader.ComputePronunciationGrade(words, grade, run);
    // The count goes into the run before grading and is taken back here, so the next group
    // continues from it.
    ctx.peakCount = run.peakCount;

    if (vocab) {
        // Must follow the computed grade, because the marks overwrite or scale what is already
        // there.
        MarkVocabularyGroup(ctx, k, grade);
        ctx.syllables += word.GetNumSyllables();
    } else {
        MarkSentenceGroup(ctx, k, grade);
    }

    // The last phoneme of this group, when the learner runs straight into the next word.
    const CWordAlignInfo& lastOfGroup = ctx.refEntries[group.end - 1];
    // A pause makes this return '_', matching the nextEdge rule, so both sides of a word boundary
    // agree on whether the words touch.
    if (JoinsNextWord(ctx.learnerAlignment, k) && lastOfGroup.GetNumPhonemes() > 0)
        return lastOfGroup.GetPhonemes()[static_cast<int>(lastOfGroup.GetNumPhonemes() - 1)];
    return kNoEdge;
}

// Replaces grades of phonemes that are too loud, and afterwards those of groups with voices
// outside the sentence. Reference and learner entries are paired by the same index, so both arrays
// must line up.
void CGrader::MarkSentenceGroup(const GradingContext& ctx, DWORD k, CWordGrade& grade) const {
    const Group group = ctx.groups[k];
    const CWordAlignInfo& refEntry = ctx.refEntries[group.first];
    const CWordAlignInfo& lrnEntry = ctx.lrnEntries[group.first];
    const DWORD entryPhonemes = std::min(refEntry.GetNumPhonemes(), grade.GetNumPhonemes());
    for (DWORD p = 0; p < entryPhonemes; ++p) {
        const int limit = GetSentenceEnergyLimit(refEntry.GetPhonemes()[static_cast<int>(p)]);
        // For 'i' the sentence limit is 21, so a sum of 21.5 triggers the mark and exactly 21 does
        // not. A phoneme without frames sums to 0 and is never marked.
        if (limit >= 0 && EnergyAbove(ctx.learner, PhonemeFrames(ctx.learner, lrnEntry, p), ctx.learnerMin) > limit)
            grade.SetPronunciationGrade(p, kTooLoudGrade);
    }
    if ((group.end - 1 == 0 && ctx.voiced.before) || (group.end - 1 == ctx.lastEntry && ctx.voiced.after)) {
        // Covers the phonemes of all entries in the group, cut to what the grade holds. It runs
        // after the loudness marks, so 31 replaces 11 as well.
        const unsigned n = std::min(GroupPhonemes(ctx.refEntries, group), grade.GetNumPhonemes());
        for (unsigned p = 0; p < n; ++p) grade.SetPronunciationGrade(p, kVoicedOutsideSentenceGrade);
    }
}

// Reduces the grades of loud phonemes, then overwrites one phoneme if there is voiced sound
// outside the word. The order matters: the fixed grade must not be scaled afterwards.
void CGrader::MarkVocabularyGroup(GradingContext& ctx, DWORD k, CWordGrade& grade) const {
    const Group group = ctx.groups[k];
    const CWordAlignInfo& refEntry = ctx.refEntries[group.first];
    const CWordAlignInfo& lrnEntry = ctx.lrnEntries[group.first];
    const DWORD entryPhonemes = std::min(refEntry.GetNumPhonemes(), grade.GetNumPhonemes());
    // A phoneme much louder than the reference's, and louder than its own floor, loses grade by the
    // square of the smaller ratio.
    for (DWORD p = 0; p < entryPhonemes; ++p) {
        const int limit = GetVocabEnergyLimit(refEntry.GetPhonemes()[static_cast<int>(p)]);
        if (limit < 0) continue;
        const double r = EnergyAbove(ctx.reference, PhonemeFrames(ctx.reference, refEntry, p), ctx.referenceMin);
        if (r == 0) continue;  // a reference phoneme without energy gives no ratio
        const double l = EnergyAbove(ctx.learner, PhonemeFrames(ctx.learner, lrnEntry, p), ctx.learnerMin);
        // The factor 0.8 lets the learner be up to 1.25 times as loud as the reference before
        // anything is lost.
        const double r1 = 0.8 * l / r;
        if (r1 <= 1) continue;
        const double r2 = l / limit;
        if (r2 <= 1) continue;
        const double m = std::min(r1, r2);
        // Example for 'i' (limit 16) with l = 40 and r = 16: r1 = 2 and r2 = 2.5, so m = 2 and a
        // grade of 80 becomes 80 / 2 / 2 = 20. Since m is above 1 here, a positive grade can't
        // rise.
        grade.SetPronunciationGrade(p, static_cast<int>(grade.GetPronunciationGrade(p) / m / m));
    }
    // Sound before or after the word: probably another word said with it.
    if (ctx.voiced.before && grade.GetNumPhonemes() > 0) {
        // Sound before the word takes precedence: when both flags are set, only the first phoneme
        // is marked.
        grade.SetPronunciationGrade(0, kVoicedBeforeWordGrade);
        ctx.wrongWord = true;
    } else if (ctx.voiced.after && refEntry.GetNumPhonemes() > 0 &&
               refEntry.GetNumPhonemes() - 1 < grade.GetNumPhonemes()) {
        // The index comes from the reference entry, hence the check above that the learner's grade
        // has that many phonemes.
        grade.SetPronunciationGrade(refEntry.GetNumPhonemes() - 1, kVoicedAfterWordGrade);
        ctx.wrongWord = true;
    }
}

// Stops at the first grader that reports a negative result, which leaves the later ones and the
// word corrections undone. The corrections come last and cover the graded groups only.
bool CGrader::GradeProsody(const GradingContext& ctx) {
    if (m_PitchGrader.ComputePitchGrades(ctx.reference, ctx.referenceAlignment, ctx.learner, ctx.learnerAlignment) < 0)
        return false;
    if (m_TimingGrader.ComputeTimingGrade(ctx.reference.GetWaveFrameDef(), ctx.referenceAlignment,
                                          ctx.learnerAlignment) < 0)
        return false;
    if (m_IntensityGrader.ComputeIntensityGrade(ctx.reference, ctx.learner, ctx.referenceAlignment,
                                                ctx.learnerAlignment) < 0)
        return false;
    for (DWORD k = 0; k < ctx.graded; ++k)
        CorrectWordGrade(ctx.learnerAlignment[k].GetWordGrade(), ctx.learnerAlignment[k].GetNumSyllables());
    return true;
}

// The pronunciation grade is set first because the weighted sum reads it back. The weights are not
// normalised here, so they should add up to 1 if the overall grade is to stay on the scale of its
// parts.
void CGrader::FinishSentence(CUtteranceGrade& sentence, int base) const {
    sentence.SetPronunciationGrade(base);
    sentence.SetOverallGrade(Round(sentence.GetPronunciationGrade() * m_dPronunciationWeight +
                                   sentence.GetPitchGrade() * m_dPitchWeight +
                                   sentence.GetIntensityGrade() * m_dIntensityWeight +
                                   sentence.GetTimingGrade() * m_dTimingWeight));
    CorrectUttGrade(sentence);
}

// Reads the vowel and log-probability penalties from the same grader that handled the groups, so
// it has to come after the walk.
void CGrader::FinishVocabulary(const GradingContext& ctx, CUtteranceGrade& sentence, int base) const {
    ApplyVocabRules(base, m_PronunciationGrader.GetVowelPenalty(), m_PronunciationGrader.GetVocabLogProbPenalty(),
                    ctx.wrongWord, ctx.syllables, sentence);
    dLog(CErrorReport::LOG_DEBUG, "vocabulary overall grade %d", static_cast<int>(sentence.GetOverallGrade()));
    CorrectUttVocabGrade(sentence);
}

// The vowel penalty is multiplied by 2 / (syllables + 1): in full for one syllable, by half for
// three. The log-probability penalty and the lifting of middling grades exclude each other.
void CGrader::ApplyVocabRules(int base, int vowelPenalty, int logProbPenalty, bool wrongWord, unsigned syllables,
                              CUtteranceGrade& sentence) const {
    // The vowel penalty weighs less the more syllables the word has.
    int v = static_cast<int>(base - 2.0 / (syllables + 1) * vowelPenalty);
    if (logProbPenalty > 0) {
        v -= logProbPenalty;
        // This branch has a floor: a base of 50 with no vowel penalty and a log-probability
        // penalty of 40 gives 20, not 10.
        sentence.SetPronunciationGrade(std::max(v, 20));
    } else {
        // Lifts middling results to the next step, 55 to 60 and 45 to 50. A suspected wrong word
        // gets no lift.
        if (!wrongWord && v >= 50 && v < 60)
            v = 60;
        else if (!wrongWord && v >= 40 && v < 50)
            v = 50;
        sentence.SetPronunciationGrade(v);
    }
    // These 100s do not influence the overall grade: at one syllable the prosody part below is
    // multiplied by 0.2 * (1 - 1) = 0.
    if (syllables == 1) {
        sentence.SetPitchGrade(100);
        sentence.SetIntensityGrade(100);
        sentence.SetTimingGrade(100);
    }
    // Prosody gains weight with length. One syllable counts pronunciation alone; at three, prosody
    // enters with 0.4 of its weights, and from six on with all of them. n is a double because 1 -
    // n goes below zero, which would wrap in unsigned arithmetic.
    const double n = std::min(syllables, 6u);
    double overall = sentence.GetPronunciationGrade() * (1 + 0.2 * m_dPronunciationWeight * (1 - n)) +
                     0.2 * (n - 1) *
                         (sentence.GetPitchGrade() * m_dPitchWeight + sentence.GetIntensityGrade() * m_dIntensityWeight +
                          sentence.GetTimingGrade() * m_dTimingWeight);
    // The cap lowers both grades together. An overall grade of 33 or less is left alone, and so is
    // the pronunciation grade.
    if (wrongWord && overall > kWrongWordCap) {
        overall = kWrongWordCap;
        sentence.SetPronunciationGrade(kWrongWordCap);
    }
    sentence.SetOverallGrade(Round(overall));
}

// Reads four numbers in the order pronunciation, pitch, intensity, timing. Returns -1 for a null
// path, -2 if the file can't be opened and -3 if a number is missing or not finite.
int CGrader::Init(const char* path) {
    if (path == nullptr) return -1;
    std::ifstream in(path);
    if (!in) return -2;
    // Fixes the decimal separator to a point; otherwise a changed global locale could make 0.5
    // unreadable.
    in.imbue(std::locale::classic());
    double pronunciation = 0, pitch = 0, intensity = 0, timing = 0;
    if (!(in >> pronunciation >> pitch >> intensity >> timing) || !std::isfinite(pronunciation) ||
        !std::isfinite(pitch) || !std::isfinite(intensity) || !std::isfinite(timing))
        return -3;
    // The members are assigned only after all four values have passed, so a failed call keeps the
    // previous weights.
    m_dPronunciationWeight = pronunciation;
    m_dPitchWeight = pitch;
    m_dIntensityWeight = intensity;
    m_dTimingWeight = timing;
    return 0;
}

// Fills the target's word grades with the source's share of time and mean loudness, pairing words
// by index up to the shorter of the two alignments.
void CGrader::SetTeacherValues(const CUtterance& utt, const CUtteranceAlignment& source,
                               CUtteranceAlignment& target) {
    const DWORD words = std::min(source.GetNumWordAlignments(), target.GetNumWordAlignments());
    DWORD total = 0;
    // Sums over all source words, including those without a partner in the target, so the
    // percentages refer to the whole source utterance.
    for (DWORD i = 0; i < source.GetNumWordAlignments(); ++i) total += WordFrameSpan(source[i]).Frames();
    if (total == 0 || target.GetNumWordAlignments() == 0) return;
    for (DWORD i = 0; i < words; ++i) {
        const FrameSpan span = WordFrameSpan(source[i]);
        CWordGrade& grade = target[i].GetWordGrade();
        const int percent = static_cast<int>(span.Frames() * 100.0 / total + 0.5);
        // A word of 30 frames in a total of 120 gets 25, and each of its syllables receives that
        // same word value.
        for (unsigned s = 0; s < grade.GetNumSyllables(); ++s) grade.SetTeacherTimingPercent(s, percent);
        double energy = 0;
        unsigned loud = 0;
        const Frames frames = Bounded(utt, span.begin, span.end);
        for (DWORD f = frames.first; f < frames.end; ++f) {
            const float e = utt.GetWaveFrame(f).GetPerceptedEnergy();
            // Nearly silent frames are left out of both the sum and the count, so they don't pull
            // the mean down.
            if (e > 0.01f) energy += e, ++loud;
        }
        // A mean of 0.42 becomes 42. A word without loud frames gets 0, which also avoids dividing
        // by zero, and higher means stop at 100.
        grade.SetTeacherIntensityPercent(loud == 0 ? 0 : std::min(100, static_cast<int>(energy / loud * 100 + 0.5)));
    }
}

// Gives weak words more influence on the average, increasingly so in longer sentences. With 11
// words, a score of 50 has weight 12 / 3 = 4, 65 has 12 / 4 = 3 and 80 has 1. sum and weightSum
// build up across calls, so the caller must start both at 0 and divide at the end.
void CGrader::AddWordWeightedScore(unsigned numWords, unsigned score, float& sum, unsigned& weightSum) {
    unsigned weight = 1;
    if (score < 60)
        weight = std::max(3u, (numWords + 1) / 3);
    else if (score < 70)
        weight = std::max(2u, (numWords + 1) / 4);
    sum += static_cast<float>(weight * score);
    weightSum += weight;
}
