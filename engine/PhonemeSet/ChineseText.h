// Conversions of Mandarin text for display: traditional Big5 text to simplified GB
// text and back, and Pinyin with tone digits ("ni3hao3") to the character codes of the
// Pinyin display font, in which each tone-carrying vowel is one character.
#pragma once

#include "platform/CString.h"

// Big5 text to GB text, traditional characters mapped to simplified ones. Characters
// GB lacks become "?".
CString ConvertBig5ToGB(CString text);

// GB text to Big5 text, simplified characters mapped to traditional ones, with two
// corrections after demonstratives and question words: "li" (inside) takes the form
// U+88E1, and a "?" left for an unknown character becomes the question suffix "me".
CString ConvertGBToBig5(CString text);

// The same conversions made token by token: a run of digits with at most one "." inside
// (at most 49 bytes) is one token, any other character is one; "-" is dropped. The GB to
// Big5 form corrects only "li" after zhe or na (that).
CString ConvertBig5ToGBByToken(CString text);
CString ConvertGBToBig5ByToken(CString text);

// Pinyin with tone digits "0" to "4" (one closing each syllable) to its display form;
// with capitalizeFirst the first letter of the first syllable is in upper case.
CString ConvertPinyinToShow(CString pinyin, bool capitalizeFirst);
