// The pronunciation tips page of a weak sound: its address on the learning
// server, and where an English lesson prints the phoneme symbol on the tips
// dialog's skin. The dialog itself (a skinned dialog holding the browser)
// comes with the program's browser wrapper.
#pragma once

#include "platform/CString.h"
#include "platform/Types.h"
#include "platform/gui/Bitmap.h"

namespace prontips {

// Display values of the phoneme systems.
enum DisplayValue : int { kKK = 0, kDJ = 1, kBPMF = 2, kPinyin = 3, kRomaji = 4 };
// The tone character that means "no tone".
inline constexpr char kNoTone = 9;

// "http://<server>/KeloAPSettings/PronunciationTips/<set>/<language>/<name>.htm":
// the set by display value (BPMF, PINYIN, DJ, KK, QJP); the name is the
// phoneme character as a signed 8-bit number P, with "-<tone digit>" for
// BPMF and Pinyin when a tone is given, or for QJP the kana name when one is
// given. Empty for any other display value.
CString TipsAddress(const CString& server, const CString& langCode, int displayValue, char phoneme, char tone,
                    const char* kana);

// The two places of the symbol that an English lesson draws: the first one
// fixed, the second by interface language.
RECT FirstSymbolRect();
RECT SecondSymbolRect(int language);

}  // namespace prontips
