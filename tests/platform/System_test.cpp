#include "platform/System.h"

#include <gtest/gtest.h>

#include "tests/support/platform_TempFolder.h"

TEST(UserInterfaceLanguage, FromTheLocale) {
    struct Row {
        const char* locale;
        WORD language;
    } rows[] = {
        {"zh_TW.UTF-8", 0x0404}, {"zh_HK.Big5", 0x0C04}, {"zh_MO", 0x1404}, {"zh_CN.GB18030", 0x0804},
        {"zh_SG.UTF-8", 0x1004}, {"ja_JP.UTF-8", 0x0411}, {"ko_KR.EUC-KR", 0x0412}, {"vi_VN", 0x042A},
        {"ru_RU.UTF-8@euro", 0x0419}, {"de_DE.UTF-8", 0x0409}, {"C", 0x0409}, {"zh", 0x0409}, {"", 0x0409},
    };
    for (const Row& row : rows) EXPECT_EQ(platform::LanguageOfLocale(row.locale), row.language) << row.locale;

    testsupport::ScopedEnv all("LC_ALL", "");
    testsupport::ScopedEnv messages("LC_MESSAGES", "ja_JP.UTF-8");
    testsupport::ScopedEnv lang("LANG", "zh_TW.UTF-8");
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x0411) << "LC_MESSAGES before LANG";
    testsupport::ScopedEnv allSet("LC_ALL", "zh_HK.UTF-8");
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x0C04) << "LC_ALL first";
}
