#include <gtest/gtest.h>

#include <string>

#include "controls/VCComm.h"

namespace {

constexpr BYTE kShift = 0x2A;  // any shift with kMagicMask + shift <= 128

// The checksum computed bit by bit, straight from the polynomial.
DWORD BitwiseCrc(const std::string& bytes) {
    DWORD crc = 0;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

std::string Scrambled(const std::string& text, BYTE shift = kShift, INT* code = nullptr) {
    char out[520];
    CVCComm comm;
    INT result = comm.MagicString2(2, text.c_str(), out, shift, 0);
    if (code) *code = result;
    return out;
}

}  // namespace

TEST(MagicString, ChecksumKnownAnswers) {
    EXPECT_EQ(CVCComm::MagicChecksum("123456789"), 0x2DFD2D88u);
    EXPECT_EQ(BitwiseCrc("123456789"), 0x2DFD2D88u);
    EXPECT_EQ(CVCComm::MagicChecksum(""), 0u);
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    EXPECT_EQ(CVCComm::MagicChecksum(all), BitwiseCrc(all));
}

TEST(MagicString, RoundTrips) {
    std::string printable;
    for (int c = 0x20; c < 0x7F; ++c) printable += static_cast<char>(c);
    std::string longest(259, 'a');
    for (size_t i = 0; i < longest.size(); ++i) longest[i] = static_cast<char>('!' + i % 90);
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"url with a format", "http://lessons.example.com/Kelo/%s/connect.aspx?a=1&b=2"},
        {"every printable byte", printable},
        {"259 bytes", longest},
        {"high bytes", "\xA4\xA4\xB0\xEA\xE9"},
    };
    CVCComm comm;
    for (const auto& c : cases) {
        INT code = -1;
        std::string hex = Scrambled(c.text, kShift, &code);
        EXPECT_EQ(code, 1) << c.what;
        EXPECT_EQ(hex.size(), 2 * c.text.size()) << c.what;
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << c.what;
        char back[260];
        EXPECT_EQ(comm.MagicString2(3, hex.c_str(), back, kShift, BitwiseCrc(c.text)), 1) << c.what;
        EXPECT_EQ(std::string(back), c.text) << c.what;
        // A wrong expected checksum is noticed; the text still comes out.
        EXPECT_EQ(comm.MagicString2(3, hex.c_str(), back, kShift, BitwiseCrc(c.text) ^ 1), 0) << c.what;
        EXPECT_EQ(std::string(back), c.text) << c.what;
    }
}

TEST(MagicString, FormOfTheScrambledText) {
    // "A" at position 0: 0x41 + 0 + 0x2A = 0x6B; at position 1: 0x6C.
    EXPECT_EQ(Scrambled("AA"), "6B6C");
    // The position enters through the mask: positions 0 and 32 are alike, 0 and 1 are not.
    std::string text(33, 'x');
    std::string hex = Scrambled(text);
    EXPECT_NE(hex.substr(0, 2), hex.substr(2, 2));
    EXPECT_EQ(hex.substr(0, 2), hex.substr(64, 2));
    // Only 259 bytes are read.
    EXPECT_EQ(Scrambled(std::string(300, 'q')).size(), 2u * 259u);
}

TEST(MagicString, LowerCaseHexDoesNotGiveTheTextBack) {
    const std::string text = "www.example.com/jump";
    std::string hex = Scrambled(text);
    std::string lower = hex;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_NE(lower, hex);
    char back[260];
    CVCComm comm;
    EXPECT_EQ(comm.MagicString2(3, lower.c_str(), back, kShift, BitwiseCrc(text)), 0);
    EXPECT_NE(std::string(back), text);
}

TEST(MagicString, ATextThatWouldScrambleToZeroIsRefused) {
    // 0xD6 + 0x2A = 0x100: byte 0 at position 0 would end the text when read back.
    INT code = -1;
    EXPECT_EQ(Scrambled("\xD6" "abc", kShift, &code), "");
    EXPECT_EQ(code, 0);
    // At position 1 the same byte scrambles to 1 and is kept; 0xD5 there is refused.
    EXPECT_EQ(Scrambled("a\xD6", kShift, &code), "8B01");
    EXPECT_EQ(code, 1);
    Scrambled("a\xD5", kShift, &code);
    EXPECT_EQ(code, 0);
}

TEST(MagicString, DecodingStopsAtZeroAndEndsPairsAtOtherCharacters) {
    CVCComm comm;
    char back[260];
    // "6B" decodes to 'A'; the pair "00" ends the text.
    comm.MagicString2(3, "6B006C", back, kShift, 0);
    EXPECT_STREQ(back, "A");
    // "6G": 'G' ends the pair, which keeps 6: 6 - 0 - 0x2A wraps to 0xDC.
    comm.MagicString2(3, "6G6C", back, kShift, 0);
    EXPECT_STREQ(back, "\xDC" "A");
}

TEST(MagicString, OtherModesEmptyTheOutput) {
    CVCComm comm;
    for (UINT mode : {0u, 1u, 4u, 0xFFFFFFFFu}) {
        char out[8] = "junk";
        EXPECT_EQ(comm.MagicString2(mode, "41", out, kShift, 0), 1) << mode;
        EXPECT_STREQ(out, "") << mode;
    }
}
