// kelo-eval's pieces: text conversion, TSV rows and TextGrids that Praat reads.
#include "tools/eval/Eval.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/CodePage.h"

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
}

TEST(Eval, RowsAndTextGrid) {
    std::ostringstream rows;
    eval::WriteRows(rows, Sample());
    EXPECT_EQ(rows.str(),
              "rec1\tword\t0\t天氣\t0.300\t0.800\n"
              "rec1\tword\t1\tsay \"hi\"\t0.800\t1.500\n"
              "rec1\tphone\t0\tt\t0.300\t0.500\n"
              "rec1\tphone\t1\ta\t0.500\t0.800\n"
              "rec1\tphone\t2\ts\t0.800\t1.500\n"
              "rec1\tresult\t0\t0\t0\t3.500\t\n");

    const std::string path =
        (std::filesystem::temp_directory_path() / ("kelo-eval-" + std::to_string(::getpid()) + ".TextGrid")).string();
    {
        std::ofstream grid(path);
        eval::WriteTextGrid(grid, Sample());
    }
    std::ifstream back(path);
    const std::string text((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
    // The words tier covers the recording: a pause, two words, a pause.
    EXPECT_NE(text.find("name = \"words\"\n        xmin = 0\n        xmax = 2\n        intervals: size = 4"),
              std::string::npos);
    EXPECT_NE(text.find("text = \"say \"\"hi\"\"\""), std::string::npos);

    if (std::system("command -v praat >/dev/null 2>&1") != 0) {
        std::remove(path.c_str());
        GTEST_SKIP() << "praat is not installed";
    }
    const std::string script = path + ".praat";
    std::ofstream(script) << "Read from file: \"" << path << "\"\n"
                          << "w = Get number of intervals: 1\np = Get number of intervals: 2\n"
                          << "label$ = Get label of interval: 1, 2\nwriteInfoLine: w, \" \", p, \" \", label$\n";
    const std::string out = path + ".out";
    const int status = std::system(("praat --run '" + script + "' > '" + out + "' 2>&1").c_str());
    std::ifstream result(out);
    std::string line;
    std::getline(result, line);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(line, "4 5 天氣");
    for (const std::string& p : {path, script, out}) std::remove(p.c_str());
}

}  // namespace
