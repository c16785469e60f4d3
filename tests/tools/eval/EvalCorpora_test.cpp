// kelo-eval's steps on a few recordings of the shared corpora (skipped where the corpora or sox
// are missing): the listing script decodes them, every one aligns and Praat reads its TextGrid.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "audio/Wave.h"
#include "tests/support/TestPaths.h"
#include "tools/eval/Eval.h"

namespace {

std::string Source(const std::string& relative) { return testsupport::SourcePath(relative); }

// Holds the decoded recordings, grids and Praat scripts of one run; the destructor also runs when
// a failed ASSERT returns early from the function.
struct TempDir {
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelo-eval-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) path = made;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// folder: the corpus's folder under the shared data; corpus: its name for the listing script.
void AlignFirstRecordings(const char* folder, const char* corpus, eval::Language language, const char* dictionary,
                          const char* database) {
    const std::string shared = Source("../shared/data");
    // The shell's "command -v" gives a non-zero status when sox is not found. GTEST_SKIP returns
    // from this helper only, which is enough because the tests do nothing after calling it.
    if (!std::filesystem::exists(shared + "/" + folder) || std::system("command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no " << corpus << " or no sox";
    TempDir dir;
    // The script receives the corpus name, the count 3, the output folder and the shared data
    // root. The single quotes keep a path with blanks as one argument.
    const std::string command = "sh '" + Source("tools/eval/list-corpora.sh") + "' " + corpus + " 3 '" + dir.path +
                                "' '" + shared + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    CDictionary dict;
    CPhonemeDB db;
    ASSERT_EQ(dict.LoadFromFile(Source(std::string("data/") + dictionary).c_str()), 0);
    ASSERT_EQ(db.LoadFromFile(Source(std::string("data/") + database).c_str()), 0);
    std::ifstream list(dir.path + "/list.tsv");
    int lines = 0;
    for (std::string row; std::getline(list, row); ++lines) {
        std::istringstream fields(row);
        std::string id, wav, text;
        std::getline(fields, id, '\t');
        std::getline(fields, wav, '\t');
        // The last read has no tab delimiter, so the text keeps everything up to the end of the
        // row.
        std::getline(fields, text);
        CWave wave;
        wave.Load(wav.c_str());
        const eval::Result r = eval::Analyse(id, reinterpret_cast<const short*>(wave.GetBuffer()),
                                             wave.GetNumSamples() / 2, wave.GetFormat().nSamplesPerSec, db, dict,
                                             language, eval::TextForDictionary(language, text));
        EXPECT_EQ(r.result, 0) << id << " " << text;
        EXPECT_FALSE(r.words.empty()) << id;
        // Each word needs at least one phone, so a result of four words with three phones would
        // fail here.
        EXPECT_GE(r.phones.size(), r.words.size()) << id;
        const std::string grid = dir.path + "/" + id + ".TextGrid";
        {
            // The inner block closes the stream, so the whole grid is on disk before Praat, a
            // separate process, opens it.
            std::ofstream out(grid);
            eval::WriteTextGrid(out, r);
        }
        // Praat is optional: without it the grid is still written but not read back.
        if (std::system("command -v praat >/dev/null 2>&1") == 0) {
            const std::string script = dir.path + "/read.praat";
            // The unnamed stream is destroyed at the end of this statement, which completes the
            // script file before it is run. Asking for the intervals of tier 2 makes the script
            // depend on the grid having a second tier, not just on the file opening.
            std::ofstream(script) << "Read from file: \"" << grid << "\"\nn = Get number of intervals: 2\n"
                                  << "writeInfoLine: n\n";
            EXPECT_EQ(std::system(("praat --run '" + script + "' >/dev/null 2>&1").c_str()), 0) << grid;
        }
    }
    // Matches the count passed to the script. With a missing or empty list the loop body would
    // never run, and without this check the test would pass having aligned nothing.
    EXPECT_EQ(lines, 3);
}

TEST(EvalCorpora, SpeechOcean762) {
    AlignFirstRecordings("speechocean762-train", "speechocean762", eval::Language::English, "Vamlo-Dictionary.txt", "ORNU-db.hmm");
}

TEST(EvalCorpora, MandarinWords) {
    AlignFirstRecordings("mandarin-words", "mandarin-words", eval::Language::Mandarin, "QCP_Dictory.txt", "ORNU-cdb.hmm");
}

}  // namespace
