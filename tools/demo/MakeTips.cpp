// kelo-make-tips DATA_DIR SENTENCES OUT_DIR: writes the demo lesson server's
// pronunciation tips pages, one for every phoneme that a lesson can mark in
// each display set, at the addresses the tips dialog asks for:
//   OUT_DIR/KeloAPSettings/PronunciationTips/<SET>/enUS/<P>.htm
// with SET one of KK, DJ (English), BPMF, PINYIN (Mandarin, also <P>-<T>.htm
// for the tones 0 to 4) and QJP (Japanese, romaji), and P the phoneme's
// character as a signed 8-bit number. A page shows the sound's symbol and a
// few example words with their transcriptions: the demo sentences' own words of
// the page's language first (SENTENCES: data/demo/sentences.tsv), then words a
// learner knows (DATA_DIR/demo/tips-words.txt: English and Mandarin; a Japanese
// page shows the Japanese sentence's words only). Each word is shown with its
// main pronunciation, the first that the language's own dictionary gives.
//
// DATA_DIR holds the dictionaries (Vamlo-Dictionary.txt, QCP_Dictory.txt,
// QJP_Dictory.txt) and fonts/phonetic-codes.tsv, which gives the Unicode
// symbols of the phonetic fonts' characters. The pages are written in UTF-8
// and use the demo's style sheet. Exit code 0, or 1 with a message when a file
// cannot be read or written.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/PhonemeSet/DisplayPhonemeSets.h"
#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/PhonemeSet/PhonemeSetConversion.h"
#include "platform/CodePage.h"

namespace {

constexpr const char* kLanguageCode = "enUS";
constexpr std::size_t kExamples = 4;
constexpr UINT kBig5 = 950, kShiftJis = 932, kWestern = 1252;

// One word of a dictionary: its head word in UTF-8, its pronunciation and stress fields.
struct Entry {
    std::string word;
    std::string pronunciation;
    std::string stress;
    int syllables = 0;
};

std::vector<Entry> ReadDictionary(const std::string& path, UINT codePage) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "kelo-make-tips: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    std::vector<Entry> entries;
    std::string line, head;
    std::getline(in, line);  // the "QDICT" header
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t tab = line.find('\t');
        // A line without a head word is another pronunciation of the word above (a reduced or rare
        // one, as "good" [gId]): an example shows the word's main pronunciation only.
        if (tab == std::string::npos || tab == 0) continue;
        head = platform::CodePageToUtf8(codePage, line.substr(0, tab)).str();
        std::istringstream fields(line.substr(tab + 1));
        fields.imbue(std::locale::classic());
        std::vector<std::string> tokens;
        for (std::string token; fields >> token;) tokens.push_back(token);
        const auto mark = std::find(tokens.begin(), tokens.end(), "?");
        if (mark == tokens.end() || tokens.end() - mark < 4) continue;
        Entry entry;
        entry.word = head;
        entry.syllables = std::atoi(mark[1].c_str());
        entry.stress = mark[2];
        entry.pronunciation = tokens.back();
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The phonetic fonts' characters: (font file, byte) -> UTF-8 symbol.
std::map<std::pair<std::string, unsigned>, std::string> ReadSymbols(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "kelo-make-tips: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    std::map<std::pair<std::string, unsigned>, std::string> symbols;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        std::string font, code;
        fields >> font >> code;
        std::string utf32;  // little-endian code points, for the platform's converter
        for (std::string point; fields >> point;) {
            const unsigned long value = std::stoul(point, nullptr, 16);
            for (int shift = 0; shift < 32; shift += 8) utf32 += static_cast<char>((value >> shift) & 0xFF);
        }
        CString utf8;
        if (!platform::CharsetToUtf8("UTF-32LE", utf32, utf8)) continue;
        symbols[{font, std::stoul(code, nullptr, 16)}] = utf8.str();
    }
    return symbols;
}

std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

// A display set: its folder, how its phonemes are shown, its inventory.
struct DisplaySet {
    const char* folder;
    const char* language;
    PhonemeSetType type;
    std::string font;  // the phonetic font whose symbols it shows ("" none)
    bool tones;
    PhonemeSetType source;  // the dictionary's set
    const char* dictionary;
    UINT codePage;        // of the dictionary's words
    const char* creator;  // the language as the sentences and the known words name it
};

class TipsWriter {
public:
    TipsWriter(std::string data, std::string out) : m_data(std::move(data)), m_out(std::move(out)) {
        m_symbols = ReadSymbols(m_data + "/fonts/phonetic-codes.tsv");
    }

    // The demo sentences' words, by the language of their voice file (EN, TW, JP): English
    // words in capitals as the dictionary writes them, Mandarin characters one by one, Japanese
    // words as the sentence brackets them ("[今日]は": 今日 and は) and as they are spoken.
    void AddPreferredWords(const std::string& sentencesPath) {
        std::ifstream in(sentencesPath);
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            const std::string creator = Column(line, 1);
            std::set<std::string>& words = m_preferred[creator];
            std::string word;
            bool bracketed = false;
            const std::string sentence = line.substr(line.rfind('\t') + 1);
            // A Japanese sentence's words also as the teacher speaks them, in kana between blanks
            // (the particle は spoken わ), the fourth column.
            if (creator == "JP") {
                std::istringstream spoken(Column(line, 3));
                for (std::string kana; spoken >> kana;) words.insert(kana);
            }
            for (std::size_t i = 0; i <= sentence.size();) {
                const char c = i < sentence.size() ? sentence[i] : ' ';
                const std::size_t length = Utf8Length(c);
                if (c == '[' || c == ']') {
                    if (!word.empty()) words.insert(word);
                    word.clear();
                    bracketed = c == '[';
                } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '\'') {
                    word += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
                } else if (length > 1) {
                    word += sentence.substr(i, length);
                    if (!bracketed) {
                        words.insert(word);
                        word.clear();
                    }
                } else if (!word.empty()) {
                    words.insert(word);
                    word.clear();
                }
                i += length;
            }
        }
    }

    // The column of a tab-separated line, from 0 ("" when it has fewer).
    static std::string Column(const std::string& line, int column) {
        std::size_t from = 0;
        for (int i = 0; i < column && from != std::string::npos; ++i) {
            from = line.find('\t', from);
            if (from != std::string::npos) ++from;
        }
        if (from == std::string::npos) return "";
        const std::size_t to = line.find('\t', from);
        return line.substr(from, to == std::string::npos ? std::string::npos : to - from);
    }

    // The words a learner knows (a file of "LANGUAGE<tab>word" lines; "#" begins a comment).
    void AddKnownWords(const std::string& path) {
        std::ifstream in(path);
        if (!in) {
            std::fprintf(stderr, "kelo-make-tips: cannot read %s\n", path.c_str());
            std::exit(1);
        }
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::size_t tab = line.find('\t');
            if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
            m_known[line.substr(0, tab)].insert(line.substr(tab + 1));
        }
    }

    // Symbol of a display text, byte by byte through the set's font.
    std::string Symbol(const DisplaySet& set, const std::string& text) const {
        if (set.type == CPhonemeSet::PS_BPMF) return platform::CodePageToUtf8(kBig5, text).str();
        std::string out;
        for (char c : text) {
            const auto found = m_symbols.find({set.font, static_cast<unsigned char>(c)});
            if (found != m_symbols.end() && !set.font.empty())
                out += found->second;
            else
                out += platform::CodePageToUtf8(kWestern, std::string(1, c)).str();
        }
        return out;
    }

    std::string Shown(const DisplaySet& set, const CString& phonemes) const {
        const CPhonemeSet* display = CPhonemeSet::GetPhonemeSet(set.type);
        std::string text;
        for (int i = 0; i < phonemes.GetLength(); ++i) text += display->PhonemeToString(phonemes[i]).str();
        return Symbol(set, text);
    }

    // The examples of every phoneme of a set: word, transcription, tone of the word (single syllables).
    struct Example {
        std::string word;
        std::string shown;
        char tone = 0;
        bool preferred = false;
    };

    void Write(const DisplaySet& set) {
        const CPhonemeSet* display = CPhonemeSet::GetPhonemeSet(set.type);
        std::map<char, std::vector<Example>> examples;
        for (const auto& [entry, converted] : Converted(set)) {
            const bool preferred = IsPreferred(set, entry.word);
            std::set<char> seen;
            for (int i = 0; i < converted.GetLength(); ++i) {
                const char c = converted[i];
                if (!display->IsVowel(c) && !display->IsConsonant(c)) continue;
                if (!seen.insert(c).second) continue;
                std::vector<Example>& list = examples[c];
                if (!preferred && !(IsKnown(set, entry.word) && PlainExample(set, entry, converted))) continue;
                list.push_back({entry.word, Shown(set, converted), set.tones ? entry.stress[0] : char(0), preferred});
            }
        }
        for (int value = -128; value < 128; ++value) {
            const char c = static_cast<char>(value);
            if (!display->IsVowel(c) && !display->IsConsonant(c)) continue;
            if (display->PhonemeToString(c).IsEmpty()) continue;
            const std::vector<Example>& list = examples[c];
            WritePage(set, c, -1, Pick(list, 0));
            if (!set.tones) continue;
            for (int tone = 0; tone <= 4; ++tone) WritePage(set, c, tone, Pick(list, static_cast<char>('0' + tone)));
        }
    }

private:
    // The examples shown: the demo's own words first, then those of the tone (when one is
    // given), then words of different first letters; kExamples at most, each word once.
    static std::vector<Example> Pick(std::vector<Example> list, char tone) {
        std::stable_sort(list.begin(), list.end(), [tone](const Example& a, const Example& b) {
            if (a.preferred != b.preferred) return a.preferred;
            return tone != 0 && a.tone == tone && b.tone != tone;
        });
        std::vector<Example> picked;
        std::set<std::string> starts, words;
        for (const Example& e : list)
            if (picked.size() < kExamples && (e.preferred || (tone != 0 && e.tone == tone) ||
                                              starts.insert(e.word.substr(0, 1)).second) &&
                words.insert(e.word).second)
                picked.push_back(e);
        for (const Example& e : list)
            if (picked.size() < kExamples && words.insert(e.word).second) picked.push_back(e);
        return picked;
    }

    // A word fit to show: English words of 3 to 7 letters spoken with no more
    // phonemes than letters (no abbreviations); Mandarin and Japanese words of
    // one or two characters.
    static bool PlainExample(const DisplaySet& set, const Entry& entry, const CString& converted) {
        if (set.type == CPhonemeSet::PS_KK || set.type == CPhonemeSet::PS_DJ)
            return entry.word.size() >= 3 && entry.word.size() <= 7 &&
                   static_cast<std::size_t>(converted.GetLength()) <= entry.word.size();
        return entry.word.size() <= 6;  // one or two characters of three bytes in UTF-8
    }

    // The bytes of the UTF-8 sequence that begins with c (1 for a byte that begins none).
    static std::size_t Utf8Length(char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    }

    bool IsPreferred(const DisplaySet& set, const std::string& word) const {
        const auto found = m_preferred.find(set.creator);
        return found != m_preferred.end() && found->second.count(word) > 0;
    }

    bool IsKnown(const DisplaySet& set, const std::string& word) const {
        const auto found = m_known.find(set.creator);
        return found != m_known.end() && found->second.count(word) > 0;
    }

    // The dictionary words that may serve as examples, with their pronunciations in the display set.
    std::vector<std::pair<Entry, CString>> Converted(const DisplaySet& set) {
        std::vector<std::pair<Entry, CString>> out;
        const PhonemeSetConvertFunc convert = GetPhonemeSetConvertFunc(set.source, set.type);
        for (const Entry& e : Dictionary(set.dictionary, set.codePage)) {
            if (!Usable(set, e)) continue;
            CString converted;
            if (set.type == CPhonemeSet::PS_ROMAJI)
                converted = ConvertFromQJPToVamloRomajiEncoding(e.pronunciation);  // whole words, not syllables
            else if (!convert || convert(e.pronunciation, converted, nullptr) <= 0)
                continue;  // (as an alignment converts: DJ writes some vowel pairs as one sound)
            out.emplace_back(e, converted);
        }
        return out;
    }

    // English words of letters alone; Mandarin single characters of one syllable (the syllable
    // converts whole); any Japanese word.
    static bool Usable(const DisplaySet& set, const Entry& e) {
        switch (set.source) {
            case CPhonemeSet::PS_QEP4:
                return e.word.size() >= 2 && e.word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos;
            case CPhonemeSet::PS_QCP: return e.syllables == 1 && e.stress.size() == 1;
            default: return !e.word.empty();
        }
    }

    const std::vector<Entry>& Dictionary(const std::string& name, UINT codePage) {
        std::vector<Entry>& entries = m_dictionaries[name];
        if (entries.empty()) entries = ReadDictionary(m_data + "/" + name, codePage);
        return entries;
    }

    void WritePage(const DisplaySet& set, char c, int tone, const std::vector<Example>& list) {
        const CPhonemeSet* display = CPhonemeSet::GetPhonemeSet(set.type);
        const std::string symbol = Symbol(set, display->PhonemeToString(c).str());
        std::string name = std::to_string(static_cast<int>(static_cast<signed char>(c)));
        std::string title = "The " + std::string(set.language) + " sound " + symbol;
        if (tone >= 0) {
            name += "-" + std::to_string(tone);
            title += tone == 0 ? ", neutral tone" : ", tone " + std::to_string(tone);
        }
        const std::filesystem::path folder =
            std::filesystem::path(m_out) / "KeloAPSettings/PronunciationTips" / set.folder / kLanguageCode;
        std::filesystem::create_directories(folder);
        std::ofstream page(folder / (name + ".htm"), std::ios::binary);
        page << "<!DOCTYPE html>\n<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
             << "<title>Kelo tips: " << Escape(title) << "</title>\n"
             << "<link rel=\"stylesheet\" type=\"text/css\" href=\"http://@LESSON_SERVER@/demo.css\"></head>\n"
             << "<body class=\"tips\">\n<h1>" << Escape(title) << "</h1>\n";
        if (list.empty()) {
            page << "<p>Listen to the teacher's word with this sound, then say it slowly.</p>\n";
        } else {
            page << "<p>Say these words slowly and listen for <b>" << Escape(symbol) << "</b>:</p>\n<ul>\n";
            for (std::size_t i = 0; i < std::min(kExamples, list.size()); ++i) {
                std::string word = list[i].word;
                if (set.type == CPhonemeSet::PS_KK || set.type == CPhonemeSet::PS_DJ)
                    std::transform(word.begin(), word.end(), word.begin(),
                                   [](char ch) { return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch); });
                page << "<li><b>" << Escape(word) << "</b> [" << Escape(list[i].shown);
                if (set.tones && list[i].tone) page << " " << list[i].tone;
                page << "]</li>\n";
            }
            page << "</ul>\n";
        }
        page << "</body></html>\n";
        if (!page) {
            std::fprintf(stderr, "kelo-make-tips: cannot write %s\n", (folder / (name + ".htm")).c_str());
            std::exit(1);
        }
    }

    std::string m_data;
    std::string m_out;
    std::map<std::pair<std::string, unsigned>, std::string> m_symbols;
    std::map<std::string, std::vector<Entry>> m_dictionaries;
    std::map<std::string, std::set<std::string>> m_preferred;  // by the language of the sentence
    std::map<std::string, std::set<std::string>> m_known;      // by language
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kelo-make-tips DATA_DIR SENTENCES OUT_DIR\n");
        return 1;
    }
    TipsWriter writer(argv[1], argv[3]);
    writer.AddPreferredWords(argv[2]);
    writer.AddKnownWords(std::string(argv[1]) + "/demo/tips-words.txt");
    const char* english = "Vamlo-Dictionary.txt";
    const char* mandarin = "QCP_Dictory.txt";
    const char* japanese = "QJP_Dictory.txt";
    const DisplaySet sets[] = {
        {"KK", "English", CPhonemeSet::PS_KK, "Vamlo-kk.ttf", false, CPhonemeSet::PS_QEP4, english, kWestern, "EN"},
        {"DJ", "English", CPhonemeSet::PS_DJ, "Vamlo-dj.ttf", false, CPhonemeSet::PS_QEP4, english, kWestern, "EN"},
        {"BPMF", "Mandarin", CPhonemeSet::PS_BPMF, "", true, CPhonemeSet::PS_QCP, mandarin, kBig5, "TW"},
        {"PINYIN", "Mandarin", CPhonemeSet::PS_PINYIN, "Vamlo-pinyin.ttf", true, CPhonemeSet::PS_QCP, mandarin, kBig5,
         "TW"},
        {"QJP", "Japanese", CPhonemeSet::PS_ROMAJI, "", false, CPhonemeSet::PS_QJP, japanese, kShiftJis, "JP"},
    };
    for (const DisplaySet& set : sets) writer.Write(set);
    return 0;
}
