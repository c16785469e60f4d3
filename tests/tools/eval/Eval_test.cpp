// kelo-eval's pieces: text conversion, TSV rows and TextGrids that Praat reads.
#include "tools/eval/Eval.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio/Wave.h"
#include "platform/CodePage.h"
#include "tests/support/TestPaths.h"
#include "tools/train/Evaluate.h"
#include "tools/train/Features.h"

namespace {

eval::Result Sample() {
    eval::Result r;
    r.id = "rec1";
    r.seconds = 2.0;
    r.avgRank = 3.5;
    r.energyEndSec = -1.0;
    r.words = {{0.3, 0.8, "天氣"}, {0.8, 1.5, "say \"hi\""}};
    r.phones = {{0.3, 0.5, "t"}, {0.5, 0.8, "a"}, {0.8, 1.5, "s"}};
    return r;
}

TEST(Eval, TextInTheDictionaryCodePage) {
    // Simplified characters become traditional Big5; English stays as it is.
    EXPECT_EQ(eval::TextForDictionary(eval::Language::Mandarin, "天气"),
              platform::Utf8ToCodePage(platform::CP_BIG5, "天氣"));
    EXPECT_EQ(eval::TextForDictionary(eval::Language::English, "WE CALL IT BEAR"), "WE CALL IT BEAR");
    eval::Language language;
    EXPECT_TRUE(eval::ParseLanguage("cmn", language));
    EXPECT_EQ(language, eval::Language::Mandarin);
    EXPECT_FALSE(eval::ParseLanguage("fr", language));
    // Codes are read in any case.
    EXPECT_TRUE(eval::ParseLanguage("EN", language));
    // The last successful parse gave Mandarin, so English here shows that "EN" was not merely
    // accepted but stored.
    EXPECT_EQ(language, eval::Language::English);
    EXPECT_TRUE(eval::ParseLanguage("Ja", language));
    EXPECT_EQ(language, eval::Language::Japanese);
}

TEST(Eval, RowsAndTextGrid) {
    std::ostringstream rows;
    eval::WriteRows(rows, Sample());
    // Numbering starts again at 0 for the phones, times have three decimals, and quotes stay as
    // they are in TSV, unlike in the TextGrid.
    EXPECT_EQ(rows.str(),
              "rec1\tword\t0\t天氣\t0.300\t0.800\n"
              "rec1\tword\t1\tsay \"hi\"\t0.800\t1.500\n"
              "rec1\tphone\t0\tt\t0.300\t0.500\n"
              "rec1\tphone\t1\ta\t0.500\t0.800\n"
              "rec1\tphone\t2\ts\t0.800\t1.500\n"
              "rec1\tresult\t0\t0\t0\t3.500\t\n");

    // The process id in the name keeps test processes that run at the same time from writing each
    // other's grid.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("kelo-eval-" + std::to_string(::getpid()) + ".TextGrid")).string();
    {
        // The stream lives in its own block so that it is flushed and closed before the file is
        // read back.
        std::ofstream grid(path);
        eval::WriteTextGrid(grid, Sample());
    }
    std::ifstream back(path);
    const std::string text((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
    // The words tier covers the recording: a pause, two words, a pause.
    EXPECT_NE(text.find("name = \"words\"\n        xmin = 0\n        xmax = 2\n        intervals: size = 4"),
              std::string::npos);
    // A quote inside a Praat string is written twice, so the three at the end are the doubled
    // quote after hi and the one that closes the label.
    EXPECT_NE(text.find("text = \"say \"\"hi\"\"\""), std::string::npos);

    // GTEST_SKIP returns from the test, so the grid is removed first. The text checks above have
    // run by then, with or without Praat.
    if (std::system("command -v praat >/dev/null 2>&1") != 0) {
        std::remove(path.c_str());
        GTEST_SKIP() << "praat is not installed";
    }
    const std::string script = path + ".praat";
    // The unnamed stream closes at the end of this statement, so the script is complete on disk
    // before Praat starts.
    std::ofstream(script) << "Read from file: \"" << path << "\"\n"
                          << "w = Get number of intervals: 1\np = Get number of intervals: 2\n"
                          << "label$ = Get label of interval: 1, 2\nwriteInfoLine: w, \" \", p, \" \", label$\n";
    const std::string out = path + ".out";
    const int status = std::system(("praat --run '" + script + "' > '" + out + "' 2>&1").c_str());
    std::ifstream result(out);
    std::string line;
    std::getline(result, line);
    EXPECT_EQ(status, 0);
    // Words: pause, two words, pause make 4. Phones: pause, three phones, pause make 5. Interval 2
    // is the first word because the opening pause is interval 1.
    EXPECT_EQ(line, "4 5 天氣");
    for (const std::string& p : {path, script, out}) std::remove(p.c_str());
}

// kelo-eval and kelo-train eval place a boundary at the same time of the recording: the phone
// times kelo-eval writes for a sentence, given to kelo-train eval as the truth of the same
// recording, come back as offsets within a millisecond (the two used to differ by 7.5 ms).
// Both refuse a silent recording the same way.
TEST(EvalAndTrainer, OneTimeConventionAndOneSilenceRule) {
    if (std::system("command -v espeak-ng >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no espeak-ng or sox";
    std::string pattern = (std::filesystem::temp_directory_path() / "kelo-eval-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so the folder's name is taken from pattern
    // only after the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    const std::string speech = (dir / "speech.wav").string(), silence = (dir / "silence.wav").string();
    // The steps are joined with &&, so a failure in any of them gives a nonzero status. Speech is
    // resampled to 22,050 Hz, the rate passed to Analyse below.
    ASSERT_EQ(std::system(("espeak-ng -v en-us -s 140 -w '" + (dir / "raw.wav").string() +
                           "' 'good morning how are you today' && sox '" + (dir / "raw.wav").string() +
                           "' -r 22050 '" + speech + "' && sox -n -r 22050 -b 16 -c 1 '" + silence + "' trim 0 2")
                              .c_str()),
              0);
    const std::string data = testsupport::SourcePath("data");
    CDictionary dict;
    CPhonemeDB db;
    ASSERT_EQ(dict.LoadFromFile((data + "/Vamlo-Dictionary.txt").c_str()), 0);
    ASSERT_EQ(db.LoadFromFile((data + "/ORNU-db.hmm").c_str()), 0);
    CWave wave;
    wave.Load(speech.c_str());
    const eval::Result r = eval::Analyse("gm", reinterpret_cast<const short*>(wave.GetBuffer()),
                                         wave.GetNumSamples() / 2, 22050, db, dict, eval::Language::English,
                                         "good morning how are you today");
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(r.phones.size(), 19u);
    std::string transcript, times;
    // The trainer's transcript: the aligned phonemes, a word per blank.
    size_t phone = 0;
    // The phone index carries on from word to word, which relies on both lists being in time
    // order. A phone that starts at a word's end belongs to the next word: with an end of 0.8, a
    // start of 0.8 is not below 0.8 - 1e-9. The margin keeps this true when rounding puts the
    // start a hair early.
    for (const eval::Interval& w : r.words) {
        if (!transcript.empty()) transcript += ' ';
        for (; phone < r.phones.size() && r.phones[phone].start < w.end - 1e-9; ++phone) transcript += r.phones[phone].label;
    }
    char span[64];
    for (const eval::Interval& p : r.phones) {
        // Six decimals keep the rounding of the times far below the 1 ms that is tested.
        std::snprintf(span, sizeof span, "%.6f:%.6f ", p.start, p.end);
        times += span;
    }
    {
        // The silent recording has no times field, so the offsets checked below come from the
        // speech alone.
        std::ofstream(dir / "list.tsv") << speech << '\t' << transcript << '\t' << times << '\n'
                                        << silence << '\t' << transcript << '\n';
    }
    train::ModelSet models;
    train::DatabaseHeader header;
    // The trainer reads the same database file into its own types, so both sides align with the
    // same models.
    ASSERT_EQ(train::ModelSet::Load(data + "/ORNU-db.hmm", models, &header), 0);
    std::ostringstream offsets, errors;
    train::EvalOptions options;
    options.offsets = &offsets;
    const train::EvalStats stats = train::EvaluateList((dir / "list.tsv").string(), models, header, options, errors);
    EXPECT_EQ(stats.aligned, 1);
    EXPECT_EQ(stats.failures, 1);  // the silent recording
    EXPECT_NE(errors.str().find("silence.wav: no sound"), std::string::npos) << errors.str();
    // A start and an end for each of the 19 phones: 2 * 19 = 38.
    ASSERT_EQ(stats.offsetsMs.size(), 38u);
    int within1Ms = 0;
    // Each comparison adds 0 or 1, and the absolute value treats early and late boundaries alike.
    for (float ms : stats.offsetsMs) within1Ms += std::fabs(ms) <= 1.0f;
    EXPECT_EQ(within1Ms, 38) << offsets.str();

    // kelo-eval refuses the silent recording with the same words, and says so in its exit status.
    std::ofstream(dir / "eval.tsv") << "silent\t" << silence << "\tgood morning how are you today\n";
    const std::string command = std::string("'") + testsupport::ProgramPath("kelo-eval") + "' align --list '" +
                                (dir / "eval.tsv").string() + "' --language EN --data '" + data + "' --out '" +
                                (dir / "out").string() + "' >'" + (dir / "log.txt").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream logFile(dir / "log.txt");
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    // std::system returns a wait status, not the exit code: WIFEXITED rules out an end by signal
    // before WEXITSTATUS takes the code out.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << log;
    EXPECT_NE(log.find("silence.wav: no sound"), std::string::npos) << log;
    std::filesystem::remove_all(dir);
}

}  // namespace
