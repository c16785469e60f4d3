/*
 * Builds images and skin files in memory as byte strings. The Put helpers append integers in a
 * fixed byte order whatever the host's own is: low byte first for BMP and skin data, high byte
 * first for PNG. SkinFile embeds the image bytes its items carry without looking at them, so a
 * result of SolidBmp or SolidPng can go straight into an item.
 */
#include "tests/support/SkinFileBuilder.h"

#include <zlib.h>

namespace testsupport {

namespace {

void Put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& s, unsigned v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

void PutBig32(std::string& s, unsigned v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

// The length counts the data alone, while the CRC covers type and data together, which is why both
// are joined in body first.
void PngChunk(std::string& png, const char* type, const std::string& data) {
    PutBig32(png, static_cast<unsigned>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    PutBig32(png, static_cast<unsigned>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                              static_cast<uInt>(body.size()))));
}

}  // namespace

std::string SolidPng(int width, int height, std::uint32_t rgba) {
    std::string header;
    PutBig32(header, static_cast<unsigned>(width));
    PutBig32(header, static_cast<unsigned>(height));
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, no interlace
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw += '\0';  // filter: none
        for (int x = 0; x < width; ++x) PutBig32(raw, rgba);
    }
    // compressBound gives the worst case, so the buffer is large enough; compress then stores the
    // real length in packedBytes, and the resize drops the unused tail.
    uLongf packedBytes = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedBytes, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedBytes, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    packed.resize(packedBytes);
    std::string png("\x89PNG\r\n\x1A\n", 8);
    PngChunk(png, "IHDR", header);
    PngChunk(png, "IDAT", packed);
    PngChunk(png, "IEND", "");
    return png;
}

std::string SolidBmp(int width, int height, std::uint32_t rgb) {
    // Rows are padded to a multiple of four bytes: width 2 gives (6 + 3) & ~3 = 8, width 4 stays
    // at 12.
    const unsigned rowBytes = (static_cast<unsigned>(width) * 3 + 3) & ~3u;
    const unsigned pixelBytes = rowBytes * static_cast<unsigned>(height);
    std::string s = "BM";
    // 54 is the 14-byte file header plus the 40-byte info header, and so also the offset of the
    // pixels.
    Put32(s, 54 + pixelBytes);
    Put32(s, 0);
    Put32(s, 54);
    Put32(s, 40);
    Put32(s, static_cast<unsigned>(width));
    Put32(s, static_cast<unsigned>(height));
    Put16(s, 1);
    Put16(s, 24);
    Put32(s, 0);
    Put32(s, pixelBytes);
    Put32(s, 2835);
    Put32(s, 2835);
    Put32(s, 0);
    Put32(s, 0);
    for (int y = 0; y < height; ++y) {
        std::string row;
        for (int x = 0; x < width; ++x) {
            row += static_cast<char>(rgb & 0xFF);
            row += static_cast<char>((rgb >> 8) & 0xFF);
            row += static_cast<char>((rgb >> 16) & 0xFF);
        }
        row.resize(rowBytes, '\0');
        s += row;
    }
    return s;
}

std::string SkinFile(const std::vector<SkinItem>& items, std::uint16_t displayMode, std::int16_t outsideX,
                     std::int16_t outsideY) {
    std::string s;
    Put16(s, static_cast<unsigned>(items.size()));
    Put16(s, displayMode);
    Put16(s, static_cast<std::uint16_t>(outsideX));
    Put16(s, static_cast<std::uint16_t>(outsideY));
    for (const auto& item : items) {
        std::string name = item.name.substr(0, 32);
        name.resize(32, '\0');
        s += name;
        for (unsigned v : {item.id, item.type, item.width, item.height, item.x, item.y}) Put16(s, v);
    }
    for (const auto& item : items) {
        // An item without either bit gets no block at all, not even a length; an image item with
        // an empty image still writes a length of 0.
        if (!(item.type & 0x11)) continue;
        Put32(s, static_cast<unsigned>(item.image.size()));
        s += item.image;
    }
    return s;
}

}  // namespace testsupport
