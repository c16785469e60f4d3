// The English pronunciation grader on real analyses: espeak-ng speech of one voice as the reference,
// another voice of the same text as the learner.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/analysis/Utterance.h"
#include "engine/grading/PronunciationGrader.h"
#include "engine/records/AlignmentResult.h"
#include "engine/records/WordAlignInfo.h"
#include "tests/engine/analysis/AnalysisFixture.h"

using namespace analysisfixture;

namespace {

const std::string kText = "I would like a cup of tea";

std::unique_ptr<CUtterance> ReferenceUtterance() {
    const std::vector<short>& speech = Speech(kEnglish, kText, 140);
    CUtterance::CAnalyzeUttOptions options;
    CUtterance::SetTeacherDefaultUttOptions(options);
    options.bViterbiSummary = true;
    auto utt = std::make_unique<CUtterance>();
    EXPECT_EQ(
        utt->AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16, Database(kEnglish),
                              Sentence(kEnglish, kText).GetString(), Dictionary(kEnglish), options),
        0);
    return utt;
}

// The learner's speech follows `silenceSamples` samples of silence.
std::unique_ptr<CUtterance> LearnerUtterance(CUtterance& reference, const std::string& spoken,
                                             size_t silenceSamples = 0) {
    std::vector<short> speech(silenceSamples, 0);
    const std::vector<short>& said = Speech(kEnglish, spoken, 140, "+m3");
    speech.insert(speech.end(), said.begin(), said.end());
    CUtterance::CAnalyzeUttOptions options;
    CUtterance::SetStudentDefaultUttOptions(options);
    options.bViterbiSummary = true;
    auto utt = std::make_unique<CUtterance>();
    EXPECT_EQ(utt->AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16, reference,
                                    options, true),
              0);
    return utt;
}

struct PronunciationGrades {
    CWordGrade grade;
    std::string phonemes;  // the group's phonemes, one per grade slot
};

// The frames of the entries with a selected pronunciation: the frame counts the English grader hands on.
DWORD SpeechFrames(const CWordAlignInfoArray& entries) {
    DWORD frames = 0;
    for (DWORD e = 0; e < entries.GetNumWordAlignInfo(); ++e)
        if (entries[e].IsActualWord()) frames += entries[e].GetWordEndFrame() - entries[e].GetWordStartFrame();
    return frames;
}

PronunciationGrades GradePronunciation(const CUtterance& reference, const CUtterance& learner,
                                       const CWordAlignInfoArray& ref, const CWordAlignInfoArray& lrn,
                                       bool speechFrameCounts = false) {
    PronunciationGrades out;
    unsigned states = 0;
    for (DWORD e = 0; e < ref.GetNumWordAlignInfo(); ++e) {
        out.phonemes += ref[e].GetPhonemes().GetString();
        states += static_cast<unsigned>(ref[e].GetNumStates());
    }
    out.grade.Init(static_cast<unsigned>(out.phonemes.size()), 1);
    CUtteranceAlignment alignment;
    learner.GetAlignment(alignment);
    CPronunciationGrader grader;
    unsigned peaks = 0;
    double silence[CPronunciationGrader::kFeatures] = {};
    const DWORD referenceFrames = speechFrameCounts ? SpeechFrames(ref) : reference.GetNumFrames();
    const DWORD learnerFrames = speechFrameCounts ? SpeechFrames(lrn) : learner.GetNumFrames();
    grader.ComputePronunciationGrade(ref, 0, ref.GetNumWordAlignInfo(), reference, referenceFrames, lrn, learner,
                                     alignment, 0, learnerFrames, double(states) / referenceFrames, out.grade, true,
                                     true, 0, 0, '_', '_', peaks, nullptr, silence);
    return out;
}

PronunciationGrades GradePronunciation(const CUtterance& reference, const CUtterance& learner,
                                       bool speechFrameCounts = false) {
    return GradePronunciation(reference, learner, reference.GetWordAlignInfoArray(),
                              learner.GetWordAlignInfoArray(), speechFrameCounts);
}

// Gives phoneme p of entry e no frames: its states start where the next phoneme starts.
void Collapse(CWordAlignInfoArray& entries, DWORD e, DWORD p) {
    CWordAlignInfo& entry = entries[e];
    const DWORD next = entry.GetPhonemeStartFrame(p + 1);
    for (int j = entry.GetHMMStartState(p); j < entry.GetHMMStartState(p + 1); ++j)
        entry.SetStateStartFrame(static_cast<DWORD>(j), next);
}

}  // namespace

TEST(PronunciationGraderSpeech, AReplacedVowelLosesItsFormantScoreAndGrade) {
    auto reference = ReferenceUtterance();
    auto same = LearnerUtterance(*reference, kText);
    auto replaced = LearnerUtterance(*reference, "I would like a cup of [[t'A:]]");
    const PronunciationGrades good = GradePronunciation(*reference, *same);
    const PronunciationGrades bad = GradePronunciation(*reference, *replaced);
    ASSERT_EQ(good.phonemes, bad.phonemes);
    const size_t tea = good.phonemes.rfind('i');
    ASSERT_EQ(tea, good.phonemes.size() - 1) << good.phonemes;
    // Another voice saying the same words grades well throughout.
    double sum = 0;
    for (size_t i = 0; i < good.phonemes.size(); ++i) {
        EXPECT_GE(good.grade.GetPronunciationGrade(i), 60) << good.phonemes[i] << " at " << i;
        EXPECT_LE(good.grade.GetPhonemeFormantPenalty(i), 20) << good.phonemes[i] << " at " << i;
        sum += good.grade.GetPronunciationGrade(i);
    }
    EXPECT_GE(sum / good.phonemes.size(), 85.0);
    // "tah" for "tea": the vowel falls short of the reference's formant score and loses its grade.
    EXPECT_GE(bad.grade.GetPhonemeFormantPenalty(tea), 50);
    EXPECT_LE(bad.grade.GetPronunciationGrade(tea), good.grade.GetPronunciationGrade(tea) - 40);
    // The plosive checks judge only plosives.
    CPronunciationGrader grader;
    const int plosive = grader.ComputePenaltyForPlosiveConsonant(
        'k', *reference, 0, reference->GetNumFrames(), *same, 0, same->GetNumFrames());
    EXPECT_TRUE(plosive == 0 || plosive == 10 || plosive == 20 || plosive == 30) << plosive;
    EXPECT_EQ(grader.ComputePenaltyForPlosiveConsonant('V', *reference, 0, reference->GetNumFrames(), *same,
                                                       0, same->GetNumFrames()),
              0);
    EXPECT_FALSE(grader.IfPenaltyForPlosiveConsonant('V', *reference, 0, 10, *same, 0, 10));
    EXPECT_EQ(grader.ComputePenaltyForPlosiveConsonant('k', *reference, 5, 5, *same, 0, 10), 0);
    // The state frames of the graded phonemes are kept.
    EXPECT_GT(good.grade.GetNumStateFrames(tea, 0), 0u);
    // The formant penalty on its own, with its six companions, is the one the group grade keeps.
    DWORD last = reference->GetWordAlignInfoArray().GetNumWordAlignInfo() - 1;
    while (last > 0 && reference->GetWordAlignInfoArray()[last].GetNumPhonemes() == 0) --last;
    const CWordAlignInfo& refTea = reference->GetWordAlignInfoArray()[last];
    const CWordAlignInfo& lrnTea = replaced->GetWordAlignInfoArray()[last];
    const DWORD p = refTea.GetNumPhonemes() - 1;
    ASSERT_EQ(refTea.GetPhonemes()[static_cast<int>(p)], 'i');
    CPronunciationGrader::FormantCompanions companions{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(grader.ComputeFormantPenalty('i', *reference, refTea.GetPhonemeStartFrame(p),
                                           refTea.GetPhonemeStartFrame(p + 1), *replaced,
                                           lrnTea.GetPhonemeStartFrame(p), lrnTea.GetPhonemeStartFrame(p + 1),
                                           companions),
              bad.grade.GetPhonemeFormantPenalty(tea));
    EXPECT_EQ(companions.teacherPhoneme, 0);
    EXPECT_EQ(companions.studentPhoneme, 0);
    EXPECT_EQ(companions.teacherLine + companions.teacherRange + companions.studentLine + companions.studentRange, 0);
}

TEST(PronunciationGraderSpeech, PhonemesWithoutFrames) {
    auto reference = ReferenceUtterance();
    auto learner = LearnerUtterance(*reference, kText);
    CWordAlignInfoArray ref = reference->GetWordAlignInfoArray();
    CWordAlignInfoArray lrn = learner->GetWordAlignInfoArray();
    // The 'd' of "would": entry and phoneme from the phoneme string.
    DWORD entry = 0, phoneme = 0;
    unsigned slot = 0;
    for (DWORD e = 0, n = 0; e < ref.GetNumWordAlignInfo(); ++e)
        for (DWORD p = 0; p < ref[e].GetNumPhonemes(); ++p, ++n)
            if (ref[e].GetPhonemes()[static_cast<int>(p)] == 'd') entry = e, phoneme = p, slot = n;
    ASSERT_GT(slot, 0u);
    Collapse(lrn, entry, phoneme);
    const PronunciationGrades learnerOnly = GradePronunciation(*reference, *learner, ref, lrn);
    EXPECT_EQ(learnerOnly.grade.GetPronunciationGrade(slot), 0);
    Collapse(ref, entry, phoneme);
    const PronunciationGrades neither = GradePronunciation(*reference, *learner, ref, lrn);
    EXPECT_EQ(neither.grade.GetPronunciationGrade(slot), 100);
    EXPECT_EQ(neither.grade.GetPronunciationCorrelation(slot, 0), 100.0);
    EXPECT_EQ(neither.grade.GetPronunciationCorrelationScore(slot, 1), 100.0);
}

TEST(PronunciationGraderSpeech, EveryPhonemeOfAGroupKeepsItsOwnValues) {
    // The sentence as one group of seven entries, and each entry graded on its own: a phoneme's
    // log-prob values and phoneme score depend on its own frames only, so they must be the same
    // at its place in the group as at its place in its entry.
    auto reference = ReferenceUtterance();
    auto learner = LearnerUtterance(*reference, kText);
    const CWordAlignInfoArray& ref = reference->GetWordAlignInfoArray();
    const CWordAlignInfoArray& lrn = learner->GetWordAlignInfoArray();
    ASSERT_GE(ref.GetNumWordAlignInfo(), 7u);
    unsigned phonemes = 0, states = 0;
    for (DWORD e = 0; e < ref.GetNumWordAlignInfo(); ++e) {
        phonemes += ref[e].GetNumPhonemes();
        states += static_cast<unsigned>(ref[e].GetNumStates());
    }
    CUtteranceAlignment alignment;
    learner->GetAlignment(alignment);
    const double statesPerFrame = double(states) / reference->GetNumFrames();
    auto grade = [&](unsigned first, unsigned end, unsigned slots) {
        CWordGrade out;
        out.Init(slots, 1);
        CPronunciationGrader grader;
        unsigned peaks = 0;
        double silence[CPronunciationGrader::kFeatures] = {};
        grader.ComputePronunciationGrade(ref, first, end, *reference, reference->GetNumFrames(), lrn, *learner,
                                         alignment, 0, learner->GetNumFrames(), statesPerFrame, out, false, false,
                                         0, 0, '_', '_', peaks, nullptr, silence);
        return out;
    };
    const CWordGrade group = grade(0, ref.GetNumWordAlignInfo(), phonemes);
    unsigned slot = 0, scored = 0;
    for (DWORD e = 0; e < ref.GetNumWordAlignInfo(); ++e) {
        const CWordGrade alone = grade(e, e + 1, ref[e].GetNumPhonemes());
        for (unsigned p = 0; p < ref[e].GetNumPhonemes(); ++p, ++slot) {
            const std::string what = std::string(1, ref[e].GetPhonemes()[static_cast<int>(p)]) + " at " +
                                     std::to_string(slot);
            EXPECT_EQ(group.GetPronunciationScore(slot), alone.GetPronunciationScore(p)) << what;
            EXPECT_EQ(group.GetLogProbRatioPenalty(slot), alone.GetLogProbRatioPenalty(p)) << what;
            EXPECT_EQ(group.GetStudentLogProbRatioFraction(slot), alone.GetStudentLogProbRatioFraction(p)) << what;
            EXPECT_EQ(group.GetTeacherLogProbRatioFraction(slot), alone.GetTeacherLogProbRatioFraction(p)) << what;
            scored += group.GetPronunciationScore(slot) > 0.0;
        }
    }
    EXPECT_EQ(scored, phonemes);  // every phoneme has its score, none left at 0
}

TEST(PronunciationGraderSpeech, VocabularyFormChargesTheWrongVowel) {
    auto reference = ReferenceUtterance();
    const CWordAlignInfoArray& ref = reference->GetWordAlignInfoArray();
    unsigned phonemes = 0, states = 0;
    for (DWORD e = 0; e < ref.GetNumWordAlignInfo(); ++e) {
        phonemes += ref[e].GetNumPhonemes();
        states += static_cast<unsigned>(ref[e].GetNumStates());
    }
    struct Result {
        int vowel, formant, logProb;
        int teaGrade, teaFormant;
    };
    auto grade = [&](const std::string& spoken) {
        auto learner = LearnerUtterance(*reference, spoken);
        CUtteranceAlignment alignment;
        learner->GetAlignment(alignment);
        CWordGrade wordGrade;
        wordGrade.Init(phonemes, 1);
        CPronunciationGrader grader;
        unsigned peaks = 0;
        double silence[CPronunciationGrader::kFeatures] = {};
        grader.ComputePronunciationGrade(ref, 0, ref.GetNumWordAlignInfo(), *reference,
                                         reference->GetNumFrames(), learner->GetWordAlignInfoArray(),
                                         *learner, alignment, 0, learner->GetNumFrames(),
                                         double(states) / reference->GetNumFrames(), wordGrade, true, true, 0,
                                         0, '_', '_', peaks, *learner, nullptr, silence);
        return Result{grader.GetVowelPenalty(), grader.GetVocabFormantPenalty(),
                      grader.GetVocabLogProbPenalty(), wordGrade.GetPronunciationGrade(phonemes - 1),
                      wordGrade.GetPhonemeFormantPenalty(phonemes - 1)};
    };
    const Result good = grade(kText);
    const Result bad = grade("I would like a cup of [[t'A:]]");
    // Another voice reading the right words: no formant fault anywhere, "tea" graded well.
    EXPECT_EQ(good.formant, 0);
    EXPECT_LT(good.teaFormant, 60);
    EXPECT_GE(good.teaGrade, 60);
    EXPECT_GE(good.logProb, 0);
    // "tah" for "tea": the vowel's formants are far from its table, so it carries a formant fault
    // (60 and more) that the group's penalties reflect, and its grade collapses.
    EXPECT_GE(bad.teaFormant, 60);
    EXPECT_GE(bad.vowel, good.vowel);
    EXPECT_LE(bad.teaGrade, 10);
    EXPECT_LE(bad.teaGrade, good.teaGrade - 50);
    // Its frames are also less likely under the models the text expects.
    EXPECT_GT(bad.logProb, good.logProb);
}

TEST(PronunciationGraderSpeech, FrameCountsOfTheSpeechBoundNoPhoneme) {
    // The language grader hands on the frames of the words alone (pauses and silent ends left out);
    // phonemes after that many frames are still graded from their frames.
    auto reference = ReferenceUtterance();
    auto learner = LearnerUtterance(*reference, "I would like a cup of [[t'A:]]", 11025);
    ASSERT_LT(SpeechFrames(learner->GetWordAlignInfoArray()),
              learner->GetWordAlignInfoArray()[learner->GetWordAlignInfoArray().GetNumWordAlignInfo() - 1]
                  .GetWordEndFrame());
    const PronunciationGrades whole = GradePronunciation(*reference, *learner);
    const PronunciationGrades speech = GradePronunciation(*reference, *learner, true);
    for (size_t i = 0; i < whole.phonemes.size(); ++i)
        EXPECT_EQ(speech.grade.GetPronunciationGrade(i), whole.grade.GetPronunciationGrade(i))
            << whole.phonemes[i] << " at " << i;
}
