/*
 * Answers character questions for the alphabet phoneme sets from one constant table. A set picks
 * its row by type once, at construction, and its character tests then search that row's strings.
 * The closure functions of QEP3 use two parallel strings instead and need no set object, while
 * Romaji changes only how a phoneme is displayed.
 */
#include "engine/PhonemeSet/AlphabetPhonemeSets.h"

#include <iterator>
#include <string_view>

namespace {

// Every alphabet set in one table. Markers, stress marks and special characters are no
// phonemes and are not counted. A character in no list is none of the classes.
// clang-format off
const SAlphabetDefinition kAlphabets[] = {
//   type                        vowels (in order)                     consonants (in order)               sil  delim unk  sep  markers       stress   plosives
    {CPhonemeSet::PS_QEP,    "iIE{AOuUV@3ReoYWy",                      "bdfghjklmnprstvwzDNTSZCJ",        '_', ' ', '?', '=', " 12=?_",    "012",   "bdgkpt"},
    {CPhonemeSet::PS_QEP3,   "iIE{AOuUV@3ReoYWy",                      "bdfghjklmnprcstvwzDNTSZCJBPGKQq", '_', ' ', '?', '=', " 12=?_",    "012",   "bdgkpt"},
    {CPhonemeSet::PS_QEP4,   "iIE{AOuUV@3ReoYWy",                      "bdfghjklmnprcstvwzDNTSZCJ",       '_', ' ', '?', '=', " 12=?_",    "012",   "bdgkpt"},
    {CPhonemeSet::PS_KK,     "i0G$ACu?KD\"Qeo124",                     "bdfEhjklmnprstvwzMHLNI78",        '<', ' ', '*', '=', " '*<=`",    "'-`",   "Ebdkpt"},
    {CPhonemeSet::PS_DJ,     "0ieG$cA.C&uUKD\"@QZo_F124TSyxJBXYPR",    "bdfEhjklmnprstvwzMHLNI78",        '<', ' ', '*', '=', " *<={}",    "-{}",   "Ebdkpt"},
    {CPhonemeSet::PS_QCP,    "iuaoE@RyeWOAPMNQYvGTwBDV{IJKLH}[UF<>X]()", "bpdtgkfhsSxrjqZCzcmnl#",        '_', ' ', '?', '=', " 01234=?_", "01234", "bdgkpt"},
    {CPhonemeSet::PS_QJP,    "aeiou",                                  "bpdtXYgkfhcsCrjZzmnNMw#",         '_', ' ', '?', '=', " 01234=?_", "01234", "bdgkpt"},
    {CPhonemeSet::PS_ROMAJI, "aeiou",                                  "bpdtXYgkfhhsCryjzmnnnw#",         '_', ' ', '?', '=', " 01234=?_", "01234", "bdgkpt"},
};
// clang-format on

const SAlphabetDefinition& DefinitionOf(PhonemeSetType type) {
    for (const SAlphabetDefinition& def : kAlphabets)
        if (def.type == type) return def;
    return kAlphabets[0];  // unreachable: every alphabet class passes its own type
}

// The QEP3 stop closures: release consonant and its closure code.
constexpr std::string_view kReleases = "bdgkpt";
// Paired with the releases by position, so both strings must keep the same length and order: "d"
// at index 1 gives "Q", "t" at index 5 gives "q".
constexpr std::string_view kClosures = "BQGKPq";

// Case matters: in QEP3 "b" is a plosive, but its closure "B" is not.
bool Contains(std::string_view list, char c) { return list.find(c) != std::string_view::npos; }

}  // namespace

// The members are initialized in their declaration order, so the row must come first and the count
// last. The count is the length of both strings, repeats included: QEP has 17 vowels and 24
// consonants, which gives 41.
CAlphabetPhonemeSet::CAlphabetPhonemeSet(PhonemeSetType type)
    : CPhonemeSet(type),
      m_def(&DefinitionOf(type)),
      m_vowels(m_def->vowels),
      m_consonants(m_def->consonants),
      m_numPhonemes(static_cast<WORD>(m_vowels.GetLength() + m_consonants.GetLength())) {}

bool CAlphabetPhonemeSet::IsVowel(char c) const { return Contains(m_vowels.str(), c); }
bool CAlphabetPhonemeSet::IsConsonant(char c) const { return Contains(m_consonants.str(), c); }
bool CAlphabetPhonemeSet::IsMarker(char c) const { return Contains(m_def->markers, c); }
// Stress marks and markers overlap but are separate lists: "0" in QEP and "-" in KK are stress
// marks and not markers.
bool CAlphabetPhonemeSet::IsStress(char c) const { return Contains(m_def->stresses, c); }
bool CAlphabetPhonemeSet::IsPlosiveConsonant(char c) const { return Contains(m_def->plosives, c); }

char CPhonemeSetQEP3::GetClosureConsonant(char release) {
    size_t i = kReleases.find(release);
    return i == std::string_view::npos ? '?' : kClosures[i];
}

char CPhonemeSetQEP3::GetReleaseConsonant(char closure) {
    size_t i = kClosures.find(closure);
    return i == std::string_view::npos ? '?' : kReleases[i];
}

bool CPhonemeSetQEP3::IsClosure(char c) { return Contains(kClosures, c); }

// The closure test comes first because the lookup returns "?" for any other character, so "x" with
// "?" would otherwise count as a pair.
bool CPhonemeSetQEP3::IsClosurePair(char closure, char release) {
    return IsClosure(closure) && GetReleaseConsonant(closure) == release;
}

// Only the displayed text grows to two letters; the character tests still expect the one-character
// code, such as "X" for "ts".
CString CPhonemeSetRomaji::PhonemeToString(char c) const {
    switch (c) {
        case 'C':
            return "sh";
        case 'X':
            return "ts";
        case 'Y':
            return "ch";
        default:
            return CPhonemeSet::PhonemeToString(c);
    }
}
