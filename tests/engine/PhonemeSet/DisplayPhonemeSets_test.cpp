/*
 * Tests the BPMF and Pinyin display sets, whose phonemes are small numeric codes instead of
 * letters. Both sets share the layout of codes 0 to 74, and Pinyin continues to 97. The tests ask
 * for the class of a code, its display text and the text of a stress, then map QCP characters to
 * codes and feed those codes back into the class checks. Code 7, displayed as "?", is the answer
 * for a character that has no counterpart.
 */
#include <gtest/gtest.h>

#include <set>

#include "engine/PhonemeSet/AlphabetPhonemeSets.h"
#include "engine/PhonemeSet/DisplayPhonemeSets.h"
#include "tests/support/PhonemeSetFlags.h"

namespace {

// The cast is unchecked, so the enum value has to belong to the class named here; a mismatch would
// compile and be undefined behaviour. The Pinyin accessor depends on the same match.
const CPhonemeSetBPMF& Bpmf() {
    return *static_cast<const CPhonemeSetBPMF*>(CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_BPMF));
}
const CPhonemeSetPinyin& Pinyin() {
    return *static_cast<const CPhonemeSetPinyin*>(CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_PINYIN));
}

// The rows sit at the edges of the blocks: 0 to 4 stress marks, 5 to 8 other markers, 9 to 14
// plosives, 15 to 29 the remaining consonants, and vowels from 30. The character "_" is 95 in
// ASCII, which Pinyin takes for one of its vowel codes, while BPMF stops at 74.
TEST(DisplayPhonemeSets, ClassifiesCodes) {
    const struct {
        int code;
        const char* bpmf;
        const char* pinyin;
    } cases[] = {
        {0, "ms", "ms"}, {4, "ms", "ms"}, {5, "m", "m"},  {8, "m", "m"},  {9, "cp", "cp"}, {14, "cp", "cp"},
        {15, "c", "c"},  {29, "c", "c"},  {30, "v", "v"}, {74, "v", "v"}, {75, "", "v"},   {97, "", "v"},
        {98, "", ""},    {'_', "", "v"},  {-1, "", ""},   {0xA3, "", ""}, {0x80, "", ""},
    };
    for (const auto& c : cases) {
        char ch = static_cast<char>(c.code);
        EXPECT_EQ(PhonemeFlags(Bpmf(), ch), c.bpmf) << c.code;
        EXPECT_EQ(PhonemeFlags(Pinyin(), ch), c.pinyin) << c.code;
    }
}

TEST(DisplayPhonemeSets, FixedProperties) {
    for (const CPhonemeSet* set :
         {static_cast<const CPhonemeSet*>(&Bpmf()), static_cast<const CPhonemeSet*>(&Pinyin())}) {
        // The strings are empty although code 30 is a vowel, so these sets cannot be enumerated
        // through GetVowels or GetConsonants.
        EXPECT_EQ(set->GetVowels(), "");
        EXPECT_EQ(set->GetConsonants(), "");
        EXPECT_EQ(set->GetSilence(), '_');
        EXPECT_EQ(set->GetDelimiter(), ':');
        EXPECT_EQ(set->GetUnknown(), '?');
        EXPECT_EQ(set->GetSyllableSeparator(), '=');
        EXPECT_TRUE(set->IsVowel(30));
    }
    // Codes 9 to 29 are 21 consonants; BPMF adds the 45 vowels 30 to 74, and Pinyin the 68 vowels
    // 30 to 97.
    EXPECT_EQ(Bpmf().GetNumPhonemes(), 66);
    EXPECT_EQ(Pinyin().GetNumPhonemes(), 89);
    // The ASCII silence is no code of BPMF; code 5 is its display.
    EXPECT_EQ(Bpmf().PhonemeToString('_'), "");
    EXPECT_FALSE(Bpmf().IsMarker('_'));
    EXPECT_EQ(Bpmf().PhonemeToString(5), "_");
}

TEST(DisplayPhonemeSets, EveryCodeHasADisplayText) {
    for (int code = 0; code <= 74; ++code)
        EXPECT_FALSE(Bpmf().PhonemeToString(static_cast<char>(code)).IsEmpty()) << code;
    for (int code = 0; code <= 97; ++code)
        EXPECT_FALSE(Pinyin().PhonemeToString(static_cast<char>(code)).IsEmpty()) << code;
    // A code outside the set gives empty text and not "?", which is the text of code 7.
    for (int code : {75, 98, 127, -1, -128})
        EXPECT_EQ(Bpmf().PhonemeToString(static_cast<char>(code)), "") << code;
    for (int code : {98, 127, -1}) EXPECT_EQ(Pinyin().PhonemeToString(static_cast<char>(code)), "") << code;
}

TEST(DisplayPhonemeSets, DisplayTexts) {
    const struct {
        int code;
        const char* bpmf;
        const char* pinyin;
    } cases[] = {
        {0, "\xA1\x44", "0"},
        {1, " ", "1"},
        {2, "\xA3\xBD", "2"},
        {3, "\xA3\xBE", "3"},
        {4, "\xA3\xBF", "4"},
        {7, "?", "?"},
        {9, "\xA3\x74", "b"},
        {18, "\xA3\xA6", "sh"},
        {29, "\xA3\x7B", "l"},
        {30, "\xA3\xB8", "yi"},
        {31, "\xA3\xB9", "i"},
        {45, "\xA3\xB8\xA3\xAE", "eng"},
        {67, "\xA3\xB8\xA3\xAC", "ong"},
        {68, "\xA3\xAA", "wen"},
        {74, "\xA3\xA9", "wang"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Bpmf().PhonemeToString(static_cast<char>(c.code)), c.bpmf) << c.code;
        EXPECT_EQ(Pinyin().PhonemeToString(static_cast<char>(c.code)), c.pinyin) << c.code;
    }
    // Different codes can show the same text, such as 65 and 85, so a text does not lead back to a
    // single code.
    EXPECT_EQ(Pinyin().PhonemeToString(75), "uang");
    EXPECT_EQ(Pinyin().PhonemeToString(65), "uan");
    EXPECT_EQ(Pinyin().PhonemeToString(85), "uan");
    EXPECT_EQ(Pinyin().PhonemeToString(69), "un");
    EXPECT_EQ(Pinyin().PhonemeToString(87), "un");
    EXPECT_EQ(Pinyin().PhonemeToString(97), "ci");
}

// A stress may be given as a digit character or as a code from 0 to 4. The digit form must not be
// passed to PhonemeToString, because '3' is 51 and that is a vowel code. Code 5 gives "?" here
// although it is a marker with the text "_".
TEST(DisplayPhonemeSets, StressTexts) {
    EXPECT_EQ(Bpmf().StressToString('3'), "\xA3\xBE");
    EXPECT_EQ(Bpmf().StressToString(3), "\xA3\xBE");
    EXPECT_EQ(Bpmf().StressToString('0'), "\xA1\x44");
    EXPECT_EQ(Bpmf().StressToString('5'), "?");
    EXPECT_EQ(Bpmf().StressToString(5), "?");
    EXPECT_EQ(Bpmf().StressToString(-3), "?");
    EXPECT_EQ(Pinyin().StressToString(2), "2");
    EXPECT_EQ(Pinyin().StressToString('4'), "4");
    EXPECT_EQ(Pinyin().StressToString('a'), "?");
}

TEST(DisplayPhonemeSets, QCPMapping) {
    const CPhonemeSet* qcp = CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QCP);
    // Every QCP initial has its own code 9 to 29, the same in both sets.
    const std::string consonants = qcp->GetConsonants().str();
    // These seven are initials that also occur as finals, and GetVowels does not list them, so
    // they are appended by hand. They have a second code for that use: Z is 23 as an initial and
    // 71 as a final, with the same text.
    const std::string finalsAndSibilants = qcp->GetVowels().str() + "SZCrzcs";
    std::set<int> initials;
    for (char c : consonants) {
        if (c == '#') continue;
        int code = Bpmf().QCPInitial2BPMF(c);
        EXPECT_EQ(Pinyin().QCPInitial2Pinyin(c), code) << c;
        EXPECT_TRUE(Bpmf().IsConsonant(static_cast<char>(code))) << c;
        initials.insert(code);
    }
    // The set drops duplicates, so 21 entries from 21 characters show that no two initials share a
    // code.
    EXPECT_EQ(initials.size(), 21u);
    // Every final but "(" and ")" has a vowel code; with the sibilant finals they reach
    // every BPMF vowel code once.
    std::set<int> finals;
    for (char c : finalsAndSibilants) {
        int code = Bpmf().QCPFinal2BPMF(c);
        if (c == '(' || c == ')') {
            EXPECT_EQ(code, 7);
            continue;
        }
        EXPECT_TRUE(Bpmf().IsVowel(static_cast<char>(code))) << c;
        finals.insert(code);
        // The flag chooses between two spellings of a final: for i, true gives code 30, "yi", and
        // false gives 31, "i". Both results have to be vowels.
        EXPECT_TRUE(Pinyin().IsVowel(Pinyin().QCPFinal2Pinyin(c, true))) << c;
        EXPECT_TRUE(Pinyin().IsVowel(Pinyin().QCPFinal2Pinyin(c, false))) << c;
    }
    // 40 finals less the two brackets plus the 7 appended characters make 45, as many as the BPMF
    // vowel codes 30 to 74, so none is shared or left out.
    EXPECT_EQ(finals.size(), 45u);

    EXPECT_EQ(Bpmf().QCPInitial2BPMF('#'), 7);
    EXPECT_EQ(Pinyin().QCPInitial2Pinyin('#'), 7);
    EXPECT_EQ(Bpmf().QCPInitial2BPMF('a'), 7);
    EXPECT_EQ(Bpmf().QCPFinal2BPMF('Z'), 71);
    EXPECT_EQ(Bpmf().QCPInitial2BPMF('Z'), 23);
    EXPECT_EQ(Bpmf().PhonemeToString(71), Bpmf().PhonemeToString(23));
    EXPECT_EQ(Pinyin().QCPFinal2Pinyin('i', true), 30);
    EXPECT_EQ(Pinyin().QCPFinal2Pinyin('i', false), 31);
    EXPECT_EQ(Pinyin().QCPFinal2Pinyin('U', true), 80);
    EXPECT_EQ(Pinyin().QCPFinal2Pinyin('U', false), 81);
    EXPECT_EQ(Pinyin().PhonemeToString(81), "v");
    EXPECT_EQ(Pinyin().QCPFinal2Pinyin(')', true), 7);
    EXPECT_EQ(Pinyin().QCPFinal2Pinyin('#', false), 7);
}

}  // namespace
