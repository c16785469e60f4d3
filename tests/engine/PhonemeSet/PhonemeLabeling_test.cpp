/*
 * Checks a phoneme labelling through its public calls: the text form it saves and loads, lookups
 * by frame and by word, setting it with and without start frames, and relabelling a range of
 * frames. Many tests start from the labelling that Hi() builds and compare results through
 * Frames() and ExpectSame(). A labelling of n phonemes has n + 1 start frames, the last one being
 * the frame at which the final phoneme ends.
 */
#include "engine/PhonemeSet/PhonemeLabeling.h"

#include <gtest/gtest.h>

#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace {

// '_hi_' over frames 0 10 20 35 50, words '_ hi _'.
CPhonemeLabeling Hi() {
    CPhonemeLabeling l;
    l.SetPhonemesAndPhonemeStartFrames("_hi_", {0, 10, 20, 35, 50}, "_ hi _", " ", true);
    return l;
}

// Reads up to and including index n, so the end frame is part of the comparison. Without start
// frames the result is empty, which keeps "no frames" distinct from "all frames zero".
std::vector<DWORD> Frames(const CPhonemeLabeling& l) {
    std::vector<DWORD> frames;
    for (DWORD i = 0; i <= l.GetNumPhonemes() && l.HasPhonemeStartFrames(); ++i)
        frames.push_back(l.GetPhonemeStartFrame(i));
    return frames;
}

std::string Saved(const CPhonemeLabeling& l) {
    std::ostringstream out;
    // EXPECT, not ASSERT: the fatal form needs a function that returns void.
    EXPECT_EQ(l.Save(out), 0);
    return out.str();
}

void ExpectSame(const CPhonemeLabeling& a, const CPhonemeLabeling& b) {
    EXPECT_EQ(a.GetPhonemes(), b.GetPhonemes());
    EXPECT_EQ(a.GetWords(), b.GetWords());
    EXPECT_EQ(a.GetDelimiters(), b.GetDelimiters());
    EXPECT_EQ(Frames(a), Frames(b));
}

TEST(PhonemeLabeling, SavesAndLoads) {
    const CPhonemeLabeling hi = Hi();
    // Blanks separate the fields, so the blanks inside the words and the delimiter string are
    // written as '|'.
    EXPECT_EQ(Saved(hi), "Ver 1 _hi_ _|hi|_ | 0 10 20 35 50");
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"followed by blanks", Saved(hi) + "  next"},
        {"at the end of the text", Saved(hi)},
        {"CR LF after", Saved(hi) + "\r\n"},
    };
    // The cases differ only in what follows the last number, which has to parse whether the stream
    // ends there or goes on.
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        CPhonemeLabeling loaded;
        EXPECT_EQ(loaded.Load(in), 0) << c.name;
        ExpectSame(loaded, hi);
    }
}

TEST(PhonemeLabeling, EmptyLabelling) {
    CPhonemeLabeling empty;
    // The literal is a single backslash, which stands for an empty field; no words, delimiters or
    // frames follow it.
    EXPECT_EQ(Saved(empty), "Ver 1 \\");
    for (std::string text : {Saved(empty), Saved(empty) + " "}) {
        std::istringstream in(text);
        // Loading into a filled labelling shows that the old contents are replaced, not merged.
        CPhonemeLabeling loaded = Hi();
        EXPECT_EQ(loaded.Load(in), 0);
        ExpectSame(loaded, empty);
    }
    CPhonemeLabeling copy = Hi();
    // Assigning an empty labelling has to drop the old start frames as well as the strings.
    copy = empty;
    ExpectSame(copy, empty);
    EXPECT_FALSE(copy.HasPhonemeStartFrames());
    EXPECT_EQ(copy.FrameIndexToPhonemeIndex(0), CPhonemeLabeling::kNone);
    EXPECT_EQ(copy.GetPhonemeStartFrame(0), CPhonemeLabeling::kNone);
    // With no phonemes there is nothing to relabel, so the call leaves the labelling empty.
    copy.UpdateLabeling('a', 0, 5);
    ExpectSame(copy, empty);
}

TEST(PhonemeLabeling, LoadsTheOlderForm) {
    // The older form has no "Ver" and holds only phonemes and frames, so words and delimiters come
    // back empty.
    std::istringstream in("_hi_ 0 10 20 35 50 ");
    CPhonemeLabeling loaded;
    ASSERT_EQ(loaded.Load(in), 0);
    EXPECT_EQ(loaded.GetPhonemes(), "_hi_");
    EXPECT_EQ(loaded.GetWords(), "");
    EXPECT_EQ(loaded.GetDelimiters(), "");
    EXPECT_EQ(Frames(loaded), (std::vector<DWORD>{0, 10, 20, 35, 50}));
}

TEST(PhonemeLabeling, LoadFailures) {
    // Each text breaks one expectation: a missing field, a version that is no number, too few
    // frames for the phonemes, a negative frame, or one too large for 32 bits.
    const char* texts[] = {
        "",
        "Ver",
        "Ver x _hi_ _|hi|_ | 0 10 20 35 50",
        "Ver 1",
        "Ver 1 _hi_ _|hi|_",
        "Ver 1 _hi_ _|hi|_ | 0 10 20 35",  // a start frame missing
        "Ver 1 _hi_ _|hi|_ | 0 10 -20 35 50",
        "Ver 1 _hi_ _|hi|_ | 0 10 20 35 99999999999",
        "_hi_ 0 10 20",
    };
    for (const char* text : texts) {
        std::istringstream in(text);
        CPhonemeLabeling loaded;
        EXPECT_EQ(loaded.Load(in), -1) << text;
    }
    // The length of 12 keeps the embedded zero byte; without it the string would end after "a".
    // Three phonemes with four frames would otherwise fit, so the zero byte alone causes the
    // failure.
    std::istringstream zero(std::string("a\0b 0 1 2 3 ", 12));
    CPhonemeLabeling loaded;
    EXPECT_EQ(loaded.Load(zero), -1);
}

TEST(PhonemeLabeling, SaveIgnoresTheStreamLocale) {
    // Groups digits by three, so a plain insertion into the stream would print 123456 as 123,456.
    struct Grouping : std::numpunct<char> {
        char do_thousands_sep() const override { return ','; }
        std::string do_grouping() const override { return "\3"; }
    };
    CPhonemeLabeling l;
    l.SetPhonemesAndPhonemeStartFrames("a", {0, 123456}, "", "", true);
    std::ostringstream out;
    // The locale owns the facet and deletes it, so there is no delete here.
    out.imbue(std::locale(std::locale::classic(), new Grouping));
    l.Save(out);
    EXPECT_EQ(out.str(), "Ver 1 a \\ \\ 0 123456");
}

TEST(PhonemeLabeling, FrameAndWordLookups) {
    const CPhonemeLabeling hi = Hi();
    // Phoneme i covers its start frame up to the one before the next start: frame 19 still belongs
    // to phoneme 1 and frame 20 opens phoneme 2. Frames at or past the end frame 50 give the last
    // phoneme.
    struct FrameCase {
        DWORD frame, phoneme;
    } frames[] = {{0, 0}, {9, 0}, {10, 1}, {19, 1}, {20, 2}, {34, 2}, {35, 3}, {49, 3}, {50, 3}, {1000, 3}};
    for (const FrameCase& c : frames) EXPECT_EQ(hi.FrameIndexToPhonemeIndex(c.frame), c.phoneme) << c.frame;
    EXPECT_EQ(hi.GetPhonemeStartFrame(4), 50u);
    EXPECT_EQ(hi.GetPhonemeStartFrame(5), CPhonemeLabeling::kNone);

    // A word spans phonemes from first up to but not including end, and delimiters take no index:
    // "hi" covers phonemes 1 and 2, hence 1 and 3.
    struct WordCase {
        DWORD phoneme;
        bool found;
        DWORD first, end;
    } words[] = {{0, true, 0, 1}, {1, true, 1, 3}, {2, true, 1, 3}, {3, true, 3, 4}, {4, false, 0, 0}};
    for (const WordCase& c : words) {
        // No case expects 99, so an output that was never written shows up.
        DWORD first = 99, end = 99;
        EXPECT_EQ(hi.GetWordContainingPhonemeIndex(c.phoneme, first, end), c.found) << c.phoneme;
        if (c.found) {
            EXPECT_EQ(first, c.first) << c.phoneme;
            EXPECT_EQ(end, c.end) << c.phoneme;
        }
    }
    CPhonemeLabeling l;
    DWORD first = 0, end = 0;
    for (const char* w : {"", "   "}) {
        l.SetPhonemesAndPhonemeStartFrames("ab", {0, 1, 2}, w, " ", true);
        EXPECT_FALSE(l.GetWordContainingPhonemeIndex(0, first, end)) << '"' << w << '"';
    }
    // Blanks around the word do not shift its phoneme range.
    l.SetPhonemesAndPhonemeStartFrames("ab", {0, 1, 2}, "  ab  ", " ", true);
    EXPECT_TRUE(l.GetWordContainingPhonemeIndex(1, first, end));
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(end, 2u);
    EXPECT_FALSE(l.GetWordContainingPhonemeIndex(2, first, end));
}

TEST(PhonemeLabeling, SetWithoutFramesAndShortFrameVectors) {
    CPhonemeLabeling l;
    // The false flag discards the frames passed in, yet Save still writes a zero for each of the
    // three positions.
    l.SetPhonemesAndPhonemeStartFrames("ab", {0, 5, 9}, "ab", " ", false);
    EXPECT_FALSE(l.HasPhonemeStartFrames());
    EXPECT_EQ(l.GetPhonemeStartFrame(0), CPhonemeLabeling::kNone);
    EXPECT_EQ(l.FrameIndexToPhonemeIndex(3), CPhonemeLabeling::kNone);
    EXPECT_EQ(Saved(l), "Ver 1 ab ab | 0 0 0");
    // Three phonemes need four frames; the missing ones repeat the last value given.
    l.SetPhonemesAndPhonemeStartFrames("abc", {0, 5}, "", "", true);
    EXPECT_EQ(Frames(l), (std::vector<DWORD>{0, 5, 5, 5}));
    // The allocated frames start at zero and are filled in through the returned pointer.
    l.SetPhonemesAndAllocPhonemeStartFrames("ab", "a b", " ");
    ASSERT_NE(l.GetPhonemeStartFrames(), nullptr);
    l.GetPhonemeStartFrames()[2] = 7;
    EXPECT_EQ(Frames(l), (std::vector<DWORD>{0, 0, 7}));
    l.SetPhonemesAndAllocPhonemeStartFrames("", "", "");
    EXPECT_EQ(l.GetPhonemeStartFrames(), nullptr);
}

// Relabels frames start to end, both inclusive. With 'a' over 12-30, "h" is cut short at 12 and
// "i" starts at 31; with 12-34, "i" loses all its frames and disappears. The words have to follow
// the phonemes.
TEST(PhonemeLabeling, Relabels) {
    struct Case {
        char phoneme;
        DWORD start, end;
        const char* phonemes;
        std::vector<DWORD> frames;
        const char* words;
    } cases[] = {
        {'a', 12, 30, "_hai_", {0, 10, 12, 31, 35, 50}, "_ hai _"},
        {'a', 12, 34, "_ha_", {0, 10, 12, 35, 50}, "_ ha _"},
        {'a', 10, 34, "_a_", {0, 10, 35, 50}, "_ a _"},
        {'x', 0, 49, "x", {0, 50}, "x"},
        {'x', 40, 49, "_hi_x", {0, 10, 20, 35, 40, 50}, "_ hi _ x"},
        {'x', 0, 4, "x_hi_", {0, 5, 10, 20, 35, 50}, "x_ hi _"},
        // A neighbour that is the new phoneme merges with it.
        {'h', 12, 30, "_hi_", {0, 10, 31, 35, 50}, "_ hi _"},
        {'i', 12, 30, "_hi_", {0, 10, 12, 35, 50}, "_ hi _"},
        {'_', 0, 40, "_", {0, 50}, "_"},
        {'_', 5, 15, "_hi_", {0, 16, 20, 35, 50}, "_ hi _"},
        // Frames past the end extend the labelling.
        {'x', 45, 60, "_hi_x", {0, 10, 20, 35, 45, 61}, "_ hi _ x"},
    };
    for (const Case& c : cases) {
        CPhonemeLabeling l = Hi();
        l.UpdateLabeling(c.phoneme, c.start, c.end);
        SCOPED_TRACE(std::string(1, c.phoneme) + " " + std::to_string(c.start) + "-" + std::to_string(c.end));
        EXPECT_EQ(l.GetPhonemes(), c.phonemes);
        EXPECT_EQ(Frames(l), c.frames);
        EXPECT_EQ(l.GetWords(), c.words);
    }
    CPhonemeLabeling l = Hi();
    l.UpdateLabeling('x', 30, 20);  // an empty range
    ExpectSame(l, Hi());
    // An end of kNone is stored as it is, not raised by one as 60 becomes 61 above.
    l.UpdateLabeling('x', 45, CPhonemeLabeling::kNone);
    EXPECT_EQ(l.GetPhonemes(), "_hi_x");
    EXPECT_EQ(Frames(l), (std::vector<DWORD>{0, 10, 20, 35, 45, CPhonemeLabeling::kNone}));
    // A range before the first phoneme starts the labelling earlier.
    l.SetPhonemesAndPhonemeStartFrames("ab", {5, 10, 20}, "ab", " ", true);
    // "a" loses its frames 5 to 7 and starts at 8, while "x" joins the first word.
    l.UpdateLabeling('x', 0, 7);
    EXPECT_EQ(l.GetPhonemes(), "xab");
    EXPECT_EQ(Frames(l), (std::vector<DWORD>{0, 8, 10, 20}));
    EXPECT_EQ(l.GetWords(), "xab");
}

}  // namespace
