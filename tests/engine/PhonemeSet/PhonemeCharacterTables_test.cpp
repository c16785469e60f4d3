// Every phoneme a learner can be shown, in every display set, reads as its sound: English phonemes
// converted to KK and DJ land on codes that the phonetic fonts (data/fonts/phonetic-codes.tsv, the
// code table the font tool writes beside the fonts) draw as the phoneme's IPA symbol; Mandarin
// phonemes show Zhuyin symbols or Pinyin letters the Pinyin font leaves as letters; Japanese
// phonemes show romaji.
#include "engine/PhonemeSet/PhonemeCharacterTables.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/PhonemeSet/PhonemeSetConversion.h"
#include "platform/CodePage.h"
#include "tests/support/TestPaths.h"

namespace {

std::string Utf8(unsigned codePoint) {
    std::string out;
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    return out;
}

// font file -> code -> the symbol it draws (UTF-8).
std::map<std::string, std::map<char, std::string>> FontCodes() {
    std::map<std::string, std::map<char, std::string>> fonts;
    std::ifstream in(testsupport::SourcePath("data/fonts/phonetic-codes.tsv"));
    EXPECT_TRUE(in.good());
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string file, code, point;
        std::getline(fields, file, '\t');
        std::getline(fields, code, '\t');
        std::string symbol;
        while (fields >> point) symbol += Utf8(static_cast<unsigned>(std::stoul(point, nullptr, 16)));
        fonts[file][static_cast<char>(std::stoul(code, nullptr, 16))] = symbol;
    }
    return fonts;
}

// What a code shows in a font: its symbol, or the character itself for a code the font leaves.
std::string Shown(const std::map<char, std::string>& font, const CString& codes) {
    std::string shown;
    for (char c : codes.str()) {
        const auto found = font.find(c);
        shown += found != font.end() ? found->second : std::string(1, c);
    }
    return shown;
}

// The IPA of each phoneme of the English grading alphabet (its ARPAbet sound).
const std::map<std::string, std::string> kEnglishIpa = {
    {"A", "ɑ"},  {"{", "æ"},   {"@", "ə"},  {"V", "ʌ"},  {"O", "ɔ"},  {"W", "aʊ"}, {"Y", "aɪ"}, {"E", "ɛ"},
    {"R", "ɚ"},  {"3", "ɝ"},   {"e", "eɪ"}, {"I", "ɪ"},  {"i", "i"},  {"o", "oʊ"}, {"y", "ɔɪ"}, {"U", "ʊ"},
    {"u", "u"},  {"b", "b"},   {"C", "tʃ"}, {"d", "d"},  {"D", "ð"},  {"f", "f"},  {"g", "ɡ"},  {"h", "h"},
    {"J", "dʒ"}, {"k", "k"},   {"l", "l"},  {"m", "m"},  {"n", "n"},  {"N", "ŋ"},  {"p", "p"},  {"r", "ɹ"},
    {"s", "s"},  {"S", "ʃ"},   {"t", "t"},  {"T", "θ"},  {"v", "v"},  {"w", "w"},  {"j", "j"},  {"z", "z"},
    {"Z", "ʒ"},  {"c", "ɹ"},
};

}  // namespace

TEST(PhoneticFontCodes, EveryEnglishPhonemeShowsItsSymbolInKKAndDJ) {
    const auto fonts = FontCodes();
    const CPhonemeSet* qep4 = CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QEP4);
    ASSERT_NE(qep4, nullptr);
    const std::string phonemes = (qep4->GetVowels() + qep4->GetConsonants()).str();
    ASSERT_GE(phonemes.size(), 40u);
    for (char p : phonemes) {
        const std::string phoneme(1, p);
        ASSERT_TRUE(kEnglishIpa.count(phoneme)) << "no sound known for QEP4 " << phoneme;
        EXPECT_EQ(Shown(fonts.at("Vamlo-kk.ttf"), ConvertFromQEP4ToVamloKKEncoding(phoneme.c_str())),
                  kEnglishIpa.at(phoneme))
            << "KK of " << phoneme;
        CString dj;
        ASSERT_GE(ConvertQEP4ToDJ(phoneme.c_str(), dj, nullptr), 0);
        EXPECT_EQ(Shown(fonts.at("Vamlo-dj.ttf"), dj), kEnglishIpa.at(phoneme)) << "DJ of " << phoneme;
    }
    // DJ writes a vowel and its r (and "Ui") as one code: "are" (A c) and "morning" (m O c n I N).
    const struct {
        const char* qep4;
        const char* shown;
    } words[] = {
        {"Ac", "ɑɹ"},   {"Ec", "ɛɹ"},   {"Ic", "ɪɹ"},   {"Oc", "ɔɹ"}, {"Uc", "ʊɹ"},
        {"oc", "oʊɹ"},  {"Ui", "ʊi"},   {"mOcnIN", "mɔɹnɪŋ"},
    };
    for (const auto& w : words) {
        CString dj;
        ASSERT_GE(ConvertQEP4ToDJ(w.qep4, dj, nullptr), 0);
        EXPECT_EQ(Shown(fonts.at("Vamlo-dj.ttf"), dj), w.shown) << "DJ of " << w.qep4 << " (codes " << dj.str() << ")";
        CString kk;
        ASSERT_GE(ConvertQEP4ToKK(w.qep4, kk, nullptr), 0);
        EXPECT_EQ(Shown(fonts.at("Vamlo-kk.ttf"), kk), w.shown) << "KK of " << w.qep4;
    }
}

TEST(PhoneticFontCodes, EveryMandarinAndJapanesePhonemeShowsASymbol) {
    const auto fonts = FontCodes();
    const std::map<char, std::string>& pinyinFont = fonts.at("Vamlo-pinyin.ttf");
    const CPhonemeSet* bpmf = CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_BPMF);
    const CPhonemeSet* pinyin = CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_PINYIN);
    ASSERT_TRUE(bpmf && pinyin);
    int zhuyin = 0, letters = 0;
    for (int code = 0; code < 128; ++code) {
        const char c = static_cast<char>(code);
        if (bpmf->IsVowel(c) || bpmf->IsConsonant(c)) {
            // A Zhuyin letter (U+3105..U+3129), or one followed by more.
            const std::string shown = platform::CodePageToUtf8(platform::CP_BIG5, bpmf->PhonemeToString(c).str()).str();
            ASSERT_GE(shown.size(), 3u) << "BPMF code " << code;
            const unsigned first = ((shown[0] & 0x0F) << 12) | ((shown[1] & 0x3F) << 6) | (shown[2] & 0x3F);
            EXPECT_TRUE(first >= 0x3105 && first <= 0x3129) << "BPMF code " << code << " shows " << shown;
            ++zhuyin;
        }
        if (pinyin->IsVowel(c) || pinyin->IsConsonant(c)) {
            // Plain letters, which the Pinyin font draws as letters (its other codes are marked vowels).
            const std::string text = pinyin->PhonemeToString(c).str();
            EXPECT_FALSE(text.empty()) << "Pinyin code " << code;
            for (char letter : text)
                EXPECT_TRUE(letter >= 'a' && letter <= 'z' && !pinyinFont.count(letter))
                    << "Pinyin code " << code << " shows " << text;
            ++letters;
        }
    }
    EXPECT_GE(zhuyin, 50);
    EXPECT_GE(letters, 50);

    const CPhonemeSet* qjp = CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QJP);
    ASSERT_NE(qjp, nullptr);
    const std::string japanese = (qjp->GetVowels() + qjp->GetConsonants()).str();
    ASSERT_GE(japanese.size(), 20u);
    for (char p : japanese) {
        const std::string romaji = ConvertPhonemeChar(EPhonemeCharConversion::QJPToRomaji, p, __LINE__).str();
        EXPECT_FALSE(romaji.empty() || romaji == "?") << "QJP " << p;
    }
}
