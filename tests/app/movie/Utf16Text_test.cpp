/*
 * Compares CFlashHandler's conversions between UTF-8 and UTF-16 with those of iconv, which serves
 * as an independent reference. Each sample text goes to UTF-16 and back and must return unchanged.
 * A second test gives the decoder damaged input, where the expected text is written out by hand.
 */
#include <iconv.h>

#include <gtest/gtest.h>

#include <string>

#include "app/movie/FlashHandler.h"

namespace {

// The UTF-16 (host order) of UTF-8 text by iconv.
std::u16string IconvUtf16(const std::string& utf8) {
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string in = utf8;
    // Four bytes for each input byte are more than UTF-16 can need, and the extra 4 keep the
    // buffer from being empty for an empty text.
    std::string out(in.size() * 4 + 4, '\0');
    char* src = in.data();
    char* dst = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    EXPECT_NE(iconv(cd, &src, &inLeft, &dst, &outLeft), static_cast<std::size_t>(-1));
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    std::u16string text;
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
        // The low byte comes first. The casts through unsigned char stop bytes from 0x80 up from
        // being extended with their sign: E9 00 has to give 0x00E9.
        text += static_cast<char16_t>(static_cast<unsigned char>(out[i]) | (static_cast<unsigned char>(out[i + 1]) << 8));
    }
    return text;
}

}  // namespace

TEST(Utf16Text, BothWaysAgreeWithIconv) {
    // The four-byte sequences need two UTF-16 units each: F0 9F 98 80 becomes D83D DE00.
    const char* texts[] = {"plain ASCII <Doc/>", "caf\xC3\xA9 \xC3\xBC", "\xE4\xBD\xA0\xE5\xA5\xBD \xE3\x81\x82",
                           "\xF0\x9F\x98\x80 four bytes \xF0\xA0\x80\x80", ""};
    for (const char* text : texts) {
        std::u16string wide;
        CFlashHandler::UTF8Decode2BytesUnicode(text, wide);
        EXPECT_EQ(wide, IconvUtf16(text)) << text;
        std::string back;
        CFlashHandler::UTF8Encode2BytesUnicode(wide, back);
        EXPECT_EQ(back, text);
    }
}

TEST(Utf16Text, StrayAndCutOffBytes) {
    std::u16string wide;
    // The literal is split because "b" and "c" are hex digits and would otherwise be read as part
    // of the escapes before them.
    CFlashHandler::UTF8Decode2BytesUnicode("a\x80" "b\xFF" "c", wide);
    EXPECT_EQ(wide, u"abc") << "a byte that starts no sequence is skipped";
    CFlashHandler::UTF8Decode2BytesUnicode("ab\xE4\xBD", wide);
    // wide still held "abc" from the call above, so this also shows that the decoder replaces the
    // old text.
    EXPECT_EQ(wide, u"ab") << "a cut-off sequence ends the decoding";
}
