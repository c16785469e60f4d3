#include "platform/gui/Bitmap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/SkinFileBuilder.h"

namespace {

std::unique_ptr<platform::Bitmap> Decode(const std::string& bytes) {
    return std::unique_ptr<platform::Bitmap>(platform::DecodeImage(bytes.data(), bytes.size()));
}

}  // namespace

TEST(DecodeImage, AlphaIsLaidOverBlack) {
    auto opaque = Decode(testsupport::SolidPng(3, 2, 0x10C0F0FF));
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->Width(), 3);
    EXPECT_EQ(opaque->Height(), 2);
    EXPECT_EQ(opaque->Pixel(2, 1), 0xFF10C0F0u);
    auto half = Decode(testsupport::SolidPng(1, 1, 0xFF804080));  // alpha 128 of 255
    ASSERT_TRUE(half);
    EXPECT_EQ(half->Pixel(0, 0), 0xFF804020u);
    auto clear = Decode(testsupport::SolidPng(1, 1, 0xFFFFFF00));
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->Pixel(0, 0), 0xFF000000u);
    auto bmp = Decode(testsupport::SolidBmp(2, 3, 0x123456));
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->Pixel(1, 2), 0xFF123456u);
}

TEST(DecodeImage, RefusesWhatIsNoSmallImage) {
    std::string huge = testsupport::SolidPng(1, 1, 0xFFFFFFFF);
    huge[16] = '\x01';  // width 16,777,217: the header's size alone refuses it
    std::string vast = testsupport::SolidPng(1, 1, 0xFFFFFFFF);
    vast.replace(16, 8, "\x90\x0F\x4B\x60\xFE\x7F\x00\x00", 8);  // width times height overflows 64 bits
    std::string badOffset = testsupport::SolidBmp(1, 1, 0);
    badOffset[13] = '\x7F';  // pixels 2 GB in
    std::string vastPalette = testsupport::SolidBmp(1, 1, 0);
    vastPalette.replace(46, 4, "\x00\x00\xFF\xFF", 4);  // 4,294,901,760 palette colours
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "hello, world"},
        {"icon", std::string("\0\0\1\0\1\0", 6) + std::string(40, '\0')},
        {"cut png", testsupport::SolidPng(4, 4, 0xFF0000FF).substr(0, 40)},
        {"too large", huge},
        {"size past 64 bits", vast},
        {"bmp offset past the end", badOffset},
        {"bmp palette past the end", vastPalette},
    };
    for (const auto& c : cases) EXPECT_FALSE(Decode(c.bytes)) << c.what;
}
