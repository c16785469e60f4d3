/*
 * Pins down the alphabet-based phoneme sets: their strings, special characters, character classes,
 * display texts and the closure pairs of QEP3. Two tables drive the first tests, one with a row
 * per set and one with a row per character, and each set is fetched by its number through
 * GetPhonemeSet. A change to an alphabet therefore has to be repeated in the table, along with its
 * count. The later tests use literal pairs, QEP3's static mappings and QEP3 objects held by value.
 */
#include <gtest/gtest.h>

#include "engine/PhonemeSet/AlphabetPhonemeSets.h"
#include "tests/support/PhonemeSetFlags.h"

namespace {

struct SetCase {
    int type;
    const char* vowels;
    const char* consonants;
    // The length of both strings together, 17 + 24 = 41 for set 1. Repeated characters count each
    // time: set 11 lists h twice and n three times and still has 5 + 23 = 28.
    int numPhonemes;
    // Special characters must not clash with the alphabet: "?" is a vowel in set 2 and "_" is one
    // in set 3, and both sets use "*" for unknown and "<" for silence.
    const char* specials;  // silence, delimiter, unknown, syllable separator
};

const SetCase kSetCases[] = {
    {1, "iIE{AOuUV@3ReoYWy", "bdfghjklmnprstvwzDNTSZCJ", 41, "_ ?="},
    {5, "iIE{AOuUV@3ReoYWy", "bdfghjklmnprcstvwzDNTSZCJBPGKQq", 48, "_ ?="},
    {6, "iIE{AOuUV@3ReoYWy", "bdfghjklmnprcstvwzDNTSZCJ", 42, "_ ?="},
    {2, "i0G$ACu?KD\"Qeo124", "bdfEhjklmnprstvwzMHLNI78", 41, "< *="},
    {3, "0ieG$cA.C&uUKD\"@QZo_F124TSyxJBXYPR", "bdfEhjklmnprstvwzMHLNI78", 58, "< *="},
    {7, "iuaoE@RyeWOAPMNQYvGTwBDV{IJKLH}[UF<>X]()", "bpdtgkfhsSxrjqZCzcmnl#", 62, "_ ?="},
    {10, "aeiou", "bpdtXYgkfhcsCrjZzmnNMw#", 28, "_ ?="},
    {11, "aeiou", "bpdtXYgkfhhsCryjzmnnnw#", 28, "_ ?="},
};

TEST(AlphabetPhonemeSets, StringsCountsAndSpecialCharacters) {
    for (const SetCase& c : kSetCases) {
        SCOPED_TRACE(c.type);
        const CPhonemeSet* set = CPhonemeSet::GetPhonemeSet(static_cast<PhonemeSetType>(c.type));
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetVowels(), c.vowels);
        EXPECT_EQ(set->GetConsonants(), c.consonants);
        EXPECT_EQ(set->GetNumPhonemes(), c.numPhonemes);
        EXPECT_EQ(set->GetSilence(), c.specials[0]);
        EXPECT_EQ(set->GetDelimiter(), c.specials[1]);
        EXPECT_EQ(set->GetUnknown(), c.specials[2]);
        EXPECT_EQ(set->GetSyllableSeparator(), c.specials[3]);
        EXPECT_TRUE(set->IsSilence(c.specials[0]));
        EXPECT_TRUE(set->IsUnknown(c.specials[2]));
        EXPECT_FALSE(set->IsSilence(c.specials[2]));
        for (const char* p = c.vowels; *p; ++p) EXPECT_TRUE(set->IsVowel(*p)) << *p;
        for (const char* p = c.consonants; *p; ++p) EXPECT_TRUE(set->IsConsonant(*p)) << *p;
    }
}

// Flags as PhonemeFlags writes them.
struct CharCase {
    int type;
    char c;
    // One letter for each class the character belongs to: m marker, s stress mark, v vowel, c
    // consonant, p plosive. An empty string means the character has no class in that set.
    const char* flags;
};

// clang-format off
const CharCase kCharCases[] = {
    // QEP family: "0" is a stress mark but no marker; "c" and the closures by set.
    {1, '0', "s"}, {1, '1', "ms"}, {1, '2', "ms"}, {1, ' ', "m"}, {1, '=', "m"}, {1, '?', "m"}, {1, '_', "m"},
    {1, 'b', "cp"}, {1, 'g', "cp"}, {1, 'f', "c"}, {1, '@', "v"}, {1, 'c', ""}, {1, 'B', ""}, {1, '3', "v"},
    {5, 'c', "c"}, {5, 'B', "c"}, {5, 'q', "c"}, {5, 't', "cp"}, {5, '0', "s"}, {6, 'c', "c"}, {6, 'B', ""},
    {6, 'q', ""},
    // KK and DJ: different markers and stress marks, "E" is the plosive QEP writes "g".
    {2, '\'', "ms"}, {2, '`', "ms"}, {2, '-', "s"}, {2, '?', "v"}, {2, '<', "m"}, {2, '*', "m"}, {2, '{', ""},
    {2, 'E', "cp"}, {2, 'g', ""}, {2, '0', "v"}, {3, '{', "ms"}, {3, '}', "ms"}, {3, '-', "s"}, {3, '\'', ""},
    {3, '?', ""}, {3, '_', "v"}, {3, 'E', "cp"}, {3, 'g', ""}, {3, '.', "v"},
    // QCP: the tones are markers; "#" is the empty initial, no plosive.
    {7, '0', "ms"}, {7, '4', "ms"}, {7, '#', "c"}, {7, 'b', "cp"}, {7, '(', "v"}, {7, 'S', "c"},
    // QJP and Romaji.
    {10, 'N', "c"}, {10, '3', "ms"}, {10, '#', "c"}, {10, 'y', ""}, {10, 'k', "cp"}, {11, 'N', ""},
    {11, 'y', "c"}, {11, '3', "ms"}, {11, 'c', ""},
};
// clang-format on

TEST(AlphabetPhonemeSets, ClassifiesCharacters) {
    for (const CharCase& c : kCharCases) {
        const CPhonemeSet* set = CPhonemeSet::GetPhonemeSet(static_cast<PhonemeSetType>(c.type));
        ASSERT_NE(set, nullptr);
        // Comparing the whole string also catches a class too many: "0" in set 1 must give "s" and
        // not "ms".
        EXPECT_EQ(PhonemeFlags(*set, c.c), c.flags) << "set " << c.type << " char '" << c.c << "'";
    }
}

// Bytes above 0x7F are negative where char is signed, and a strchr search for the zero byte finds
// the string's own terminator. Neither may end in a class.
TEST(AlphabetPhonemeSets, HighBytesAndZeroAreNothing) {
    for (const SetCase& c : kSetCases) {
        const CPhonemeSet* set = CPhonemeSet::GetPhonemeSet(static_cast<PhonemeSetType>(c.type));
        for (int b : {0x00, 0x80, 0xA4, 0xFF}) {
            char ch = static_cast<char>(b);
            EXPECT_EQ(PhonemeFlags(*set, ch), "") << "set " << c.type << " byte " << b;
        }
    }
}

TEST(AlphabetPhonemeSets, DisplayTexts) {
    const CPhonemeSet* qep = CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QEP);
    const CPhonemeSet* qjp = CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QJP);
    const CPhonemeSet* romaji = CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_ROMAJI);
    EXPECT_EQ(qep->PhonemeToString('{'), "{");
    EXPECT_EQ(qep->StressToString('1'), "1");
    EXPECT_EQ(qjp->PhonemeToString('C'), "C");
    const struct {
        char c;
        const char* text;
    } romajiCases[] = {{'Y', "ch"}, {'C', "sh"}, {'X', "ts"}, {'h', "h"}, {'a', "a"}};
    for (const auto& c : romajiCases) EXPECT_EQ(romaji->PhonemeToString(c.c), c.text) << c.c;
    // The spelling applies to phonemes alone: the same C that reads "sh" as a phoneme stays "C" as
    // a stress text.
    EXPECT_EQ(romaji->StressToString('C'), "C");
}

// Four closures are the capital of their release, but D and T are already consonants of this set,
// so d pairs with Q and t with q.
TEST(AlphabetPhonemeSets, QEP3Closures) {
    const struct {
        char release, closure;
    } pairs[] = {{'b', 'B'}, {'d', 'Q'}, {'g', 'G'}, {'k', 'K'}, {'p', 'P'}, {'t', 'q'}};
    for (const auto& p : pairs) {
        EXPECT_EQ(CPhonemeSetQEP3::GetClosureConsonant(p.release), p.closure);
        EXPECT_EQ(CPhonemeSetQEP3::GetReleaseConsonant(p.closure), p.release);
        EXPECT_TRUE(CPhonemeSetQEP3::IsClosure(p.closure));
        EXPECT_FALSE(CPhonemeSetQEP3::IsClosure(p.release));
        EXPECT_TRUE(CPhonemeSetQEP3::IsClosurePair(p.closure, p.release));
        // Argument order matters: the closure comes first, then the release.
        EXPECT_FALSE(CPhonemeSetQEP3::IsClosurePair(p.release, p.closure));
    }
    // "?" means that there is no counterpart: m is no plosive, and b in the next line is a release
    // where a closure is asked for.
    EXPECT_EQ(CPhonemeSetQEP3::GetClosureConsonant('m'), '?');
    EXPECT_EQ(CPhonemeSetQEP3::GetReleaseConsonant('b'), '?');
    EXPECT_EQ(CPhonemeSetQEP3::GetClosureConsonant('\0'), '?');
    EXPECT_FALSE(CPhonemeSetQEP3::IsClosurePair('B', 'p'));
    EXPECT_FALSE(CPhonemeSetQEP3::IsClosurePair('Q', 't'));
    // As "?" is also the answer of a failed lookup, a pair test that merely compared a lookup with
    // the other argument could accept "?" with itself.
    EXPECT_FALSE(CPhonemeSetQEP3::IsClosurePair('?', '?'));
}

// Copy construction and assignment have to carry over the type, the strings and the
// classification, giving an object separate from the one GetPhonemeSet returns.
TEST(AlphabetPhonemeSets, ByValueCopiesBehaveLikeTheOriginal) {
    CPhonemeSetQEP3 a;
    CPhonemeSetQEP3 b(a);
    CPhonemeSetQEP3 c;
    c = b;
    EXPECT_EQ(c.GetPhonemeSetType(), CPhonemeSet::PS_QEP3);
    EXPECT_EQ(c.GetConsonants(), a.GetConsonants());
    EXPECT_EQ(c.GetNumPhonemes(), 48);
    EXPECT_TRUE(c.IsConsonant('q'));
    EXPECT_NE(&c, CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QEP3));
}

}  // namespace
