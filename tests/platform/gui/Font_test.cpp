/*
 * Checks the lookup of installed fonts by file name and the loading of a font from a path, using
 * DejaVu Sans as the sample and skipping where it isn't installed.
 */
#include "platform/gui/Font.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/platform_TempFolder.h"

namespace {

const char kSystemFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

}  // namespace

TEST(PrivateFonts, SystemFontsAreKnownByFileName) {
    if (!std::filesystem::exists(kSystemFont)) GTEST_SKIP() << "needs fonts-dejavu-core";
    EXPECT_TRUE(platform::IsFontFileInstalled("DejaVuSans.ttf"));
    EXPECT_FALSE(platform::IsFontFileInstalled("dejavusans.ttf")) << "file names compare exactly";
    EXPECT_FALSE(platform::IsFontFileInstalled("Vamlo-kk.ttf"));
    EXPECT_FALSE(platform::IsFontFileInstalled(""));
}

TEST(PrivateFonts, AddsTheFontsOfAFile) {
    if (!std::filesystem::exists(kSystemFont)) GTEST_SKIP() << "needs fonts-dejavu-core";
    testsupport::TempFolder dir;
    std::filesystem::copy_file(kSystemFont, dir.file("Vamlo-test.ttf"));
    // The result counts the fonts taken from the file: one here, none for a missing file or one
    // that holds no font data.
    EXPECT_EQ(platform::AddPrivateFont(dir.file("Vamlo-test.ttf").c_str()), 1);
    EXPECT_EQ(platform::AddPrivateFont(dir.file("missing.ttf").c_str()), 0);
    testsupport::WriteWholeFile(dir.file("broken.ttf"), "not a font");
    EXPECT_EQ(platform::AddPrivateFont(dir.file("broken.ttf").c_str()), 0);
}
