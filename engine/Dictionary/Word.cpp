/*
 * Turns the phoneme texts and records of dictionary files into pronunciations and back. A
 * pronunciation is kept in three parts that must agree: the bare phoneme string, the index in it
 * where each syllable starts, and a string of stress characters. The parsers strip digits and
 * separators from the phonemes, and the writers put them in again. A word adds a name and hands
 * each of its records to a pronunciation. The writers check nothing, so the IsWritable methods
 * must be asked first where the text has to be read back.
 */
#include "engine/Dictionary/Word.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/Dictionary/DictionaryText.h"
#include "platform/DoubleByteText.h"

namespace {

bool IsStressDigit(char c) { return c == '0' || c == '1' || c == '2'; }

// Copies text without the characters of drop and without any white space.
std::string Without(const char* text, const char* drop) {
    std::string kept;
    for (const char* p = text; *p; ++p)
        if (!dictext::IsSpace(static_cast<unsigned char>(*p)) && std::strchr(drop, *p) == nullptr) kept += *p;
    return kept;
}

// True when text reads back as one token (it holds no white space).
bool IsOneToken(const char* text) { return Without(text, "").size() == std::strlen(text); }

}  // namespace

// ---- CWordInfo ------------------------------------------------------------

void CWordInfo::Clear() {
    m_Phonemes.Empty();
    m_Starts.clear();
    m_Stress.Empty();
}

unsigned CWordInfo::GetSyllableStartPhoneme(unsigned k) const {
    return k < m_Starts.size() ? m_Starts[k] : static_cast<unsigned>(m_Phonemes.GetLength());
}

int CWordInfo::GetSyllableStress(unsigned k) const {
    char c = m_Stress.GetAt(static_cast<int>(k));
    return (c >= '0' && c <= '9') ? c - '0' : 0;
}

// The end is the start of the next syllable; for the last one, k + 1 is past the list and gives
// the phoneme length. With "bAnAn" and starts 0 and 2, syllable 0 is "bA" and syllable 1 is "nAn".
CString CWordInfo::GetSyllablePhonemes(unsigned k) const {
    if (k >= m_Starts.size()) return CString();
    unsigned begin = m_Starts[k];
    unsigned end = GetSyllableStartPhoneme(k + 1);
    unsigned length = static_cast<unsigned>(m_Phonemes.GetLength());
    if (end > length) end = length;
    if (begin >= end) return CString();
    return CString(static_cast<const char*>(m_Phonemes) + begin, static_cast<int>(end - begin));
}

CString CWordInfo::GetPhonemesWithSyllablesAndStress(const CPhonemeSet& set) const {
    CString out;
    const int length = m_Phonemes.GetLength();
    // k counts the vowels passed, which is also the number of the next syllable as long as each
    // syllable has one vowel. With a blank and "=" as the set's marks, "bAnAn", starts 0 and 2 and
    // stress "10" give "b A1 = n A0 n": after the first A k is 1, and phoneme 2 matches
    // m_Starts[1].
    unsigned k = 0;
    for (int i = 0; i < length; ++i) {
        if (i > 0) {
            out += set.GetDelimiter();
            if (k < m_Starts.size() && static_cast<DWORD>(i) == m_Starts[k]) {
                out += set.GetSyllableSeparator();
                out += set.GetDelimiter();
            }
        }
        char phoneme = m_Phonemes[i];
        out += phoneme;
        if (set.IsVowel(phoneme)) {
            if (k < static_cast<unsigned>(m_Stress.GetLength()))
                out += m_Stress[static_cast<int>(k++)];
            else
                out += '0';
        }
    }
    return out;
}

bool CWordInfo::operator==(const CWordInfo& other) const {
    return m_Phonemes == static_cast<const char*>(other.m_Phonemes) && m_Starts == other.m_Starts &&
           m_Stress == static_cast<const char*>(other.m_Stress);
}

CWordInfo& CWordInfo::operator+=(const CWordInfo& other) {
    // Taken before the phonemes grow, because the added starts move up by the old length: starts 0
    // and 2 over five phonemes, plus a start 0, become 0, 2 and 5.
    const DWORD offset = static_cast<DWORD>(m_Phonemes.GetLength());
    std::vector<DWORD> starts = other.m_Starts;  // other may be *this
    CShortString stress(other.m_Stress), phonemes(other.m_Phonemes);
    for (DWORD s : starts) m_Starts.push_back(s + offset);
    m_Stress += stress;
    m_Phonemes += phonemes;
    return *this;
}

void CWordInfo::SuckData(CWordInfo& other) {
    // Without this test the clearing below would wipe the object's own data.
    if (&other == this) return;
    m_Starts = std::move(other.m_Starts);
    // A moved-from vector has no promised contents, so it is emptied explicitly.
    other.m_Starts.clear();
    m_Phonemes = other.m_Phonemes;
    m_Stress = other.m_Stress;
    other.m_Phonemes.Empty();
    other.m_Stress.Empty();
}

// Each vowel gets a syllable that begins right after the vowel before it; consonants at the end
// join the last one. In "b A1 n A0 n" the first A records start 0 and sets afterVowel to 2, the
// second records 2, and the result is "bAnAn" with stress "10". A failure leaves the object empty;
// blank text succeeds without a syllable.
bool CWordInfo::SetValues_v0(const char* text, const CPhonemeSet& set) {
    Clear();
    if (text == nullptr) return false;
    m_Phonemes = text;
    std::string stress;
    std::vector<DWORD> starts;
    bool pending = false, anyText = false;
    DWORD count = 0, afterVowel = 0;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        if (dictext::IsSpace(static_cast<unsigned char>(c))) continue;
        anyText = true;
        if (pending) {
            if (!IsStressDigit(c)) return Clear(), false;
            stress += c;
            pending = false;
        } else if (set.IsVowel(c)) {
            if (starts.size() >= kMaxSyllables) return Clear(), false;
            starts.push_back(afterVowel);
            afterVowel = ++count;
            pending = true;
        } else if (set.IsConsonant(c)) {
            ++count;
        } else if (IsStressDigit(c)) {
            stress += c;
        } else {
            return Clear(), false;
        }
    }
    if (pending) return Clear(), false;
    // Text without a vowel becomes one syllable from phoneme 0 with stress "0", which replaces any
    // digits gathered.
    if (anyText && starts.empty()) {
        starts.push_back(0);
        stress.assign(1, '0');
    }
    m_Starts = std::move(starts);
    m_Stress = stress.c_str();
    m_Phonemes = Without(text, "012").c_str();
    return true;
}

// Starts are taken at the separators, as the number of phonemes counted so far: "b A1 = n A0 n"
// gives starts 0 and 2, stress "10" and five phonemes. After a failure starts and stress are
// empty, but numPhonemes may hold a partial count.
bool CWordInfo::ScanValues_v0_with_syllable_delimiters(const char* text, const CPhonemeSet& set,
                                                       std::vector<DWORD>& starts, unsigned capacity,
                                                       CShortString& stress, unsigned& numPhonemes) {
    starts.clear();
    stress.Empty();
    numPhonemes = 0;
    if (CShortString::IsEmptyStringPointer(text)) return false;
    std::string body(text);
    size_t first = 0, last = body.size();
    while (first < last && dictext::IsSpace(static_cast<unsigned char>(body[first]))) ++first;
    while (last > first && dictext::IsSpace(static_cast<unsigned char>(body[last - 1]))) --last;
    if (first == last) return false;

    std::string stressText;
    starts.push_back(0);
    unsigned vowelsInSyllable = 0, vowelsSeen = 0;
    bool pending = false;
    auto fail = [&] {
        starts.clear();
        return false;
    };
    for (size_t i = first; i < last; ++i) {
        const char c = body[i];
        // Skipped before the pending test, so a delimiter may stand between a vowel and its
        // stress.
        if (c == set.GetDelimiter()) continue;
        if (pending) {
            if (!set.IsStress(c)) return fail();
            stressText += c;
            pending = false;
        } else if (c == set.GetSyllableSeparator()) {
            // A syllable must hold exactly one vowel when it closes; the display form relies on
            // this to place its separators.
            if (vowelsInSyllable != 1 || starts.size() >= capacity) return fail();
            starts.push_back(numPhonemes);
            vowelsInSyllable = 0;
        } else if (set.IsVowel(c)) {
            ++numPhonemes;
            ++vowelsInSyllable;
            ++vowelsSeen;
            pending = true;
        } else if (set.IsConsonant(c)) {
            ++numPhonemes;
        } else {
            return fail();
        }
    }
    if (pending) return fail();
    // No separator closes the last syllable, so it is checked here. Only a lone syllable may go
    // without a vowel.
    const bool oneSyllableWithoutVowel = starts.size() == 1 && vowelsSeen == 0;
    if (vowelsInSyllable != 1 && !oneSyllableWithoutVowel) return fail();
    stress = stressText.c_str();
    return true;
}

bool CWordInfo::CheckPhonemes_with_syllable_delimiters(const char* text, const CPhonemeSet& set) {
    std::vector<DWORD> starts;
    CShortString stress;
    unsigned numPhonemes = 0;
    return ScanValues_v0_with_syllable_delimiters(text, set, starts, kScanCapacity, stress, numPhonemes);
}

// A lone syllable without a vowel scans with no stress character; the padding gives it "0", so
// that stress and starts keep the same length.
bool CWordInfo::SetValues_v0_with_syllable_delimiters(const char* text, const CPhonemeSet& set) {
    Clear();
    std::vector<DWORD> starts;
    CShortString stress;
    unsigned numPhonemes = 0;
    if (!ScanValues_v0_with_syllable_delimiters(text, set, starts, kScanCapacity, stress, numPhonemes))
        return false;
    while (static_cast<size_t>(stress.GetLength()) < starts.size()) stress += '0';
    m_Starts = std::move(starts);
    m_Stress = stress;
    // In this set 3 and 4 are stress characters too and must not stay among the phonemes.
    const bool mandarin = set.GetPhonemeSetType() == CPhonemeSet::PS_QCP;
    m_Phonemes = Without(text, mandarin ? "01234=" : "012=").c_str();
    return true;
}

// Reads marker, syllable count, stress, starts and phonemes: "? 2 10 0 2 bAnAn" has two syllables.
// Returns 0, or a negative code for the check that failed; then the starts are empty, but stress
// and phonemes may hold what was read so far.
int CWordInfo::LoadFromFile_v1(std::istream& in) {
    Clear();
    auto fail = [this](int code) {
        m_Starts.clear();
        return code;
    };
    char token[kMaxPhonemeToken + 2];
    size_t length = 0;
    dictext::ReadToken(in, token, kMaxPhonemeToken, length);  // the marker, written "?"
    std::uint32_t n = 0;
    if (!dictext::ReadUnsigned(in, n) || n == 0 || n > kMaxSyllables) return fail(-1);
    if (!dictext::ReadToken(in, token, kMaxPhonemeToken, length) || length != n) return fail(-4);
    m_Stress = token;
    m_Starts.reserve(n);
    for (std::uint32_t k = 0; k < n; ++k) {
        std::uint32_t start = 0;
        if (!dictext::ReadUnsigned(in, start) || (k > 0 && start <= m_Starts.back())) return fail(-2);
        m_Starts.push_back(start);
    }
    dictext::ReadToken(in, token, kMaxPhonemeToken, length);  // none leaves it empty
    if (length >= kMaxPhonemeToken) return fail(-5);
    m_Phonemes = token;
    // The starts rise strictly, so testing the last one against the phoneme length covers them
    // all.
    if (m_Stress.IsEmpty() || m_Phonemes.IsEmpty() ||
        m_Starts.back() >= static_cast<DWORD>(m_Phonemes.GetLength()))
        return fail(-3);
    return 0;
}

// Mirrors the limits of LoadFromFile_v1: 1 to 30 syllables, 1 to 126 phonemes, one stress
// character per syllable and no white space that would split a token. Turning n == 0 away first
// keeps m_Starts[n - 1] valid.
bool CWordInfo::IsWritable_v1() const {
    const unsigned n = GetNumSyllables();
    const unsigned length = static_cast<unsigned>(m_Phonemes.GetLength());
    if (n == 0 || n > kMaxSyllables || length == 0 || length >= kMaxPhonemeToken ||
        static_cast<unsigned>(m_Stress.GetLength()) != n || !IsOneToken(m_Phonemes) || !IsOneToken(m_Stress))
        return false;
    for (unsigned k = 1; k < n; ++k)
        if (m_Starts[k] <= m_Starts[k - 1]) return false;
    return m_Starts[n - 1] < length;
}

// Builds both forms in one pass, such as "b A1 n A0 n" and "bA1nA0n", and takes the spaced one up
// to 254 bytes. A stress other than 0, 1 or 2 is written as 0, so IsWritable_v0 finds a difference
// and says no.
std::string CWordInfo::GetPhonemeText_v0(const CPhonemeSet& set) const {
    std::string spaced, compact;
    unsigned vowel = 0;
    for (int i = 0; i < m_Phonemes.GetLength(); ++i) {
        const char c = m_Phonemes[i];
        if (i > 0) spaced += ' ';
        spaced += c;
        compact += c;
        if (set.IsVowel(c)) {
            const char stress = m_Stress.GetAt(static_cast<int>(vowel++));
            spaced += IsStressDigit(stress) ? stress : '0';
            compact += IsStressDigit(stress) ? stress : '0';
        }
    }
    // The line holds a tab before the text.
    return spaced.size() < CWord::kMaxLineLength ? spaced : compact;
}

bool CWordInfo::IsWritable_v0(const CPhonemeSet& set) const {
    const std::string text = GetPhonemeText_v0(set);
    CWordInfo back;
    return text.size() < CWord::kMaxLineLength && back.SetValues_v0(text.c_str(), set) &&
           back.m_Phonemes == static_cast<const char*>(m_Phonemes) &&
           back.m_Stress == static_cast<const char*>(m_Stress);
}

// Begins with a blank and ends without a line break, as in " ? 2 10 0 2 bAnAn", so that records
// can follow a count or one another directly.
int CWordInfo::WriteToFile_v1(std::ostream& out) const {
    out << " ?" << ' ' << m_Starts.size() << ' ' << static_cast<const char*>(m_Stress);
    for (DWORD s : m_Starts) out << ' ' << s;
    out << ' ' << static_cast<const char*>(m_Phonemes);
    return 0;
}

// ---- CWord ----------------------------------------------------------------

void CWord::SetWord(const char* name) {
    m_Name = platform::UpperCasedSingleByteLetters(name != nullptr ? name : "").c_str();
}

bool CWord::IsHoldableName(const char* name) {
    if (name == nullptr || *name == 0) return false;
    for (size_t n = 0; name[n] != 0; ++n)
        if (n >= kMaxNameLength || dictext::IsSpace(static_cast<unsigned char>(name[n]))) return false;
    return true;
}

// Returns the new count, not the index of the added one. The list may move as it grows, so
// references from GetWordInfo must not be kept across this call.
unsigned CWord::AddWordInfo(const CWordInfo& info) {
    m_Prons.push_back(info);
    return static_cast<unsigned>(m_Prons.size());
}

bool CWord::InitNumPronunciations(unsigned n) {
    m_Prons.clear();
    m_Prons.shrink_to_fit();
    m_Prons.resize(n);
    return true;
}

// The name is stored as read, without upper-casing. -1 means that name or line could not be read
// and keeps the old name; -2 means that the phoneme text was refused and leaves the new name with
// one empty pronunciation.
int CWord::LoadFromFile_v0(std::istream& in, const CPhonemeSet& set) {
    m_Prons.clear();
    std::string name, line;
    dictext::ReadToken(in, name, kMaxNameLength);
    if (!dictext::ReadRestOfLine(in, line, kMaxLineLength) || !in.good() || name.size() > kMaxNameLength)
        return -1;
    m_Name = name.c_str();
    m_Prons.resize(1);
    return m_Prons[0].SetValues_v0(line.c_str(), set) ? 0 : -2;
}

// -1 stands for an unreadable name or count, -2 for a count outside 1 to 30 and -3 for a refused
// record. After -3 the list still has p items, of which the refused one and those behind it have
// no syllables.
int CWord::LoadFromFile_v1(std::istream& in) {
    m_Prons.clear();
    char name[kMaxNameLength + 2];
    size_t length = 0;
    std::uint32_t p = 0;
    bool ok = dictext::ReadToken(in, name, kMaxNameLength, length) && dictext::ReadUnsigned(in, p);
    if (!ok || !in.good() || length > kMaxNameLength) return -1;
    m_Name = name;
    if (p == 0 || p > kMaxPronunciations) return -2;
    m_Prons.resize(p);
    for (auto& pron : m_Prons)
        if (pron.LoadFromFile_v1(in) != 0) return -3;
    return 0;
}

int CWord::WriteToFile_v0(std::ostream& out, const CPhonemeSet* set) const {
    if (m_Prons.empty()) {
        out << static_cast<const char*>(m_Name) << '\n';
        return 0;
    }
    for (unsigned k = 0; k < m_Prons.size(); ++k) {
        out << GetRecordName_v0(k) << '\t';
        if (set != nullptr) {
            out << m_Prons[k].GetPhonemeText_v0(*set);
        } else {
            const CShortString& phonemes = m_Prons[k].Phonemes();
            for (int i = 0; i < phonemes.GetLength(); ++i) out << (i > 0 ? " " : "") << phonemes[i];
        }
        out << '\n';
    }
    return 0;
}

std::string CWord::GetRecordName_v0(unsigned k) const {
    std::string name = static_cast<const char*>(m_Name);
    if (k == 0) return name;
    // In a word of twelve, k = 1 gives "(02)"; without the zero "(10)" would sort before "(2)".
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "(%0*u)", m_Prons.size() >= 10 ? 2 : 1, k + 1);
    return name + suffix;
}

// An empty name must be ruled out before its last character is looked at. The length limit applies
// to the record name, so with ten pronunciations a suffix such as "(02)" leaves 250 bytes for the
// name itself.
bool CWord::IsWritable_v0(const CPhonemeSet& set) const {
    if (m_Prons.empty() || m_Prons.size() > kMaxPronunciations || m_Name.IsEmpty() ||
        m_Name[m_Name.GetLength() - 1] == ')')
        return false;
    for (unsigned k = 0; k < m_Prons.size(); ++k)
        if (!IsHoldableName(GetRecordName_v0(k).c_str()) || !m_Prons[k].IsWritable_v0(set)) return false;
    return true;
}

bool CWord::IsWritable_v1() const {
    if (!IsHoldableName(m_Name) || m_Prons.empty() || m_Prons.size() > kMaxPronunciations) return false;
    for (const CWordInfo& pron : m_Prons)
        if (!pron.IsWritable_v1()) return false;
    return true;
}

// The first record shares the line of the name and each further one gets a line of its own; the
// reader goes by tokens. A word without pronunciations is written with count 0, which
// LoadFromFile_v1 answers with -2.
int CWord::WriteToFile_v1(std::ostream& out) const {
    out << static_cast<const char*>(m_Name) << '\t' << m_Prons.size();
    if (m_Prons.empty()) {
        out << '\n';
        return 0;
    }
    for (size_t k = 0; k < m_Prons.size(); ++k) {
        if (k > 0) out << "\t ";
        m_Prons[k].WriteToFile_v1(out);
        out << '\n';
    }
    return 0;
}
