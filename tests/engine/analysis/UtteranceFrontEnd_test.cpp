// The learner analyses from frames made once (AnalyzeFrontEnd) against the same analyses made
// from the samples: every record must be the same, in each language (Japanese trims the learner's
// silent ends, Mandarin recognises tones).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/analysis/Utterance.h"
#include "engine/records/AlignmentResult.h"
#include "tests/engine/analysis/AnalysisFixture.h"

namespace {

using namespace analysisfixture;

struct Case {
    const char* what;
    const Language* language;
    std::string teacherSentence;
    std::string learnerSentence;
};

// The reference as the reference pool analyses it.
void AnalyzeFrontEndReference(CUtterance& reference, const Language& language, const std::string& utf8) {
    const std::vector<short>& speech = Speech(language, utf8, 150);
    const CString sentence = Sentence(language, utf8);
    ASSERT_EQ(reference.AnalyzeUtterance(speech.data(), DWORD(speech.size()), 22050, 16, Database(language),
                                         sentence.GetString(), Dictionary(language), false, false, false),
              0);
}

// The learner's speech between a quarter second of silence on each side.
std::vector<short> Padded(const std::vector<short>& speech) {
    std::vector<short> padded(5512, 0);
    padded.insert(padded.end(), speech.begin(), speech.end());
    padded.insert(padded.end(), 5512, 0);
    return padded;
}

// Everything an analysis leaves for its readers, as text: frames with features, energies and
// pitch, the labelling, the formants and voicing, the tone pitch, the summary and the alignment.
std::string Records(const CUtterance& utt) {
    std::ostringstream out;
    utt.SaveToFile(out);
    out << "\nframes " << utt.GetNumFrames() << " first " << utt.GetFirstFrame() << " last " << utt.GetLastFrame()
        << " log-prob " << utt.GetViterbiSummary().GetLogProbSum() << " pitch " << utt.GetMinFramePitch() << '-'
        << utt.GetMaxFramePitch() << " perceived " << utt.GetMaxFramePerceptedPitch() << " tone norm "
        << utt.GetMinFramePitchForToneNorm() << '-' << utt.GetMaxFramePitchForToneNorm() << '\n';
    for (DWORD i = 0; i < utt.GetNumFrames(); ++i) {
        const CWaveFrame& f = utt.GetWaveFrame(i);
        out << f.GetF1() << ' ' << f.GetF2() << ' ' << f.GetF3() << ' ' << f.IsVoiced() << ' ' << f.GetTonePitch()
            << ' ' << f.GetEnergyContourType() << '\n';
    }
    CUtteranceAlignment alignment;
    if (utt.GetAlignment(alignment)) alignment.WriteToFile(out);
    return out.str();
}

// Equal records, or the first line where they differ (the whole text is too long to read).
::testing::AssertionResult SameRecords(const std::string& got, const std::string& expected) {
    std::istringstream a(got), b(expected);
    std::string x, y;
    for (int line = 1;; ++line) {
        const bool moreA = bool(std::getline(a, x)), moreB = bool(std::getline(b, y));
        if (!moreA && !moreB) return ::testing::AssertionSuccess();
        if (moreA != moreB || x != y)
            return ::testing::AssertionFailure() << "line " << line << ":\n  got      " << x.substr(0, 300)
                                                 << "\n  expected " << y.substr(0, 300);
    }
}

TEST(UtteranceFrontEnd, AnalysisFromSharedFramesEqualsTheAnalysisFromSamples) {
    const Case cases[] = {
        {"English, the sentence said", &kEnglish, "I like green apples.", "I like green apples."},
        {"English, another sentence", &kEnglish, "Where is the station?", "I like green apples."},
        {"Japanese (silent ends trimmed)", &kJapanese, "今日はとても良い天気です。", "今日はとても良い天気です。"},
        {"Mandarin (tones)", &kMandarin, "今天天氣很好。", "今天天氣很好。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CUtterance reference;
        AnalyzeFrontEndReference(reference, *c.language, c.teacherSentence);
        const std::vector<short> learner = Padded(Speech(*c.language, c.learnerSentence, 175, "+m3"));

        CUtterance fromSamples;
        bool rejectedFromSamples = false;
        const int expected = fromSamples.AnalyzeUtterance(learner.data(), DWORD(learner.size()), 22050, 16,
                                                          rejectedFromSamples, reference);

        CUtterance frontEnd;
        ASSERT_EQ(frontEnd.AnalyzeFrontEnd(learner.data(), DWORD(learner.size()), 22050, 16, reference), 0);
        ASSERT_TRUE(CUtterance::SharesFrontEnd(frontEnd, reference));
        // One front end serves two analyses in a row: the first must leave it as it was.
        for (int round = 0; round < 2; ++round) {
            CUtterance fromFrames;
            bool rejected = !rejectedFromSamples;
            EXPECT_EQ(fromFrames.AnalyzeUtterance(frontEnd, rejected, reference), expected) << round;
            EXPECT_EQ(rejected, rejectedFromSamples) << round;
            if (expected == 0) {
                EXPECT_TRUE(SameRecords(Records(fromFrames), Records(fromSamples))) << round;
            }
        }
        if (c.teacherSentence == c.learnerSentence) {
            EXPECT_EQ(expected, 0) << "the sentence said is analysed";
        }
    }
}

// The graded attempt's two analyses from one front end: the learner against the reference with the
// learner preset (no rejection), and the recording on its own as a reference of the sentence is
// analysed (the vocabulary mode's second analysis). Both equal their analyses from the samples.
TEST(UtteranceFrontEnd, LearnerAndOwnAnalysesFromOneFrontEndEqualThoseFromSamples) {
    const Case cases[] = {
        {"English, a single word", &kEnglish, "Apple.", "Apple."},
        {"English, a sentence", &kEnglish, "I like green apples.", "I like green apples."},
        {"Mandarin (tones adjust the pronunciations)", &kMandarin, "今天天氣很好。", "今天天氣很好。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CUtterance reference;
        AnalyzeFrontEndReference(reference, *c.language, c.teacherSentence);
        const std::vector<short> learner = Padded(Speech(*c.language, c.learnerSentence, 175, "+m3"));
        const CString sentence = Sentence(*c.language, c.learnerSentence);
        CUtterance::CAnalyzeUttOptions learnerOptions, ownOptions;
        CUtterance::SetStudentDefaultUttOptions(learnerOptions);
        CUtterance::SetTeacherDefaultUttOptions(ownOptions);

        CUtterance learnerFromSamples, ownFromSamples;
        ASSERT_EQ(learnerFromSamples.AnalyzeUtterance(learner.data(), DWORD(learner.size()), 22050, 16, reference,
                                                      learnerOptions, false),
                  0);
        ASSERT_EQ(ownFromSamples.AnalyzeUtterance(learner.data(), DWORD(learner.size()), 22050, 16,
                                                  Database(*c.language), sentence.GetString(),
                                                  Dictionary(*c.language), ownOptions),
                  0);

        CUtterance frontEnd, learnerFromFrames, ownFromFrames;
        ASSERT_EQ(frontEnd.AnalyzeFrontEnd(learner.data(), DWORD(learner.size()), 22050, 16, reference), 0);
        ASSERT_EQ(learnerFromFrames.AnalyzeUtterance(frontEnd, reference, learnerOptions, false), 0);
        ASSERT_EQ(ownFromFrames.AnalyzeUtterance(frontEnd, Database(*c.language), sentence.GetString(),
                                                 Dictionary(*c.language), ownOptions),
                  0);
        EXPECT_TRUE(SameRecords(Records(learnerFromFrames), Records(learnerFromSamples)));
        EXPECT_TRUE(SameRecords(Records(ownFromFrames), Records(ownFromSamples)));
    }
}

// The analysis on its own takes only frames it would have made itself: not another database's,
// not trimmed ones (Japanese), not pitch tracked with an option it does not have.
TEST(UtteranceFrontEnd, OwnAnalysisRefusesFramesItWouldNotMake) {
    CUtterance english, japanese;
    AnalyzeFrontEndReference(english, kEnglish, "I like green apples.");
    AnalyzeFrontEndReference(japanese, kJapanese, "今日はとても良い天気です。");
    CUtterance::CAnalyzeUttOptions options;
    CUtterance::SetTeacherDefaultUttOptions(options);
    const std::vector<short>& speech = Speech(kEnglish, "I like green apples.", 175, "+m3");
    CUtterance frontEnd, own;
    ASSERT_EQ(frontEnd.AnalyzeFrontEnd(speech.data(), DWORD(speech.size()), 22050, 16, english), 0);
    const CString sentence = Sentence(kJapanese, "今日はとても良い天気です。");
    EXPECT_EQ(own.AnalyzeUtterance(frontEnd, Database(kJapanese), sentence.GetString(), Dictionary(kJapanese), options),
              -4);
    CUtterance::CAnalyzeUttOptions noPitch = options;
    noPitch.bPitchOption = false;
    const CString englishSentence = Sentence(kEnglish, "I like green apples.");
    EXPECT_EQ(own.AnalyzeUtterance(frontEnd, Database(kEnglish), englishSentence.GetString(), Dictionary(kEnglish),
                                   noPitch),
              -4);
    const std::vector<short>& japaneseSpeech = Speech(kJapanese, "今日はとても良い天気です。", 175, "+m3");
    ASSERT_EQ(frontEnd.AnalyzeFrontEnd(japaneseSpeech.data(), DWORD(japaneseSpeech.size()), 22050, 16, japanese), 0);
    EXPECT_EQ(own.AnalyzeUtterance(frontEnd, Database(kJapanese), sentence.GetString(), Dictionary(kJapanese), options),
              -4)
        << "the frames lost their silent ends";
}

TEST(UtteranceFrontEnd, FramesServeOnlyTheirDatabaseAndLanguage) {
    CUtterance english, japanese;
    AnalyzeFrontEndReference(english, kEnglish, "I like green apples.");
    AnalyzeFrontEndReference(japanese, kJapanese, "今日はとても良い天気です。");
    const std::vector<short>& learner = Speech(kEnglish, "I like green apples.", 175, "+m3");
    CUtterance frontEnd;
    ASSERT_EQ(frontEnd.AnalyzeFrontEnd(learner.data(), DWORD(learner.size()), 22050, 16, english), 0);
    EXPECT_FALSE(CUtterance::SharesFrontEnd(frontEnd, japanese));
    CUtterance attempt;
    bool rejected = false;
    EXPECT_EQ(attempt.AnalyzeUtterance(frontEnd, rejected, japanese), -4);

    // A front end that failed serves nothing, even after an earlier success: no samples, or a
    // recording at another rate than the database's.
    EXPECT_EQ(frontEnd.AnalyzeFrontEnd(learner.data(), 0, 22050, 16, english), -8);
    EXPECT_FALSE(CUtterance::SharesFrontEnd(frontEnd, english));
    EXPECT_EQ(attempt.AnalyzeUtterance(frontEnd, rejected, english), -4);
    ASSERT_EQ(frontEnd.AnalyzeFrontEnd(learner.data(), DWORD(learner.size()), 22050, 16, english), 0);
    EXPECT_EQ(frontEnd.AnalyzeFrontEnd(learner.data(), DWORD(learner.size()), 16000, 16, english), -2);
    EXPECT_EQ(attempt.AnalyzeUtterance(frontEnd, rejected, english), -4);
}

}  // namespace
