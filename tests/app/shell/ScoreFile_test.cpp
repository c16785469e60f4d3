// The score file: one line per uploaded test score, the session id hidden.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "app/shell/ScoreFile.h"
#include "app/web/WebLog.h"
#include "tests/support/platform_TempFolder.h"

namespace {

// Reads the file afresh on every call, without the newlines. A last line with no newline still
// counts, and a file that cannot be opened gives an empty list.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ScoreFile, KeepsEveryUploadOnItsOwnLineWithoutTheSessionId) {
    testsupport::TempFolder temp;
    {
        // The inner scope closes this stream, so the old line is on disk before Open. Only three
        // lines are expected later, so Open must start the file anew.
        std::ofstream old(temp.file("Scores.txt"));
        old << "a line of an earlier run\n";
    }
    web::SetLoggedSessionId("S3CR3T");
    CScoreFile file;
    ASSERT_TRUE(file.Open((temp.path() + "/").c_str()));
    // The numbers are total, pronunciation, pitch, timing and intensity. Of the address, only the
    // text after "AutoData=" is kept; one without that parameter is written whole, as the third
    // call shows.
    file.WriteToScoreFile("http://h/Svc/APUploadTestScore?AutoData=<AutoData><Session>S3CR3T</Session></AutoData>",
                          87, 90, 75, 100, 5);
    file.WriteToScoreFile("http://h/Svc/Score?AutoData=%3CAutoData%3E%3CS%3ES3CR3T%3C%2FS%3E", 0, 0, 0, 0, 0);
    file.WriteToScoreFile("http://h/Svc/Score?x=1", 100, 100, 100, 100, 100);
    // Cleared once the writes are done, so the id is not carried into other tests of the same
    // process.
    web::SetLoggedSessionId("");

    // Readable while open: every line is flushed.
    const std::vector<std::string> lines = Lines(temp.file("Scores.txt"));
    ASSERT_EQ(lines.size(), 3u);
    const std::regex stamp(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )");
    for (const std::string& line : lines) EXPECT_TRUE(std::regex_search(line, stamp)) << line;
    // The stamp takes 22 characters: two brackets, 19 for date and time, and one space. What
    // follows has fixed columns, each number padded to three places.
    EXPECT_EQ(lines[0].substr(22),
              "Total= 87, Pronunciation= 90, Pitch= 75, Timing=100, Intensity=  5, "
              "<AutoData><Session>***</Session></AutoData>");
    EXPECT_EQ(lines[1].substr(22),
              "Total=  0, Pronunciation=  0, Pitch=  0, Timing=  0, Intensity=  0, %3CAutoData%3E%3CS%3E***%3C%2FS%3E");
    EXPECT_EQ(lines[2].substr(22),
              "Total=100, Pronunciation=100, Pitch=100, Timing=100, Intensity=100, http://h/Svc/Score?x=1");
    struct stat st{};
    ASSERT_EQ(::stat(temp.file("Scores.txt").c_str(), &st), 0);
    // The mask drops the file type bits; what is left must be read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ScoreFile, NeverWritesThroughALink) {
    testsupport::TempFolder temp;
    const std::string target = temp.file("elsewhere");
    { std::ofstream(target) << "keep"; }
    // The link stands where the score file belongs before Open is called, so Open itself has to
    // refuse it.
    ASSERT_EQ(::symlink(target.c_str(), temp.file("Scores.txt").c_str()), 0);
    CScoreFile file;
    EXPECT_FALSE(file.Open((temp.path() + "/").c_str()));
    file.WriteToScoreFile("x", 1, 1, 1, 1, 1);  // skipped
    EXPECT_EQ(Lines(target), std::vector<std::string>{"keep"});
}

}  // namespace
