// The Mandarin and Japanese pronunciation graders on real analyses: espeak-ng speech of one voice
// as the reference, another voice (or other words) as the learner, graded with and without the
// recordings.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioWave.h"
#include "engine/analysis/AlignmentResult.h"
#include "engine/analysis/Utterance.h"
#include "engine/analysis/WordAlignInfo.h"
#include "engine/grading/PronunciationGraderTWJP.h"
#include "tests/engine/analysis/AnalysisFixture.h"

using namespace analysisfixture;

namespace {

struct Recording {
    std::unique_ptr<CUtterance> utt;
    CUtteranceAlignment alignment;
    COAudioWave wave;
};

void SetWave(COAudioWave& wave, const std::vector<short>& samples) {
    wave.GetWave().BuildFormat(1, 22050, 16);
    wave.GetWave().SetBufferFrames(reinterpret_cast<BYTE*>(const_cast<short*>(samples.data())),
                                   static_cast<DWORD>(samples.size()), true);
}

// `spoken` (text, or espeak-ng phonemes in [[ ]]) analysed as the reference of `text`, or as a
// learner against `reference`.
std::unique_ptr<Recording> Analyse(const Language& language, const std::string& text, const std::string& spoken,
                                   const std::string& variant, Recording* reference) {
    const std::vector<short>& speech = Speech(language, spoken, 120, variant);
    CUtterance::CAnalyzeUttOptions options;
    if (reference)
        CUtterance::SetStudentDefaultUttOptions(options);
    else
        CUtterance::SetTeacherDefaultUttOptions(options);
    options.bViterbiSummary = true;
    auto r = std::make_unique<Recording>();
    r->utt = std::make_unique<CUtterance>();
    const DWORD count = static_cast<DWORD>(speech.size());
    const int result = reference ? r->utt->AnalyzeUtterance(speech.data(), count, 22050, 16, *reference->utt,
                                                            options, true)
                                 : r->utt->AnalyzeUtterance(speech.data(), count, 22050, 16, Database(language),
                                                            Sentence(language, text).GetString(),
                                                            Dictionary(language), options);
    EXPECT_EQ(result, 0) << text << " said as " << spoken;
    r->utt->GetAlignment(r->alignment);
    SetWave(r->wave, speech);
    return r;
}

std::unique_ptr<Recording> Reference(const Language& language, const std::string& text) {
    return Analyse(language, text, text, "", nullptr);
}

std::unique_ptr<Recording> Learner(const Language& language, Recording& reference, const std::string& spoken,
                                   const std::string& variant) {
    return Analyse(language, "", spoken, variant, &reference);
}

// The grades of one word group's phonemes in the learner alignment, with the phoneme characters.
struct PhonemeGrades {
    std::string phonemes;
    std::vector<const CWordGrade*> grades;  // one per phoneme
    std::vector<unsigned> slots;
};

PhonemeGrades Collect(const CUtteranceAlignment& alignment) {
    PhonemeGrades out;
    for (DWORD w = 0; w < alignment.GetNumWordAlignments(); ++w) {
        const CWordGrade& grade = alignment[w].GetWordGrade();
        for (unsigned p = 0; p < grade.GetNumPhonemes(); ++p) {
            out.phonemes += alignment[w].GetPhonemes()[static_cast<int>(p)];
            out.grades.push_back(&grade);
            out.slots.push_back(p);
        }
    }
    return out;
}

// Graded with the recordings (the six sub-grades) and without them (the similar-phoneme penalty).
struct Graded {
    CUtteranceAlignment withWaves, plain;
};

template <class Grader>
Graded GradeBoth(Recording& reference, Recording& learner) {
    Graded out;
    Grader grader;
    learner.utt->GetAlignment(out.withWaves);
    grader.ComputePronunciationGrade(reference.wave, *reference.utt, reference.alignment, learner.wave,
                                     *learner.utt, out.withWaves);
    learner.utt->GetAlignment(out.plain);
    grader.ComputePronunciationGrade(*reference.utt, reference.alignment, *learner.utt, out.plain);
    return out;
}

int Grade(const CUtteranceAlignment& alignment, char phoneme) {
    const PhonemeGrades all = Collect(alignment);
    const size_t i = all.phonemes.find(phoneme);
    EXPECT_NE(i, std::string::npos) << phoneme << " in " << all.phonemes;
    return i == std::string::npos ? -1 : all.grades[i]->GetPronunciationGrade(all.slots[i]);
}

int Mmt(const CUtteranceAlignment& alignment, char phoneme) {
    const PhonemeGrades all = Collect(alignment);
    const size_t i = all.phonemes.find(phoneme);
    return i == std::string::npos ? -1 : all.grades[i]->GetPronunciationGradesMmt(all.slots[i]);
}

}  // namespace

TEST(PronunciationGraderTWJPSpeech, BothRecordingsFillEverySubGrade) {
    const struct {
        const Language* language;
        const char* text;
    } cases[] = {{&kMandarin, "四十"}, {&kMandarin, "學生"}, {&kJapanese, "ふね"}, {&kJapanese, "さかな"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto reference = Reference(*c.language, c.text);
        auto learner = Learner(*c.language, *reference, c.text, "+f2");
        const CUtteranceAlignment graded = c.language == &kMandarin
                                               ? GradeBoth<CPronunciationGraderTW>(*reference, *learner).withWaves
                                               : GradeBoth<CPronunciationGraderJP>(*reference, *learner).withWaves;
        const PhonemeGrades all = Collect(graded);
        ASSERT_GE(all.phonemes.size(), 4u);
        // Per grade: the pronunciation grade and the six sub-grades, summed over the phonemes.
        std::vector<double> sums(7, 0.0);
        for (size_t i = 0; i < all.phonemes.size(); ++i) {
            const CWordGrade& g = *all.grades[i];
            const unsigned p = all.slots[i];
            SCOPED_TRACE(all.phonemes.substr(i, 1));
            const int values[] = {g.GetPronunciationGrade(p),         g.GetPronunciationGradesMmt(p),
                                  g.GetPronunciationGradesFormat(p),  g.GetPronunciationGradesLogRatio(p),
                                  g.GetPronunciationGradesState(p),   g.GetPronunciationGradesLength(p),
                                  g.GetPronunciationGradesEnergyContour(p)};
            for (size_t v = 0; v < sums.size(); ++v) {
                EXPECT_GE(values[v], 0) << v;
                EXPECT_LE(values[v], 100) << v;
                sums[v] += values[v];
            }
            // Another voice saying the same word: its frames resemble the models'.
            EXPECT_GT(g.GetPronunciationGradesState(p), 20);
        }
        const double n = static_cast<double>(all.phonemes.size());
        EXPECT_GE(sums[0] / n, 50.0) << "pronunciation";
        // The checks mostly find nothing wrong with the right word.
        for (size_t v = 1; v < sums.size(); ++v) EXPECT_GE(sums[v] / n, 40.0) << "sub-grade " << v;
        EXPECT_GE(graded.GetUtteranceGrade().GetPronunciationGrade(), 50);
    }
}

TEST(PronunciationGraderTWJPSpeech, AReplacedSoundLosesItsGrade) {
    // The learner says the neighbouring sound: plain s for retroflex S and back, "ho" for "fu".
    const struct {
        const Language* language;
        const char* text;
        const char* spoken;
        char replaced;  // the phoneme that was said otherwise
        bool mmtCheck;  // the spectral-moment check judges it
    } cases[] = {
        {&kMandarin, "四十", "四四", 'S', true},
        {&kMandarin, "四十", "十十", 's', true},
        {&kJapanese, "ふね", "ほね", 'f', false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " said as " + c.spoken);
        auto reference = Reference(*c.language, c.text);
        auto right = Learner(*c.language, *reference, c.text, "+f2");
        auto wrong = Learner(*c.language, *reference, c.spoken, "+f2");
        const bool mandarin = c.language == &kMandarin;
        auto grade = [&](Recording& learner) {
            return mandarin ? GradeBoth<CPronunciationGraderTW>(*reference, learner)
                            : GradeBoth<CPronunciationGraderJP>(*reference, learner);
        };
        const auto good = grade(*right), bad = grade(*wrong);
        EXPECT_GE(Grade(good.withWaves, c.replaced), 90);
        EXPECT_GE(Grade(good.plain, c.replaced), 90);
        EXPECT_LE(Grade(bad.withWaves, c.replaced), Grade(good.withWaves, c.replaced) - 40);
        EXPECT_LE(Grade(bad.plain, c.replaced), Grade(good.plain, c.replaced) - 30);
        if (c.mmtCheck) {
            // The sibilant's spectrum gives it away: the student's mean lies off the phoneme's curve.
            EXPECT_GE(Mmt(good.withWaves, c.replaced), 90);
            EXPECT_LE(Mmt(bad.withWaves, c.replaced), 20);
        }
    }
}

TEST(PronunciationGraderTWJPSpeech, StretchesPastTheRecordingReadNothingOutsideIt) {
    auto reference = Reference(kMandarin, "四十");
    auto learner = Learner(kMandarin, *reference, "四十", "+f2");
    // The learner's wave holds only the first 1,000 samples; its first word's first state ends past
    // them, and the second word's states lie wholly after them: no spectral-moment check there.
    const std::vector<short>& speech = Speech(kMandarin, "四十", 120, "+f2");
    SetWave(learner->wave, std::vector<short>(speech.begin(), speech.begin() + 1000));
    // The last state of the last word ends past the utterance's frames.
    CWordAlignInfoArray& entries = learner->utt->GetWordAlignInfoArray();
    DWORD last = entries.GetNumWordAlignInfo() - 1;
    while (last > 0 && !entries[last].IsActualWord()) --last;
    CWordAlignInfo& lastEntry = entries[last];
    lastEntry.SetStateStartFrame(static_cast<DWORD>(lastEntry.GetNumStates()), learner->utt->GetNumFrames() + 40);

    const auto graded = GradeBoth<CPronunciationGraderTW>(*reference, *learner);
    const PhonemeGrades all = Collect(graded.withWaves);
    ASSERT_EQ(all.phonemes, "s(S)");
    // 'S' starts its word past the wave: no check; ')' has no frames within the utterance: 0 in all seven.
    EXPECT_EQ(all.grades[2]->GetPronunciationGradesMmt(all.slots[2]), 100);
    for (const CUtteranceAlignment* a : {&graded.withWaves, &graded.plain})
        EXPECT_EQ(Grade(*a, ')'), 0);
    EXPECT_EQ(all.grades[3]->GetPronunciationGradesState(all.slots[3]), 0);
    EXPECT_EQ(all.grades[3]->GetPronunciationGradesMmt(all.slots[3]), 0);
    EXPECT_GT(Grade(graded.withWaves, 'S'), 0);
}
