// The tips page addresses and the symbol places of the tips dialog.
#include "app/dialogs/PronTips.h"

#include <gtest/gtest.h>

using namespace prontips;

// The page name is the phoneme's char value in decimal, with a hyphen and the tone after it in the
// Pinyin and BPMF sets: 'a' with tone '3' gives 97-3.htm.
TEST(PronTipsAddress, ByDisplayValueToneAndKana) {
    struct Case {
        int display;
        char phoneme;
        // A digit character, not a number; kNoTone leaves out the hyphen and suffix.
        char tone;
        // When given for kRomaji, this replaces the number as the page name; with null, 'k' falls
        // back to 107.htm.
        const char* kana;
        const char* address;
    };
    // Repeats the server passed to TipsAddress below, so the two must change together.
    const char* base = "http://127.0.0.1:8123/KeloAPSettings/PronunciationTips/";
    const Case cases[] = {
        {kPinyin, 'a', '3', nullptr, "PINYIN/enUS/97-3.htm"},
        {kPinyin, 'a', kNoTone, nullptr, "PINYIN/enUS/97.htm"},
        {kBPMF, 'b', '1', nullptr, "BPMF/enUS/98-1.htm"},
        {kBPMF, 'b', kNoTone, nullptr, "BPMF/enUS/98.htm"},
        {kDJ, 'e', '3', nullptr, "DJ/enUS/101.htm"},  // no tone in English sets
        {kKK, 'e', kNoTone, nullptr, "KK/enUS/101.htm"},
        {kRomaji, 'k', kNoTone, "82CDk", "QJP/enUS/82CDk.htm"},
        {kRomaji, 'k', kNoTone, nullptr, "QJP/enUS/107.htm"},
        {kKK, static_cast<char>(0xE6), kNoTone, nullptr, "KK/enUS/-26.htm"},  // above 127: negative
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(TipsAddress("127.0.0.1:8123", "enUS", c.display, c.phoneme, c.tone, c.kana),
                  CString((std::string(base) + c.address).c_str()));
    }
    // A display value outside the known sets yields an empty address, not a partial one.
    EXPECT_EQ(TipsAddress("127.0.0.1:8123", "enUS", 5, 'a', kNoTone, nullptr), CString());
    EXPECT_EQ(TipsAddress("127.0.0.1:8123", "enUS", -1, 'a', kNoTone, nullptr), CString());
}

TEST(PronTipsSymbol, SecondPlaceByInterfaceLanguage) {
    EXPECT_EQ(FirstSymbolRect().left, 28);
    const std::pair<int, LONG> cases[] = {{3, 138}, {6, 138}, {7, 138}, {4, 70}, {5, 70}, {1, 98}, {2, 98}};
    for (auto [language, left] : cases) EXPECT_EQ(SecondSymbolRect(language).left, left) << language;
    // Languages 4 and 5 share the left edge 70, so only the top tells their places apart.
    EXPECT_EQ(SecondSymbolRect(5).top, 76);
    EXPECT_EQ(SecondSymbolRect(4).top, 81);
}
