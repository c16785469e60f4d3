// The shipped dictionaries and models (loaded once per test program), speech made by espeak-ng,
// and ".utt" texts with chosen frame values for the steps that read frames.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio/Wave.h"
#include "engine/Dictionary/Dictionary.h"
#include "engine/analysis/Utterance.h"
#include "engine/frontend/PhonemeDB.h"
#include "platform/CodePage.h"
#include "tests/support/EspeakSpeech.h"

namespace analysisfixture {

struct Language {
    const char* dictionary;
    const char* database;
    const char* voice;  // espeak-ng voice
    UINT codePage;
};

inline const Language kEnglish{"Vamlo-Dictionary.txt", "ORNU-db.hmm", "en-us", platform::CP_WINDOWS_1252};
inline const Language kJapanese{"QJP_Dictory.txt", "ORNU-jdb.hmm", "ja", platform::CP_SHIFT_JIS};
inline const Language kMandarin{"QCP_Dictory.txt", "ORNU-cdb.hmm", "cmn", platform::CP_BIG5};

// An English sentence of a dozen words, spoken as teacher and learner in the tests.
inline constexpr const char* kWeatherSentence = "The weather is very nice today, so we can walk to the park.";

using espeakspeech::DataPath;

inline CDictionary& Dictionary(const Language& language) {
    static std::map<std::string, std::unique_ptr<CDictionary>> loaded;
    auto& slot = loaded[language.dictionary];
    if (!slot) {
        slot = std::make_unique<CDictionary>();
        EXPECT_EQ(slot->LoadFromFile(DataPath(language.dictionary).c_str()), 0) << language.dictionary;
    }
    return *slot;
}

inline CPhonemeDB& Database(const Language& language) {
    static std::map<std::string, std::unique_ptr<CPhonemeDB>> loaded;
    auto& slot = loaded[language.database];
    if (!slot) {
        slot = std::make_unique<CPhonemeDB>();
        EXPECT_EQ(slot->LoadFromFile(DataPath(language.database).c_str()), 0) << language.database;
    }
    return *slot;
}

// The sentence in the dictionary's code page.
inline CString Sentence(const Language& language, const std::string& utf8) {
    return platform::Utf8ToCodePage(language.codePage, utf8);
}

// The sentence spoken by espeak-ng (22,050 Hz, 16-bit mono) at words per minute `speed`, with a
// voice variant such as "+f3"; made once per process.
inline const std::vector<short>& Speech(const Language& language, const std::string& utf8, int speed = 160,
                                        const std::string& variant = "") {
    static std::map<std::string, std::vector<short>> made;
    const std::string key = std::string(language.voice) + variant + "|" + std::to_string(speed) + "|" + utf8;
    auto found = made.find(key);
    if (found != made.end()) return found->second;
    std::vector<short> samples = espeakspeech::Speak(std::string(language.voice) + variant, utf8, speed);
    EXPECT_FALSE(samples.empty()) << "espeak-ng -v " << language.voice << variant << ": " << utf8;
    return made[key] = samples;
}

// The real English lookup of "Hello, happy world.": the entries of its three words.
inline std::vector<unsigned> LookupHelloHappyWorld(CWordsLookedup& lookup) {
    lookup.Init(CUtterance::kMaxTextWords);
    CString texts[16];
    EXPECT_EQ(Dictionary(kEnglish).LookupSentence("Hello, happy world.", lookup, texts, 16), 3u);
    std::vector<unsigned> words;
    for (unsigned i = 0; i < lookup.GetNumWordsLookedup(); ++i)
        if (lookup.GetWordType(i) == CWordsLookedup::WORD_KNOWN) words.push_back(i);
    return words;
}

// One frame of a ".utt" text: energy (normalised), pitch and perceived pitch; no features.
struct FrameValues {
    float energy = 0.0f;
    unsigned pitch = 0;
};

// A ".utt" text of these frames (first 0, last n - 1), the standard frame definition and an
// empty labelling.
inline std::string UttText(const std::vector<FrameValues>& frames) {
    std::ostringstream text;
    text << "\\ \\ \\ \\ 0 " << frames.size() << " 0 " << (frames.empty() ? 0xFFFFFFFFu : frames.size() - 1) << ' ';
    for (const FrameValues& f : frames) text << "0 " << f.energy << " 0 0 " << f.pitch << " 0 ";
    text << "22050 16 551 220 Ver 1 \\  ";
    return text.str();
}

inline void LoadFrames(CUtterance& utt, const std::vector<FrameValues>& frames) {
    std::istringstream in(UttText(frames));
    ASSERT_EQ(utt.LoadFromFile(in), 0);
}

}  // namespace analysisfixture
