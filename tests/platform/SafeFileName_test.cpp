#include "platform/SafeFileName.h"

#include <gtest/gtest.h>

namespace {

TEST(SafeFileName, MakesOnePathComponent) {
    struct Case {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"plain", "Lesson 1.owv", "Lesson 1.owv"},
        {"slash", "../etc/passwd", ".._etc_passwd"},
        {"backslash", "a\\b", "a_b"},
        {"control and NUL", std::string("a\tb\0c\x7F", 6), "a_b_c_"},
        {"empty", "", "_"},
        {"dot", ".", "_"},
        {"dot dot", "..", "_"},
        {"three dots stay", "...", "..."},
        {"Chinese kept", "\xE8\x80\x81\xE5\xB8\xAB.owv", "\xE8\x80\x81\xE5\xB8\xAB.owv"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::SafeFileName(c.in), c.out) << c.what;
}

TEST(SafeFileName, CutsAt255BytesOnAWholeCharacter) {
    EXPECT_EQ(platform::SafeFileName(std::string(300, 'a')).size(), 255u);
    std::string chinese;
    for (int i = 0; i < 100; ++i) chinese += "\xE4\xB8\xAD";  // 3 bytes each
    const std::string cut = platform::SafeFileName("a" + chinese);
    EXPECT_EQ(cut.size(), 1u + 84u * 3u);  // 85 characters would need 256 bytes
    EXPECT_EQ(cut.substr(cut.size() - 3), "\xE4\xB8\xAD");
}

}  // namespace
