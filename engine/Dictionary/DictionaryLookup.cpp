// The English sentence lookup of CDictionary and its text helpers (the
// character classes under them, shared with the other lookups, are in
// TextClasses.h).
#include <cstring>

#include "engine/Dictionary/Dictionary.h"
#include "engine/Dictionary/TextClasses.h"

namespace {

using lexicon::IsAsciiAlnum;
using lexicon::IsDigit;
using lexicon::IsSingleByteSpace;
using lexicon::Next;

// Indexed by the digit itself. These names are searched in the dictionary like any other word, so
// a number is spoken only with words the loaded dictionary holds.
const char* const kDigitWords[] = {"ZERO", "ONE", "TWO",   "THREE", "FOUR",
                                   "FIVE", "SIX", "SEVEN", "EIGHT", "NINE"};
// Indexed by the units digit of 10 to 19, so 13 takes entry 3.
const char* const kTeenWords[] = {"TEN",     "ELEVEN",  "TWELVE",    "THIRTEEN", "FOURTEEN",
                                  "FIFTEEN", "SIXTEEN", "SEVENTEEN", "EIGHTEEN", "NINETEEN"};
// Indexed by the tens digit. The first two entries are placeholders: LookupTwoDigits deals with a
// tens digit of 0 or 1 before it reaches this table.
const char* const kTensWords[] = {"",      "",      "TWENTY",  "THIRTY", "FORTY",
                                  "FIFTY", "SIXTY", "SEVENTY", "EIGHTY", "NINETY"};

const lexicon::TextClasses& kEnglish = lexicon::kBig5Text;

bool IsWhiteAt(const char* s, int i, int n) { return kEnglish.isWhite(s, i, n); }

// QEP4 writes an "r" that follows the vowel of its syllable as "c".
void WriteRAfterVowelAsC(CEscapedString& escape, const CPhonemeSet& set) {
    for (unsigned w = 0; w < escape.GetNumPronunciations(); ++w) {
        CWordInfo& pron = escape.GetWordInfo(w);
        const CWordInfo& syllables = pron;
        for (unsigned syl = 0; syl < syllables.GetNumSyllables(); ++syl) {
            // Starts over with each syllable, so an "r" that opens a syllable stays "r" even when
            // the syllable before it ended in a vowel.
            bool afterVowel = false;
            const unsigned end = syllables.GetSyllableStartPhoneme(syl + 1);
            for (unsigned ph = syllables.GetSyllableStartPhoneme(syl); ph < end; ++ph) {
                char c = pron.GetPhoneme(ph);
                if (afterVowel && c == 'r') pron.SetPhoneme(ph, 'c');
                if (set.IsVowel(c)) afterVowel = true;
            }
        }
    }
}

}  // namespace

// ---- text helpers -----------------------------------------------------------

int CDictionary::SkipWhiteSpaces(const char* text, int i, int n) {
    return lexicon::SkipWhite(kEnglish, text, i, n);
}

// Also stops at "|", so an escape written directly after a word starts the next word. Moving by
// Next keeps two-byte characters whole, so a second byte equal to "|" does not end the word.
int CDictionary::SkipNonWhiteSpaces(const char* text, int i, int n) {
    while (i < n && text[i] != '|' && !IsWhiteAt(text, i, n)) i = Next(text, i, n);
    return i;
}

int CDictionary::GetPuncts(const char* text, int i, int n) {
    return lexicon::SkipPuncts(kEnglish, text, i, n);
}

CString CDictionary::RemoveLeadingPunctsFromWord(const CString& word, int& removed) {
    removed = lexicon::LeadingPunctBytes(kEnglish, word, word.GetLength());
    return word.Mid(removed);
}

// Both positions count bytes in word, not in the returned text. SmartLookupWord_EN relies on that
// to look at the character just before the key ("$") and just after it ("%").
CString CDictionary::RemoveLeadingTrailingPunctsFromWord(const CString& word, int& leading,
                                                         int& trailingStart) {
    return lexicon::RemoveLeadingTrailing(kEnglish, word, leading, trailingStart);
}

// ---- sentence lookup --------------------------------------------------------

unsigned CDictionary::LookupSentence(const char* sentence, CWordsLookedup& out, CString* wordTexts,
                                     unsigned maxWordTexts) const {
    // With no array the capacity becomes 0, so the scanners need only test the count before they
    // store a text.
    if (wordTexts == nullptr) maxWordTexts = 0;
    if (m_Language == CVamloEngine::LANG_TW || m_Language == CVamloEngine::LANG_CN)
        return LookupSentence_TW(sentence, out, wordTexts, maxWordTexts);
    if (m_Language == CVamloEngine::LANG_JP) return LookupSentence_JP(sentence, out, wordTexts, maxWordTexts);
    // Any other language, LANG_UNKNOWN included, is scanned as English.
    return LookupSentence_EN(sentence, out, wordTexts, maxWordTexts);
}

// Each pass reads one word in the order: white space, escape, punctuation, escape, word. The count
// returned covers known and unknown words, but not lone punctuation or line ends.
unsigned CDictionary::LookupSentence_EN(const char* s, CWordsLookedup& out, CString* wordTexts,
                                        unsigned maxWordTexts) const {
    if (s == nullptr) return 0;
    const int n = static_cast<int>(std::strlen(s));
    unsigned count = 0;
    int i = 0;
    while (i < n) {
        i = SkipWhiteSpaces(s, i, n);
        if (i >= n) break;
        CString escapeText;
        int j = i;
        if (s[j] == '|') {
            // An escape may stand before the leading punctuation or, further down, after it. The
            // closing "|" is stepped over only if present, so an escape that runs to the end of
            // the sentence stays within n.
            j = ExtractEscapedString(s, j + 1, escapeText);
            if (j < n && s[j] == '|') ++j;
        }
        int p = GetPuncts(s, j, n);
        // Punctuation that reaches the end of the sentence has no word to belong to; it is dropped
        // without being counted.
        if (p >= n) break;
        if (IsSingleByteSpace(s[p])) {  // a run of punctuation that stands alone
            i = p + 1;
            continue;
        }
        CString leadingPuncts(s + j, p - j);
        int k = SkipWhiteSpaces(s, p, n);
        if (k < n && s[k] == '|') {
            k = ExtractEscapedString(s, k + 1, escapeText);
            if (k < n && s[k] == '|') ++k;
        }
        CEscapedString escape(escapeText);
        // Only these two kinds of escape supply pronunciations of their own. The rewrite has to
        // come before the lookup, which builds the word from the escape.
        if ((escape.IsMust() || escape.IsBackup()) && m_pPhonemeSet != nullptr &&
            m_pPhonemeSet->GetPhonemeSetType() == CPhonemeSet::PS_QEP4) {
            WriteRAfterVowelAsC(escape, *m_pPhonemeSet);
        }
        int e = SkipNonWhiteSpaces(s, k, n);
        // No word starts here: k is at the end, at white space or at another "|". Going on from e
        // + 1 makes sure that the loop advances.
        if (e == k) {
            if (e < n && s[e] == '\r') out.AppendEndOfLine();
            i = e + 1;
            continue;
        }
        // The punctuation is put back in front because the lookup needs it to recognize "$5"; an
        // escape between the two is left out of the text.
        CString word = leadingPuncts + CString(s + k, e - k);
        if (!SmartLookupWord_EN(word, escape, out))
            out.AppendUnknownWord(word, escape.ShowFirstPhonemeInUpperCase());
        out.AppendWordDelimiter();
        if (count < maxWordTexts) wordTexts[count] = word;
        ++count;
        // One plain space is consumed with the word. Any other stop, such as the "|" of the next
        // escape, is left for the next pass to read.
        i = (e < n && IsSingleByteSpace(s[e])) ? e + 1 : e;
    }
    // Every word was followed by a delimiter, so the last one is surplus.
    out.TrimLastWordDelimiter();
    return count;
}

// A must escape wins over the dictionary, an equivalent word replaces the key, and a backup escape
// is used only after every lookup has failed. False means that nothing was appended and the caller
// has to add the unknown word.
bool CDictionary::SmartLookupWord_EN(CString word, const CEscapedString& escape, CWordsLookedup& out) const {
    // The new word takes its pronunciations from the escape but its name from the sentence,
    // punctuation included.
    auto appendExplicit = [&] {
        CWord* made = escape.CreateWord();
        made->SetWord(word);
        out.AppendForeignWord(made, false);
        return true;
    };
    if (escape.IsMust()) return appendExplicit();
    int leading = 0, trailingStart = 0;
    CString key;
    if (escape.IsEquivalentWord()) {
        key = RemoveLeadingTrailingPunctsFromWord(escape.GetWord(), leading, trailingStart);
    } else {
        key = RemoveLeadingTrailingPunctsFromWord(word, leading, trailingStart);
        bool numeric = !key.IsEmpty(), hasDot = false;
        for (int i = 0; i < key.GetLength(); ++i) {
            numeric = numeric && (IsDigit(key[i]) || key[i] == '.');
            hasDot = hasDot || key[i] == '.';
        }
        // The amount becomes a hyphenated key that LookupWordsWithHyphens later splits: "$5" gives
        // "5-DOLLARS", read as FIVE DOLLARS, and "$1" gives "1-DOLLAR". An amount with a dot gets
        // no currency word.
        if (leading > 0 && word[leading - 1] == '$' && numeric && !hasDot)
            key += key == "1" ? "-DOLLAR" : "-DOLLARS";
        // Here a dot is allowed: "2.5%" gives "2.5-PERCENT", read as TWO POINT FIVE PERCENT.
        if (trailingStart < word.GetLength() && word[trailingStart] == '%' && numeric) key += "-PERCENT";
    }
    // Pure punctuation counts as found, which keeps it from being listed as an unknown word.
    if (key.IsEmpty()) return true;
    bool endsWithPunct = false;
    // The whole key goes first, so a dictionary entry that itself contains hyphens or dots wins
    // over its parts. The later tries can follow a failed one because each restores the length of
    // out before it returns false.
    if (LookupSingleWord(key, out, endsWithPunct) || LookupWordsWithHyphens(key, out, endsWithPunct) ||
        LookupAbbreviations(key, out))
        return true;
    if (escape.IsBackup()) return appendExplicit();
    return false;
}

// The same three tries as in SmartLookupWord_EN, for a key without escape, "$" or "%".
bool CDictionary::LookupWord_EN(const CString& key, CWordsLookedup& out, bool& endsWithPunct) const {
    if (key.IsEmpty()) return true;
    return LookupSingleWord(key, out, endsWithPunct) || LookupWordsWithHyphens(key, out, endsWithPunct) ||
           LookupAbbreviations(key, out);
}

// The dictionary is asked before the digits are read, so an entry named by a number overrides its
// spoken form.
bool CDictionary::LookupSingleWord(const CString& key, CWordsLookedup& out, bool& endsWithPunct) const {
    if (LookupSingleWordInDictionary(key, out)) return true;
    if (key.IsEmpty() || key.SpanIncluding("0123456789.,").GetLength() != key.GetLength()) return false;
    char last = key[key.GetLength() - 1];
    // A single final mark is cut off and reported through endsWithPunct: "1999." is read as 1999.
    if (last == '.' || last == ',') {
        if (!LookupDigits(key.Left(key.GetLength() - 1), out)) return false;
        endsWithPunct = true;
        return true;
    }
    return LookupDigits(key, out);
}

const CWord* CDictionary::FindWordForLookup(const CString& key) const {
    // Only English keys are upper-cased, so "Hello" is searched as "HELLO"; for other languages
    // the key must match as written.
    if (m_Language != CVamloEngine::LANG_EN) return FindWord(key);
    return FindWord(platform::UpperCasedSingleByteLetters(key.str()).c_str());
}

// Appends nothing when the word is missing. The number readings mostly ignore the result, so a
// dictionary without "AND" simply leaves that word out.
bool CDictionary::LookupSingleWordInDictionary(const CString& key, CWordsLookedup& out) const {
    const CWord* word = FindWordForLookup(key);
    if (word == nullptr) return false;
    out.AppendCWord(*word, false);
    return true;
}

// All parts must be found or none is kept. Empty parts are skipped, so a doubled, leading or final
// hyphen does no harm, and only the last part can set endsWithPunct.
bool CDictionary::LookupWordsWithHyphens(const CString& key, CWordsLookedup& out, bool& endsWithPunct) const {
    const unsigned saved = out.GetNumWordsLookedup();
    bool seen = false;
    int from = 0;
    for (int i = 0; i < key.GetLength(); ++i) {
        if (key[i] != '-') continue;
        seen = true;
        CString part = key.Mid(from, i - from);
        bool ignored = false;
        if (!part.IsEmpty() && !LookupSingleWord(part, out, ignored)) {
            out.SetNumWordsLookedup(saved);
            return false;
        }
        from = i + 1;
    }
    if (!seen) return false;
    if (from >= key.GetLength()) return true;
    if (!LookupSingleWord(key.Mid(from), out, endsWithPunct)) {
        out.SetNumWordsLookedup(saved);
        return false;
    }
    return true;
}

bool CDictionary::LookupAbbreviations(const CString& key, CWordsLookedup& out) const {
    // Letters or digits at even positions and dots at odd ones: "U.S.A" and "U.S.A." both pass,
    // "USA" fails at its second character.
    for (int i = 0; i < key.GetLength(); ++i)
        if (i % 2 == 0 ? !IsAsciiAlnum(key[i]) : key[i] != '.') return false;
    const unsigned saved = out.GetNumWordsLookedup();
    for (int i = 0; i < key.GetLength(); i += 2) {
        bool ignored = false;
        if (!LookupSingleWord(CString(key[i]), out, ignored)) {
            out.SetNumWordsLookedup(saved);
            return false;
        }
    }
    return key.GetLength() > 0;
}

// ---- numbers ----------------------------------------------------------------

bool CDictionary::LookupDigits(const CString& key, CWordsLookedup& out) const {
    // LookupSingleWord serves all languages, so the choice of number reading is made here.
    if (m_Language == CVamloEngine::LANG_TW || m_Language == CVamloEngine::LANG_CN)
        return LookupDigits_TW(key, out);
    if (m_Language == CVamloEngine::LANG_JP) return LookupDigits_JP(key, out);
    return LookupDigits_EN(key, out);
}

bool CDictionary::LookupDigits_EN(const CString& key, CWordsLookedup& out) const {
    CString u(key);
    u.Remove(',');
    int dot = u.Find('.');
    if (dot < 0) return LookupOneNumber_EN(u, out);
    // With one dot the fraction is read digit by digit: "3.14" gives THREE POINT ONE FOUR, and
    // ".5" gives POINT FIVE.
    if (u.Find('.', dot + 1) < 0) {
        if (dot >= 1) LookupOneNumber_EN(u.Left(dot), out);
        LookupSingleWordInDictionary("POINT", out);
        for (int i = dot + 1; i < u.GetLength(); ++i) LookupSingleDigit_EN(u[i], out);
        return true;
    }
    // Several dots (a version or an address): every part is a whole number,
    // the parts joined by "DOT".
    int from = 0;
    // from must move past the dot before the next Find uses it. After the last dot next is -1 and
    // from marks the final part, which is read below: "1.2.3" gives ONE DOT TWO DOT THREE.
    for (int next = dot; next >= 0; from = next + 1, next = u.Find('.', from)) {
        LookupOneNumber_EN(u.Mid(from, next - from), out);
        LookupSingleWordInDictionary("DOT", out);
    }
    LookupOneNumber_EN(u.Mid(from), out);
    return true;
}

bool CDictionary::LookupOneNumber_EN(const CString& d, CWordsLookedup& out) const {
    const int length = d.GetLength();
    // Fifteen digits are the most that the group words below can name, the largest being TRILLION
    // with 12 digits remaining.
    if (length > 15) return false;
    if (length == 0) return true;
    int andAt = -1;
    if (length > 2) {
        int r = length - 1;
        while (r >= 0 && d[r] == '0') --r;
        // andAt is the index of the digit that "AND" precedes, found from the last nonzero digit
        // r: 105 gives 2 (AND FIVE), 123 gives 1 (AND TWENTY THREE), 120 gives 1, and 100 gives
        // none. In 12000 the index falls inside a pair read as one, so no "AND" is spoken.
        if (r > 0) andAt = (r == length - 1) ? (d[r - 1] == '0' ? r : r - 1) : r;
    }
    enum { HUNDREDS = 0, UNITS = 1, TENS = 2 };
    static const char* const kGroupWords[] = {"THOUSAND", "MILLION", "BILLION", "TRILLION"};
    // The enum values match this remainder: one leading digit is UNITS, two start at TENS, three
    // at HUNDREDS. Renumbering the enum would break the start.
    int place = length % 3;
    bool spoken = false;
    for (int i = 0; i < length;) {
        // A group is named once its digits are done, and only if one was spoken: 1000005 gets
        // MILLION but no THOUSAND. This precedes the "AND" test so that 1005 reads ONE THOUSAND
        // AND FIVE.
        if (place == HUNDREDS && i > 0 && spoken) {
            int remaining = length - i;
            if (remaining >= 3 && remaining <= 12 && remaining % 3 == 0)
                LookupSingleWordInDictionary(kGroupWords[remaining / 3 - 1], out);
            spoken = false;
        }
        if (i == andAt) LookupSingleWordInDictionary("AND", out);
        const char c = d[i];
        if (place == HUNDREDS) {
            if (c != '0') {
                LookupSingleDigit_EN(c, out);
                LookupSingleWordInDictionary("HUNDRED", out);
                spoken = true;
            }
            place = TENS;
            ++i;
        } else if (place == TENS) {
            if (c == '0') {
                place = UNITS;
                ++i;
            } else {
                LookupTwoDigits(c, i + 1 < length ? d[i + 1] : '\0', out);
                spoken = true;
                place = HUNDREDS;
                i += 2;
            }
        } else {
            // A zero in the units place is silent unless it is the whole number.
            if (length == 1 || c != '0') {
                LookupSingleDigit_EN(c, out);
                spoken = true;
            }
            place = HUNDREDS;
            ++i;
        }
    }
    return true;
}

bool CDictionary::LookupSingleDigit_EN(char c, CWordsLookedup& out) const {
    return IsDigit(c) && LookupSingleWordInDictionary(kDigitWords[c - '0'], out);
}

bool CDictionary::LookupTwoDigits(char tens, char units, CWordsLookedup& out) const {
    if (!IsDigit(tens)) return false;
    if (tens == '0') return LookupSingleDigit_EN(units, out);
    // 10 to 19 are single words, so the units digit picks the word instead of adding one.
    if (tens == '1')
        return LookupSingleWordInDictionary(IsDigit(units) ? kTeenWords[units - '0'] : "ONE", out);
    LookupSingleWordInDictionary(kTensWords[tens - '0'], out);
    if (units != '0') LookupSingleDigit_EN(units, out);
    return true;
}

// ---- phoneme string of a lookup -------------------------------------------

CString CDictionary::PhonemesToString(const CWordsLookedup& list, const unsigned* selected,
                                      const char* wordJoint, const char* unknownText,
                                      const char* delimiterText, const char* endOfSentenceText,
                                      const char* endOfLineText) const {
    CString out;
    bool previousWasWord = false;
    for (unsigned i = 0; i < list.GetNumWordsLookedup(); ++i) {
        const CWord* word = list[i].GetWordPointer();
        switch (list.GetWordType(i)) {
            case CWordsLookedup::WORD_KNOWN: {
                // selected is indexed by list entry, delimiters included, not by word number. A
                // choice out of range falls back to the first pronunciation.
                unsigned k = selected != nullptr ? selected[i] : 0;
                if (k >= word->GetNumPronunciations()) k = 0;
                CString phonemes = word->GetPhonemes(k);
                if (wordJoint != nullptr) {
                    // The added blank becomes the joint between two words in the Replace below.
                    // With "-" as joint, "a b" after another word gives "-a-b"; trimming first
                    // avoids a joint at the end.
                    if (previousWasWord) phonemes = " " + phonemes;
                    phonemes.TrimRight(' ');
                    phonemes.Replace(" ", wordJoint);
                } else {
                    phonemes.Remove(' ');
                }
                out += phonemes;
                previousWasWord = true;
                break;
            }
            case CWordsLookedup::WORD_UNKNOWN:
                if (wordJoint != nullptr && previousWasWord) out += wordJoint;
                if (unknownText != nullptr) out += unknownText;
                previousWasWord = true;
                break;
            case CWordsLookedup::WORD_NONE:
                break;
            case CWordsLookedup::WORD_END_OF_SENTENCE:
                out += endOfSentenceText;
                previousWasWord = false;
                break;
            case CWordsLookedup::WORD_END_OF_LINE:
                out += endOfLineText;
                previousWasWord = false;
                break;
            // The delimiter text already separates the words, so the next word gets no joint in
            // front.
            case CWordsLookedup::WORD_DELIMITER:
                out += delimiterText;
                previousWasWord = false;
                break;
        }
    }
    return out;
}
