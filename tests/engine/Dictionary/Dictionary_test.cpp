/*
 * Runs the dictionary through loading, writing, inserting, exporting and locking, with small files
 * built in a temporary folder for each test. Most checks make a file from literal text, load it
 * into a CDictionary, act on it, and then load the result again, so that a file the engine writes
 * is also judged by its own reader. Return codes are part of what is checked: 0 or a word count
 * means success, and negative values tell the kinds of failure apart. The later tests add a second
 * thread or forked processes, because the lock beside the dictionary file matters only when
 * several writers meet.
 */
#include "engine/Dictionary/Dictionary.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/MessageBox.h"
#include "tests/engine/Dictionary/DictionaryFixture.h"
#include "tests/support/TestPaths.h"

using dictfixture::MakeWord;
using dictfixture::TempFolder;
using dictfixture::VersionOneText;

namespace {

// Reads the bytes unchanged, so a comparison also covers line ends. A file that cannot be opened
// gives an empty string, the same as an empty file.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The names, phonemes and stress of every word, one line per pronunciation.
std::string Contents(const CDictionary& d) {
    // Syllable positions are left out of the text on purpose: a dictionary that went through
    // version 0 may differ in them and still count as equal here.
    std::string out;
    for (unsigned i = 0; i < d.GetNumWords(); ++i) {
        const CWord& w = d.GetWord(i);
        for (unsigned k = 0; k < w.GetNumPronunciations(); ++k)
            out += w.GetWord().str() + " " + w.GetPhonemes(k).str() + " " +
                   w.GetWordInfo(k).GetStress().str() + "\n";
    }
    return out;
}

// Records the text of every message box.
class BoxRecorder {
public:
    // The handler keeps a pointer to this object, so the recorder has to stay where it is and be
    // alive as long as the handler is installed. Answering IDOK lets the engine go on without
    // anyone at the screen.
    BoxRecorder() {
        m_previous = platform::SetMessageBoxHandler([this](const CString& text, const CString&, UINT) {
            texts.push_back(text.str());
            return IDOK;
        });
    }
    // Puts the earlier handler back, so later tests do not call into a destroyed recorder. Nested
    // recorders unwind correctly because they are destroyed in reverse order.
    ~BoxRecorder() { platform::SetMessageBoxHandler(m_previous); }
    std::vector<std::string> texts;

private:
    platform::MessageBoxHandler m_previous;
};

}  // namespace

TEST(Dictionary, LoadResults) {
    // The codes follow the stage at which loading stops: -4 when the first line yields no usable
    // word count, -2 when the language or set name is not accepted, -5 when the records are
    // damaged, out of order or fewer than announced. The order is by byte value, so "B" before "a"
    // is ascending.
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
    // Folder and dictionary are new for each row, so no words or header values of one case can
    // hide the failure of the next.
    for (const Case& c : cases) {
        std::istringstream unused;
        TempFolder folder;
        CDictionary d;
        EXPECT_EQ(d.LoadFromFile(folder.File("d.txt", c.text).c_str()), c.code) << c.name;
        // A load that fails part way must leave no words behind: in "descending names" the record
        // B is good by itself, yet the count is 0.
        EXPECT_EQ(d.GetNumWords(), c.words) << c.name;
        // The phoneme set can be asked for even after a failed load, so callers need no null check
        // on that path.
        EXPECT_NE(d.GetPhonemeSet(), nullptr) << c.name;
    }
}

// A file the load cannot measure (a pipe) loads as a plain file does: the room
// reserved for the announced words is bounded by the bytes left only where the
// stream can tell them.
TEST(Dictionary, LoadsFromPipe) {
    // Announces four billion records and holds one. Reserving room for the announced number would
    // exhaust memory before the missing second record could be noticed.
    const std::string damaged = "QDICT 1 EN_QEP 4000000000\nA\t1 ? 1 1 0 a\n";
    for (const auto& [text, code, words] :
         {std::tuple{VersionOneText({"B", "A", "C"}), 0, 3u}, std::tuple{damaged, -5, 0u}}) {
        TempFolder folder;
        const std::string pipe = folder.Path("pipe");
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        // Opening a pipe for writing blocks until somebody opens it for reading, so the writer
        // needs its own thread; on this thread the load below would never start. The text is
        // copied into the lambda by name because C++17 does not let a lambda capture a structured
        // binding directly.
        auto writer = std::async(std::launch::async,
                                 [&pipe, text = text] { std::ofstream(pipe, std::ios::binary) << text; });
        CDictionary d;
        EXPECT_EQ(d.LoadFromFile(pipe.c_str()), code) << text;
        EXPECT_EQ(d.GetNumWords(), words) << text;
        // Waits for the writer before the folder, and the pipe in it, go away at the end of the
        // round.
        writer.get();
    }
}

TEST(Dictionary, HeaderDecidesSetAndLanguage) {
    TempFolder folder;
    // One object is loaded again and again here, so each check also shows that the set, language
    // and version of the previous file were replaced.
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
    // The file before this one named QJP, so this also shows that the old set does not linger when
    // a file names none.
    EXPECT_EQ(d.GetPhonemeSet()->GetPhonemeSetType(), CPhonemeSet::PS_QEP);
    EXPECT_EQ(d.GetLanguageType(), CVamloEngine::LANG_UNKNOWN);
    // A file that cannot be opened and a null path give the same code.
    EXPECT_EQ(d.LoadFromFile(folder.Path("missing").c_str()), -1);
    EXPECT_EQ(d.LoadFromFile(nullptr), -1);
}

TEST(Dictionary, VersionZeroVariantsMerge) {
    TempFolder folder;
    CDictionary d;
    BoxRecorder boxes;
    // Three records make two words: "READ(2)" is folded into READ as its second pronunciation,
    // index 1. Its text "r E1 d" comes back as "rEd", since the stress digit is kept apart from
    // the phonemes.
    ASSERT_EQ(d.LoadFromFile(folder.File("d", "3\nREAD\tr i1 d\nREAD(2)\tr E1 d\nRED\tr E1 d\n").c_str()), 0);
    ASSERT_EQ(d.GetNumWords(), 2u);
    EXPECT_EQ(d.GetWord(0).GetWord(), "READ");
    ASSERT_EQ(d.GetWord(0).GetNumPronunciations(), 2u);
    EXPECT_EQ(d.GetWord(0).GetPhonemes(1), "rEd");
    EXPECT_TRUE(boxes.texts.empty());

    // The numbered variant comes before its base word. The names are in ascending order neither
    // way that would help: there is no RED yet to attach the pronunciation to, so the load stops
    // with -5 and one message box.
    EXPECT_EQ(d.LoadFromFile(folder.File("d", "2\nRED(2)\tr E1 d\nRED\tr E1 d\n").c_str()), -5);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(
        boxes.texts[0].find("VESSA ENGINE ERROR: Cannot find 1st pronunciation record for word RED(2).!"),
        std::string::npos);
    // The source name and line number are part of the expected message, so they are fixed text
    // here and do not follow the position of the code that raises it.
    EXPECT_NE(boxes.texts[0].find("ERROR IN FILE: Dictionary\\Dictionary\nERROR AT LINE: 753"),
              std::string::npos);
    // The two words of the first load are gone as well; a failed load does not fall back to the
    // earlier contents.
    EXPECT_EQ(d.GetNumWords(), 0u);
}

TEST(Dictionary, WriteNeedsItsOwnSetAndRoundTrips) {
    TempFolder folder;
    CDictionary d;
    ASSERT_EQ(d.LoadFromFile(folder.File("v0", "1\nA\tA0\n").c_str()), 0);
    // The version-1 header has to name a phoneme set. This file named none, and the default set
    // that answers for it is not enough to write one.
    EXPECT_EQ(d.WriteToFile(folder.Path("out").c_str(), 1), -1);

    // This text is already laid out as the writer does it, with the second pronunciation of READ
    // on a line that starts with a tab and two blanks. Only then can the output be compared byte
    // for byte, and the version 3 in the header must survive as well.
    const std::string text = "QDICT 3 EN_QEP3 2\nA\t1 ? 1 1 0 A\nREAD\t2 ? 1 1 0 rid\n\t  ? 1 1 0 rEd\n";
    ASSERT_EQ(d.LoadFromFile(folder.File("v1", text).c_str()), 0);
    ASSERT_EQ(d.WriteToFile(folder.Path("out").c_str(), 1), 0);
    EXPECT_EQ(ReadAll(folder.Path("out")), text);
    ASSERT_EQ(d.WriteToFile(folder.Path("out0").c_str(), 0), 0);
    CDictionary back;
    EXPECT_EQ(back.LoadFromFile(folder.Path("out0").c_str()), 0);
    EXPECT_EQ(back.GetNumWords(), 2u);
    // A target that cannot be created gives -2, apart from the -1 for a missing set.
    EXPECT_EQ(d.WriteToFile(folder.Path("no-such-folder/out").c_str(), 1), -2);
}

TEST(Dictionary, InsertInMemory) {
    TempFolder folder;
    CDictionary d;
    ASSERT_EQ(d.LoadFromFile(folder.File("d", VersionOneText({"HELLO", "ZOO"})).c_str()), 0);
    // Names are trimmed, stripped of punctuation and upper-cased before they are compared. "
    // world!" becomes WORLD, both spellings of hello meet the HELLO of the file, and "!?" has
    // nothing left and is dropped.
    CWord given[] = {MakeWord("  world!", "w 3 1 l d"), MakeWord("hello", "h @0 l o1"),
                     MakeWord("HELLO", "h @0 l o1"), MakeWord("!?", "A0")};
    // The result is the size of the dictionary afterwards, not the number added: HELLO, WORLD and
    // ZOO make 3 from four given words.
    EXPECT_EQ(d.InsertWords(given, 4), 3);
    EXPECT_EQ(d.GetWord(0).GetWord(), "HELLO");  // "hello" joined HELLO instead of adding a twin
    // One pronunciation from the file plus one new one. The second given HELLO repeats the new one
    // and is not counted again.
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
    // The static form works on a file and returns 0 for success, unlike the member of the same
    // name, which returns the word count.
    EXPECT_EQ(CDictionary::InsertWords(path.c_str(), &word, 1, 1), 0);
    EXPECT_EQ(CDictionary::InsertWords(path.c_str(), &other, 1, 1), 0);
    EXPECT_FALSE(std::filesystem::exists(path + ".lock"));
    CDictionary d;
    ASSERT_EQ(d.LoadFromFile(path.c_str()), 0);
    // Each insert into a version-1 file raises the version in its header by one, so two inserts
    // turn 1 into 3.
    EXPECT_EQ(d.GetVersion(), 3);
    ASSERT_EQ(d.GetNumWords(), 3u);
    EXPECT_EQ(d.GetWord(0).GetWord(), "APPLE");
    EXPECT_EQ(d.GetWord(1).GetNumPronunciations(), 2u);
    // No temporary file is left beside it.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()), {}), 1);

    EXPECT_EQ(CDictionary::InsertWords(nullptr, &word, 1, 0), -1);
    EXPECT_EQ(CDictionary::InsertWords(folder.Path("missing").c_str(), &word, 1, 0), -1);
    // A failed insert must not leave a lock file for a dictionary that does not exist.
    EXPECT_FALSE(std::filesystem::exists(folder.Path("missing.lock")));
    const std::string broken = folder.File("broken", "QDICT 1 EN_QEP 2\nB\t1 ? 1 1 0 b\nA\t1 ? 1 1 0 a\n");
    // A file that does not load is refused with -2 and kept byte for byte, since writing back the
    // words read so far would lose the rest.
    EXPECT_EQ(CDictionary::InsertWords(broken.c_str(), &word, 1, 0), -2);
    EXPECT_EQ(ReadAll(broken), "QDICT 1 EN_QEP 2\nB\t1 ? 1 1 0 b\nA\t1 ? 1 1 0 a\n");

    // A version-0 file stays version 0 and loads again.
    const std::string v0 = folder.File("v0", "3\nREAD\tr i1 d\nREAD(2)\tr E1 d\nRED\tr E1 d\n");
    EXPECT_EQ(CDictionary::InsertWords(v0.c_str(), &other, 1, 0), 0);
    ASSERT_EQ(d.LoadFromFile(v0.c_str()), 0);
    EXPECT_EQ(d.GetVersion(), 0);
    // Three records hold two words, READ and RED, and APPLE makes three. READ moves to index 1 and
    // keeps both pronunciations.
    EXPECT_EQ(d.GetNumWords(), 3u);
    EXPECT_EQ(d.GetWord(1).GetNumPronunciations(), 2u);
}

TEST(Dictionary, ExportWords) {
    TempFolder folder;
    CDictionary source;
    ASSERT_EQ(source.LoadFromFile(folder.File("src", VersionOneText({"ONE", "TWO"})).c_str()), 0);
    const std::string target = folder.File("dst", VersionOneText({"THREE"}));
    // An empty path and a missing file both give -100. A target that loads but uses another
    // phoneme set gives -101, because phonemes of one set cannot be put into a file of the other.
    EXPECT_EQ(source.ExportWords("", 0), -100);
    EXPECT_EQ(source.ExportWords(folder.Path("missing").c_str(), 0), -100);
    EXPECT_EQ(source.ExportWords(folder.File("qep3", VersionOneText({"X"}, "EN_QEP3")).c_str(), 0), -101);
    EXPECT_EQ(source.ExportWords(target.c_str(), 0), 0);
    CDictionary d;
    ASSERT_EQ(d.LoadFromFile(target.c_str()), 0);
    // THREE was there before; ONE and TWO are added to it and the target is not replaced.
    EXPECT_EQ(d.GetNumWords(), 3u);
}

TEST(DictionaryLock, HoldsOutOtherWritersAndCleansUp) {
    TempFolder folder;
    const std::string path = folder.Path("dict.txt");
    EXPECT_EQ(CDictionaryFileLockExclusive::GetLockFileName(path.c_str()), CString((path + ".lock").c_str()));
    // A lock that was never taken reports false on Unlock, and an empty path cannot be locked.
    CDictionaryFileLockExclusive none;
    EXPECT_FALSE(none.Unlock());
    EXPECT_FALSE(none.Lock(""));
    {
        CDictionaryFileLockExclusive lock;
        // Only the lock file is created; dict.txt does not exist in this test, so locking does not
        // depend on the dictionary being there.
        ASSERT_TRUE(lock.Lock(path.c_str()));
        EXPECT_TRUE(lock.IsLocked());
        ASSERT_TRUE(std::filesystem::exists(path + ".lock"));
        // Anyone else who opens the lock file cannot take it.
        int fd = ::open((path + ".lock").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        // flock belongs to the open file, not to the process, so a second open conflicts even from
        // the same process. LOCK_NB makes the attempt fail at once instead of waiting forever.
        EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
    }
    // The end of the block released the lock through the destructor, and that also removes the
    // lock file.
    EXPECT_FALSE(std::filesystem::exists(path + ".lock"));
}

TEST(DictionaryLock, TwoProcessesInsertingAtOnceBothLand) {
    TempFolder folder;
    const std::string path = folder.File("dict.txt", VersionOneText({"BASE"}));
    constexpr int kWriters = 4;
    // The children block on this pipe until all of them exist, so that their inserts really
    // overlap instead of running one after another as they are forked.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kWriters; ++i) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // A child leaves only through _exit. Returning would run the destructor of its copy of the
        // folder, which the parent and the other children still use, and carry on with the
        // remaining tests.
        if (pid == 0) {
            ::close(go[1]);
            char byte;
            // Each child takes exactly one byte. If the parent dies before writing, the read ends
            // with 0 bytes and the child exits with 3 instead of hanging; this works only because
            // each child closes its own copy of the write end first.
            if (::read(go[0], &byte, 1) != 1) ::_exit(3);  // wait for the start signal
            std::string name = "WORD" + std::to_string(i);
            CWord word = MakeWord(name.c_str(), "w 3 1 d");
            ::_exit(CDictionary::InsertWords(path.c_str(), &word, 1, 0) == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    // One byte for each child; the value does not matter.
    const char start[kWriters] = {};
    ASSERT_EQ(::write(go[1], start, kWriters), kWriters);
    ::close(go[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The status separates the causes: 1 means the insert failed, 3 means the start signal did
        // not come.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    CDictionary d;
    ASSERT_EQ(d.LoadFromFile(path.c_str()), 0);
    // BASE and one word from each of the four children make 5. If two writers had read the same
    // old file, the later one would have overwritten the other's word and the count would be
    // lower.
    EXPECT_EQ(d.GetNumWords(), 1u + kWriters);
    EXPECT_FALSE(std::filesystem::exists(path + ".lock"));
}

TEST(Dictionary, InsertRefusesNamesTheFileCannotHold) {
    TempFolder folder;
    const std::string text = VersionOneText({"HELLO", "ZOO"});
    const std::string path = folder.File("dict.txt", text);
    // Blanks at the ends of a name are trimmed, but white space inside it would break the record
    // apart when read. 255 bytes is the first length refused; 254 is still accepted, as the end of
    // the test shows.
    struct Case {
        const char* what;
        std::string name;
    } refused[] = {
        {"blank inside", "ice cream"},        {"tab inside", "ice\tcream"},
        {"line end inside", "ice\ncream"},    {"255 bytes", std::string(255, 'A')},
        {"300 bytes", std::string(300, 'A')},
    };
    for (const Case& c : refused) {
        CWord word = MakeWord(c.name.c_str(), "A1");
        EXPECT_EQ(CDictionary::InsertWords(path.c_str(), &word, 1, 1), -4) << c.what;
        EXPECT_EQ(ReadAll(path), text) << c.what;
        CDictionary d;
        ASSERT_EQ(d.LoadFromFile(path.c_str()), 0) << c.what;
        CWord good = MakeWord("fine", "f A1 n");
        // The good word comes first on purpose: an insert that stopped only at the bad one would
        // already have added FINE, and the count would be 3 instead of 2.
        CWord both[] = {good, word};  // nothing of a refused batch is added
        EXPECT_LT(d.InsertWords(both, 2), 0) << c.what;
        EXPECT_EQ(d.GetNumWords(), 2u) << c.what;
    }
    // The longest name the file holds goes in and comes back.
    CWord longest = MakeWord(std::string(254, 'B').c_str(), "b A1");
    ASSERT_EQ(CDictionary::InsertWords(path.c_str(), &longest, 1, 1), 0);
    CDictionary d;
    ASSERT_EQ(d.LoadFromFile(path.c_str()), 0);
    EXPECT_EQ(d.GetNumWords(), 3u);
}

TEST(Dictionary, UpperCasingKeepsTwoByteCharacters) {
    TempFolder folder;
    CDictionary d;
    ASSERT_EQ(d.LoadFromFile(folder.File("d", VersionOneText({"HELLO"})).c_str()), 0);
    // Big5 A4 64 and Shift-JIS 89 61 end in bytes that are ASCII letters.
    CWord given[] = {MakeWord("\xA4\x64", "A1"), MakeWord("x\x89\x61y", "A1")};
    ASSERT_EQ(d.InsertWords(given, 2), 3);
    EXPECT_EQ(d.GetWord(1).GetWord(), "X\x89\x61Y");
    // Bytes compare as unsigned values, so A4 sorts after "X" (58) and this name comes last.
    EXPECT_EQ(d.GetWord(2).GetWord(), "\xA4\x64");
    // The English lookup upper-cases its keys by the same rule, so it finds them.
    CWordsLookedup list;
    list.Init(60);
    EXPECT_EQ(d.LookupSentence("\xA4\x64 x\x89\x61y", list, nullptr, 0), 2u);
    EXPECT_EQ(list.CountKnownWords(), 2u);
    // Words made from sentence text are named by the same rule.
    CWord made;
    made.SetWord("x\xA4\x64");
    EXPECT_EQ(made.GetWord(), "X\xA4\x64");
}

TEST(Dictionary, VersionZeroFilesTheWriterWritesLoadAgain) {
    const CPhonemeSetQEP4 qep4;
    // Turns version-0 text such as "V1 z" into one pronunciation, read with the QEP4 symbols.
    auto pron = [&](const std::string& text) {
        CWordInfo info;
        EXPECT_TRUE(info.SetValues_v0(text.c_str(), qep4)) << text;
        return info;
    };
    // "(" sorts after "'", so A's second pronunciation cannot follow A; a
    // word of twelve pronunciations numbers past 9; "c" is QEP4's alone; the
    // long pronunciation does not fit a line with blanks between phonemes.
    std::vector<CWord> words(4);
    // The words are filled in ascending byte order, because the file made from them below would
    // otherwise be refused.
    words[0].SetName("A");
    words[0].AddWordInfo(pron("V1"));
    words[0].AddWordInfo(pron("e1"));
    words[1].SetName("A'S");
    words[1].AddWordInfo(pron("V1 z"));
    words[2].SetName("MANY");
    for (const char* vowel : {"i", "I", "E", "{", "A", "O", "u", "U", "V", "@", "3", "R"})
        words[2].AddWordInfo(pron(std::string("m ") + vowel + "1 c"));
    words[3].SetName("ZLONG");
    std::string longText = "s A1";
    // Makes 2 + 29 * 4 + 5 = 123 phonemes with 30 stress digits. With a blank between phonemes
    // that is 123 + 30 + 122 = 275 characters, without blanks 153.
    for (int k = 0; k < 29; ++k) longText += " s s s A0";
    words[3].AddWordInfo(pron(longText + " s s s s s"));
    std::ostringstream v1;
    // The header is written by hand since WriteToFile_v1 of a word writes only its record. The
    // count has to match the number of records that follow.
    v1 << "QDICT 2 EN_QEP4 " << words.size() << "\n";
    for (const CWord& w : words) w.WriteToFile_v1(v1);

    TempFolder folder;
    CDictionary d;
    ASSERT_EQ(d.LoadFromFile(folder.File("v1", v1.str()).c_str()), 0);
    ASSERT_EQ(d.WriteToFile(folder.Path("v0").c_str(), 0), 0);
    CDictionary back;
    ASSERT_EQ(back.LoadFromFile(folder.Path("v0").c_str()), 0);
    EXPECT_EQ(back.GetVersion(), 0);
    // The version-0 file names its set, so it does not fall back to the default QEP, in which "c"
    // would be unknown.
    EXPECT_EQ(back.GetPhonemeSet()->GetPhonemeSetType(), CPhonemeSet::PS_QEP4);
    ASSERT_EQ(back.GetNumWords(), words.size());
    for (unsigned i = 0; i < words.size(); ++i) {
        ASSERT_EQ(back.GetWord(i).GetWord(), words[i].GetWord());
        ASSERT_EQ(back.GetWord(i).GetNumPronunciations(), words[i].GetNumPronunciations()) << i;
        for (unsigned k = 0; k < words[i].GetNumPronunciations(); ++k)
            EXPECT_TRUE(back.GetWord(i).GetWordInfo(k) == words[i].GetWordInfo(k)) << i << " " << k;
    }
    // Written back in the version-1 form, a version-0 dictionary says so in its
    // header and loads again as a version-1 file with the same words.
    ASSERT_EQ(back.WriteToFile(folder.Path("again-v1").c_str(), 1), 0);
    CDictionary again;
    ASSERT_EQ(again.LoadFromFile(folder.Path("again-v1").c_str()), 0);
    EXPECT_NE(again.GetVersion(), 0);
    ASSERT_EQ(again.GetNumWords(), words.size());
    for (unsigned i = 0; i < words.size(); ++i)
        EXPECT_EQ(again.GetWord(i).GetNumPronunciations(), words[i].GetNumPronunciations()) << i;
    // Inserting into it keeps it a version-0 file of its set.
    CWord added = MakeWord("B", "b i1");
    ASSERT_EQ(CDictionary::InsertWords(folder.Path("v0").c_str(), &added, 1, 0), 0);
    ASSERT_EQ(back.LoadFromFile(folder.Path("v0").c_str()), 0);
    EXPECT_EQ(back.GetNumWords(), words.size() + 1);
    EXPECT_EQ(back.GetPhonemeSet()->GetPhonemeSetType(), CPhonemeSet::PS_QEP4);

    // What the version-0 form cannot say is refused, and nothing is written.
    struct Case {
        const char* what;
        const char* text;
    } refused[] = {
        {"a tone the form has no digit for", "QDICT 1 TW_QCP 1\nMA\t1 ? 1 3 0 ma\n"},
        {"a syllable without its vowel", "QDICT 1 EN_QEP 1\nAB\t1 ? 2 10 0 1 Ab\n"},
        {"a name read as a further pronunciation", "QDICT 1 EN_QEP 2\nA\t1 ? 1 1 0 A\nA(2)\t1 ? 1 1 0 e\n"},
    };
    // Each text is a valid version-1 file, so the load must succeed and the refusal must come from
    // the writer. In the last one, A and A(2) are two words, but a version-0 reader would join
    // them into one.
    for (const Case& c : refused) {
        ASSERT_EQ(d.LoadFromFile(folder.File("in", c.text).c_str()), 0) << c.what;
        EXPECT_EQ(d.WriteToFile(folder.Path("refused").c_str(), 0), -3) << c.what;
        EXPECT_FALSE(std::filesystem::exists(folder.Path("refused"))) << c.what;
    }
}

TEST(Dictionary, ShippedEnglishDictionaryRoundTripsThroughVersionZero) {
    CDictionary d;
    ASSERT_EQ(d.LoadFromFile(testsupport::SourcePath("data/Vamlo-Dictionary.txt").c_str()), 0);
    TempFolder folder;
    ASSERT_EQ(d.WriteToFile(folder.Path("v0").c_str(), 0), 0);
    CDictionary back;
    ASSERT_EQ(back.LoadFromFile(folder.Path("v0").c_str()), 0);
    // Version 0 places syllable starts by its own rule; words, phonemes and
    // stress come back as they were.
    EXPECT_EQ(back.GetNumWords(), d.GetNumWords());
    // Compared inside EXPECT_TRUE, so a mismatch reports just false and does not print two whole
    // dictionaries.
    EXPECT_TRUE(Contents(back) == Contents(d));
}

TEST(Dictionary, VersionZeroWordPastThirtyPronunciationsIsRefused) {
    // The count on the first line includes the plain A record, so 30 stands for A and the variants
    // A(02) to A(30).
    std::string thirty = "30\nA\tA1\n", more = "31\nA\tA1\n";
    for (int k = 2; k <= 31; ++k) {
        char line[24];  // room for any int (the compiler checks the format for every value)
        // Two digits keep the records ascending: "A(02)" sorts before "A(10)", while "A(2)" would
        // sort after it and the load would fail for its order, not for the number of
        // pronunciations.
        std::snprintf(line, sizeof line, "A(%02d)\tA1\n", k);  // numbers in byte order
        if (k <= 30) thirty += line;
        more += line;
    }
    TempFolder folder;
    CDictionary d;
    ASSERT_EQ(d.LoadFromFile(folder.File("30", thirty).c_str()), 0);
    EXPECT_EQ(d.GetWord(0).GetNumPronunciations(), 30u);
    // One pronunciation more fails the whole load, and the word loaded just before is dropped too.
    EXPECT_EQ(d.LoadFromFile(folder.File("31", more).c_str()), -5);
    EXPECT_EQ(d.GetNumWords(), 0u);
}

TEST(Dictionary, InsertThroughALinkWritesAndLocksTheRealFile) {
    using namespace std::chrono_literals;
    TempFolder folder;
    const std::string real = folder.File("real.txt", VersionOneText({"BASE"}));
    const std::string link = folder.Path("link.txt");
    // The target is relative, so it is resolved from the folder of the link and not from the
    // working directory.
    std::filesystem::create_symlink("real.txt", link);
    CWord word = MakeWord("new", "n u1");
    CDictionaryFileLockExclusive held;
    ASSERT_TRUE(held.Lock(real.c_str()));
    auto insert =
        std::async(std::launch::async, [&] { return CDictionary::InsertWords(link.c_str(), &word, 1, 0); });
    // The insert waits for the lock of the file it changes.
    EXPECT_EQ(insert.wait_for(300ms), std::future_status::timeout);
    // Has to come before get(), which would otherwise wait forever for an insert that itself waits
    // for this lock.
    held.Unlock();
    EXPECT_EQ(insert.get(), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    CDictionary d;
    ASSERT_EQ(d.LoadFromFile(real.c_str()), 0);
    EXPECT_EQ(d.GetNumWords(), 2u);
    ASSERT_EQ(d.WriteToFile(link.c_str(), 1), 0);
    // Writing replaces the contents of real.txt; a new file put in place of the link would leave
    // two separate dictionaries.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // Only real.txt and link.txt remain, so neither lock files nor temporary files were left
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path("")), {}), 2);
}

TEST(Dictionary, InsertManyWordsInAnyOrder) {
    TempFolder folder;
    CDictionary d;
    ASSERT_EQ(d.LoadFromFile(folder.File("d", VersionOneText({"M0500", "M0250X"})).c_str()), 0);
    // Names in descending order, each given twice in other letter case with
    // another pronunciation, and one matching a word of the file.
    std::vector<CWord> given;
    for (int i = 999; i >= 0; --i) {
        char name[16];  // room for any int
        std::snprintf(name, sizeof name, "m%04d", i);
        given.push_back(MakeWord(name, "m A1"));
        given.push_back(MakeWord(CString(name).MakeUpper(), "m i1"));
    }
    // 2000 given words have 1000 different names. M0500 is already in the file and M0250X is not
    // among them, so the total is 1000 + 1.
    ASSERT_EQ(d.InsertWords(given.data(), static_cast<unsigned>(given.size())), 1001);
    // Strictly ascending neighbours prove both the order and that no name occurs twice.
    for (unsigned i = 1; i < d.GetNumWords(); ++i)
        ASSERT_LT(std::strcmp(d.GetWord(i - 1).GetWord(), d.GetWord(i).GetWord()), 0) << i;
    EXPECT_EQ(d.GetWord(0).GetWord(), "M0000");
    EXPECT_EQ(d.GetWord(0).GetNumPronunciations(), 2u);
    // M0000 to M0250 take indices 0 to 250, so M0250X follows at 251 and moves each later name up
    // by one, which puts M0500 at 501.
    EXPECT_EQ(d.GetWord(251).GetWord(), "M0250X");
    EXPECT_EQ(d.GetWord(251).GetNumPronunciations(), 1u);
    EXPECT_EQ(d.GetWord(501).GetWord(), "M0500");
    // One pronunciation from the file and one from each of the two given spellings.
    EXPECT_EQ(d.GetWord(501).GetNumPronunciations(), 3u);
}
