// The built demo lessons as the program meets them through the lesson server:
// the home page links every lesson; each lesson page carries a valid data
// island with one teacher and a voice file on the same server; each voice file
// holds speech and a sentence whose words are all in the shipped dictionary of
// its language, so the teacher panel can analyse it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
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

// The head words of a shipped dictionary (UTF-8) with their main pronunciation, the first given;
// the lines without a head word give other pronunciations of the word above.
std::map<std::string, std::string> MainPronunciations(const std::string& file, UINT codePage) {
    std::ifstream in(testsupport::SourcePath("data/" + file), std::ios::binary);
    std::map<std::string, std::string> words;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0) continue;
        const std::string fields = line.substr(tab + 1);
        const std::size_t last = fields.find_last_not_of(" \r");
        words.emplace(platform::CodePageToUtf8(codePage, line.substr(0, tab)).str(),
                      fields.substr(fields.find_last_of(' ', last) + 1, last - fields.find_last_of(' ', last)));
    }
    return words;
}

// Every example of every tips page is a word of the page's language that a learner knows (a word
// of that language's demo sentence, or one of the known words of data/demo/tips-words.txt), found
// in that language's own dictionary, shown with one transcription wherever it is shown (the
// dictionary's main pronunciation, never a reduced one such as "good" [gId]), and that
// transcription holds the page's sound.
TEST(DemoLessons, EveryTipsExampleIsAKnownWordShownWithItsDictionaryPronunciation) {
    struct Language {
        const char* creator;
        const char* dictionary;
        UINT codePage;
        std::vector<std::string> sets;
    } languages[] = {{"EN", "Vamlo-Dictionary.txt", 1252, {"KK", "DJ"}},
                     {"TW", "QCP_Dictory.txt", 950, {"BPMF", "PINYIN"}},
                     {"JP", "QJP_Dictory.txt", 932, {"QJP"}}};
    // What a learner knows: the sentences' words, as the sentences write them, and the list.
    std::map<std::string, std::set<std::string>> known;
    std::ifstream sentences(testsupport::SourcePath("data/demo/sentences.tsv"));
    for (std::string line; std::getline(sentences, line);) {
        if (line.empty() || line[0] == '#') continue;
        const std::string creator = line.substr(line.find('\t') + 1, 2);
        const std::string sentence = line.substr(line.rfind('\t') + 1);
        if (creator == "EN") {
            const std::regex word("[A-Za-z']+");
            for (std::sregex_iterator it(sentence.begin(), sentence.end(), word), end; it != end; ++it)
                known[creator].insert(Upper(it->str()));
            continue;
        }
        // Mandarin: each character; Japanese: each bracketed word, each character outside brackets,
        // and the words as the teacher speaks them (the fourth column, in kana between blanks).
        if (creator == "JP") {
            std::istringstream spoken(line.substr(0, line.rfind('\t')).substr(line.substr(0, line.rfind('\t')).rfind('\t') + 1));
            for (std::string kana; spoken >> kana;) known[creator].insert(kana);
        }
        for (std::size_t i = 0; i < sentence.size();) {
            const std::size_t close = sentence.find(']', i);
            if (sentence[i] == '[' && close != std::string::npos) {
                known[creator].insert(sentence.substr(i + 1, close - i - 1));
                i = close + 1;
                continue;
            }
            const auto lead = static_cast<unsigned char>(sentence[i]);
            const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            known[creator].insert(sentence.substr(i, length));
            i += length;
        }
    }
    std::ifstream list(testsupport::SourcePath("data/demo/tips-words.txt"));
    for (std::string line; std::getline(list, line);)
        if (!line.empty() && line[0] != '#') known[line.substr(0, line.find('\t'))].insert(line.substr(line.find('\t') + 1));

    const std::regex heading("<h1>The \\w+ sound ([^<,]+)");
    const std::regex example("<li><b>([^<]+)</b> \\[([^\\]]+?)( [0-4])?\\]</li>");
    int examples = 0;
    for (const Language& language : languages) {
        const std::map<std::string, std::string> dictionary = MainPronunciations(language.dictionary, language.codePage);
        ASSERT_GT(dictionary.size(), 1000u) << language.dictionary;
        for (const std::string& set : language.sets) {
            std::map<std::string, std::string> shownAs;  // word -> transcription, over the set's pages
            const std::string folder = testsupport::DemoDir() + "/KeloAPSettings/PronunciationTips/" + set + "/enUS";
            for (const auto& file : std::filesystem::directory_iterator(folder)) {
                std::ifstream in(file.path());
                const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                std::smatch sound;
                ASSERT_TRUE(std::regex_search(page, sound, heading)) << file.path();
                for (std::sregex_iterator it(page.begin(), page.end(), example), end; it != end; ++it) {
                    const std::string word = (*it)[1], shown = (*it)[2];
                    const std::string key = language.creator == std::string("EN") ? Upper(word) : word;
                    SCOPED_TRACE(file.path().string() + ": " + word + " [" + shown + "]");
                    ++examples;
                    EXPECT_TRUE(known[language.creator].count(key)) << "a word a learner of the language would not know";
                    EXPECT_TRUE(dictionary.count(key)) << "not in " << language.dictionary;
                    const auto [at, first] = shownAs.emplace(key, shown);
                    EXPECT_EQ(at->second, shown) << "the word is shown with two transcriptions";
                    EXPECT_NE(shown.find(sound[1].str()), std::string::npos) << "the word lacks the page's sound";
                }
            }
        }
    }
    EXPECT_GT(examples, 500);
}

}  // namespace
