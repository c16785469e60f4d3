// The built demo lessons as the program meets them through the lesson server:
// the home page links every lesson; each lesson page carries a valid data
// island with one teacher and a voice file on the same server; each voice file
// holds speech and a sentence whose words are all in the shipped dictionary of
// its language, so the teacher panel can analyse it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/dialogs/PronTips.h"
#include "app/web/IslandParser.h"
#include "audio/AudioWave.h"
#include "engine/Dictionary/Dictionary.h"
#include "engine/Dictionary/WordsLookedup.h"
#include "engine/analysis/Utterance.h"
#include "engine/frontend/PhonemeDB.h"
#include "engine/records/AlignmentResult.h"
#include "platform/CodePage.h"
#include "platform/HttpClient.h"
#include "tests/support/IslandSession.h"
#include "tests/support/TestPaths.h"
#include "tests/support/platform_TempFolder.h"
#include "tools/lesson-server/LessonServer.h"

namespace {

std::string Fetch(const std::string& url, std::string* contentType = nullptr) {
    platform::HttpRequest request;
    request.url = url;
    platform::HttpReply reply;
    if (!platform::HttpPerform(request, reply) || reply.status != 200) return "";
    if (contentType) *contentType = reply.contentType;
    return reply.body;
}

struct Island {
    int result = 0;
    int singleTeacher = 0;
    int teacherType = 0;
    std::string voiceUrl;
};

Island ParseIsland(const std::string& page, const std::string& contentType) {
    testsupport::IslandSession session;
    web::IslandTargets targets = session.Targets("127.0.0.1");
    Island island;
    island.result = web::ParseIslandPage(page, contentType, targets);
    island.singleTeacher = targets.singleTeacher;
    island.teacherType = session.teacher.GetTeacherPerformerType();
    island.voiceUrl = session.teacher.GetDownloadOWVFileURL().str();
    return island;
}

// The shipped dictionary of a voice file's creator, loaded once.
CDictionary& DictionaryFor(const std::string& creator) {
    static std::map<std::string, std::unique_ptr<CDictionary>> loaded;
    static const std::map<std::string, std::string> files = {
        {"EN", "Vamlo-Dictionary.txt"}, {"TW", "QCP_Dictory.txt"}, {"JP", "QJP_Dictory.txt"}};
    auto& dictionary = loaded[creator];
    if (!dictionary) {
        dictionary = std::make_unique<CDictionary>();
        const std::string path = testsupport::SourcePath("data/") + files.at(creator);
        EXPECT_GE(dictionary->LoadFromFile(path.c_str()), 0) << path;
    }
    return *dictionary;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(DemoLessons, EveryLessonBringsOneTeacherSentenceTheEngineKnows) {
    lessonserver::LessonServer server;
    ASSERT_TRUE(server.ServeFolder(testsupport::DemoDir()));
    ASSERT_TRUE(server.Start());
    std::string type;
    const std::string home = Fetch(server.Url("/Default_enUS.htm?ContentProvider=&Prod=Kelo"), &type);
    ASSERT_FALSE(home.empty());
    EXPECT_EQ(ParseIsland(home, type).result, 1) << "the home page needs a valid island too";

    const std::regex link("href=\"(http://127\\.0\\.0\\.1:" + std::to_string(server.Port()) + "/[^\"]+\\.htm)\"");
    std::set<std::string> lessons;
    for (std::sregex_iterator it(home.begin(), home.end(), link), end; it != end; ++it) lessons.insert((*it)[1]);
    ASSERT_EQ(lessons.size(), 4u);

    std::set<std::string> creators;
    testsupport::TempFolder dir;
    for (const std::string& url : lessons) {
        SCOPED_TRACE(url);
        const std::string page = Fetch(url, &type);
        ASSERT_FALSE(page.empty());
        for (const char* local : {"LOCALFLASH", "KELODEMO", "./", "@LESSON_SERVER@"})
            EXPECT_EQ(Upper(page).find(Upper(local)), std::string::npos) << local;
        const Island island = ParseIsland(page, type);
        EXPECT_EQ(island.result, 1);
        EXPECT_EQ(island.singleTeacher, 1);
        EXPECT_EQ(island.teacherType, 34);  // "Both"
        ASSERT_EQ(island.voiceUrl.rfind(server.Url("/"), 0), 0u) << island.voiceUrl;

        // The web client asks for voice files in upper case.
        const std::string voice = Fetch(Upper(island.voiceUrl) + "?random_number=7");
        ASSERT_FALSE(voice.empty());
        const std::string file = dir.file("teacher.owv");
        testsupport::WriteWholeFile(file, voice);
        COAudioWave teacher;
        ASSERT_GE(teacher.Load(file.c_str()), 0);
        const std::string creator = teacher.GetCreator().str();
        creators.insert(creator);
        const double seconds = teacher.GetWave().GetNumSamples() / 2.0 / 22050.0;
        EXPECT_GT(seconds, 0.8);
        EXPECT_LT(seconds, 8.0);

        const CDictionary& dictionary = DictionaryFor(creator);
        CWordsLookedup words;
        dictionary.LookupSentence(teacher.GetSentence(), words, nullptr, 0);
        EXPECT_GE(words.CountKnownWords(), 3u) << teacher.GetSentence().str();
        EXPECT_EQ(words.CountUnknownWords(), 0u) << teacher.GetSentence().str();
    }
    EXPECT_EQ(creators, (std::set<std::string>{"EN", "TW", "JP"}));
}

TEST(DemoLessons, JapaneseTeacherSaysTheParticleAsThePageTeaches) {
    // The page teaches "Kyo wa ii tenki desu ne": the teacher's analysis must hear the particle は
    // as "wa", since a learner's attempt is graded on the sounds the teacher's alignment chose.
    COAudioWave teacher;
    ASSERT_GE(teacher.Load((testsupport::DemoDir() + "/lesson4/s1.owv").c_str()), 0);
    ASSERT_EQ(teacher.GetCreator().str(), "JP");
    CPhonemeDB database;
    ASSERT_EQ(database.LoadFromFile(testsupport::SourcePath("data/ORNU-jdb.hmm").c_str()), 0);
    const CWave& wave = teacher.GetWave();
    const auto* samples = reinterpret_cast<const short*>(wave.GetBuffer());
    CUtterance utt;
    ASSERT_EQ(utt.AnalyzeUtterance(samples, wave.GetNumSamples() / 2, 22050, 16, database,
                                   teacher.GetSentence().GetString(), DictionaryFor("JP"), false, false, false),
              0);
    CUtteranceAlignment alignment;
    ASSERT_TRUE(utt.GetAlignment(alignment));
    const CString particle = platform::Utf8ToCodePage(platform::CP_SHIFT_JIS, "は");
    std::string heard = "none";
    for (DWORD w = 0; w < alignment.GetNumWordAlignments(); ++w)
        if (alignment[w].GetWord() == particle) heard = alignment[w].GetPhonemes().str();
    EXPECT_EQ(heard, "wa");
}

}  // namespace

namespace {

// Every sound that the teacher's alignment of each demo lesson holds, in each display set of its
// language, has a tips page on the demo's lesson server (with each tone of its word for Mandarin),
// at the address the tips dialog asks for, showing the sound's symbol and example words.
TEST(DemoLessons, EverySoundOfALessonHasATipsPage) {
    lessonserver::LessonServer server;
    ASSERT_TRUE(server.ServeFolder(testsupport::DemoDir()));
    ASSERT_TRUE(server.Start());
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());
    struct Lesson {
        const char* voice;
        const char* creator;
        const char* database;
        std::vector<std::pair<PhonemeSetType, int>> displays;  // set and display value
    } lessons[] = {
        {"/lesson1/s1.owv", "EN", "ORNU-db.hmm", {{CPhonemeSet::PS_KK, prontips::kKK}, {CPhonemeSet::PS_DJ, prontips::kDJ}}},
        {"/lesson2/s1.owv", "EN", "ORNU-db.hmm", {{CPhonemeSet::PS_KK, prontips::kKK}, {CPhonemeSet::PS_DJ, prontips::kDJ}}},
        {"/lesson3/s1.owv", "TW", "ORNU-cdb.hmm",
         {{CPhonemeSet::PS_BPMF, prontips::kBPMF}, {CPhonemeSet::PS_PINYIN, prontips::kPinyin}}},
        {"/lesson4/s1.owv", "JP", "ORNU-jdb.hmm", {{CPhonemeSet::PS_ROMAJI, prontips::kRomaji}}},
    };
    int pages = 0;
    for (const Lesson& lesson : lessons) {
        SCOPED_TRACE(lesson.voice);
        COAudioWave teacher;
        ASSERT_GE(teacher.Load((testsupport::DemoDir() + lesson.voice).c_str()), 0);
        CPhonemeDB database;
        ASSERT_EQ(database.LoadFromFile((testsupport::SourcePath("data/") + lesson.database).c_str()), 0);
        const CWave& wave = teacher.GetWave();
        CUtterance utt;
        ASSERT_EQ(utt.AnalyzeUtterance(reinterpret_cast<const short*>(wave.GetBuffer()), wave.GetNumSamples() / 2,
                                       22050, 16, database, teacher.GetSentence().GetString(),
                                       DictionaryFor(lesson.creator), false, false, false),
                  0);
        CUtteranceAlignment alignment;
        ASSERT_TRUE(utt.GetAlignment(alignment));
        for (const auto& [set, display] : lesson.displays) {
            CUtteranceAlignment shown;
            ASSERT_TRUE(alignment.ConvertPhonemeSet(set, shown));
            for (DWORD w = 0; w < shown.GetNumWordAlignments(); ++w) {
                const CString phonemes = shown[w].GetPhonemes();
                const CString tones = shown[w].GetStress();
                for (int i = 0; i < phonemes.GetLength(); ++i) {
                    std::vector<char> toneChars = {prontips::kNoTone};
                    if (display == prontips::kBPMF || display == prontips::kPinyin)
                        for (int t = 0; t < tones.GetLength(); ++t) toneChars.push_back(tones[t]);
                    for (char tone : toneChars) {
                        const std::string address =
                            prontips::TipsAddress(host.c_str(), "enUS", display, phonemes[i], tone, nullptr).str();
                        const std::string page = Fetch(address);
                        EXPECT_NE(page.find("<h1>The "), std::string::npos) << address;
                        EXPECT_NE(page.find("<li><b>"), std::string::npos) << "example words: " << address;
                        ++pages;
                    }
                }
            }
        }
    }
    EXPECT_GT(pages, 40);
}

}  // namespace
