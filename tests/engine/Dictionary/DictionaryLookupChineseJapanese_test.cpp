// Mandarin (Big5, GB) and Japanese (Shift-JIS) sentence lookups over small
// dictionaries made in the tests. Texts are written as byte literals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/Dictionary/Dictionary.h"
#include "platform/CodePage.h"
#include "tests/engine/Dictionary/DictionaryFixture.h"
#include "tests/support/TestPaths.h"

using dictfixture::TempFolder;
using dictfixture::VersionOneText;

namespace {

// Big5 characters.
#define B5_ZHONG "\xA4\xA4"  // a character
#define B5_WEN "\xA4\xE5"    // a character
#define B5_ZI "\xA6\x72"     // a character
#define B5_YE "\xA4\x5D"     // second byte "]"
#define B5_SI "\xA5\x7C"     // second byte "|"
#define B5_YUAN "\xA4\xB8"
#define B5_BAI "\xA6\xCA"
#define B5_FEN "\xA4\xC0"
#define B5_ZHI "\xA4\xA7"
#define B5_DIAN "\xC2\x49"
#define B5_SHI "\xA4\x51"
#define B5_QIAN "\xA4\x64"
#define B5_WAN "\xB8\x55"
#define B5_BLANK "\xA1\x40"
#define B5_COMMA "\xA1\x41"

// GB characters.
#define GB_ZHONG "\xD6\xD0"
#define GB_WEN "\xCE\xC4"

// Shift-JIS characters.
#define SJ_NI "\x93\xFA"
#define SJ_HON "\x96\x7B"
#define SJ_GO "\x8C\xEA"
#define SJ_HYO "\x95\x5C"  // second byte "\"
#define SJ_SHI "\x8E\x7C"  // second byte "|"
#define SJ_TEN "\x93\x5D"  // second byte "]"
#define SJ_JU "\x8F\x5C"   // ten, second byte "\"
#define SJ_POINT "\x93\x5F"
#define SJ_COMMA "\x81\x41"
#define SJ_BLANK "\x81\x40"

const std::vector<std::string> kDigits = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

std::vector<std::string> With(std::vector<std::string> names, const std::vector<std::string>& more) {
    names.insert(names.end(), more.begin(), more.end());
    return names;
}

// One text per entry: the word's name, "?name" for an unknown word, "/" for a
// word delimiter, "^" after an entry with the upper-case flag, "!" after one
// of escaped type 1.
std::string Render(const CWordsLookedup& list) {
    std::string text;
    for (unsigned i = 0; i < list.GetNumWordsLookedup(); ++i) {
        if (!text.empty()) text += ' ';
        switch (list.GetWordType(i)) {
            case CWordsLookedup::WORD_DELIMITER:
                text += "/";
                continue;
            case CWordsLookedup::WORD_END_OF_LINE:
                text += "EOL";
                continue;
            case CWordsLookedup::WORD_UNKNOWN:
                text += "?";
                break;
            default:
                break;
        }
        text += static_cast<const char*>(list[i].GetWordPointer()->Name());
        if (list[i].ShowFirstPhonemeInUpperCase()) text += "^";
        if (list[i].GetEscapedType() == 1) text += "!";
    }
    return text;
}

class LookupTest : public ::testing::Test {
protected:
    void Load(const std::vector<std::string>& names, const char* set) {
        ASSERT_EQ(m_dictionary.LoadFromFile(m_folder.File("dict.txt", VersionOneText(names, set)).c_str()),
                  0);
    }
    std::string Lookup(const char* sentence, unsigned* count = nullptr) {
        CWordsLookedup list;
        list.Init(60);
        unsigned n = m_dictionary.LookupSentence(sentence, list, m_texts, 8);
        if (count != nullptr) *count = n;
        return Render(list);
    }

    TempFolder m_folder;
    CDictionary m_dictionary;
    CString m_texts[8];
};

class Big5Lookup : public LookupTest {
protected:
    void SetUp() override {
        Load(With(kDigits, {B5_ZHONG, B5_WEN, B5_ZI, B5_YE, B5_SI, B5_YUAN, B5_BAI, B5_FEN, B5_ZHI, B5_DIAN,
                            B5_SHI, B5_QIAN, B5_WAN, "A", "B", "C", "X"}),
             "TW_QCP");
        ASSERT_EQ(m_dictionary.GetLanguageType(), CVamloEngine::LANG_TW);
    }
};

TEST_F(Big5Lookup, CharactersWithoutBlanksAreUnits) {
    unsigned count = 0;
    EXPECT_EQ(Lookup(B5_ZHONG B5_WEN B5_ZI, &count), B5_ZHONG " / " B5_WEN " / " B5_ZI);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(m_texts[0], B5_ZHONG);
    EXPECT_EQ(m_texts[2], B5_ZI);
}

TEST_F(Big5Lookup, BlanksAndPunctuation) {
    unsigned count = 0;
    EXPECT_EQ(Lookup(B5_ZHONG B5_BLANK B5_WEN, &count), B5_ZHONG " / " B5_WEN);
    EXPECT_EQ(count, 2u);
    // A comma after a character belongs to its unit and is stripped from the key.
    EXPECT_EQ(Lookup(B5_ZHONG B5_COMMA B5_WEN, &count), B5_ZHONG " / " B5_WEN);
    EXPECT_EQ(m_texts[0], B5_ZHONG B5_COMMA);
    // A comma standing between blanks is dropped.
    EXPECT_EQ(Lookup(B5_ZHONG " " B5_COMMA " " B5_WEN, &count), B5_ZHONG " / " B5_WEN);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Lookup(B5_ZHONG B5_BLANK B5_COMMA B5_BLANK B5_WEN, &count), B5_ZHONG " / " B5_WEN);
    EXPECT_EQ(count, 2u);
    // "[" is punctuation like any other in Mandarin text: it trails its unit.
    EXPECT_EQ(Lookup(B5_ZHONG "[" B5_WEN, &count), B5_ZHONG " / " B5_WEN);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(m_texts[0], B5_ZHONG "[");
    EXPECT_EQ(m_texts[1], B5_WEN);
}

TEST_F(Big5Lookup, SecondBytesThatLookLikeMarkersStayInTheirCharacter) {
    unsigned count = 0;
    EXPECT_EQ(Lookup(B5_YE B5_SI B5_YE, &count), B5_YE " / " B5_SI " / " B5_YE);
    EXPECT_EQ(count, 3u);
}

TEST_F(Big5Lookup, AsciiRunIsOneUnitSpelledWhenMissing) {
    unsigned count = 0;
    EXPECT_EQ(Lookup("ABC" B5_ZHONG, &count), "A B C / " B5_ZHONG);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(m_texts[0], "ABC");
    // Mandarin keys are compared as they are: lower case letters are not found.
    EXPECT_EQ(Lookup("abc"), "?ABC");
}

TEST_F(Big5Lookup, AmountsPercentagesAndDecimals) {
    EXPECT_EQ(Lookup("$5"), "5 " B5_YUAN);
    EXPECT_EQ(Lookup("$15"), B5_SHI " 5 " B5_YUAN);
    EXPECT_EQ(Lookup("5%"), B5_BAI " " B5_FEN " " B5_ZHI " 5");
    EXPECT_EQ(Lookup("3.5"), "3 " B5_DIAN " 5");
    EXPECT_EQ(Lookup("1,005"), "1 " B5_QIAN " 0 5");
}

TEST_F(Big5Lookup, NumbersWithPlaceWords) {
    struct Case {
        const char* digits;
        std::string words;
    } cases[] = {
        {"10", B5_SHI},
        {"12", B5_SHI " 2"},
        {"20", "2 " B5_SHI},
        {"110", "1 " B5_BAI " 1 " B5_SHI},
        {"1005", "1 " B5_QIAN " 0 5"},
        {"100000", "1 " B5_SHI " " B5_WAN},
        {"1000000", "1 " B5_BAI " " B5_WAN},
        {"10203", "1 " B5_WAN " 0 2 " B5_BAI " 0 3"},
        {"05", "0"},
        {"7", "7"},
        {"12345678", "?12345678"},  // 8 digits are no number
    };
    for (const Case& c : cases) EXPECT_EQ(Lookup(c.digits), c.words) << c.digits;
}

TEST_F(Big5Lookup, NumberWithSeveralDots) {
    EXPECT_EQ(Lookup("1.20.3"), "1 " B5_DIAN " 2 " B5_SHI " " B5_DIAN " 3");
}

TEST_F(Big5Lookup, LongDigitPieceOfAPhraseIsUnknown) {
    // A percentage of a long decimal: the piece after the percentage words
    // is longer than a phrase piece may be.
    std::string number = "1." + std::string(60, '5');
    EXPECT_EQ(Lookup((number + "%").c_str()), "?" + number + "%");
}

TEST_F(Big5Lookup, Escapes) {
    unsigned count = 0;
    // The flag goes to the first entry of the unit only.
    EXPECT_EQ(Lookup("|4 1|ABC", &count), "A^ B C");
    EXPECT_EQ(Lookup("|4 1|" B5_ZHONG B5_WEN), B5_ZHONG "^ / " B5_WEN);
    // Explicit pronunciations: a foreign word named by the unit, escaped type 1.
    EXPECT_EQ(Lookup("|1 1 ? 1 1 0 rid|" B5_ZHONG), B5_ZHONG "!");
    // An equivalent word.
    EXPECT_EQ(Lookup("|3 X|" B5_ZHONG), "X");
    // A backup is used only when the lookup fails.
    EXPECT_EQ(Lookup("|2 1 ? 1 1 0 rid|" B5_ZHONG), B5_ZHONG);
    EXPECT_EQ(Lookup("|2 1 ? 1 1 0 rid|Q"), "Q");
    // An unknown unit takes the flag.
    EXPECT_EQ(Lookup("|4 1|Q"), "?Q^");
    // An escape followed by a blank is a unit of its own with an empty text.
    EXPECT_EQ(Lookup("|4 1| " B5_ZHONG, &count), "/ " B5_ZHONG);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(m_texts[0], "");
    // An empty escape text is no escape.
    EXPECT_EQ(Lookup("|| " B5_ZHONG, &count), B5_ZHONG);
    EXPECT_EQ(count, 1u);
}

TEST_F(Big5Lookup, EmptyAndBlankSentences) {
    unsigned count = 7;
    CWordsLookedup list;
    EXPECT_EQ(m_dictionary.LookupSentence(nullptr, list, nullptr, 0), 0u);
    EXPECT_EQ(Lookup("", &count), "");
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Lookup(" " B5_BLANK B5_COMMA " ", &count), "");
    EXPECT_EQ(count, 0u);
}

TEST_F(LookupTest, MainlandDictionary) {
    // Characters are looked up as the text has them; numbers use the same
    // place words as the Taiwan lookup.
    Load(With(kDigits, {GB_ZHONG, GB_WEN, B5_SHI, B5_DIAN}), "CN_QCP");
    ASSERT_EQ(m_dictionary.GetLanguageType(), CVamloEngine::LANG_CN);
    unsigned count = 0;
    EXPECT_EQ(Lookup(GB_ZHONG GB_WEN, &count), GB_ZHONG " / " GB_WEN);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Lookup("12 3.5"), B5_SHI " 2 / 3 " B5_DIAN " 5");
}

class ShiftJISLookup : public LookupTest {
protected:
    void SetUp() override {
        Load(With(kDigits, {SJ_NI, SJ_HON, SJ_GO, SJ_HYO, SJ_SHI, SJ_TEN, SJ_JU, SJ_POINT, SJ_NI SJ_HON}),
             "JP_QJP");
        ASSERT_EQ(m_dictionary.GetLanguageType(), CVamloEngine::LANG_JP);
    }
};

TEST_F(ShiftJISLookup, CharactersBlanksAndPunctuation) {
    unsigned count = 0;
    EXPECT_EQ(Lookup(SJ_NI SJ_HON SJ_GO, &count), SJ_NI " / " SJ_HON " / " SJ_GO);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(Lookup(SJ_NI SJ_COMMA SJ_BLANK SJ_HYO, &count), SJ_NI " / " SJ_HYO);
    EXPECT_EQ(m_texts[0], SJ_NI SJ_COMMA);
    EXPECT_EQ(Lookup(SJ_SHI SJ_TEN SJ_JU, &count), SJ_SHI " / " SJ_TEN " / " SJ_JU);
    EXPECT_EQ(count, 3u);
}

TEST_F(ShiftJISLookup, BracketGroups) {
    unsigned count = 0;
    EXPECT_EQ(Lookup("[" SJ_NI SJ_HON "]" SJ_GO, &count), SJ_NI SJ_HON " / " SJ_GO);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(m_texts[0], SJ_NI SJ_HON);
    // Not in the dictionary: character by character, still one unit.
    EXPECT_EQ(Lookup("[" SJ_HON SJ_NI "]", &count), SJ_HON " " SJ_NI);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(m_texts[0], SJ_HON SJ_NI);
    // The group ends at a real "]", not at a second byte of that value.
    EXPECT_EQ(Lookup("[" SJ_TEN SJ_SHI "]" SJ_GO, &count), SJ_TEN " " SJ_SHI " / " SJ_GO);
    EXPECT_EQ(count, 2u);
    // Without brackets the two characters are two units.
    EXPECT_EQ(Lookup(SJ_NI SJ_HON, &count), SJ_NI " / " SJ_HON);
}

TEST_F(ShiftJISLookup, EscapeMakesTheRunOneUnit) {
    unsigned count = 0;
    EXPECT_EQ(Lookup("|4 1|" SJ_NI SJ_HON SJ_GO " " SJ_HYO, &count),
              SJ_NI "^ " SJ_HON " " SJ_GO " / " SJ_HYO);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(m_texts[0], SJ_NI SJ_HON SJ_GO);
    EXPECT_EQ(Lookup("|4 1|" SJ_NI SJ_HON SJ_BLANK SJ_GO, &count), SJ_NI SJ_HON "^ / " SJ_GO);
}

TEST_F(ShiftJISLookup, NumbersUseShiftJISWords) {
    EXPECT_EQ(Lookup("12"), SJ_JU " 2");
    EXPECT_EQ(Lookup("0.5"), "0 " SJ_POINT " 5");
}

// The shipped Japanese dictionary holds words whose characters are no words alone (曜, 楊, 々,
// 斛): a sentence with them is found word by word, with the dictionary's readings.
TEST(ShippedJapaneseDictionary, WordsOfCharactersThatAreNoWordsAlone) {
    CDictionary dictionary;
    ASSERT_EQ(dictionary.LoadFromFile(testsupport::SourcePath("data/QJP_Dictory.txt").c_str()), 0);
    struct Word {
        const char* name;  // UTF-8
        const char* reading;
    };
    const struct Case {
        const char* sentence;  // UTF-8
        std::vector<Word> words;
    } cases[] = {
        {"日曜日", {{"日曜日", "niYijoobi"}}},
        {"金曜日", {{"金曜日", "kiNjoobi"}}},
        {"曜日", {{"曜日", "joobi"}}},
        {"楊井", {{"楊井", "jagii"}}},
        {"空々しく", {{"空々しく", "sorazoraCiku"}}},
        {"石斛", {{"石斛", "se#koku"}}},
        {"日曜日、石斛。", {{"日曜日", "niYijoobi"}, {"石斛", "se#koku"}}},
        // Characters that are words alone stay one unit each.
        {"日本", {{"日", nullptr}, {"本", nullptr}}},
    };
    for (const Case& c : cases) {
        const CString sentence = platform::Utf8ToCodePage(platform::CP_SHIFT_JIS, c.sentence);
        CWordsLookedup list;
        list.Init(64);
        CString texts[16];
        EXPECT_EQ(dictionary.LookupSentence(sentence, list, texts, 16), c.words.size()) << c.sentence;
        EXPECT_EQ(list.GetNumUnknownWords(), 0u) << c.sentence;
        std::vector<const CWord*> found;
        for (unsigned i = 0; i < list.GetNumWordsLookedup(); ++i)
            if (list.GetWordType(i) == CWordsLookedup::WORD_KNOWN) found.push_back(list[i].GetWordPointer());
        ASSERT_EQ(found.size(), c.words.size()) << c.sentence;
        for (size_t w = 0; w < found.size(); ++w) {
            EXPECT_EQ(found[w]->Name(), platform::Utf8ToCodePage(platform::CP_SHIFT_JIS, c.words[w].name))
                << c.sentence << " " << w;
            if (c.words[w].reading != nullptr) {
                EXPECT_EQ(found[w]->GetPhonemes(0), c.words[w].reading) << c.sentence;
            }
        }
    }
}

TEST(DictionaryScanners, UnitEnds) {
    struct Case {
        const char* text;
        int start, mode, end;
        bool japanese;
    } cases[] = {
        {"", 0, 0, 0, false},
        {" ab", 0, 0, 0, false},
        {"|x", 0, 0, 0, false},
        {B5_BLANK "x", 0, 0, 0, false},
        {"12,345.6" B5_ZHONG, 0, 0, 8, false},
        {"ab12cd,." B5_ZHONG, 0, 0, 8, false},
        {B5_ZHONG B5_COMMA "!" B5_WEN, 0, 0, 5, false},
        {B5_ZHONG ",|1|", 0, 0, 3, false},
        {B5_ZHONG "[" B5_WEN, 0, 0, 3, false},  // "[" groups only Japanese text
        {B5_YE "x", 0, 0, 2, false},
        {SJ_BLANK "x", 0, 0, 0, true},
        {SJ_NI SJ_COMMA "[" SJ_HON, 0, 0, 4, true},
        {SJ_NI SJ_TEN "]" SJ_COMMA SJ_HON, 0, 1, 7, true},
        {SJ_NI SJ_HON, 0, 1, 4, true},
        {SJ_NI SJ_HON "x|y", 0, 2, 5, true},
        {SJ_NI SJ_HON SJ_BLANK "x", 0, 2, 4, true},
    };
    for (const Case& c : cases) {
        int n = static_cast<int>(std::strlen(c.text));
        int end = c.japanese
                      ? CDictionary::SkipaSingleByteOrTwoByteWordExceptBlank_JP(c.text, c.start, n, c.mode)
                      : CDictionary::SkipaSingleByteOrTwoByteWordExceptBlank(c.text, c.start, n);
        EXPECT_EQ(end, c.end) << c.text;
    }
}

TEST(DictionaryScanners, JapanesePunctuationStripping) {
    int leading = 0, trailingStart = 0;
    CString word("(" SJ_COMMA SJ_NI SJ_HON SJ_COMMA "!");
    EXPECT_EQ(CDictionary::RemoveLeadingTrailingPunctsFromWord_JP(word, leading, trailingStart),
              SJ_NI SJ_HON);
    EXPECT_EQ(leading, 3);
    EXPECT_EQ(trailingStart, 7);
    int removed = 0;
    EXPECT_EQ(CDictionary::RemoveLeadingPunctsFromWord_JP(word, removed), SJ_NI SJ_HON SJ_COMMA "!");
    EXPECT_EQ(removed, 3);
    // Big5 punctuation is no Shift-JIS punctuation.
    EXPECT_EQ(CDictionary::RemoveLeadingTrailingPunctsFromWord_JP(B5_COMMA "x", leading, trailingStart),
              B5_COMMA "x");
    EXPECT_EQ(CDictionary::SkipWhiteSpaces_JP(SJ_BLANK " x", 0, 4), 3);
    EXPECT_EQ(CDictionary::GetPuncts_JP(SJ_COMMA ".|x", 0, 5), 3);
}

}  // namespace
