/*
 * Tests the text form of pronunciation escapes and the list of looked-up words. One half parses
 * escape bodies into CEscapedString, builds them from phoneme text, turns them back, and finds or
 * strips them between bars in running text. The other half fills a CWordsLookedup with entries of
 * different types and checks bounds, growth, copying and the debug listing. The halves meet in
 * that listing, which prints a known word's phonemes beside escapes for it. A list gets its
 * capacity from Init before the first append, while the target of a copy needs no Init.
 */
#include "engine/Dictionary/WordsLookedup.h"

#include <gtest/gtest.h>

#include <sstream>

#include "engine/PhonemeSet/AlphabetPhonemeSets.h"
#include "tests/engine/Dictionary/DictionaryFixture.h"

using dictfixture::MakeWord;

namespace {

const CPhonemeSetQEP kEnglishSet;

}  // namespace

// A body is a run of items that start with a type number. In "1 1 ? 2 10 0 2 bAnAn" the type is
// followed by one pronunciation with two syllables, the stress digits 1 and 0, the syllable starts
// 0 and 2, and the phonemes. Type 3 carries a word, stored in upper case. Type 4 sets the
// upper-case flag and does not displace a type 1 or 3 before or after it.
TEST(EscapedString, LoadFromString) {
    struct Case {
        const char* body;
        // The codes differ by cause: -6 for a count of zero, -2 for a count of 31, -1 for an
        // unusable type, and -4 when the body does not supply what it announced, such as two
        // syllables with one stress digit.
        int code;
        int type;
        bool flag;
        const char* name;
        unsigned prons;
    } cases[] = {
        {"1 1 ? 2 10 0 2 bAnAn 4 1", 0, 1, true, "", 1},
        {"4 1 3 WORD", 0, 3, true, "WORD", 0},
        {"3 word", 0, 3, false, "WORD", 0},
        {"2 2 ? 1 1 0 rid ? 1 1 0 rEd", 0, 2, false, "", 2},
        {"3 one 3 two", 0, 3, false, "TWO", 0},  // the last item of type 1, 2 or 3 decides
        {"4 0", 0, 4, false, "", 0},
        {"0 3 x", 0, 3, false, "X", 0},
        {"1 0", -6, 0, false, "", 0},
        {"1", 0, 0, false, "", 0},  // a type number that is the last field is not applied
        {"7", 0, 0, false, "", 0},
        {"7 x", -1, 0, false, "", 0},
        {"-1 x", -1, 0, false, "", 0},
        {"x y", -1, 0, false, "", 0},
        {"1 31 ? 1 1 0 a", -2, 0, false, "", 0},
        {"1 1 ? 2 1 0 2 bAnAn ", -4, 0, false, "", 0},
        {"4 1 1 2 ? 1 1 0 rid", -4, 0, false, "", 0},
        {"", 0, 0, false, "", 0},
    };
    // The getters are read after failures too, since a failed load must leave nothing behind: "4 1
    // 1 2 ? 1 1 0 rid" starts with a valid flag item, yet the flag ends up false.
    for (const Case& c : cases) {
        CEscapedString e;
        EXPECT_EQ(e.LoadFromString(c.body), c.code) << c.body;
        EXPECT_EQ(e.GetType(), c.type) << c.body;
        EXPECT_EQ(e.ShowFirstPhonemeInUpperCase(), c.flag) << c.body;
        EXPECT_EQ(e.GetWord(), c.name) << c.body;
        EXPECT_EQ(e.GetNumPronunciations(), c.prons) << c.body;
    }
    CEscapedString fromText(CString("1 0"));  // a failure gives an empty escape
    EXPECT_TRUE(fromText.IsEmpty());
    std::string longWord = "3 " + std::string(300, 'w') + " 4 1";
    CEscapedString tooLong;
    EXPECT_EQ(tooLong.LoadFromString(longWord.c_str()), -5);
}

// Phoneme text marks a syllable break with "=" and separates pronunciations with ";". From "b A1 =
// n A0 n" the stress digits are lifted out as 10, and the break becomes a start offset: the second
// syllable begins at phoneme 2. The last two arguments append the "4 1" item and add the enclosing
// bars.
TEST(EscapedString, GenerateAndConvert) {
    EXPECT_EQ(GenerateEscapedString(CString("  b A1 = n A0 n ; r i1 d "), kEnglishSet, 1, false, true),
              "|1 2 ? 2 10 0 2 bAnAn ? 1 1 0 rid|");
    EXPECT_EQ(GenerateEscapedString(CString("r i1 d"), kEnglishSet, 2, true, false), "2 1 ? 1 1 0 rid 4 1");
    EXPECT_EQ(GenerateEscapedString(CString("READ"), kEnglishSet, 3, true, true), "|3 READ 4 1|");
    // The first syllable has two vowels and the second none, which gives empty text and no partial
    // escape. Type 4 and a null word end the same way, so the result does not tell the causes
    // apart.
    EXPECT_EQ(GenerateEscapedString(CString("b A1 n A0 = n"), kEnglishSet, 1, false, true), "");
    EXPECT_EQ(GenerateEscapedString(CString("r i1 d"), kEnglishSet, 4, false, true), "");
    std::string thirty;
    for (int i = 0; i < 30; ++i) thirty += "A1;";
    EXPECT_EQ(GenerateEscapedString(CString(thirty.c_str()), kEnglishSet, 1, false, true), "");
    EXPECT_EQ(GenerateEscapedString(static_cast<const CWordInfo*>(nullptr), 1, 1, false, true), "");

    EXPECT_EQ(ConvertEscapedStringToPhonemesWithSyllables("|1 1 ? 2 10 0 2 bAnAn|", kEnglishSet),
              "b A1 = n A0 n");
    EXPECT_EQ(ConvertEscapedStringToPhonemesWithSyllables(" |2 2 ? 1 1 0 rid ? 1 1 0 rEd| ", kEnglishSet),
              "r i1 d ; r E1 d");
    // A type 3 escape holds a word and no phonemes, so it converts to empty text just as an
    // invalid one does.
    EXPECT_EQ(ConvertEscapedStringToPhonemesWithSyllables("|3 READ|", kEnglishSet), "");
    EXPECT_EQ(ConvertEscapedStringToPhonemesWithSyllables("|9 x|", kEnglishSet), "");
    EXPECT_EQ(ConvertEscapedStringToPhonemesWithSyllables("||", kEnglishSet), "");
}

TEST(EscapedString, ExtractRemoveAndCheck) {
    CString body;
    const char text[] = "a|3 \xA5\x7C|b";  // a Big5 character whose second byte is "|"
    // The start index lies just past the opening bar and the result is the index of the closing
    // one: 6 here, because the bar byte at index 5 belongs to the two-byte character. With no
    // closing bar the result is the text length, 3 for "abc".
    EXPECT_EQ(ExtractEscapedString(text, 2, body), 6);
    EXPECT_EQ(body, "3 \xA5\x7C");
    EXPECT_EQ(ExtractEscapedString("abc", 1, body), 3);
    EXPECT_EQ(body, "bc");
    EXPECT_EQ(ExtractEscapedString("x\xA5", 1, body), 2);  // a lead byte at the end stops there

    EXPECT_EQ(RemoveEscapedString("I |3 EYE|see"), "I see");
    EXPECT_EQ(RemoveEscapedString("a |unclosed"), "a ");
    EXPECT_EQ(RemoveEscapedString("\xA5\x7C|x|y"), "\xA5\x7Cy");
    EXPECT_EQ(RemoveEscapedString(nullptr), "");

    EXPECT_EQ(CheckEscapedString("plain text"), 0);
    EXPECT_EQ(CheckEscapedString(nullptr), 0);
    // A valid first escape does not end the scan, and the result is the code LoadFromString gives
    // for the failing body.
    EXPECT_EQ(CheckEscapedString("|3 A| fine |1 0| bad"), -6);
    EXPECT_EQ(CheckEscapedString("|3 A| fine |9 x"), -1);  // the last escape has no closing bar
    EXPECT_EQ(CheckEscapedString("|3 A|"), 0);
}

TEST(WordsLookedup, EntriesTypesAndBounds) {
    CWordsLookedup list;
    list.Init(60);
    CWord known = MakeWord("HELLO", "h @0 l o1");
    list.AppendCWord(known, true);
    list.AppendWordDelimiter();
    list.AppendUnknownWord("xyz", false);
    list.AppendEndOfLine();
    list.AppendEndOfSentence();
    // A default CPWord takes up a place in the list and counts towards its length, although its
    // type is the same WORD_NONE that an index past the end reports.
    list += CPWord();
    list.AppendWordDelimiter();
    list.AppendWordDelimiter();
    const CWordsLookedup::WordType expected[] = {
        CWordsLookedup::WORD_KNOWN,       CWordsLookedup::WORD_DELIMITER,       CWordsLookedup::WORD_UNKNOWN,
        CWordsLookedup::WORD_END_OF_LINE, CWordsLookedup::WORD_END_OF_SENTENCE, CWordsLookedup::WORD_NONE,
        CWordsLookedup::WORD_DELIMITER,   CWordsLookedup::WORD_DELIMITER};
    ASSERT_EQ(list.GetNumWordsLookedup(), 8u);
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(list.GetWordType(i), expected[i]) << i;
    EXPECT_EQ(list.GetWordType(8u), CWordsLookedup::WORD_NONE);
    EXPECT_EQ(list[8].GetWordPointer()->GetWord(), " ");  // the out-of-range entry
    EXPECT_EQ(list[2].GetWordPointer()->GetWord(), "XYZ");
    EXPECT_TRUE(list[0].ShowFirstPhonemeInUpperCase());
    EXPECT_EQ(list.CountKnownWords(), 1u);
    EXPECT_EQ(list.CountUnknownWords(), 1u);
    EXPECT_TRUE(list.HasUnknownWords());
    EXPECT_EQ(list.GetNumUnknownWords(), 1u);
    // Two delimiters end the list and one call removes just the last, so entry 6 is still a
    // delimiter.
    list.TrimLastWordDelimiter();
    EXPECT_EQ(list.GetNumWordsLookedup(), 7u);
    EXPECT_EQ(list.GetWordType(6u), CWordsLookedup::WORD_DELIMITER);
    list.SetNumWordsLookedup(3);
    EXPECT_EQ(list.GetNumWordsLookedup(), 3u);
    list.SetNumWordsLookedup(30);  // never raises
    EXPECT_EQ(list.GetNumWordsLookedup(), 3u);
}

// Tiny capacities are the hard cases: adding half the capacity in whole numbers would leave 0 at 0
// and 1 at 1.
TEST(WordsLookedup, GrowsFromAnyInitialCapacity) {
    for (unsigned initial : {0u, 1u, 2u, 60u}) {
        CWordsLookedup list;
        list.Init(initial);
        for (int i = 0; i < 200; ++i) list.AppendUnknownWord("w", false);
        EXPECT_EQ(list.GetNumWordsLookedup(), 200u) << initial;
        EXPECT_GE(list.GetMaxNumWordsLookedup(), 200u) << initial;
    }
    CWordsLookedup list;
    list.Init(60);
    list.AppendWordDelimiter();
    EXPECT_EQ(list.GetMaxNumWordsLookedup(), 60u);
    // One delimiter is already stored, so the 60th append here is entry 61, the first beyond the
    // capacity of 60.
    for (int i = 0; i < 60; ++i) list.AppendWordDelimiter();
    EXPECT_EQ(list.GetMaxNumWordsLookedup(), 90u);
}

TEST(WordsLookedup, CopiesOwnTheirWords) {
    CWord known = MakeWord("HELLO", "h @0 l o1");
    // Lives outside the block so that it is read after the source list is destroyed, which would
    // expose any word still shared with that list.
    CWordsLookedup copy;
    {
        CWordsLookedup list;
        list.Init(4);
        list.AppendCWord(known, false);
        list.AppendWordDelimiter();
        list.AppendUnknownWord("abc", true);
        list.AppendForeignWord(new CWord(MakeWord("FOREIGN", "f O1 r")), false);
        list[0].SetEscapedType(1);
        copy = list;
    }
    ASSERT_EQ(copy.GetNumWordsLookedup(), 4u);
    // A known word is held as a pointer to the caller's object, so known must outlive the lists.
    // Unknown words are duplicated for each list, as the differing pointers in the second copy
    // show.
    EXPECT_EQ(copy[0].GetWordPointer(), &known);
    EXPECT_EQ(copy[0].GetEscapedType(), 1);
    EXPECT_EQ(copy.GetWordType(1u), CWordsLookedup::WORD_DELIMITER);
    EXPECT_EQ(copy[2].GetWordPointer()->GetWord(), "ABC");
    EXPECT_TRUE(copy[2].ShowFirstPhonemeInUpperCase());
    EXPECT_EQ(copy[3].GetWordPointer()->GetPhonemes(0), "fOr");
    CWordsLookedup second(copy);
    EXPECT_NE(second[2].GetWordPointer(), copy[2].GetWordPointer());
    EXPECT_EQ(second[9].GetWordPointer(), nullptr);  // a copied list's out-of-range entry is null
}

TEST(WordsLookedup, DebugListing) {
    CWord known = MakeWord("READ", "r i1 d");
    CWordsLookedup list;
    list.Init(60);
    list.AppendCWord(known, false);
    list.AppendWordDelimiter();
    list.AppendUnknownWord("xyz", false);
    std::ostringstream out;
    EXPECT_EQ(list.WriteToFile(out, kEnglishSet), 0);
    EXPECT_EQ(out.str(),
              "Number of words lookedup = 3, Max = 60\n"
              "Known Word: READ with 1 pronunciations\n"
              "\tr i1 d\t(|1 1 ? 1 1 0 rid|)\t(|3 READ|)\n"
              "Word Delimiter\n"
              "Unknown Word: XYZ\n");
    EXPECT_EQ(list.WriteToFile(static_cast<const char*>(nullptr), kEnglishSet), -1);
    EXPECT_EQ(list.WriteToFile("/nonexistent-folder/x", kEnglishSet), -2);
}
