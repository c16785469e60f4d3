/*
 * Runs sentences through LookupSentence against a small dictionary of number words and a dozen
 * other words, and compares the resulting entries, flattened to text by Describe, with expected
 * strings. The fixture owns the dictionary, the result list and the word texts, and its Lookup
 * helper refills the list, so a test can inspect m_list after each call. Tests that call
 * LookupSentence directly and check the list run Init first. The cases cover punctuation, numbers
 * read as words, escapes, phoneme rewriting and the joining of phonemes into one string.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Dictionary/Dictionary.h"
#include "tests/engine/Dictionary/DictionaryFixture.h"

namespace {

// Numbers are spelled out with entries of the loaded dictionary, so every word a reading needs has
// to be listed here. A reading loses the words that the dictionary lacks, as the test with the
// empty dictionary shows.
const std::vector<std::string> kNumberWords = {
    "ZERO",     "ONE",       "TWO",      "THREE",    "FOUR",    "FIVE",     "SIX",      "SEVEN",
    "EIGHT",    "NINE",      "TEN",      "ELEVEN",   "TWELVE",  "THIRTEEN", "FOURTEEN", "FIFTEEN",
    "SIXTEEN",  "SEVENTEEN", "EIGHTEEN", "NINETEEN", "TWENTY",  "THIRTY",   "FORTY",    "FIFTY",
    "SIXTY",    "SEVENTY",   "EIGHTY",   "NINETY",   "HUNDRED", "THOUSAND", "MILLION",  "BILLION",
    "TRILLION", "AND",       "POINT",    "DOT",      "DOLLAR",  "DOLLARS",  "PERCENT"};

// Entries as text: a known word by name, an unknown one as "?NAME", markers as "|" and "\n".
std::string Describe(const CWordsLookedup& list) {
    std::string out;
    for (unsigned i = 0; i < list.GetNumWordsLookedup(); ++i) {
        if (!out.empty()) out += ' ';
        switch (list.GetWordType(i)) {
            case CWordsLookedup::WORD_KNOWN:
                out += list[i].GetWordPointer()->GetWord().str();
                break;
            case CWordsLookedup::WORD_UNKNOWN:
                out += "?" + list[i].GetWordPointer()->GetWord().str();
                break;
            case CWordsLookedup::WORD_DELIMITER:
                out += "|";
                break;
            case CWordsLookedup::WORD_END_OF_LINE:
                out += "\\n";
                break;
            case CWordsLookedup::WORD_END_OF_SENTENCE:
                out += ".";
                break;
            case CWordsLookedup::WORD_NONE:
                out += "null";
                break;
        }
    }
    return out;
}

class EnglishLookup : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> words = kNumberWords;
        for (const char* w : {"HELLO", "WORLD", "TOMATO", "E", "G", "U", "S", "A", "I", "SEE", "HI", "THERE"})
            words.push_back(w);
        ASSERT_EQ(m_dict.LoadFromFile(m_folder.File("en.dic", dictfixture::VersionOneText(words)).c_str()),
                  0);
    }

    // The returned text comes from m_list, which keeps the entries until the next call. Pass count
    // to get the number of words found in the sentence, which differs from the number of entries.
    std::string Lookup(const char* sentence, unsigned* count = nullptr) {
        m_list.Init(60);
        unsigned n = m_dict.LookupSentence(sentence, m_list, m_texts, 200);
        if (count) *count = n;
        return Describe(m_list);
    }

    dictfixture::TempFolder m_folder;
    CDictionary m_dict;
    CWordsLookedup m_list;
    CString m_texts[200];
};

}  // namespace

TEST_F(EnglishLookup, WordsPunctuationAndNumbers) {
    struct Case {
        const char* sentence;
        const char* entries;
        // Counts words of the sentence, not entries: "1984" yields seven entries but counts as 1,
        // and "Hello, world!" counts 2 although the delimiter makes three entries. The delimiter
        // stands between words of the sentence, never between the entries of one word, so
        // "twenty-five" gives two entries without a bar.
        unsigned words;
    } cases[] = {
        {"Hello, world!", "HELLO | WORLD", 2},
        {" - ", "", 0},
        {"hi -- there", "HI | THERE", 2},
        {"$1", "ONE DOLLAR", 1},
        {"$25", "TWENTY FIVE DOLLARS", 1},
        {"$1.50", "ONE POINT FIVE ZERO", 1},
        {"50%", "FIFTY PERCENT", 1},
        {"2.5%", "TWO POINT FIVE PERCENT", 1},
        {"1,000", "ONE THOUSAND", 1},
        {"1234567890123456", "?1234567890123456", 1},
        {"1984", "ONE THOUSAND NINE HUNDRED AND EIGHTY FOUR", 1},
        {"2005", "TWO THOUSAND AND FIVE", 1},
        {"2500", "TWO THOUSAND AND FIVE HUNDRED", 1},
        {"110", "ONE HUNDRED AND TEN", 1},
        {"100", "ONE HUNDRED", 1},
        {"1000000", "ONE MILLION", 1},
        {"0", "ZERO", 1},
        {"00", "", 1},
        {"007", "AND SEVEN", 1},
        {"12.", "TWELVE", 1},
        {".5", "FIVE", 1},  // the dot is leading punctuation
        {"1.2.3", "ONE DOT TWO DOT THREE", 1},
        {"twenty-five", "TWENTY FIVE", 1},
        {"twenty-five hello", "TWENTY FIVE | HELLO", 2},
        {"foo-bar", "?FOO-BAR", 1},
        {"hello-", "HELLO", 1},
        {"e.g.", "E G", 1},
        {"U.S.A.", "U S A", 1},
        {"(hello)", "HELLO", 1},
        {"hello\xA1\x40world", "HELLO | WORLD", 2},  // Big5 full-width blank
        {"\xA1\x41hello\xA1\x43", "HELLO", 1},       // Big5 punctuation around the word
        {"\xA4\x40\xA4\x48", "?\xA4\x40\xA4\x48", 1},
        {"", "", 0},
        {"   ", "", 0},
        {"hello   ", "HELLO", 1},
    };
    for (const Case& c : cases) {
        // No case expects 99, so a lookup that failed to set the count would be noticed.
        unsigned n = 99;
        EXPECT_EQ(Lookup(c.sentence, &n), c.entries) << c.sentence;
        EXPECT_EQ(n, c.words) << c.sentence;
    }
    unsigned n = 99;
    // The lookup is repeated because the table's last case has replaced the results. The texts
    // keep the case and punctuation of the sentence, while the entries hold the bare upper-case
    // word.
    EXPECT_EQ(Lookup("Hello, world!", &n), "HELLO | WORLD");
    EXPECT_EQ(m_texts[0], "Hello,");
    EXPECT_EQ(m_texts[1], "world!");
    EXPECT_EQ(m_dict.LookupSentence(nullptr, m_list, nullptr, 0), 0u);
}

// An escape stands between two bars right before its word, and its first digit selects the form.
// Form 3 names another word to look up, forms 1 and 2 carry pronunciations, and form 4 sets a
// display flag. After the digit, "1 ? 1 1 0 rid" reads as one pronunciation with one syllable,
// stress "1", start 0 and phonemes "rid", the layout of version-one records.
TEST_F(EnglishLookup, Escapes) {
    // "tomahto" is not in the dictionary, so a known entry proves that the replacement was looked
    // up.
    EXPECT_EQ(Lookup("|3 TOMATO|tomahto"), "TOMATO");
    EXPECT_EQ(Lookup("say |3 TOMATO|tomahto!"), "?SAY | TOMATO");
    // Explicit pronunciations: the must form never looks up the word.
    EXPECT_EQ(Lookup("|1 1 ? 1 1 0 rid|hello"), "HELLO");
    // The dictionary's own phonemes for this word are "hello", so "rid" can only come from the
    // escape.
    EXPECT_EQ(m_list[0].GetWordPointer()->GetPhonemes(0), "rid");
    // An explicit pronunciation makes even a word outside the dictionary a known one, hence no
    // question mark.
    EXPECT_EQ(Lookup("|1 1 ? 1 1 0 rid|xyz"), "XYZ");
    EXPECT_EQ(m_list[0].GetWordPointer()->GetPhonemes(0), "rid");
    // The backup form serves only when the dictionary fails.
    EXPECT_EQ(Lookup("|2 1 ? 1 1 0 rid|xyz"), "XYZ");
    EXPECT_EQ(m_list[0].GetWordPointer()->GetPhonemes(0), "rid");
    EXPECT_EQ(Lookup("|2 1 ? 1 1 0 rid|hello"), "HELLO");
    EXPECT_EQ(m_list[0].GetWordPointer()->GetPhonemes(0), "hello");
    EXPECT_EQ(Lookup("|4 1|xyz"), "?XYZ");
    EXPECT_TRUE(m_list[0].ShowFirstPhonemeInUpperCase());
    EXPECT_EQ(Lookup("\"|3 HELLO|hullo\""), "HELLO");  // escape after the leading punctuation
    EXPECT_EQ(Lookup("|1 0|xyz"), "?XYZ");             // a bad escape counts as none
    EXPECT_EQ(Lookup("|3 HI|"), "");                   // an escape without its word
}

// The rewriting depends on the phoneme set of the dictionary that does the lookup. In "rArrAr" the
// r at positions 2 and 5 directly follows a vowel and becomes c, while those at 0 and 3 open their
// syllables and stay.
TEST_F(EnglishLookup, QEP4WritesRAfterTheVowelAsC) {
    CDictionary qep4;
    ASSERT_EQ(qep4.LoadFromFile(m_folder.File("q4", dictfixture::VersionOneText({"A"}, "EN_QEP4")).c_str()),
              0);
    m_list.Init(60);
    qep4.LookupSentence("|1 1 ? 2 10 0 3 rArrAr|car", m_list, nullptr, 0);
    EXPECT_EQ(m_list[0].GetWordPointer()->GetPhonemes(0), "rAcrAc");
    // The fixture's dictionary was loaded without the EN_QEP4 setting, so the same escape keeps
    // its phonemes unchanged.
    EXPECT_EQ(Lookup("|1 1 ? 2 10 0 3 rArrAr|car"), "CAR");
    EXPECT_EQ(m_list[0].GetWordPointer()->GetPhonemes(0), "rArrAr");
}

TEST_F(EnglishLookup, WordTextsAreBoundedAndEmptyDictionaryAnswers) {
    CString texts[1];
    m_list.Init(60);
    // All three words are counted, but only one text may be stored, since the last argument gives
    // the capacity of the array.
    EXPECT_EQ(m_dict.LookupSentence("hello big world", m_list, texts, 1), 3u);
    EXPECT_EQ(texts[0], "hello");
    CDictionary empty;
    m_list.Init(60);
    EXPECT_EQ(empty.LookupSentence("hello 12", m_list, nullptr, 0), 2u);
    EXPECT_EQ(Describe(m_list), "?HELLO |");  // missing number words are left out
}

TEST_F(EnglishLookup, PhonemeStringOfTheResult) {
    Lookup("twenty-five xyz hello");
    EXPECT_EQ(m_dict.PhonemesToString(m_list, nullptr, "+", "?", " ", ".", "\n"), "twenty+five ? hello");
    // A null string adds nothing to the output. The unknown word therefore vanishes, but the
    // delimiters on both sides of it remain and give "//".
    EXPECT_EQ(m_dict.PhonemesToString(m_list, nullptr, nullptr, nullptr, "/", nullptr, nullptr),
              "twentyfive//hello");
    // Markers are written in list order, so the line end comes before the full stop in the
    // expected text.
    m_list.AppendEndOfLine();
    m_list.AppendEndOfSentence();
    const unsigned selected[] = {0, 0, 0, 0, 0, 0, 7, 0};  // an index past the word's pronunciations reads 0
    EXPECT_EQ(m_dict.PhonemesToString(m_list, selected, "+", "?", " ", ".", "\n"), "twenty+five ? hello\n.");
}
