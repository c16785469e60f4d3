/*
 * Tests pronunciations and the words that own them, in both text formats of the dictionary.
 * Version one stores syllable count, stress, syllable starts and phonemes explicitly, while
 * version zero lists phonemes with a stress digit after each vowel and leaves the syllables to be
 * worked out with a phoneme set. Most tests parse text, check the fields or the error code, and
 * write the object out again to compare it with the expected record. Others cover joining,
 * comparing and moving pronunciations.
 */
#include "engine/Dictionary/Word.h"

#include <gtest/gtest.h>

#include <sstream>

#include "engine/PhonemeSet/AlphabetPhonemeSets.h"

namespace {

// The version-zero functions need a phoneme set to read and write their text, and all tests here
// share this one.
const CPhonemeSetQEP kQep;

std::string WriteV1(const CWordInfo& info) {
    std::ostringstream out;
    info.WriteToFile_v1(out);
    return out.str();
}

}  // namespace

TEST(WordInfo, VersionOneTextRoundTrips) {
    // Two syllables, one stress digit for each ("10"), their start positions 0 and 2, then the
    // phonemes.
    std::istringstream in(" ? 2 10 0 2 bAnAn");
    CWordInfo info;
    ASSERT_EQ(info.LoadFromFile_v1(in), 0);
    EXPECT_EQ(info.GetPhonemes(), "bAnAn");
    EXPECT_EQ(info.GetStress(), "10");
    ASSERT_EQ(info.GetNumSyllables(), 2u);
    const CWordInfo& read = info;
    EXPECT_EQ(read.GetSyllableStartPhoneme(0u), 0u);
    EXPECT_EQ(read.GetSyllableStartPhoneme(1u), 2u);
    EXPECT_EQ(read.GetSyllableStartPhoneme(2u), 5u);  // past the last: the phoneme length
    // A syllable runs from its start to the start of the next: 0 to 2 gives "bA", and 2 to the
    // length 5 gives "nAn". An index past the last gives an empty string, and its stress reads as
    // 0.
    EXPECT_EQ(info.GetSyllablePhonemes(0), "bA");
    EXPECT_EQ(info.GetSyllablePhonemes(1), "nAn");
    EXPECT_EQ(info.GetSyllablePhonemes(2), "");
    EXPECT_EQ(info.GetSyllableStress(0), 1);
    EXPECT_EQ(info.GetSyllableStress(5), 0);
    EXPECT_EQ(WriteV1(info), " ? 2 10 0 2 bAnAn");
    // The readable form puts the stress digit after each vowel and " = " between syllables.
    EXPECT_EQ(info.GetPhonemesWithSyllablesAndStress(kQep), "b A1 = n A0 n");
}

// The code tells which part failed: -1 the syllable count, -2 the starts, -3 the phonemes, -4 the
// stress, -5 a phoneme token that is too long. Starts must rise strictly and stay below the
// phoneme length, so a start of 5 in the five phonemes of "bAnAn" is refused.
TEST(WordInfo, VersionOneReaderRefusesDamagedRecords) {
    struct Case {
        const char* text;
        int code;
    } cases[] = {
        {" ? 2 10 2 0 bAnAn", -2},  // starts not increasing
        {" ? 2 10 0 0 bAnAn", -2},
        {" ? 2 1 0 2 bAnAn", -4},   // stress shorter than the syllables
        {" ? 2 10 0 5 bAnAn", -3},  // last start past the phonemes
        {" ? 31 1 0 x", -1},
        {" ? 0 1 0 x", -1},
        {" ? -1 1 0 x", -1},
        {" ? x 1 0 x", -1},
        {" ? 1 1 0", -3},       // no phonemes
        {" ? 1 1 zero b", -2},  // start is no number
        {"", -1},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        CWordInfo info;
        EXPECT_EQ(info.LoadFromFile_v1(in), c.code) << c.text;
        // A refused record must leave no syllables and no start array behind.
        EXPECT_EQ(info.GetNumSyllables(), 0u) << c.text;
        EXPECT_EQ(info.GetSyllableStartPhonemeArray(), nullptr) << c.text;
    }
    // The longest accepted phoneme token has 126 characters. The same object then loads a good
    // record, so a failure does not block later use.
    std::istringstream longToken(" ? 1 1 0 " + std::string(127, 'b'));
    CWordInfo info;
    EXPECT_EQ(info.LoadFromFile_v1(longToken), -5);
    std::istringstream maxToken(" ? 1 1 0 " + std::string(126, 'b'));
    EXPECT_EQ(info.LoadFromFile_v1(maxToken), 0);
}

// Each vowel makes a syllable, and a consonant between two vowels goes to the later one. In "A0 b
// W1 t" the b opens the second syllable, giving starts 0 and 1, while the final t stays with the
// last vowel.
TEST(WordInfo, VersionZeroPhonemeText) {
    struct Case {
        const char* text;
        bool ok;
        const char* phonemes;
        const char* stress;
        std::vector<DWORD> starts;
    } cases[] = {
        {"A0 b W1 t", true, "AbWt", "01", {0, 1}},
        {"b A1 n A0 n", true, "bAnAn", "10", {0, 2}},
        {"h m", true, "hm", "0", {0}},    // no vowel: one syllable
        {"A b W1 t", false, "", "", {}},  // a vowel without its stress digit
        {"b A1 n A", false, "", "", {}},  // vowel pending at the end
        {"b A1 !", false, "", "", {}},
        {"b\tA2\r", true, "bA", "2", {0}},  // any white space separates
    };
    for (const Case& c : cases) {
        CWordInfo info;
        EXPECT_EQ(info.SetValues_v0(c.text, kQep), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(info.GetNumSyllables(), 0u) << c.text;
            continue;
        }
        EXPECT_EQ(info.GetPhonemes(), c.phonemes) << c.text;
        EXPECT_EQ(info.GetStress(), c.stress) << c.text;
        std::vector<DWORD> starts(info.GetSyllableStartPhonemeArray(),
                                  info.GetSyllableStartPhonemeArray() + info.GetNumSyllables());
        EXPECT_EQ(starts, c.starts) << c.text;
    }
    // More vowels than a record holds are refused.
    std::string many;
    // Thirty-one vowels would make 31 syllables, a count that the version-one reader refuses too.
    for (int i = 0; i < 31; ++i) many += "A0 ";
    CWordInfo info;
    EXPECT_FALSE(info.SetValues_v0(many.c_str(), kQep));
}

// Each part between the "=" signs needs exactly one vowel with its stress digit. Text without
// vowels passes only as a single syllable, so "h m" is accepted and "h = m" is not.
TEST(WordInfo, SyllableSeparatedText) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"b A1 = n A0 n", true},
        {"  b A1 = n A0 n ", true},
        {"b A1 n A0 = n", false},
        {"b A = n A0", false},
        {"h m", true},
        {"h = m", false},
        {"", false},
        {"   ", false},
        {"b A1 = ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CWordInfo::CheckPhonemes_with_syllable_delimiters(c.text, kQep), c.ok) << c.text;
    CWordInfo info;
    ASSERT_TRUE(info.SetValues_v0_with_syllable_delimiters(" r i1 d ", kQep));
    EXPECT_EQ(WriteV1(info), " ? 1 1 0 rid");
    ASSERT_TRUE(info.SetValues_v0_with_syllable_delimiters("h m", kQep));
    EXPECT_EQ(info.GetStress(), "0");  // padded to the syllable count
    EXPECT_FALSE(CWordInfo::CheckPhonemes_with_syllable_delimiters(nullptr, kQep));
}

TEST(WordInfo, AppendCompareAndTakeOver) {
    CWordInfo a, b;
    ASSERT_TRUE(a.SetValues_v0("b A1 n", kQep));
    ASSERT_TRUE(b.SetValues_v0("A0 n", kQep));
    CWordInfo joined = a;
    joined += b;
    // The starts of the appended part are shifted by the phoneme length before it: its 0 becomes 3
    // after "bAn". Stress and phonemes are simply joined.
    EXPECT_EQ(WriteV1(joined), " ? 2 10 0 3 bAnAn");
    EXPECT_FALSE(joined == a);
    CWordInfo same = joined;
    EXPECT_TRUE(same == joined);
    // Phonemes and starts still match, so this shows that equality also covers the stress.
    same.SetStress("11");
    EXPECT_FALSE(same == joined);
    // Source and target are one object, so the old length and syllable count must be taken before
    // anything grows. The starts 0 and 3 are repeated with 5 added, giving 5 and 8.
    joined += joined;  // itself
    EXPECT_EQ(WriteV1(joined), " ? 4 1010 0 3 5 8 bAnAnbAnAn");
    CWordInfo taken;
    // The data moves to the new owner and the source is left empty.
    taken.SuckData(b);
    EXPECT_EQ(taken.GetPhonemes(), "An");
    EXPECT_EQ(b.GetNumSyllables(), 0u);
    EXPECT_TRUE(b.GetPhonemes().IsEmpty());
    EXPECT_TRUE(b.GetStress().IsEmpty());
}

TEST(Word, VersionOneRecordsRoundTrip) {
    // A record is the word, a tab and the number of pronunciations, with the first one on the same
    // line and each further one on a line that begins with a tab. The reader accepts a carriage
    // return before the line feed, and the writer puts out a line feed alone.
    std::istringstream in("READ\t2 ? 1 1 0 rid\n\t  ? 1 1 0 rEd\r\nNEXT");
    CWord word;
    ASSERT_EQ(word.LoadFromFile_v1(in), 0);
    EXPECT_EQ(word.GetWord(), "READ");
    ASSERT_EQ(word.GetNumPronunciations(), 2u);
    EXPECT_EQ(word.GetPhonemes(1), "rEd");
    std::ostringstream out;
    word.WriteToFile_v1(out);
    EXPECT_EQ(out.str(), "READ\t2 ? 1 1 0 rid\n\t  ? 1 1 0 rEd\n");

    struct Case {
        const char* text;
        int code;
    } cases[] = {
        {"WORD\t0\n", -2},
        {"WORD\t31 ? 1 1 0 x\n", -2},
        {"WORD\t2 ? 1 1 0 rid\n", -3},  // second pronunciation missing
        {"WORD\t1 ? 1 1 0\n", -3},
        {"WORD", -1},
        {"WORD\tmany ? 1 1 0 x", -1},
    };
    for (const Case& c : cases) {
        std::istringstream bad(c.text);
        CWord w;
        EXPECT_EQ(w.LoadFromFile_v1(bad), c.code) << c.text;
        // With -3 the word and the count were already accepted and a pronunciation failed, so the
        // test leaves the resulting number open.
        if (c.code != -3) {
            EXPECT_EQ(w.GetNumPronunciations(), 0u) << c.text;
        }
    }
    // A name of 255 characters is too long, although the rest of the record is valid.
    std::istringstream longName(std::string(255, 'A') + "\t1 ? 1 1 0 x\n");
    CWord w;
    EXPECT_EQ(w.LoadFromFile_v1(longName), -1);
}

TEST(Word, VersionZeroRecords) {
    std::istringstream in("ABOUT\tA0 b W1 t\r\nAB\tA b\n");
    CWord word;
    ASSERT_EQ(word.LoadFromFile_v0(in, kQep), 0);
    EXPECT_EQ(word.GetWord(), "ABOUT");
    EXPECT_EQ(word.GetPhonemes(0), "AbWt");
    // The second line has a vowel without its stress digit. That gives -2, while a line or name
    // that cannot be read in full gives -1.
    EXPECT_EQ(word.LoadFromFile_v0(in, kQep), -2);

    std::istringstream last("HM\th m");  // the last line has no line end
    EXPECT_EQ(word.LoadFromFile_v0(last, kQep), -1);
    std::istringstream longLine("HM\t" + std::string(256, 'h') + "\n");
    EXPECT_EQ(word.LoadFromFile_v0(longLine, kQep), -1);
    std::istringstream longName(std::string(255, 'H') + "\th m\n");
    EXPECT_EQ(word.LoadFromFile_v0(longName, kQep), -1);

    // The writer puts the stress digits back, so the reader takes its lines.
    CWord read;
    std::istringstream two("READ\tr i1 d\n");
    ASSERT_EQ(read.LoadFromFile_v0(two, kQep), 0);
    CWordInfo second;
    ASSERT_TRUE(second.SetValues_v0("r E1 d", kQep));
    // The return value is the number of pronunciations after adding. The writer then numbers each
    // one after the first, as in "READ(2)".
    EXPECT_EQ(read.AddWordInfo(second), 2u);
    std::ostringstream out;
    read.WriteToFile_v0(out, &kQep);
    EXPECT_EQ(out.str(), "READ\tr i1 d\nREAD(2)\tr E1 d\n");
}

TEST(Word, AddWordInfoKeepsEarlierPronunciations) {
    CWord word;
    word.SetWord("Read");
    EXPECT_EQ(word.GetWord(), "READ");
    CWordInfo info;
    for (const char* text : {"r i1 d", "r E1 d", "r e1 d"}) {
        // The same object is refilled in every round, so the word must hold its own data for the
        // earlier pronunciations to survive.
        ASSERT_TRUE(info.SetValues_v0(text, kQep));
        static unsigned expected = 0;
        EXPECT_EQ(word.AddWordInfo(info), ++expected);
    }
    EXPECT_EQ(word.GetPhonemes(0), "rid");
    EXPECT_EQ(word.GetPhonemes(1), "rEd");
    EXPECT_EQ(word.GetPhonemes(2), "red");
}
