// The grading run of kelo-eval grade on small sets made here with espeak-ng and flite: the three
// TSV files, error rows, and the self-check's fixed pairs (one known error against the right
// version, both graded against the same teacher).
#include "tools/grading/GradeRun.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

const fs::path kData = fs::path(testsupport::SourcePath("data"));

// A fresh folder under the temporary directory, removed with the fixture.
class GradeRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kelo-grade-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // espeak-ng (voice such as "en-us+m3") or flite (voice "flite:slt") saying text into dir/name.
    // The texts are the tests' own: no quote to escape.
    std::string Say(const std::string& voice, const std::string& text, const std::string& name) {
        const fs::path path = dir / name;
        fs::create_directories(path.parent_path());
        const std::string command =
            voice.rfind("flite:", 0) == 0
                ? "flite -voice " + voice.substr(6) + " -t \"" + text + "\" -o '" + path.string() + "'"
                : "espeak-ng -v " + voice + " -s 140 -w '" + path.string() + "' \"" + text + "\"";
        EXPECT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
        return path.string();
    }

    fs::path dir;
};

using Rows = std::vector<std::vector<std::string>>;

Rows ReadRows(const fs::path& path) {
    Rows rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string f; std::getline(split, f, '\t');) fields.push_back(f);
        if (!line.empty() && line.back() == '\t') fields.emplace_back();
        rows.push_back(fields);
    }
    return rows;
}

struct Graded {
    std::map<std::string, std::vector<std::string>> sentences;  // id -> row
    // id -> word -> phoneme grades
    std::map<std::string, std::map<int, std::vector<int>>> phonemes;
    // id -> word -> the pitch grades of its syllables, then the sentence pitch grade
    std::map<std::string, std::map<int, std::string>> wordPitch;

    int Overall(const std::string& id) const { return std::stoi(sentences.at(id).at(1)); }
    int Pronunciation(const std::string& id) const { return std::stoi(sentences.at(id).at(2)); }
    double WordMean(const std::string& id, int word) const {
        const std::vector<int>& g = phonemes.at(id).at(word);
        return g.empty() ? 0.0 : std::accumulate(g.begin(), g.end(), 0.0) / g.size();
    }
};

Graded RunList(const std::vector<grading::Item>& items, const fs::path& out, grading::Options options = {}) {
    {
        grading::Run run(kData, out, options);
        EXPECT_TRUE(run.IsOpen());
        for (const grading::Item& item : items) run.Grade(item);
    }
    Graded graded;
    for (auto& row : ReadRows(out / "sentences.tsv")) graded.sentences[row.at(0)] = row;
    for (auto& row : ReadRows(out / "phonemes.tsv"))
        graded.phonemes[row.at(0)][std::stoi(row.at(1))].push_back(std::stoi(row.at(4)));
    for (auto& row : ReadRows(out / "words.tsv")) graded.wordPitch[row.at(0)][std::stoi(row.at(1))] = row.at(3);
    return graded;
}

}  // namespace

TEST_F(GradeRunTest, FolderGivesARowPerSentenceWordAndPhonemeAndAnErrorRowForABadFile) {
    Say("en-us", "I would like a cup of tea", "teacher/tea.wav");
    Say("en-us+m3", "I would like a cup of tea", "learner/tea.wav");
    std::ofstream(dir / "learner/tea.txt") << "I would like a cup of tea\r\n";
    Say("en-us", "good morning", "teacher/morning.wav");
    Say("en-us+f2", "good morning", "learner/morning.wav");
    std::ofstream(dir / "learner/morning.txt") << "good morning\n";
    // Not a voice file: an error row, and the others are graded.
    Say("en-us", "hello", "teacher/broken.wav");
    std::ofstream(dir / "learner/broken.wav") << "not a wave";
    std::ofstream(dir / "learner/broken.txt") << "hello\n";

    const std::vector<grading::Item> items = grading::ReadFolder(dir / "learner", dir / "teacher", "en");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].id, "broken");  // name order
    EXPECT_EQ(items[2].text, "I would like a cup of tea");
    const Graded graded = RunList(items, dir / "out");

    ASSERT_EQ(graded.sentences.size(), 3u);
    EXPECT_NE(graded.sentences.at("broken").at(6), "0");
    EXPECT_FALSE(graded.sentences.at("broken").at(6).empty());
    for (const char* id : {"tea", "morning"}) {
        EXPECT_EQ(graded.sentences.at(id).at(6), "0") << id;
        EXPECT_GE(graded.Overall(id), 60) << id;  // another voice of the same synthesiser
        // The timing grade's parts, then the learner's and the teacher's speech rates (syllables per
        // second): two voices of one synthesiser at one speed speak at about the same rate.
        const std::vector<std::string>& row = graded.sentences.at(id);
        ASSERT_EQ(row.size(), 12u) << id;
        for (int column : {7, 8, 9}) {
            EXPECT_GE(std::stoi(row.at(column)), 0) << id << " " << column;
            EXPECT_LE(std::stoi(row.at(column)), 100) << id << " " << column;
        }
        const double learnerRate = std::stod(row.at(10)), teacherRate = std::stod(row.at(11));
        EXPECT_GT(teacherRate, 1.0) << id;
        EXPECT_NEAR(learnerRate / teacherRate, 1.0, 0.25) << id;
    }
    EXPECT_EQ(graded.sentences.at("broken").size(), 12u);
    const Rows words = ReadRows(dir / "out/words.tsv");
    ASSERT_EQ(words.size(), 9u);  // 7 + 2 words
    EXPECT_EQ(words[0].at(0), "morning");
    EXPECT_EQ(words[0].at(2), "good");
    EXPECT_EQ(words[2].at(2), "I");
    // Per-syllable pitch and timing: one value for "good", two for "morning".
    EXPECT_EQ(words[1].at(3).find(','), words[1].at(3).rfind(','));
    EXPECT_NE(words[1].at(3).find(','), std::string::npos);
    // "tea" is t, i; "cup" k, V, p: a row per phoneme, 17 columns each, the frames per state in the 14th.
    EXPECT_EQ(graded.phonemes.at("tea").at(6).size(), 2u);
    EXPECT_EQ(graded.phonemes.at("tea").at(4).size(), 3u);
    for (const auto& row : ReadRows(dir / "out/phonemes.tsv")) {
        ASSERT_EQ(row.size(), 17u);
        EXPECT_NE(row[13], "0,0,0,0") << row[0];  // every English phoneme has learner frames
    }
}

TEST_F(GradeRunTest, ListFormReportsMissingFilesAndUnknownLanguages) {
    const std::string teacher = Say("en-us", "good morning", "t.wav");
    const std::string learner = Say("en-us+m3", "good morning", "l.wav");
    std::ofstream(dir / "list.tsv") << "ok\t" << learner << '\t' << teacher << "\ten\tgood morning\r\n"
                                    << "missing\t" << (dir / "none.wav").string() << '\t' << teacher
                                    << "\ten\tgood morning\n"
                                    << "klingon\t" << learner << '\t' << teacher << "\ttlh\tgood morning\n"
                                    << "short line\n";
    std::vector<grading::Item> items;
    std::string error;
    ASSERT_TRUE(grading::ReadList(dir / "list.tsv", items, error));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_FALSE(grading::ReadList(dir / "absent.tsv", items, error));
    const Graded graded = RunList(items, dir / "out");
    EXPECT_EQ(graded.sentences.at("ok").at(6), "0");
    EXPECT_NE(graded.sentences.at("missing").at(6).find("none.wav"), std::string::npos);
    EXPECT_NE(graded.sentences.at("klingon").at(6).find("tlh"), std::string::npos);
}

// The program as a script runs it: language codes in any case, an error row for the broken item,
// exit status 1 because one item failed; English phonemes carry their sub-grades (formant,
// log-prob ratio, state, contour; no moments or length check in English).
TEST_F(GradeRunTest, ProgramExitsWithOneWhenAnItemFailsAndFillsEnglishSubGrades) {
    const std::string teacher = Say("en-us", "good morning", "t.wav");
    const std::string learner = Say("en-us+m3", "good morning", "l.wav");
    std::ofstream(dir / "broken.wav") << "not a wave";
    std::ofstream(dir / "list.tsv") << "upper\t" << learner << '\t' << teacher << "\tEN\tgood morning\n"
                                    << "lower\t" << learner << '\t' << teacher << "\ten\tgood morning\n"
                                    << "broken\t" << (dir / "broken.wav").string() << '\t' << teacher
                                    << "\ten\tgood morning\n";
    const std::string command = std::string("'") + testsupport::ProgramPath("kelo-eval") + "' grade --list '" +
                                (dir / "list.tsv").string() + "' --data '" + kData.string() + "' --out '" +
                                (dir / "out").string() + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const Rows sentences = ReadRows(dir / "out/sentences.tsv");
    ASSERT_EQ(sentences.size(), 3u);
    EXPECT_EQ(sentences[0].at(6), "0");
    EXPECT_EQ(sentences[1].at(6), "0");
    EXPECT_NE(sentences[2].at(6).find("broken.wav"), std::string::npos);
    const Rows phonemes = ReadRows(dir / "out/phonemes.tsv");
    ASSERT_FALSE(phonemes.empty());
    int stateAbove50 = 0;
    for (const auto& row : phonemes) {
        ASSERT_EQ(row.size(), 17u);
        EXPECT_EQ(row.at(5), "") << "moments";
        EXPECT_EQ(row.at(9), "") << "length";
        for (int column : {6, 7, 8, 10}) {
            ASSERT_FALSE(row.at(column).empty()) << column;
            const int value = std::stoi(row.at(column));
            EXPECT_GE(value, 0) << column;
            EXPECT_LE(value, 100) << column;
        }
        // The formant and log-prob-ratio columns are the penalty columns seen from 100.
        EXPECT_EQ(std::stoi(row.at(6)), 100 - std::stoi(row.at(11)));
        EXPECT_EQ(std::stoi(row.at(7)), 100 - std::stoi(row.at(12)));
        // The learner's and the teacher's improbable fractions: a share of the frames, or 10 when
        // the phoneme was not judged; a log-prob-ratio penalty needs a judged learner phoneme.
        for (int column : {14, 15}) {
            const double fraction = std::stod(row.at(column));
            EXPECT_TRUE((fraction >= 0.0 && fraction <= 1.0) || fraction == 10.0) << column << ' ' << fraction;
        }
        if (std::stoi(row.at(12)) > 0) {
            EXPECT_LE(std::stod(row.at(14)), 1.0);
        }
        // The state column is the phoneme's state-weighted score cut at 100; the score itself keeps
        // what lies above (frame scores reach 120), which offsets a log-prob-ratio penalty.
        const double score = std::stod(row.at(16));
        EXPECT_EQ(std::stoi(row.at(8)), static_cast<int>(std::min(100.0, score))) << row.at(0);
        EXPECT_LE(score, 120.0);
        stateAbove50 += std::stoi(row.at(8)) > 50;
    }
    // Another voice of the same synthesiser: most states match well.
    EXPECT_GT(stateAbove50 * 2, static_cast<int>(phonemes.size()));
}

// Output that cannot be written (a full disk: the files lead to /dev/full) and a malformed option
// end kelo-eval with a failure, never with the success of a run whose rows were lost.
TEST_F(GradeRunTest, ProgramFailsWhenItsOutputCannotBeWritten) {
    const std::string teacher = Say("en-us", "good morning", "t.wav");
    const std::string learner = Say("en-us+m3", "good morning", "l.wav");
    std::ofstream(dir / "grade.tsv") << "ok\t" << learner << '\t' << teacher << "\ten\tgood morning\n";
    std::ofstream(dir / "align.tsv") << "ok\t" << learner << "\tgood morning\n";
    fs::create_directories(dir / "full");
    for (const char* file : {"sentences.tsv", "words.tsv", "phonemes.tsv", "alignments.tsv", "ok.TextGrid"})
        fs::create_symlink("/dev/full", dir / "full" / file);
    const std::string data = " --data '" + kData.string() + "'";
    struct Row {
        const char* what;
        std::string arguments;
        int status;
    };
    for (const Row& row : {Row{"grade", "grade --list '" + (dir / "grade.tsv").string() + "'" + data, 1},
                           Row{"align", "align --language en --list '" + (dir / "align.tsv").string() + "'" + data, 1},
                           Row{"align, a version that is no number",
                               "align --language en --db-version x --list '" + (dir / "align.tsv").string() + "'" +
                                   data,
                               2}}) {
        const std::string command = std::string("'") + testsupport::ProgramPath("kelo-eval") + "' " + row.arguments + " --out '" +
                                    (dir / "full").string() + "' >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << row.what;
        EXPECT_EQ(WEXITSTATUS(status), row.status) << row.what;
    }
}

TEST_F(GradeRunTest, VocabularyModeGradesAOneSyllableWordByItsPronunciation) {
    const std::string teacher = Say("en-us", "cat", "t.wav");
    const std::string learner = Say("en-us+m3", "cat", "l.wav");
    const std::string sentenceTeacher = Say("en-us", "good morning", "ts.wav");
    const std::string sentenceLearner = Say("en-us+m3", "good morning", "ls.wav");
    grading::Options vocab;
    vocab.vocab = true;
    const Graded graded = RunList({{"cat", learner, teacher, "en", "cat"},
                                   {"sentence", sentenceLearner, sentenceTeacher, "en", "good morning"}},
                                  dir / "out", vocab);
    const std::vector<std::string>& cat = graded.sentences.at("cat");
    ASSERT_EQ(cat.at(6), "0");
    EXPECT_EQ(cat.at(1), cat.at(2));  // overall = pronunciation
    EXPECT_EQ(cat.at(3), "100");
    EXPECT_EQ(cat.at(4), "100");
    EXPECT_EQ(cat.at(5), "100");
    // Two words are a sentence: graded as one.
    EXPECT_EQ(graded.sentences.at("sentence").at(6), "0");
}

// The self-check's fixed pairs: each altered word and its sentence grade fall below the right
// version graded against the same teacher.
TEST_F(GradeRunTest, OneKnownErrorGradesLower) {
    struct Pair {
        const char* kind;
        std::string teacher, right, wrong;  // recordings
        std::string rightText, wrongText;   // the texts they are graded with
        int word;                           // the altered word
    };
    const std::string tea = "I would like a cup of tea";
    const std::vector<Pair> pairs = {
        // A wrong word in the text: the teacher says the changed text, the learner the original.
        {"wrong word", "", Say("en-us+m3", tea, "word/right.wav"), Say("en-us+m3", tea, "word/wrong.wav"), tea,
         "I would like a cup of milk", 6},
        // One phoneme replaced: "cup" with the vowel of "keep".
        {"replaced vowel phoneme", Say("en-us", tea, "phoneme/teacher.wav"),
         Say("en-us+m3", tea, "phoneme/right.wav"), Say("en-us+m3", "I would like a [[k'i:p]] of tea", "phoneme/wrong.wav"),
         tea, tea, 4},
        // One consonant replaced: "like" said "bike".
        {"replaced consonant phoneme", Say("en-us", tea, "consonant/teacher.wav"),
         Say("en-us+m3", tea, "consonant/right.wav"),
         Say("en-us+m3", "I would [[b'aIk]] a cup of tea", "consonant/wrong.wav"), tea, tea, 2},
        // A held-out voice saying "bit" for "beat".
        {"bit for beat", Say("en-us", "Please beat the eggs", "vowel/teacher.wav"),
         Say("flite:slt", "Please beat the eggs", "vowel/right.wav"),
         Say("flite:slt", "Please bit the eggs", "vowel/wrong.wav"), "Please beat the eggs", "Please beat the eggs", 1},
    };
    std::vector<grading::Item> items;
    for (const Pair& p : pairs) {
        const std::string kind = p.kind;
        std::string teacherRight = p.teacher, teacherWrong = p.teacher;
        if (p.teacher.empty()) {
            teacherRight = Say("en-us", p.rightText, kind + "-teacher-right.wav");
            teacherWrong = Say("en-us", p.wrongText, kind + "-teacher-wrong.wav");
        }
        items.push_back({kind + " right", p.right, teacherRight, "en", p.rightText});
        items.push_back({kind + " wrong", p.wrong, teacherWrong, "en", p.wrongText});
    }
    const Graded graded = RunList(items, dir / "out");
    for (const Pair& p : pairs) {
        const std::string right = std::string(p.kind) + " right", wrong = std::string(p.kind) + " wrong";
        ASSERT_EQ(graded.sentences.at(right).at(6), "0") << p.kind;
        ASSERT_EQ(graded.sentences.at(wrong).at(6), "0") << p.kind;
        EXPECT_LT(graded.WordMean(wrong, p.word), graded.WordMean(right, p.word)) << p.kind;
        EXPECT_LT(graded.Pronunciation(wrong), graded.Pronunciation(right)) << p.kind;
        EXPECT_LT(graded.Overall(wrong), graded.Overall(right)) << p.kind;
    }
}

// A native speaker's level first tone (yi1, a syllable without an initial, whose voice sets out
// before the aligned final) graded against another native recording of yi1 is right; against
// native recordings of yi3 and yi4 it is the wrong tone. Clips: tests/data/mandarin-tones.
TEST_F(GradeRunTest, ANativeFirstToneGradesAsRight) {
    const fs::path clips = fs::path(testsupport::SourcePath("tests/data/mandarin-tones"));
    const std::string learner = (clips / "yi1-learner.wav").string();
    const Graded graded = RunList({{"right", learner, (clips / "yi1-teacher.wav").string(), "cmn", "依"},
                                   {"as3", learner, (clips / "yi3-teacher.wav").string(), "cmn", "以"},
                                   {"as4", learner, (clips / "yi4-teacher.wav").string(), "cmn", "億"}},
                                  dir / "out");
    for (const char* id : {"right", "as3", "as4"}) ASSERT_EQ(graded.sentences.at(id).at(6), "0") << id;
    EXPECT_EQ(std::stoi(graded.wordPitch.at("right").at(0)), 100);
    EXPECT_LT(std::stoi(graded.wordPitch.at("as3").at(0)), 50);
    EXPECT_LT(std::stoi(graded.wordPitch.at("as4").at(0)), 50);
}

// A Mandarin syllable said with another tone (espeak-ng's pinyin voice, qi2 for qi4): its tone
// grade and the sentence's pitch and overall grades fall; each character is a word here. A third
// tone said as a falling one (hao4 for hao3) loses its tone grade too.
TEST_F(GradeRunTest, AWrongToneGradesLower) {
    const std::string teacher = Say("cmn-latn-pinyin", "jin1 tian1 tian1 qi4 hen3 hao3", "t.wav");
    const std::string right = Say("cmn-latn-pinyin+m3", "jin1 tian1 tian1 qi4 hen3 hao3", "r.wav");
    const std::string wrong = Say("cmn-latn-pinyin+m3", "jin1 tian1 tian1 qi2 hen3 hao3", "w.wav");
    const std::string falling = Say("cmn-latn-pinyin+m3", "jin1 tian1 tian1 qi4 hen3 hao4", "f.wav");
    const std::string text = "今天天氣很好";
    const Graded graded = RunList({{"right", right, teacher, "cmn", text},
                                   {"wrong", wrong, teacher, "cmn", text},
                                   {"falling", falling, teacher, "cmn", text}},
                                  dir / "out");
    ASSERT_EQ(graded.sentences.at("falling").at(6), "0");
    EXPECT_LT(std::stoi(graded.wordPitch.at("falling").at(5)), std::stoi(graded.wordPitch.at("right").at(5)));
    ASSERT_EQ(graded.sentences.at("right").at(6), "0");
    ASSERT_EQ(graded.sentences.at("wrong").at(6), "0");
    ASSERT_EQ(graded.wordPitch.at("right").size(), 6u);
    const int rightTone = std::stoi(graded.wordPitch.at("right").at(3));
    const int wrongTone = std::stoi(graded.wordPitch.at("wrong").at(3));
    EXPECT_NE(rightTone, -1000);
    EXPECT_LT(wrongTone, rightTone);
    EXPECT_LT(std::stoi(graded.sentences.at("wrong").at(3)), std::stoi(graded.sentences.at("right").at(3)));
    EXPECT_LT(graded.Overall("wrong"), graded.Overall("right"));
}
