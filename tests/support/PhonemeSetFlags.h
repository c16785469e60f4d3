// The classes a phoneme set gives a character, as letters: v vowel, c consonant,
// m marker, s stress mark, p plosive.
#pragma once

#include <string>

#include "engine/PhonemeSet/PhonemeSet.h"

inline std::string PhonemeFlags(const CPhonemeSet& set, char c) {
    std::string flags;
    if (set.IsVowel(c)) flags += 'v';
    if (set.IsConsonant(c)) flags += 'c';
    if (set.IsMarker(c)) flags += 'm';
    if (set.IsStress(c)) flags += 's';
    if (set.IsPlosiveConsonant(c)) flags += 'p';
    return flags;
}
