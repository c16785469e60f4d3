/*
 * Pins down the helpers of CVamloEngine and the free functions beside it: scrambling and escaping
 * of text, volume verdicts, language and gender names, double-byte characters, statistics, and
 * reading of tokens. Many tests run a table of cases and report the failing one by name or value.
 * Output arguments are often preset to a wrong value, so that a function which forgets to write
 * them is caught. Two tests touch state outside themselves, the message box handler and a file in
 * the temp directory, and put it back at the end.
 */
#include "engine/frontend/VamloEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/MessageBox.h"

namespace {

using LT = CVamloEngine::LanguageType;

std::vector<short> Constant(size_t n, short v) { return std::vector<short>(n, v); }

}  // namespace

TEST(VamloEngine, VersionIs55) { EXPECT_EQ(CVamloEngine::GetVersion(), 55); }

TEST(VamloEngine, DecodeIsItsOwnInverseAndUsesTheLowByte) {
    // Quotes, line ends, a tab, a control byte and 0xFF are included because every byte value must
    // survive the round trip.
    const CString line("~h \"ae\"\r\n<MEAN> 39\t\x01\xff");
    // The checks fit an XOR of each byte with the low byte of the key. Under key -1 that byte is
    // 0xFF, so the last byte of the line turns into zero; the length check makes sure this does
    // not cut the text short.
    for (int key : {0x5A, 0x1234, -1, 7}) {
        CString once = CVamloEngine::Decode(line, key);
        EXPECT_EQ(once.GetLength(), line.GetLength());
        EXPECT_EQ(CVamloEngine::Decode(once, key), line) << key;
    }
    EXPECT_EQ(CVamloEngine::Decode(line, 0x100), line);  // low byte 0: unchanged
    EXPECT_EQ(CVamloEngine::Decode(line, 0x15A), CVamloEngine::Decode(line, 0x5A));
    // A zero byte inside the text is scrambled too.
    CString withZero("a", 1);
    // The zero byte is appended as its own one-character string, because a literal would end at
    // it.
    withZero += CString('\0');
    EXPECT_EQ(CVamloEngine::Decode(withZero, 0x20).GetLength(), 2);
    // 0 XOR 0x20 is 0x20, so the zero byte is changed like the others and not taken for the end of
    // the text.
    EXPECT_EQ(CVamloEngine::Decode(withZero, 0x20)[1], 0x20);
    // Numbers are formatted first.
    EXPECT_EQ(CVamloEngine::Decode(CVamloEngine::Decode(-42, 9), 9), "-42");
    // Integers are written as plain decimals, doubles in exponent form with six decimals.
    EXPECT_EQ(CVamloEngine::Decode(CVamloEngine::Decode(1.5, 9), 9), "1.500000e+00");
}

// A quiet utterance passes in two ways here: a mean absolute level of about 700 with a peak of
// 2500, or a mean of 1500 alone. Clipping in more than two windows makes it too loud. The noise
// level changes only the enhance flag, which is expected to be true just for a too quiet utterance
// with noise above 500.
TEST(VamloEngine, UttVolumeVerdicts) {
    struct Case {
        const char* name;
        std::vector<short> samples;
        double level;
        VML_UttVolumeType verdict;
        bool enhance;
    };
    // Takes the vector by value, so the caller's samples stay as they were. One raised sample
    // hardly moves the mean: 999 samples of 1497 and one of 2499 give 1498.0, still below 1500.
    auto peakAt = [](std::vector<short> v, short peak) {
        v[v.size() / 2] = peak;
        return v;
    };
    // A window of 1000 samples of 700 with one sample of 2500: mean 701.8, peak 2500.
    std::vector<Case> cases = {
        {"silence, quiet room", Constant(3000, 0), 0.0, VML_UTT_VOLUME_TOO_LOW, false},
        {"silence, noisy room", Constant(3000, 0), 500.5, VML_UTT_VOLUME_TOO_LOW, true},
        {"noise exactly 500 asks nothing", Constant(3000, 0), 500.0, VML_UTT_VOLUME_TOO_LOW, false},
        {"mean 700 and peak 2500", peakAt(Constant(1000, 700), 2500), 0.0, VML_UTT_VOLUME_NORMAL, false},
        {"mean 1500 alone", Constant(1000, -1500), 0.0, VML_UTT_VOLUME_NORMAL, false},
        {"mean under 700 with a high peak", peakAt(Constant(1000, 690), 3000), 0.0, VML_UTT_VOLUME_TOO_LOW,
         false},
        {"mean under 1500, peak 2499", peakAt(Constant(1000, 1497), 2499), 0.0, VML_UTT_VOLUME_TOO_LOW,
         false},
    };
    // Clipping windows: 101 of 1000 samples at -29490 make one window clip; 100 do not.
    auto clipWindows = [](int windows, int clipped) {
        // Four windows of 1000 samples. The base level of 2000 is above 1500, so without enough
        // clipping the verdict is normal.
        std::vector<short> v(1000 * 4, 2000);
        // Puts the clipped samples at the start of each of the first windows. 101 of 1000 is 10.1%
        // and counts as clipping, while 100 is exactly 10% and does not.
        for (int w = 0; w < windows; ++w)
            for (int i = 0; i < clipped; ++i) v[w * 1000 + i] = -29490;
        return v;
    };
    cases.push_back({"two clipping windows", clipWindows(2, 101), 0.0, VML_UTT_VOLUME_NORMAL, false});
    cases.push_back({"three clipping windows", clipWindows(3, 101), 900.0, VML_UTT_VOLUME_TOO_HIGH, false});
    cases.push_back({"exactly 10% does not clip", clipWindows(4, 100), 0.0, VML_UTT_VOLUME_NORMAL, false});
    // A short last window of 5 samples with one clipped sample counts.
    std::vector<short> tail = clipWindows(2, 101);
    // Cuts the 4000 samples down to two full clipping windows and a rest of five. One clipped
    // sample in five is 20%, so the rest becomes the third clipping window and tips the verdict to
    // too high.
    tail.resize(2005, 2000);
    tail[2003] = 32767;
    cases.push_back({"short last window clips", tail, 0.0, VML_UTT_VOLUME_TOO_HIGH, false});
    std::vector<short> minus = Constant(1000, 600);
    // The mean is (999 * 600 + 32768) / 1000 = 632.2, below 700, so even this peak leaves the
    // verdict at too low. The magnitude 32768 does not fit in a short and has to be computed in a
    // wider type.
    minus[0] = -32768;  // counts as 32768
    cases.push_back({"-32768 is a peak", minus, 0.0, VML_UTT_VOLUME_TOO_LOW, false});

    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so the call has to write it.
        bool enhance = !c.enhance;
        EXPECT_EQ(CheckUttVolume(c.samples.data(), static_cast<DWORD>(c.samples.size()), c.level, enhance),
                  c.verdict)
            << c.name;
        EXPECT_EQ(enhance, c.enhance) << c.name;
    }
    bool enhance = true;
    // No samples at all counts as normal, even with a null pointer; null with a nonzero count is
    // invalid. Both clear the flag in spite of the noise level of 900.
    EXPECT_EQ(CheckUttVolume(nullptr, 0, 900.0, enhance), VML_UTT_VOLUME_NORMAL);
    EXPECT_FALSE(enhance);
    enhance = true;
    EXPECT_EQ(CheckUttVolume(nullptr, 10, 900.0, enhance), VML_UTT_VOLUME_INVALID);
    EXPECT_FALSE(enhance);
}

// Despite its name, ComputeSampleMean returns the mean absolute distance from the integer mean,
// and both divisions drop the fraction. For {-3, 4} the offset 0.5 becomes 0, and (3 + 4) / 2 =
// 3.5 becomes 3. For {-32768, 32767} the offset is 0 again and 32767.5 becomes 32767. A null
// pointer or a count of zero gives 0.
TEST(VamloEngine, SampleMeanIsTheDeviationAboutTheOffset) {
    struct Case {
        std::vector<short> samples;
        double expected;
    } cases[] = {
        {{7, 7, 7, 7}, 0.0},        {{0, 100}, 50.0}, {{-3, 4}, 3.0},  // mean 0.5 truncates to 0
        {{-32768, 32767}, 32767.0}, {{1, 2, 4}, 1.0},                  // mean 2: (1 + 0 + 2) / 3 = 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeSampleMean(c.samples.data(), static_cast<DWORD>(c.samples.size())), c.expected);
    EXPECT_EQ(ComputeSampleMean(nullptr, 5), 0.0);
    short one = 5;
    EXPECT_EQ(ComputeSampleMean(&one, 0), 0.0);
}

// Blanks are stored as "|" and tabs as "#", so a text stays one token when it is read back by
// white space. An empty text is stored as a single backslash, since an empty token could not be
// read at all.
TEST(VamloEngine, WhiteSpaceProtectionRoundTrips) {
    struct Case {
        const char* plain;
        const char* stored;
    } cases[] = {{"", "\\"}, {"a b\tc", "a|b#c"}, {"word", "word"}, {"  ", "||"}};
    for (const Case& c : cases) {
        CString s(c.plain);
        CVamloEngine::RemoveWhiteSpaceInString(s);
        EXPECT_EQ(s, c.stored);
        CVamloEngine::RestoreWhiteSpaceInString(s);
        EXPECT_EQ(s, c.plain);
    }
    CString pipe("a|b");  // the format cannot tell a stored "|" from a blank
    CVamloEngine::RestoreWhiteSpaceInString(pipe);
    EXPECT_EQ(pipe, "a b");
}

TEST(VamloEngine, LanguageAndGenderTexts) {
    struct {
        // Kept as an int so that values outside the enumeration, 5 and -1, can be tried as well.
        int type;
        const char* text;
    } languages[] = {{0, "LANG_UNKNOWN"}, {1, "LANG_EN"},      {2, "LANG_TW"},      {3, "LANG_CN"},
                     {4, "LANG_JP"},      {5, "LANG_UNKNOWN"}, {-1, "LANG_UNKNOWN"}};
    for (const auto& l : languages)
        EXPECT_EQ(CVamloEngine::LanguageTypeToString(static_cast<LT>(l.type)), l.text) << l.type;
    EXPECT_EQ(CVamloEngine::StringToLanguageType("LANG_JP"), CVamloEngine::LANG_JP);
    EXPECT_EQ(CVamloEngine::StringToLanguageType("LANG_EN"), CVamloEngine::LANG_EN);
    // Language names must match in case, whereas the gender names below are accepted in any mix of
    // upper and lower case.
    EXPECT_EQ(CVamloEngine::StringToLanguageType("lang_en"), CVamloEngine::LANG_UNKNOWN);
    EXPECT_EQ(CVamloEngine::StringToLanguageType("LANG_UNKNOWN"), CVamloEngine::LANG_UNKNOWN);

    EXPECT_EQ(ConvertGenderTypeToString(GENDER_FEMALE), "female");
    EXPECT_EQ(ConvertGenderTypeToString(GENDER_MALE), "male");
    EXPECT_EQ(ConvertGenderTypeToString(static_cast<GenderType>(9)), "unknown gender");
    EXPECT_EQ(ConvertStringToGenderType("MALE"), GENDER_MALE);
    EXPECT_EQ(ConvertStringToGenderType("Female"), GENDER_FEMALE);
    // The whole word has to match; a known name at the start is not enough.
    EXPECT_EQ(ConvertStringToGenderType("males"), GENDER_UNKNOWN);
    EXPECT_EQ(ConvertStringToGenderType(nullptr), GENDER_UNKNOWN);
}

TEST(VamloEngine, DoubleBytePunctuation) {
    // Two bytes per character give 46 Big5 and 44 Shift-JIS entries. The string constructor stops
    // at the first zero byte, so the size is also the distance the loops below walk, and an even
    // size keeps them on the first byte of each pair.
    EXPECT_EQ(std::string(CVamloEngine::GetBig5Puncts()).size(), 92u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(CVamloEngine::GetShiftJISPuncts())).size(), 88u);
    // Every table entry is recognised; neighbours and blanks are not.
    for (const char* p = CVamloEngine::GetBig5Puncts(); *p; p += 2) EXPECT_TRUE(CVamloEngine::IsBig5Punct(p));
    for (const unsigned char* p = CVamloEngine::GetShiftJISPuncts(); *p; p += 2)
        EXPECT_TRUE(CVamloEngine::IsShiftJISPunct(p));
    EXPECT_TRUE(CVamloEngine::IsBig5Punct("\xA1\x41"));
    EXPECT_TRUE(CVamloEngine::IsBig5Punct("\xA1\xE3"));
    EXPECT_FALSE(CVamloEngine::IsBig5Punct("\xA1\x40"));
    EXPECT_FALSE(CVamloEngine::IsBig5Punct("\xA4\x40"));
    // These are the bytes of a valid entry in reverse order, as they may occur across the border
    // of two neighbouring entries. The lookup must therefore compare whole pairs and not search
    // byte by byte.
    EXPECT_FALSE(CVamloEngine::IsBig5Punct("\x41\xA1"));  // off by one byte
    EXPECT_FALSE(CVamloEngine::IsBig5Punct(""));
    // The double-byte blank counts as white space and not as punctuation, so the two tests must
    // not overlap.
    EXPECT_TRUE(CVamloEngine::IsBig5WhiteSpace("\xA1\x40"));
    EXPECT_FALSE(CVamloEngine::IsBig5WhiteSpace("\x81\x40"));
    const unsigned char sjisComma[] = {0x81, 0x43, 0}, sjisBlank[] = {0x81, 0x40, 0},
                        emDash[] = {0x81, 0x5D, 0};
    EXPECT_TRUE(CVamloEngine::IsShiftJISPunct(sjisComma));
    EXPECT_FALSE(CVamloEngine::IsShiftJISPunct(sjisBlank));
    EXPECT_FALSE(CVamloEngine::IsShiftJISPunct(emDash));  // not in the Shift-JIS table
    EXPECT_TRUE(CVamloEngine::IsShiftJISWhiteSpace(sjisBlank));
    EXPECT_FALSE(CVamloEngine::IsShiftJISWhiteSpace(sjisComma));
}

TEST(VamloEngine, CharacterStep) {
    const char text[] = "a\xA4\x40\xB1Z";  // ASCII, Big5 pair, half-width katakana byte of Shift-JIS
    EXPECT_EQ(_TCSINC(text), text + 1);
    EXPECT_EQ(_TCSINC(text + 1), text + 3);
    // 0xB1 takes the following Z with it as a Big5 lead byte would, although in Shift-JIS it would
    // be a character of its own. The step function is given no language to decide by.
    EXPECT_EQ(_TCSINC(text + 3), text + 5);
    EXPECT_EQ(_TCSINC(static_cast<const char*>(nullptr)), nullptr);
}

TEST(VamloEngine, ShortStringForDisplay) {
    EXPECT_EQ(CVamloEngine::GetShortString("0123456789", 10), "0123456789");
    // The first and last four characters are kept around three dots. That makes 11 characters, so
    // the limit of 10 decides whether to shorten and is not the exact length of the result.
    EXPECT_EQ(CVamloEngine::GetShortString("0123456789AB", 10), "0123...89AB");
    EXPECT_EQ(CVamloEngine::GetShortString("", 0), "");
}

TEST(VamloEngine, InterpolationAndStatistics) {
    // Both points have x = 1, so the slope would divide by zero; the first y is returned instead.
    EXPECT_DOUBLE_EQ(CVamloEngine::Interpolate(1, 5, 1, 9, 42), 5);
    EXPECT_DOUBLE_EQ(CVamloEngine::Interpolate(0, 0, 10, 100, 5), 50);
    EXPECT_DOUBLE_EQ(CVamloEngine::Interpolate(0, 0, 10, 100, 20), 200);  // extrapolates

    const double x[] = {1, 2, 3, 4};
    const double c[] = {3, 3, 3, 3};
    const double neg[] = {-5, -2};
    EXPECT_DOUBLE_EQ(average(x, 4), 2.5);
    EXPECT_DOUBLE_EQ(average(x, 0), 0);
    EXPECT_DOUBLE_EQ(summation(x, 4), 10);
    EXPECT_DOUBLE_EQ(summation(x, -1), 0);
    // The caller passes the mean. The squared deviations add up to 5 and are divided by 4, not 3,
    // which gives 1.25.
    EXPECT_DOUBLE_EQ(stdev(x, 4, 2.5), std::sqrt(1.25));
    EXPECT_DOUBLE_EQ(correlation(x, x, 4), 1.0);
    // A constant series has no variance, so the usual formula would divide by zero; 0 is expected.
    EXPECT_DOUBLE_EQ(correlation(c, x, 4), 0.0);
    EXPECT_DOUBLE_EQ(distance(x, c, 4), std::sqrt(4 + 1 + 0 + 1));
    int index = -7;
    EXPECT_EQ(maximum(neg, 2, index), 1.1754943508222875e-38);
    EXPECT_EQ(index, -7);
    // Without elements the result is the largest finite float, and the null pointer must not be
    // read.
    EXPECT_EQ(minimum(nullptr, 0, index), 3.4028234663852886e38);
    const double twice[] = {1, 9, 9, 2};
    // Of two equal maxima the first one gives the index, so it is 1 and not 2.
    EXPECT_EQ(maximum(twice, 4, index), 9);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(minimum(twice, 4, index), 1);
    EXPECT_EQ(index, 0);
    const bool a[] = {true, true, false, false, true}, b[] = {true, false, true, false, true};
    int both = -1, aOnly = -1, bOnly = -1, neither = -1;
    // Positions 0 and 4 are true in both arrays, 1 only in a, 2 only in b and 3 in neither.
    hitrate(a, b, 5, both, aOnly, bOnly, neither);
    EXPECT_EQ(std::vector<int>({both, aOnly, bOnly, neither}), std::vector<int>({2, 1, 1, 1}));
    // The counters still hold 2, 1, 1 and 1 from the call above, so the zero sum shows that they
    // are reset even when nothing is counted.
    hitrate(a, b, 0, both, aOnly, bOnly, neither);
    EXPECT_EQ(both + aOnly + bOnly + neither, 0);
}

TEST(VamloEngine, SortStringBySignedBytes) {
    // The literal is split because b and a are hex digits and would otherwise be read as part of
    // the \x escape.
    CString s(
        "dc\xA4"
        "ba");
    // As a signed byte 0xA4 is -92, so it sorts before the letters; as an unsigned one it would
    // come last.
    CVamloEngine::SortString(s);
    EXPECT_EQ(s,
              "\xA4"
              "abcd");
    CString one("z"), none;
    CVamloEngine::SortString(one);
    CVamloEngine::SortString(none);
    EXPECT_EQ(one, "z");
}

TEST(VamloEngine, ReadCStringBoundsTheToken) {
    const std::string longest(CVamloEngine::kMaxTokenBytes, 'y');
    // Mixes leading blanks, a tab and a CR LF as separators. The last two long tokens show that
    // length alone is no reason to refuse, up to and including kMaxTokenBytes.
    std::istringstream in("  first\tsecond\r\n" + std::string(600, 'x') + " " + longest + " tail");
    CString t;
    CVamloEngine::ReadCString(in, t);
    EXPECT_EQ(t, "first");
    CVamloEngine::ReadCString(in, t);
    EXPECT_EQ(t, "second");
    CVamloEngine::ReadCString(in, t);
    EXPECT_EQ(t, std::string(600, 'x'));
    CVamloEngine::ReadCString(in, t);
    EXPECT_EQ(t, longest);
    CVamloEngine::ReadCString(in, t);
    EXPECT_EQ(t, "tail");
    // Reaching the end of the stream while reading the last token must not count as a failure.
    EXPECT_FALSE(in.fail());
    // Past the bound: consumed, refused, nothing kept.
    std::istringstream tooLong(std::string(CVamloEngine::kMaxTokenBytes + 1, 'z') + " next");
    // t still holds "tail" from before, so the empty text below shows that it was cleared.
    CVamloEngine::ReadCString(tooLong, t);
    EXPECT_TRUE(tooLong.fail());
    EXPECT_EQ(t, "");
}

TEST(VamloEngine, ErrorBoxTextAndStyle) {
    CString text;
    UINT type = 0;
    // The handler stands in for the real box and answers OK. It captures text and type by
    // reference, so the previous handler must be back in place before these locals go out of
    // scope.
    auto previous = platform::SetMessageBoxHandler([&](const CString& t, const CString&, UINT ty) {
        text = t;
        type = ty;
        return IDOK;
    });
    CVamloEngine::ShowEngineErrorBox(nullptr, "Dictionary\\Dictionary", 12);
    EXPECT_EQ(text,
              "VESSA ENGINE ERROR: ERROR!\n\nERROR IN FILE: Dictionary\\Dictionary\nERROR AT LINE: 12"
              "\n\nPlease report the above error to the Vamlo Vessa Engine Team. Thank you.");
    EXPECT_EQ(type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
    platform::SetMessageBoxHandler(previous);
}

TEST(VamloEngine, FileProbe) {
    auto path = std::filesystem::temp_directory_path() / "vamlo_probe_test.txt";
    // A file left over from an interrupted run would make the first check fail.
    std::filesystem::remove(path);
    EXPECT_FALSE(CVamloEngine::FileAlreadyExists(path.c_str(), 1));
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(CVamloEngine::FileAlreadyExists(path.c_str(), 1));
    // The file exists at this point; the 0 alone makes the answer false.
    EXPECT_FALSE(CVamloEngine::FileAlreadyExists(path.c_str(), 0));
    EXPECT_FALSE(CVamloEngine::FileAlreadyExists(nullptr, 3));
    std::filesystem::remove(path);
}
