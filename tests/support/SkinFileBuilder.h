// Test helper: skin files and small images made in the test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A 24-bit bottom-up BMP of one colour (0xRRGGBB).
std::string SolidBmp(int width, int height, std::uint32_t rgb);

// An 8-bit RGBA PNG of one colour (0xRRGGBBAA).
std::string SolidPng(int width, int height, std::uint32_t rgba);

struct SkinItem {
    std::string name;  // written into 32 bytes (cut, no terminator when 32 or longer)
    std::uint16_t id = 0, type = 0, width = 0, height = 0, x = 0, y = 0;
    std::string image;  // the image block's bytes when type has bit 0x01 or 0x10
};

// A skin file: header, records, then the image blocks of the image items.
std::string SkinFile(const std::vector<SkinItem>& items, std::uint16_t displayMode = 0, std::int16_t outsideX = 0,
                     std::int16_t outsideY = 0);

}  // namespace testsupport
