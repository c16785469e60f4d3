// The name of a Japanese word's tips page: the word (Shift-JIS bytes) without
// its leading and trailing punctuation, reduced by the long-vowel rule to the
// kana that carry the sound, written as upper-case hexadecimal bytes. The
// single kana used as particles ("82CD", "82D6") take the first character of
// the word's phonemes after them.
#pragma once

#include "platform/CString.h"

namespace kana {

// The long-vowel rule on a Shift-JIS word: two hiragana lose the second when
// it repeats the first, is the small tsu or the pair is a long vowel of the
// table; three or more lose a final small tsu, or their last kana when the
// first three are a long syllable of the table; katakana lose a final long
// mark or small tsu (when longer than one kana) and become hiragana. Any other
// word (kanji, Latin) gives an empty text.
CString CheckChouonSokuon(const CString& word);

// Each byte as two upper-case hexadecimal digits.
CString ToHex(const CString& bytes);

// The kana name of a word's tips page (above); empty when nothing remains.
CString TipsName(const CString& word, const CString& phonemes);

}  // namespace kana
