// The Mandarin and Japanese pronunciation graders on real analyses: espeak-ng speech of one voice
// as the reference, another voice (or other words) as the learner, graded with and without the
// recordings. The Mandarin speech is read from pinyin: espeak-ng's character voice reads many
// characters as their romanisation in English.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/AudioWave.h"
#include "engine/analysis/Utterance.h"
#include "engine/grading/GraderTW.h"
#include "engine/grading/PronunciationGraderTWJP.h"
#include "engine/grading/SimilarPhonemeGrader.h"
#include "engine/records/AlignmentResult.h"
#include "engine/records/WordAlignInfo.h"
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

// The reference says its text, or `spoken` when given.
std::unique_ptr<Recording> ReferenceRecording(const Language& language, const std::string& text,
                                              const std::string& spoken = "") {
    return Analyse(language, text, spoken.empty() ? text : spoken, "", nullptr);
}

std::unique_ptr<Recording> LearnerRecording(const Language& language, Recording& reference,
                                            const std::string& spoken, const std::string& variant) {
    return Analyse(language, "", spoken, variant, &reference);
}

// The grades of one word group's phonemes in the learner alignment, with the phoneme characters.
struct PhonemeGradeSet {
    std::string phonemes;
    std::vector<const CWordGrade*> grades;  // one per phoneme
    std::vector<unsigned> slots;
};

PhonemeGradeSet Collect(const CUtteranceAlignment& alignment) {
    PhonemeGradeSet out;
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

// GradedPair with the recordings (the six sub-grades) and without them (the similar-phoneme penalty).
struct GradedPair {
    CUtteranceAlignment withWaves, plain;
};

template <class Grader>
GradedPair GradeBoth(Recording& reference, Recording& learner) {
    GradedPair out;
    Grader grader;
    learner.utt->GetAlignment(out.withWaves);
    grader.ComputePronunciationGrade(reference.wave, *reference.utt, reference.alignment, learner.wave,
                                     *learner.utt, out.withWaves);
    learner.utt->GetAlignment(out.plain);
    grader.ComputePronunciationGrade(*reference.utt, reference.alignment, *learner.utt, out.plain);
    return out;
}

int PhonemeGrade(const CUtteranceAlignment& alignment, char phoneme) {
    const PhonemeGradeSet all = Collect(alignment);
    const size_t i = all.phonemes.find(phoneme);
    EXPECT_NE(i, std::string::npos) << phoneme << " in " << all.phonemes;
    return i == std::string::npos ? -1 : all.grades[i]->GetPronunciationGrade(all.slots[i]);
}

int Mmt(const CUtteranceAlignment& alignment, char phoneme) {
    const PhonemeGradeSet all = Collect(alignment);
    const size_t i = all.phonemes.find(phoneme);
    return i == std::string::npos ? -1 : all.grades[i]->GetPronunciationGradesMmt(all.slots[i]);
}

// The similar-phoneme penalty of the learner's first phoneme `phoneme`, from its language's grader.
int SimilarPenalty(Recording& learner, char phoneme) {
    CPhonemeDB& db = *learner.utt->GetPhonemeDB();
    CSimiliarPhonemeGrader& grader = db.GetPhonemeSet()->GetPhonemeSetType() == CPhonemeSet::PS_QCP
                                         ? MandarinSimilarPhonemeGrader()
                                         : JapaneseSimilarPhonemeGrader();
    grader.EnsureFilledFrom(db);
    const CWordAlignInfoArray& entries = learner.utt->GetWordAlignInfoArray();
    for (DWORD e = 0; e < entries.GetNumWordAlignInfo(); ++e)
        for (DWORD p = 0; p < entries[e].GetNumPhonemes(); ++p)
            if (entries[e].GetPhonemes()[static_cast<int>(p)] == phoneme)
                return grader.ComputePenalty(entries[e], p, learner.utt->GetWaveFrameArray(),
                                             learner.utt->GetNumFrames(),
                                             static_cast<int>(entries[e].GetPhonemeStartFrame(p)),
                                             static_cast<int>(entries[e].GetPhonemeStartFrame(p + 1)));
    ADD_FAILURE() << "no " << phoneme;
    return -1;
}

// Mandarin read from pinyin, analysed with the Mandarin dictionary and models.
const Language kMandarinPinyin{kMandarin.dictionary, kMandarin.database, "cmn-latn-pinyin", kMandarin.codePage};
const char kSiShi[] = "si4 shi2";  // forty

}  // namespace

TEST(PronunciationGraderTWJPSpeech, BothRecordingsFillEverySubGrade) {
    const struct {
        const Language* language;
        const char* text;
        const char* spoken;
    } cases[] = {{&kMandarinPinyin, "四十", kSiShi},
                 {&kMandarinPinyin, "山水", "shan1 shui3"},
                 {&kJapanese, "ふね", "ふね"},
                 {&kJapanese, "さかな", "さかな"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto reference = ReferenceRecording(*c.language, c.text, c.spoken);
        auto learner = LearnerRecording(*c.language, *reference, c.spoken, "+f2");
        const CUtteranceAlignment graded = c.language == &kMandarinPinyin
                                               ? GradeBoth<CPronunciationGraderTW>(*reference, *learner).withWaves
                                               : GradeBoth<CPronunciationGraderJP>(*reference, *learner).withWaves;
        const PhonemeGradeSet all = Collect(graded);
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
    // The learner says the neighbouring sound: plain s for retroflex S, "N" for "n", "hu" for "fu".
    const struct {
        const Language* language;
        const char* text;
        const char* right;
        const char* wrong;
        char replaced;    // the phoneme that was said otherwise
        bool similar;     // the similar-phoneme check catches it
        int drop = 50;    // what the replaced phoneme loses at least, with the recordings
        int plainDrop = 30;  // and without them
    } cases[] = {
        {&kMandarinPinyin, "十", "shi2", "si2", 'S', true},
        {&kMandarinPinyin, "山", "shan1", "san1", 'S', true},
        {&kJapanese, "みなと", "[[min'ato]]", "[[miN'ato]]", 'n', false},
        {&kJapanese, "ふね", "[[p\\'une]]", "[[h'une]]", 'f', false},
        // ナ said as ンア: the nasal goes with the vowel before, and the 'n' keeps only its three
        // shortest frames, the way into the vowel; it must still lose a good part of its grade.
        {&kJapanese, "コウナゴ", "コウナゴ", "コウンアゴ", 'n', false, 30, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " said as " + c.wrong);
        auto reference = ReferenceRecording(*c.language, c.text, c.right);
        auto right = LearnerRecording(*c.language, *reference, c.right, "+f2");
        auto wrong = LearnerRecording(*c.language, *reference, c.wrong, "+f2");
        const bool mandarin = c.language == &kMandarinPinyin;
        auto grade = [&](Recording& learner) {
            return mandarin ? GradeBoth<CPronunciationGraderTW>(*reference, learner)
                            : GradeBoth<CPronunciationGraderJP>(*reference, learner);
        };
        const GradedPair good = grade(*right), bad = grade(*wrong);
        EXPECT_GE(PhonemeGrade(good.withWaves, c.replaced), 70);
        EXPECT_GE(PhonemeGrade(good.plain, c.replaced), 80);
        EXPECT_LE(PhonemeGrade(bad.withWaves, c.replaced), PhonemeGrade(good.withWaves, c.replaced) - c.drop);
        EXPECT_LE(PhonemeGrade(bad.plain, c.replaced), PhonemeGrade(good.plain, c.replaced) - c.plainDrop);
        if (mandarin) {
            // The sibilant's spectrum gives it away: the student's mean lies off the phoneme's curve.
            EXPECT_GE(Mmt(good.withWaves, c.replaced), 90);
            EXPECT_LE(Mmt(bad.withWaves, c.replaced), 20);
        }
        if (c.similar) {
            EXPECT_EQ(SimilarPenalty(*right, c.replaced), 0);
            EXPECT_GE(SimilarPenalty(*wrong, c.replaced), 10);
        }
    }
}

TEST(PronunciationGraderTWJPSpeech, StretchesPastTheRecordingReadNothingOutsideIt) {
    auto reference = ReferenceRecording(kMandarinPinyin, "四十", kSiShi);
    auto learner = LearnerRecording(kMandarinPinyin, *reference, kSiShi, "+f2");
    // The learner's wave holds only the first 1,000 samples; its first word's first state ends past
    // them, and the second word's states lie wholly after them: no spectral-moment check there.
    const std::vector<short>& speech = Speech(kMandarinPinyin, kSiShi, 120, "+f2");
    SetWave(learner->wave, std::vector<short>(speech.begin(), speech.begin() + 1000));
    // The last state of the last word ends past the utterance's frames.
    CWordAlignInfoArray& entries = learner->utt->GetWordAlignInfoArray();
    DWORD last = entries.GetNumWordAlignInfo() - 1;
    while (last > 0 && !entries[last].IsActualWord()) --last;
    CWordAlignInfo& lastEntry = entries[last];
    lastEntry.SetStateStartFrame(static_cast<DWORD>(lastEntry.GetNumStates()), learner->utt->GetNumFrames() + 40);

    // '(' has no frames on either side: its states start where the word ends.
    for (CWordAlignInfoArray* side : {&entries, &reference->utt->GetWordAlignInfoArray()}) {
        CWordAlignInfo& first = (*side)[0];
        ASSERT_EQ(first.GetPhonemes()[1], '(');
        for (int j = first.GetHMMStartState(1); j < first.GetHMMStartState(2); ++j)
            first.SetStateStartFrame(static_cast<DWORD>(j), first.GetWordEndFrame());
    }

    const auto graded = GradeBoth<CPronunciationGraderTW>(*reference, *learner);
    const PhonemeGradeSet all = Collect(graded.withWaves);
    ASSERT_EQ(all.phonemes, "s(S)");
    const CWordGrade& empty = *all.grades[1];
    for (int value : {empty.GetPronunciationGrade(1), empty.GetPronunciationGradesMmt(1),
                      empty.GetPronunciationGradesFormat(1), empty.GetPronunciationGradesLogRatio(1),
                      empty.GetPronunciationGradesState(1), empty.GetPronunciationGradesLength(1),
                      empty.GetPronunciationGradesEnergyContour(1)})
        EXPECT_EQ(value, 100);
    // 'S' starts its word past the wave: no check; ')' has no frames within the utterance: 0 in all seven.
    EXPECT_EQ(all.grades[2]->GetPronunciationGradesMmt(all.slots[2]), 100);
    for (const CUtteranceAlignment* a : {&graded.withWaves, &graded.plain})
        EXPECT_EQ(PhonemeGrade(*a, ')'), 0);
    EXPECT_EQ(all.grades[3]->GetPronunciationGradesState(all.slots[3]), 0);
    EXPECT_EQ(all.grades[3]->GetPronunciationGradesMmt(all.slots[3]), 0);
    EXPECT_GT(PhonemeGrade(graded.withWaves, 'S'), 0);
}

TEST(PronunciationGraderTWJPSpeech, LanguageGradersGradePronunciationWithAndWithoutTheRecordings) {
    auto reference = ReferenceRecording(kMandarinPinyin, "十", "shi2");
    auto learner = LearnerRecording(kMandarinPinyin, *reference, "shi2", "+f2");
    const GradedPair direct = GradeBoth<CPronunciationGraderTW>(*reference, *learner);
    CGraderTW tw;
    CUtteranceAlignment withWaves, plain;
    learner->utt->GetAlignment(withWaves);
    learner->utt->GetAlignment(plain);
    ASSERT_TRUE(tw.ComputeGrades(reference->wave, *reference->utt, reference->alignment, learner->wave, *learner->utt,
                                 withWaves));
    ASSERT_TRUE(tw.ComputeGrades(*reference->utt, reference->alignment, *learner->utt, plain));
    for (const auto& [graded, expected] : {std::pair{&withWaves, &direct.withWaves}, std::pair{&plain, &direct.plain}}) {
        EXPECT_EQ(graded->GetUtteranceGrade().GetPronunciationGrade(),
                  expected->GetUtteranceGrade().GetPronunciationGrade());
        EXPECT_EQ(PhonemeGrade(*graded, 'S'), PhonemeGrade(*expected, 'S'));
        EXPECT_GT(graded->GetUtteranceGrade().GetPronunciationGrade(), 0);
    }
    // Only the wave form runs the spectral-moment check and fills the sub-grades.
    EXPECT_GE(Mmt(withWaves, 'S'), 90);
    EXPECT_EQ(Mmt(plain, 'S'), 0);
}
