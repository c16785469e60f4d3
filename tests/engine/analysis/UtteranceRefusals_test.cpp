// What the three analysis paths refuse, and that a refusal of the format leaves the utterance as
// it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/analysis/Utterance.h"
#include "tests/engine/analysis/AnalysisFixture.h"
#include "tests/support/ModelsTempDir.h"

namespace {

using namespace analysisfixture;

// Drives the reference, learner and alignment-only calls of CUtterance with one unusable input at
// a time and compares the return codes. The table test builds its reference utterances first. Its
// rows capture them, the samples, the dictionary and the database by reference, and each row then
// runs on a freshly prefilled utterance. The other two tests cover a phoneme database whose load
// failed and a sentence with more words than the utterance keeps.
constexpr const char* kSentence = "The weather is nice today.";

// An utterance with contents of its own: a sentence and three frames read from a file.
void Prefill(CUtterance& utt) {
    // The second number of each pair is the pitch, so frame 1 holds 130. The table test reads back
    // that value, the count of three and the sentence, so these must change together.
    LoadFrames(utt, {{0.5f, 120}, {1.0f, 130}, {0.2f, 0}});
    utt.SetSentence("kept");
}

TEST(UtteranceRefusals, EveryPathRefusesWhatItCannotAnalyse) {
    CDictionary& dict = Dictionary(kEnglish);
    CPhonemeDB& db = Database(kEnglish);
    const std::vector<short>& speech = Speech(kEnglish, kSentence);
    const short* s = speech.data();
    const DWORD n = static_cast<DWORD>(speech.size());
    const std::vector<short> short300(300, 1000);
    // Samples 4000 to 4550 make 551 samples, about 25 ms at 22,050 Hz. The recording must hold at
    // least 4,551 samples for this range to be valid, and the rows using it repeat the length 551
    // as a literal.
    const std::vector<short> oneFrame(speech.begin() + 4000, speech.begin() + 4551);  // no path of one frame

    // A reference that has a database (its analysis got past the alignment step).
    CUtterance reference;
    // The defaults are filled in first and the flag set afterwards, so the defaults cannot
    // overwrite it. Equal assignment leaves a reference with a database but no chosen
    // pronunciation, the state that the learner rows expecting -5 rely on.
    CUtterance::CAnalyzeUttOptions equal;
    CUtterance::SetTeacherDefaultUttOptions(equal);
    equal.bAssignEqually = true;
    reference.AnalyzeUtterance(s, n, 22050, 16, db, kSentence, dict, equal);
    // The return value of the analysis above is not looked at, so this is the check that the
    // reference is usable. A reference without a database could end those rows at -4, as the never
    // analysed one does.
    ASSERT_NE(reference.GetPhonemeDB(), nullptr);
    CUtterance neverAnalysed;
    CUtterance failedReference;
    EXPECT_EQ(failedReference.AnalyzeUtterance(s, n, 22050, 16, db, "Qwxzzy.", dict, false, false, true), -3);

    using Run = std::function<int(CUtterance&)>;
    struct Case {
        const char* name;
        // A row may do more than forward the call: the real-time one starts its rejected flag at
        // true, so finding it false afterwards shows that the call itself cleared it.
        Run run;
        // One code can have several causes: -4 stands for too few samples on all three paths, and
        // on the learner path also for an unusable reference. The row's name, printed on failure,
        // tells them apart.
        int expected;
        // True just for the -1 and -2 rows, the refusals of sample size and rate. False means the
        // contents are not checked, not that they must be gone.
        bool keepsContents;
    } cases[] = {
        // reference analysis
        {"reference: 8 bits", [&](CUtterance& u) { return u.AnalyzeUtterance(s, n, 22050, 8, db, kSentence, dict, false, false, true); }, -1, true},
        {"reference: 16 kHz", [&](CUtterance& u) { return u.AnalyzeUtterance(s, n, 16000, 16, db, kSentence, dict, false, false, true); }, -2, true},
        {"reference: no samples", [&](CUtterance& u) { return u.AnalyzeUtterance(s, 0, 22050, 16, db, kSentence, dict, false, false, true); }, -8, false},
        {"reference: null samples", [&](CUtterance& u) { return u.AnalyzeUtterance(nullptr, n, 22050, 16, db, kSentence, dict, false, false, true); }, -8, false},
        {"reference: fewer samples than a frame", [&](CUtterance& u) { return u.AnalyzeUtterance(short300.data(), 300, 22050, 16, db, kSentence, dict, false, false, true); }, -4, false},
        {"reference: null sentence", [&](CUtterance& u) { return u.AnalyzeUtterance(s, n, 22050, 16, db, nullptr, dict, false, false, true); }, -3, false},
        {"reference: unknown word", [&](CUtterance& u) { return u.AnalyzeUtterance(s, n, 22050, 16, db, "The qwxzzy is nice.", dict, false, false, true); }, -3, false},
        {"reference: no text word", [&](CUtterance& u) { return u.AnalyzeUtterance(s, n, 22050, 16, db, " ... ", dict, false, false, true); }, -7, false},
        {"reference: empty sentence", [&](CUtterance& u) { return u.AnalyzeUtterance(s, n, 22050, 16, db, "", dict, false, false, true); }, -7, false},
        {"reference: forced alignment of one frame", [&](CUtterance& u) { return u.AnalyzeUtterance(oneFrame.data(), 551, 22050, 16, db, kSentence, dict, false, false, false); }, -5, false},
        // learner analysis
        {"learner: 8 bits", [&](CUtterance& u) { return u.AnalyzeUtterance(s, n, 22050, 8, reference, false, false, true); }, -1, true},
        {"learner: 16 kHz", [&](CUtterance& u) { return u.AnalyzeUtterance(s, n, 16000, 16, reference, false, false, true); }, -2, true},
        {"learner: no samples", [&](CUtterance& u) { return u.AnalyzeUtterance(s, 0, 22050, 16, reference, false, false, true); }, -8, false},
        {"learner: fewer samples than a frame", [&](CUtterance& u) { return u.AnalyzeUtterance(short300.data(), 300, 22050, 16, reference, false, false, true); }, -4, false},
        {"learner: reference never analysed", [&](CUtterance& u) { return u.AnalyzeUtterance(s, n, 22050, 16, neverAnalysed, false, false, true); }, -4, false},
        {"learner: reference whose analysis failed", [&](CUtterance& u) { return u.AnalyzeUtterance(s, n, 22050, 16, failedReference, false, false, true); }, -4, false},
        {"learner: forced alignment, reference chose no pronunciation", [&](CUtterance& u) { return u.AnalyzeUtterance(s, n, 22050, 16, reference, false, false, false); }, -5, false},
        {"real-time learner: forced alignment, reference chose no pronunciation", [&](CUtterance& u) { bool rejected = true; const int r = u.AnalyzeUtterance(s, n, 22050, 16, rejected, reference); EXPECT_FALSE(rejected); return r; }, -5, false},
        // alignment only
        {"align: 8 bits", [&](CUtterance& u) { return u.AlignUtterance(s, n, 22050, 8, db, kSentence, dict, false, false, true, false); }, -1, true},
        {"align: 16 kHz", [&](CUtterance& u) { return u.AlignUtterance(s, n, 16000, 16, db, kSentence, dict, false, false, true, false); }, -2, true},
        {"align: no samples", [&](CUtterance& u) { return u.AlignUtterance(s, 0, 22050, 16, db, kSentence, dict, false, false, true, false); }, -8, false},
        {"align: fewer samples than a frame", [&](CUtterance& u) { return u.AlignUtterance(short300.data(), 300, 22050, 16, db, kSentence, dict, false, false, true, false); }, -4, false},
        {"align: unknown word", [&](CUtterance& u) { return u.AlignUtterance(s, n, 22050, 16, db, "Qwxzzy.", dict, false, false, true, false); }, -3, false},
        {"align: no text word", [&](CUtterance& u) { return u.AlignUtterance(s, n, 22050, 16, db, "!", dict, false, false, true, false); }, -7, false},
        {"align: forced alignment of one frame", [&](CUtterance& u) { return u.AlignUtterance(oneFrame.data(), 551, 22050, 16, db, kSentence, dict, false, false, false, false); }, -5, false},
    };
    // A new utterance for each row keeps one refusal from colouring the next. The self-reference
    // check belongs after the loop, because it calls the analysis on the very object the learner
    // rows read.
    for (const Case& c : cases) {
        CUtterance utt;
        Prefill(utt);
        EXPECT_EQ(c.run(utt), c.expected) << c.name;
        if (c.keepsContents) {
            EXPECT_EQ(utt.GetSentence(), "kept") << c.name;
            EXPECT_EQ(utt.GetNumFrames(), 3u) << c.name;
            EXPECT_EQ(utt.GetWaveFrame(1).GetPitch(), 130u) << c.name;
        }
    }
    // A learner cannot be its own reference.
    EXPECT_EQ(reference.AnalyzeUtterance(s, n, 22050, 16, reference, false, false, true), -4);
}

// The shipped English database with one model refused: the load fails and leaves nothing, and an
// analysis against it is refused without scoring a frame.
TEST(UtteranceRefusals, DatabaseWithARefusedModelServesNothing) {
    ModelsTempDir dir;
    const std::string plain = dir.Path("models.txt");
    ASSERT_EQ(Database(kEnglish).WriteToFile(plain.c_str()), 0);
    std::string text = ModelsTempDir::Read(plain);
    // A vowel's first mixture has 40 features, one more than the engine's frames: read, then refused.
    const size_t at = text.find("~h \"A\"");
    ASSERT_NE(at, std::string::npos);
    // If the mean is not found, the second search starts at npos and fails too, so the one
    // assertion below covers both positions.
    const size_t mean = text.find("<MEAN> 39", at), gconst = text.find("<GCONST>", mean);
    ASSERT_NE(gconst, std::string::npos);
    std::string zeros, ones;
    // Each value brings its own leading space, giving 40 numbers a list to match the count written
    // before them. Ones for the variances avoid a zero variance, leaving the size as the oddity.
    for (int d = 0; d < 40; ++d) zeros += " 0", ones += " 1";
    // The replaced span runs from the mean up to the GCONST tag, which stays in place, so the
    // mixture's old mean and variance both give way to the new ones.
    text.replace(mean, gconst - mean, "<MEAN> 40\n" + zeros + "\n<VARIANCE> 40\n" + ones + "\n");
    CPhonemeDB refused;
    ASSERT_EQ(refused.LoadFromFile(dir.Write("refused.txt", text).c_str()), -3);
    // A failed load must not leave behind the models it had already read.
    EXPECT_EQ(refused.GetNumHMMs(), 0u);
    EXPECT_EQ(refused.GetSilenceHMM(), nullptr);

    // Neither the analysis that ranks every frame against every model nor the alignment alone runs.
    const std::vector<short>& speech = Speech(kEnglish, kSentence);
    CUtterance utt;
    // Just a negative result is required here and below, so the exact code may differ between the
    // two paths.
    EXPECT_LT(utt.AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16, refused, kSentence,
                                   Dictionary(kEnglish), true, false, false),
              0);
    EXPECT_LT(utt.AlignUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16, refused, kSentence,
                                 Dictionary(kEnglish), false, false, true, false),
              0);
}

TEST(UtteranceRefusals, TextWordsKeepToTheirRoom) {
    // 1,200 words: the lookup names them all, the utterance keeps 1,000 texts.
    std::string sentence;
    for (int i = 0; i < 1200; ++i) sentence += "nice ";
    const std::vector<short>& speech = Speech(kEnglish, kSentence);
    CUtterance utt;
    // The result is ignored because the recording speaks a five-word sentence, not 1,200 words.
    // What counts is the list of text words left behind.
    utt.AlignUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16, Database(kEnglish),
                       sentence.c_str(), Dictionary(kEnglish), false, false, true, false);
    EXPECT_EQ(utt.GetNumTextWords(), CUtterance::kMaxTextWords);
    // Index 999 is the last kept slot, and it must hold a whole word although 200 more followed
    // it.
    EXPECT_EQ(utt.GetTextWord(CUtterance::kMaxTextWords - 1), "nice");
}

}  // namespace
