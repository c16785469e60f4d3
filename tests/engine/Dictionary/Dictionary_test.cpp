#include "engine/Dictionary/Dictionary.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/MessageBox.h"
#include "tests/engine/Dictionary/DictionaryFixture.h"

using dictfixture::TempFolder;
using dictfixture::VersionOneText;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

CWord MakeWord(const char* name, const char* phonemes) {
    const CPhonemeSetQEP qep;
    CWord w;
    w.SetName(name);
    CWordInfo info;
    EXPECT_TRUE(info.SetValues_v0(phonemes, qep)) << phonemes;
    w.AddWordInfo(info);
    return w;
}

// Records the text of every message box.
class BoxRecorder {
public:
    BoxRecorder() {
        m_previous = platform::SetMessageBoxHandler([this](const CString& text, const CString&, UINT) {
            texts.push_back(text.str());
            return IDOK;
        });
    }
    ~BoxRecorder() { platform::SetMessageBoxHandler(m_previous); }
    std::vector<std::string> texts;

private:
    platform::MessageBoxHandler m_previous;
};

}  // namespace

TEST(Dictionary, LoadResults) {
    struct Case {
        const char* name;
        std::string text;
        int code;
        unsigned words;
    } cases[] = {
        {"empty file", "", -4, 0},
        {"count is no number", "abc\nA\tA0\n", -4, 0},
        {"count 0", "QDICT 1 EN_QEP 0\n", -4, 0},
        {"version 1", VersionOneText({"B", "A", "C"}), 0, 3},
        {"version 1, CRLF", "QDICT 1 EN_QEP 2\r\nA\t1 ? 1 1 0 a\r\nB\t1 ? 1 1 0 b\r\n", 0, 2},
        {"descending names", "QDICT 3 EN_QEP3 2\nB\t1 ? 1 1 0 b\nA\t1 ? 1 1 0 a\n", -5, 0},
        {"equal names", "QDICT 3 EN_QEP3 2\nA\t1 ? 1 1 0 b\nA\t1 ? 1 1 0 a\n", -5, 0},
        {"lower case sorts after upper", "QDICT 1 EN_QEP 2\nB\t1 ? 1 1 0 a\na\t1 ? 1 1 0 b\n", 0, 2},
        {"short set name", "QDICT 1 EN_QE 1\nA\t1 ? 1 1 0 a\n", -2, 0},
        {"no such language", "QDICT 1 XX_QEP 1\nA\t1 ? 1 1 0 a\n", -2, 0},
        {"no such set", "QDICT 1 EN_QEX 1\nA\t1 ? 1 1 0 a\n", -2, 0},
        {"damaged record", "QDICT 1 EN_QEP 1\nA\t1 ? 1 1 0\n", -5, 0},
        {"fewer records than counted", "QDICT 1 EN_QEP 4000000000\nA\t1 ? 1 1 0 a\n", -5, 0},
        {"header without line end", "QDICT 1 EN_QEP 1", -5, 0},
        {"version-0 records under QDICT 0", "QDICT 0 EN_QEP 2\nA\tA0\nB\tb A1\n", 0, 2},
        {"version 0 with variants", "3 records\nREAD\tr i1 d\nREAD(2)\tr E1 d\nRED\tr E1 d\n", 0, 2},
        {"version 0, CRLF", "2\r\nA\tA0\r\nB\tb A1\r\n", 0, 2},
        {"version 0, last line without end", "2\nA\tA0\nB\tb A1", -5, 0},
        {"version 0 out of order", "2\nB\tA0\nA\tb A1\n", -5, 0},
    };
    for (const Case& c : cases) {
        std::istringstream unused;
        TempFolder folder;
        CDictionary d;
        EXPECT_EQ(d.LoadFromFile(folder.File("d.txt", c.text).c_str()), c.code) << c.name;
        EXPECT_EQ(d.GetNumWords(), c.words) << c.name;
        EXPECT_NE(d.GetPhonemeSet(), nullptr) << c.name;
    }
}

TEST(Dictionary, HeaderDecidesSetAndLanguage) {
    TempFolder folder;
    CDictionary d;
    ASSERT_EQ(d.LoadFromFile(folder.File("d", VersionOneText({"A"}, "EN_QEP4")).c_str()), 0);
    EXPECT_EQ(d.GetPhonemeSet()->GetPhonemeSetType(), CPhonemeSet::PS_QEP4);
    EXPECT_EQ(d.GetLanguageType(), CVamloEngine::LANG_EN);
    EXPECT_EQ(d.GetVersion(), 1);
    ASSERT_EQ(d.LoadFromFile(folder.File("d", "QDICT 1 TW_QCP 1\nA\t1 ? 1 1 0 a\n").c_str()), 0);
    EXPECT_EQ(d.GetLanguageType(), CVamloEngine::LANG_TW);
    // A failed load keeps what the header said.
    EXPECT_EQ(d.LoadFromFile(folder.File("d", "QDICT 7 JP_QJP 1\n").c_str()), -5);
    EXPECT_EQ(d.GetLanguageType(), CVamloEngine::LANG_JP);
    EXPECT_EQ(d.GetVersion(), 7);
    EXPECT_EQ(d.GetPhonemeSet()->GetPhonemeSetType(), CPhonemeSet::PS_QJP);
    // Version 0 states no set: the default QEP set answers.
    ASSERT_EQ(d.LoadFromFile(folder.File("d", "1\nA\tA0\n").c_str()), 0);
    EXPECT_EQ(d.GetPhonemeSet()->GetPhonemeSetType(), CPhonemeSet::PS_QEP);
    EXPECT_EQ(d.GetLanguageType(), CVamloEngine::LANG_UNKNOWN);
    EXPECT_EQ(d.LoadFromFile(folder.Path("missing").c_str()), -1);
    EXPECT_EQ(d.LoadFromFile(nullptr), -1);
}

TEST(Dictionary, VersionZeroVariantsMerge) {
    TempFolder folder;
    CDictionary d;
    BoxRecorder boxes;
    ASSERT_EQ(d.LoadFromFile(folder.File("d", "3\nREAD\tr i1 d\nREAD(2)\tr E1 d\nRED\tr E1 d\n").c_str()), 0);
    ASSERT_EQ(d.GetNumWords(), 2u);
    EXPECT_EQ(d.GetWord(0).GetWord(), "READ");
    ASSERT_EQ(d.GetWord(0).GetNumPronunciations(), 2u);
    EXPECT_EQ(d.GetWord(0).GetPhonemes(1), "rEd");
    EXPECT_TRUE(boxes.texts.empty());

    EXPECT_EQ(d.LoadFromFile(folder.File("d", "2\nRED(2)\tr E1 d\nRED\tr E1 d\n").c_str()), -5);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(
        boxes.texts[0].find("VESSA ENGINE ERROR: Cannot find 1st pronunciation record for word RED(2).!"),
        std::string::npos);
    EXPECT_NE(boxes.texts[0].find("ERROR IN FILE: Dictionary\\Dictionary\nERROR AT LINE: 753"),
              std::string::npos);
    EXPECT_EQ(d.GetNumWords(), 0u);
}

TEST(Dictionary, WriteNeedsItsOwnSetAndRoundTrips) {
    TempFolder folder;
    CDictionary d;
    ASSERT_EQ(d.LoadFromFile(folder.File("v0", "1\nA\tA0\n").c_str()), 0);
    EXPECT_EQ(d.WriteToFile(folder.Path("out").c_str(), 1), -1);

    const std::string text = "QDICT 3 EN_QEP3 2\nA\t1 ? 1 1 0 A\nREAD\t2 ? 1 1 0 rid\n\t  ? 1 1 0 rEd\n";
    ASSERT_EQ(d.LoadFromFile(folder.File("v1", text).c_str()), 0);
    ASSERT_EQ(d.WriteToFile(folder.Path("out").c_str(), 1), 0);
    EXPECT_EQ(ReadAll(folder.Path("out")), text);
    ASSERT_EQ(d.WriteToFile(folder.Path("out0").c_str(), 0), 0);
    CDictionary back;
    EXPECT_EQ(back.LoadFromFile(folder.Path("out0").c_str()), 0);
    EXPECT_EQ(back.GetNumWords(), 2u);
    EXPECT_EQ(d.WriteToFile(folder.Path("no-such-folder/out").c_str(), 1), -2);
}

TEST(Dictionary, InsertInMemory) {
    TempFolder folder;
    CDictionary d;
    ASSERT_EQ(d.LoadFromFile(folder.File("d", VersionOneText({"HELLO", "ZOO"})).c_str()), 0);
    CWord given[] = {MakeWord("  world!", "w 3 1 l d"), MakeWord("hello", "h @0 l o1"),
                     MakeWord("HELLO", "h @0 l o1"), MakeWord("!?", "A0")};
    EXPECT_EQ(d.InsertWords(given, 4), 3);
    EXPECT_EQ(d.GetWord(0).GetWord(), "HELLO");  // "hello" joined HELLO instead of adding a twin
    EXPECT_EQ(d.GetWord(0).GetNumPronunciations(), 2u);
    EXPECT_EQ(d.GetWord(1).GetWord(), "WORLD");
    EXPECT_EQ(d.GetWord(2).GetWord(), "ZOO");
    // A pronunciation the word has already adds nothing.
    EXPECT_EQ(d.InsertWords(given + 1, 1), 3);
    EXPECT_EQ(d.GetWord(0).GetNumPronunciations(), 2u);
    // A word without pronunciations would make the file unloadable: it is left out.
    CWord bare;
    bare.SetName("BARE");
    EXPECT_EQ(d.InsertWords(&bare, 1), 3);
}

TEST(Dictionary, InsertIntoFileUnderTheLock) {
    TempFolder folder;
    const std::string path = folder.File("dict.txt", VersionOneText({"HELLO", "ZOO"}));
    CWord word = MakeWord("hello!", "h @0 l o1");
    CWord other = MakeWord("Apple", "{1 p l");
    EXPECT_EQ(CDictionary::InsertWords(path.c_str(), &word, 1, 1), 0);
    EXPECT_EQ(CDictionary::InsertWords(path.c_str(), &other, 1, 1), 0);
    EXPECT_FALSE(std::filesystem::exists(path + ".lock"));
    CDictionary d;
    ASSERT_EQ(d.LoadFromFile(path.c_str()), 0);
    EXPECT_EQ(d.GetVersion(), 3);
    ASSERT_EQ(d.GetNumWords(), 3u);
    EXPECT_EQ(d.GetWord(0).GetWord(), "APPLE");
    EXPECT_EQ(d.GetWord(1).GetNumPronunciations(), 2u);
    // No temporary file is left beside it.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()), {}), 1);

    EXPECT_EQ(CDictionary::InsertWords(nullptr, &word, 1, 0), -1);
    EXPECT_EQ(CDictionary::InsertWords(folder.Path("missing").c_str(), &word, 1, 0), -1);
    EXPECT_FALSE(std::filesystem::exists(folder.Path("missing.lock")));
    const std::string broken = folder.File("broken", "QDICT 1 EN_QEP 2\nB\t1 ? 1 1 0 b\nA\t1 ? 1 1 0 a\n");
    EXPECT_EQ(CDictionary::InsertWords(broken.c_str(), &word, 1, 0), -2);
    EXPECT_EQ(ReadAll(broken), "QDICT 1 EN_QEP 2\nB\t1 ? 1 1 0 b\nA\t1 ? 1 1 0 a\n");

    // A version-0 file stays version 0 and loads again.
    const std::string v0 = folder.File("v0", "3\nREAD\tr i1 d\nREAD(2)\tr E1 d\nRED\tr E1 d\n");
    EXPECT_EQ(CDictionary::InsertWords(v0.c_str(), &other, 1, 0), 0);
    ASSERT_EQ(d.LoadFromFile(v0.c_str()), 0);
    EXPECT_EQ(d.GetVersion(), 0);
    EXPECT_EQ(d.GetNumWords(), 3u);
    EXPECT_EQ(d.GetWord(1).GetNumPronunciations(), 2u);
}

TEST(Dictionary, ExportWords) {
    TempFolder folder;
    CDictionary source;
    ASSERT_EQ(source.LoadFromFile(folder.File("src", VersionOneText({"ONE", "TWO"})).c_str()), 0);
    const std::string target = folder.File("dst", VersionOneText({"THREE"}));
    EXPECT_EQ(source.ExportWords("", 0), -100);
    EXPECT_EQ(source.ExportWords(folder.Path("missing").c_str(), 0), -100);
    EXPECT_EQ(source.ExportWords(folder.File("qep3", VersionOneText({"X"}, "EN_QEP3")).c_str(), 0), -101);
    EXPECT_EQ(source.ExportWords(target.c_str(), 0), 0);
    CDictionary d;
    ASSERT_EQ(d.LoadFromFile(target.c_str()), 0);
    EXPECT_EQ(d.GetNumWords(), 3u);
}

TEST(DictionaryLock, HoldsOutOtherWritersAndCleansUp) {
    TempFolder folder;
    const std::string path = folder.Path("dict.txt");
    EXPECT_EQ(CDictionaryFileLockExclusive::GetLockFileName(path.c_str()), CString((path + ".lock").c_str()));
    CDictionaryFileLockExclusive none;
    EXPECT_FALSE(none.Unlock());
    EXPECT_FALSE(none.Lock(""));
    {
        CDictionaryFileLockExclusive lock;
        ASSERT_TRUE(lock.Lock(path.c_str()));
        EXPECT_TRUE(lock.IsLocked());
        ASSERT_TRUE(std::filesystem::exists(path + ".lock"));
        // Anyone else who opens the lock file cannot take it.
        int fd = ::open((path + ".lock").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
    }
    EXPECT_FALSE(std::filesystem::exists(path + ".lock"));
}

TEST(DictionaryLock, TwoProcessesInsertingAtOnceBothLand) {
    TempFolder folder;
    const std::string path = folder.File("dict.txt", VersionOneText({"BASE"}));
    constexpr int kWriters = 4;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kWriters; ++i) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(go[1]);
            char byte;
            if (::read(go[0], &byte, 1) != 1) ::_exit(3);  // wait for the start signal
            std::string name = "WORD" + std::to_string(i);
            CWord word = MakeWord(name.c_str(), "w 3 1 d");
            ::_exit(CDictionary::InsertWords(path.c_str(), &word, 1, 0) == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    const char start[kWriters] = {};
    ASSERT_EQ(::write(go[1], start, kWriters), kWriters);
    ::close(go[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    CDictionary d;
    ASSERT_EQ(d.LoadFromFile(path.c_str()), 0);
    EXPECT_EQ(d.GetNumWords(), 1u + kWriters);
    EXPECT_FALSE(std::filesystem::exists(path + ".lock"));
}
