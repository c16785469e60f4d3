// The panels read the program's language option: pairs by sub-class, graders
// and display settings by language class.
#include "app/performers/LanguageOptionAdapter.h"

#include <gtest/gtest.h>

#include "engine/Dictionary/Dictionary.h"
#include "engine/frontend/PhonemeDB.h"

namespace {

TEST(LanguageOptionAdapter, PairsGradersAndDisplaysPerLanguage) {
    CLanguageOption option;
    // Separate array elements give each sub-class its own address, so comparing pointers shows
    // which pair was returned. They are never loaded, as only their identity matters.
    CDictionary dicts[4];
    CPhonemeDB dbs[4];
    option.m_pDictEN = &dicts[0], option.m_pDbEN = &dbs[0];
    option.m_pDictTW = &dicts[1], option.m_pDbTW = &dbs[1];
    option.m_pDictCN = &dicts[2], option.m_pDbCN = &dbs[2];
    option.m_pDictJP = &dicts[3], option.m_pDbJP = &dbs[3];
    option.m_nEnPhonemeSystem = CLanguageOption::DISPLAY_DJ;
    option.m_nZhPhonemeSystem = CLanguageOption::DISPLAY_PINYIN;
    option.m_nZhScript = CLanguageOption::SCRIPT_SIMPLIFIED;
    CLanguageOptionAdapter adapter(option);
    for (int sub = 0; sub < 4; ++sub) {
        EXPECT_EQ(adapter.GetDictionary(sub), &dicts[sub]) << sub;
        EXPECT_EQ(adapter.GetPhonemeDB(sub), &dbs[sub]) << sub;
    }
    // Sub-classes run from 0 to 3, and the first number past them gives null instead of a
    // neighbour's dictionary.
    EXPECT_EQ(adapter.GetDictionary(4), nullptr);
    EXPECT_EQ(adapter.GetGrader(CPerformerLanguage::L2_ENGLISH), option.GetGrader(0));
    // Graders are asked for by language class but stored by sub-class: Chinese takes index 2, the
    // same index as the CN pair, not index 1 of the TW pair.
    EXPECT_EQ(adapter.GetGrader(CPerformerLanguage::L2_CHINESE), option.GetGrader(2));
    EXPECT_EQ(adapter.GetGrader(CPerformerLanguage::L2_JAPANESE), option.GetGrader(3));
    // Rules out that the equalities above hold merely because the graders are one object or all
    // null.
    EXPECT_NE(adapter.GetGrader(CPerformerLanguage::L2_CHINESE), adapter.GetGrader(CPerformerLanguage::L2_ENGLISH));
    EXPECT_EQ(adapter.GetPhonemeDisplay(CPerformerLanguage::L2_ENGLISH), CLanguageOption::DISPLAY_DJ);
    EXPECT_EQ(adapter.GetPhonemeDisplay(CPerformerLanguage::L2_CHINESE), CLanguageOption::DISPLAY_PINYIN);
    // No setting is made for Japanese above; its display does not follow the other two.
    EXPECT_EQ(adapter.GetPhonemeDisplay(CPerformerLanguage::L2_JAPANESE), CLanguageOption::DISPLAY_ROMAJI);
    EXPECT_EQ(adapter.GetChineseScript(), CLanguageOption::SCRIPT_SIMPLIFIED);
}

}  // namespace
