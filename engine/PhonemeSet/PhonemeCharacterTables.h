// Character tables of the phoneme-string conversions: each known phoneme of a source
// set and the text it becomes in the target set.
#pragma once

#include "platform/CString.h"

enum class EPhonemeCharConversion {
    QEPToDJ,
    QEP3ToDJ,
    QEP4ToDJ,
    QEPToKK,
    QEP3ToKK,
    QEP4ToKK,
    QEPToTalmer,
    QEP3ToTalmer,
    DJToQEP,
    DJToQEP3,
    DJToQEP4,
    KKToQEP,
    KKToQEP3,
    KKToQEP4,
    QJPToRomaji,
};

// The text one source character becomes. A character the conversion does not know
// becomes "X" ("?" for romaji); most conversions also log it, naming the caller's line.
CString ConvertPhonemeChar(EPhonemeCharConversion conversion, char c, int line);

// The one DJ code of two QEP-family characters (a vowel and an r, or "Ui") in a conversion to DJ;
// 0 when the pair has none (or the conversion is not to DJ).
char ConvertPhonemePairToDJ(EPhonemeCharConversion conversion, char first, char second);
