// The language option: the graders by language subtype, the fonts of the
// display settings, and the display codes as the engine's phoneme sets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/dialogs/LanguageOption.h"

namespace {

// Checks how CLanguageOption maps subtypes to graders and display codes to phoneme sets, and which
// font each getter returns as the settings change. Fonts are compared by value: Facts reads a
// font's LOGFONT back, and the two operators let EXPECT_EQ compare the results and print them on
// failure. The fixture loads the phoneme and sentence fonts before each font test, while the other
// tests use a plain option on which neither load is called.
struct FontFacts {
    LONG height;
    LONG weight;
    BYTE charSet;
    std::string face;
};

FontFacts Facts(const CFont* font) {
    LOGFONT f{};
    // GetLogFont returns the number of bytes it filled in, so a full structure is the sign of
    // success.
    EXPECT_EQ(font->GetLogFont(&f), static_cast<int>(sizeof f));
    // Width, italic and pitch are expected to be the same for every font passed in, so they are
    // checked here and left out of FontFacts.
    EXPECT_EQ(f.lfWidth, 0);
    EXPECT_EQ(f.lfItalic, 0);
    EXPECT_EQ(f.lfPitchAndFamily, 32);
    return {f.lfHeight, f.lfWeight, f.lfCharSet, f.lfFaceName};
}

bool operator==(const FontFacts& a, const FontFacts& b) {
    return a.height == b.height && a.weight == b.weight && a.charSet == b.charSet && a.face == b.face;
}
std::ostream& operator<<(std::ostream& out, const FontFacts& f) {
    // The charset is cast because a BYTE would print as a character. A failure then reads like
    // -15/400/136/"MingLiu".
    return out << f.height << "/" << f.weight << "/" << int(f.charSet) << "/\"" << f.face << "\"";
}

class LanguageOptionTest : public testing::Test {
protected:
    // Each test gets a fresh fixture, so settings changed in one test do not reach the next.
    void SetUp() override {
        option.LoadPhonemeFont();
        option.LoadSentenceFont();
    }
    CLanguageOption option;
};

}  // namespace

TEST(LanguageOption, GraderBySubtype) {
    EXPECT_EQ(CLanguageOption::GraderIndexOf(0), 0);
    EXPECT_EQ(CLanguageOption::GraderIndexOf(1), 1);
    EXPECT_EQ(CLanguageOption::GraderIndexOf(2), 1) << "mainland Mandarin takes the Chinese grader too";
    EXPECT_EQ(CLanguageOption::GraderIndexOf(3), 2);
    // Numbers outside the known subtypes, above or below, fall back to the English grader's index.
    EXPECT_EQ(CLanguageOption::GraderIndexOf(7), 0);
    EXPECT_EQ(CLanguageOption::GraderIndexOf(-1), 0);
    CLanguageOption option;
    struct {
        int subtype;
        const char* expected;
    } const cases[] = {{0, "English"}, {1, "Chinese"}, {2, "Chinese"}, {3, "Japanese"}, {7, "English"}, {-1, "English"}};
    for (const auto& c : cases) {
        CGraderBase* grader = option.GetGrader(c.subtype);
        ASSERT_NE(grader, nullptr) << c.subtype;
        // The first cast that succeeds names the grader. CGrader is tried first, so "Chinese" and
        // "Japanese" also show that the object is not a CGrader.
        const char* kind = dynamic_cast<CGrader*>(grader)     ? "English"
                           : dynamic_cast<CGraderTW*>(grader) ? "Chinese"
                           : dynamic_cast<CGraderJP*>(grader) ? "Japanese"
                                                              : "other";
        EXPECT_STREQ(kind, c.expected) << c.subtype;
    }
    // These compare pointers: subtypes 1 and 2 share one grader object, not two of the same class.
    EXPECT_EQ(option.GetGrader(2), option.GetGrader(1)) << "one Chinese grader for both scripts";
    EXPECT_EQ(option.GetGrader(7), option.GetGrader(0));
    EXPECT_NE(option.GetGrader(3), option.GetGrader(0));
}

TEST(LanguageOption, DefaultsAndDisplaySets) {
    CLanguageOption option;
    // A new option starts with KK, BPMF, romaji and traditional script, before any load call.
    EXPECT_EQ(option.m_nEnPhonemeSystem, CLanguageOption::DISPLAY_KK);
    EXPECT_EQ(option.m_nZhPhonemeSystem, CLanguageOption::DISPLAY_BPMF);
    EXPECT_EQ(option.m_nJpPhonemeSystem, CLanguageOption::DISPLAY_ROMAJI);
    EXPECT_EQ(option.m_nZhScript, CLanguageOption::SCRIPT_TRADITIONAL);
    EXPECT_EQ(option.m_nEnSentenceFormat, 0);
    EXPECT_EQ(option.m_pDictEN, nullptr);
    EXPECT_EQ(option.m_pDbJP, nullptr);
    // Plain numbers are used instead of the DISPLAY constants, so renumbering the codes breaks the
    // test too. An unknown code such as 9 gives the KK set.
    EXPECT_EQ(CLanguageOption::PhonemeSetOfDisplay(0), CPhonemeSet::PS_KK);
    EXPECT_EQ(CLanguageOption::PhonemeSetOfDisplay(1), CPhonemeSet::PS_DJ);
    EXPECT_EQ(CLanguageOption::PhonemeSetOfDisplay(2), CPhonemeSet::PS_BPMF);
    EXPECT_EQ(CLanguageOption::PhonemeSetOfDisplay(3), CPhonemeSet::PS_PINYIN);
    EXPECT_EQ(CLanguageOption::PhonemeSetOfDisplay(4), CPhonemeSet::PS_ROMAJI);
    EXPECT_EQ(CLanguageOption::PhonemeSetOfDisplay(9), CPhonemeSet::PS_KK);
}

TEST_F(LanguageOptionTest, FontsOfTheDefaults) {
    // The face name is spelled as raw bytes, so the encoding of the source file cannot change it.
    // The question mark is no hex digit and ends the last escape.
    const std::string bpmf = "\xB7\x73\xB2\xD3\xA9\xFA?E";
    EXPECT_EQ(Facts(option.GetPhonemeFontEN()), (FontFacts{-15, 400, 0, "Vamlo's KK Phonetic Symbol"}));
    // The dialog variant of a phoneme font differs from the panel one only in weight, 600 against
    // 400.
    EXPECT_EQ(Facts(option.GetPhonemeDlgFontEN()), (FontFacts{-15, 600, 0, "Vamlo's KK Phonetic Symbol"}));
    EXPECT_EQ(Facts(option.GetPhonemeFontZH()), (FontFacts{-15, 400, 136, bpmf}));
    EXPECT_EQ(Facts(option.GetPhonemeDlgFontZH()), (FontFacts{-15, 600, 136, bpmf}));
    EXPECT_EQ(Facts(option.GetSetenceFontEN()), (FontFacts{-15, 400, 0, ""}));
    EXPECT_EQ(Facts(option.GetSetenceFontZH()), (FontFacts{-15, 400, 136, "MingLiu"}));
    // In a LOGFONT a negative height is the character height and a positive one the cell height,
    // so 18 and -15 are different measures and the sign matters.
    EXPECT_EQ(Facts(option.GetSetenceDlgFontEN()), (FontFacts{18, 400, 0, ""}));
    EXPECT_EQ(Facts(option.GetSetenceDlgFontZH()), (FontFacts{18, 400, 136, "MingLiu"}));
    EXPECT_EQ(Facts(option.GetSetenceFontJP()), (FontFacts{-12, 400, 128, "MS UI Gothic"}));
    EXPECT_EQ(Facts(option.GetSetenceDlgFontJP()), (FontFacts{-15, 400, 128, "MS UI Gothic"}));
    EXPECT_EQ(Facts(option.GetPhonemeFontJP()), (FontFacts{-15, 600, 0, "Arial"}));
    // Both getters return the same font object here, so the Japanese phoneme font has no separate
    // dialog variant.
    EXPECT_EQ(option.GetPhonemeDlgFontJP(), option.GetPhonemeFontJP());
}

// SetUp has loaded the fonts before any setting changes, so this also shows that a new setting
// takes effect without another load.
TEST_F(LanguageOptionTest, FontsFollowTheSettings) {
    // What the lesson movie's "zh_PINYIN" sets: the Pinyin fonts.
    option.m_nZhPhonemeSystem = CLanguageOption::DISPLAY_PINYIN;
    // The charset changes along with the face, from 136 for BPMF to 0, so text for this font has
    // to be encoded differently as well.
    EXPECT_EQ(Facts(option.GetPhonemeFontZH()), (FontFacts{-15, 400, 0, "Vamlo Pinyin Phonetic Symbol"}));
    EXPECT_EQ(Facts(option.GetPhonemeDlgFontZH()), (FontFacts{-15, 600, 0, "Vamlo Pinyin Phonetic Symbol"}));
    // "zh_CN": the GB fonts.
    option.m_nZhScript = CLanguageOption::SCRIPT_SIMPLIFIED;
    EXPECT_EQ(Facts(option.GetSetenceFontZH()), (FontFacts{-15, 400, 134, "SimSun"}));
    EXPECT_EQ(Facts(option.GetSetenceDlgFontZH()), (FontFacts{18, 400, 134, "SimSun"}));
    // "en_DJ": the DJ fonts.
    option.m_nEnPhonemeSystem = CLanguageOption::DISPLAY_DJ;
    EXPECT_EQ(Facts(option.GetPhonemeFontEN()), (FontFacts{-15, 400, 0, "Vamlo's DJ Phonetic Symbol"}));
    EXPECT_EQ(Facts(option.GetPhonemeDlgFontEN()), (FontFacts{-15, 600, 0, "Vamlo's DJ Phonetic Symbol"}));
    // Loading again keeps one font per entry of the table.
    option.LoadSentenceFont();
    // The simplified script chosen above is still in force, so loading again does not reset the
    // settings.
    EXPECT_EQ(Facts(option.GetSetenceFontZH()), (FontFacts{-15, 400, 134, "SimSun"}));
}
