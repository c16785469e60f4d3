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

// Pinyin with tone digits "0" to "4" (one closing each syllable) to its display form;
// with capitalizeFirst the first letter of the first syllable is in upper case.
CString ConvertPinyinToShow(CString pinyin, bool capitalizeFirst);
