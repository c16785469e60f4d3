// Code pages and Chinese character mapping. The system keeps text as bytes in
// Windows code pages (950 Big5, 936 GB, 932 Shift-JIS, 1252 ANSI); these
// functions convert it to and from UTF-8 (iconv) and map Chinese characters
// between their traditional and simplified forms (OpenCC).
#pragma once

#include <string_view>

#include "platform/CString.h"
#include "platform/Types.h"

namespace platform {

enum : UINT {
    CP_SHIFT_JIS = 932,
    CP_GBK = 936,
    CP_BIG5 = 950,
    CP_WINDOWS_1252 = 1252,
    CP_UTF_8 = 65001,
};

// Text in a code page to UTF-8. A byte sequence the code page does not define becomes
// U+FFFD (a two-byte character is stepped over whole). An unknown code page gives "".
CString CodePageToUtf8(UINT codePage, std::string_view text);

// Text in a character set named as web pages name it ("UTF-8", "Big5", "GBK",
// "Shift_JIS", "windows-1252") to UTF-8 through iconv, with U+FFFD for bytes the
// set does not define. False (utf8 emptied) when iconv does not know the name.
bool CharsetToUtf8(std::string_view charset, std::string_view text, CString& utf8);

// UTF-8 to a code page. A character the code page lacks, and a byte that is no valid
// UTF-8, becomes defaultChar. An unknown code page gives "".
CString Utf8ToCodePage(UINT codePage, std::string_view utf8, char defaultChar = '?');

// The number of bytes of text's longest beginning that is at most maxBytes long
// and ends between characters of the code page (a two-byte character of
// Shift-JIS, GB or Big5 and a UTF-8 sequence are never cut; every byte of
// CP1252 is a character).
size_t WholeCharacterPrefix(UINT codePage, std::string_view text, size_t maxBytes);

// Traditional forms follow the standard of Taiwan, where Big5 text comes from (U+88E1 for
// "inside", U+9EB5 for "noodles"; Big5 lacks some forms of other standards).
enum class ChineseScript { Simplified, Traditional };

// Chinese characters of UTF-8 text in their simplified or traditional form, mapped word
// by word where the mapping knows the word; every other character stays. When the
// mapping data cannot be loaded the text is returned unchanged and the result is false.
bool MapChineseCharacters(std::string_view utf8, ChineseScript to, CString& mapped);

}  // namespace platform
