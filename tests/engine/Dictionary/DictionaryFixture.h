// Small dictionary files and words made in the tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Dictionary/Word.h"
#include "engine/PhonemeSet/AlphabetPhonemeSets.h"

namespace dictfixture {

// A phoneme string of a fixture word: its letters in lower case ("?" for others).
inline std::string PhonemesOf(const std::string& name) {
    std::string p;
    for (char c : name)
        p += std::isalpha(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : 'x';
    return p;
}

// An English word with one pronunciation, its phonemes in the QEP set ("h @0 l o1").
inline CWord MakeWord(const char* name, const char* phonemes) {
    const CPhonemeSetQEP qep;
    CWord w;
    w.SetName(name);
    CWordInfo info;
    EXPECT_TRUE(info.SetValues_v0(phonemes, qep)) << phonemes;
    w.AddWordInfo(info);
    return w;
}

// A version-1 English dictionary whose every word has one one-syllable
// pronunciation made of its own letters.
inline std::string VersionOneText(std::vector<std::string> names, const char* set = "EN_QEP") {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::string text = "QDICT 1 " + std::string(set) + " " + std::to_string(names.size()) + "\n";
    for (const std::string& n : names) text += n + "\t1 ? 1 1 0 " + PhonemesOf(n) + "\n";
    return text;
}

// A folder of its own for the files of one test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelo-dict-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string File(const std::string& name, const std::string& text) const {
        std::string path = (m_path / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string Path(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

}  // namespace dictfixture
