/*
 * Turns phoneme strings of one set into another and records, step by step, how many source
 * characters became how many target characters. GetPhonemeSetConvertFunc picks a function for a
 * pair of sets; that function empties target, walks the source, takes its texts from
 * ConvertPhonemeChar or a set's own lookup, and notes each step through COpWriter. On success the
 * consumed counts add up to the source length and the produced counts to the target length, which
 * lets per-phoneme data be carried across. Where a function returns -1, target is left empty. The
 * ConvertFrom functions at the end share the character tables but look at one character at a time
 * and keep no records.
 */
#include "engine/PhonemeSet/PhonemeSetConversion.h"

#include "engine/PhonemeSet/AlphabetPhonemeSets.h"
#include "engine/PhonemeSet/DisplayPhonemeSets.h"
#include "engine/PhonemeSet/PhonemeCharacterTables.h"

using Conv = EPhonemeCharConversion;

namespace {

// Writes the records of a conversion (when the caller gave an array) and counts them.
class COpWriter {
public:
    // ops may be null, and must otherwise have room for every step, since nothing here checks a
    // bound. One element per source character is enough for the functions that use this writer.
    explicit COpWriter(CPhonemeSetConversionOp* ops) : m_ops(ops) {}
    void Sub(DWORD consumed, DWORD produced) {
        if (m_ops) m_ops[m_count].SetSubOp(consumed, produced);
        // Counted even without an array, so a call with null ops returns the same number as one
        // that stores the records.
        ++m_count;
    }
    int Count() const { return m_count; }

private:
    CPhonemeSetConversionOp* m_ops;
    int m_count = 0;
};

// The factory's set (null only when memory ran out creating it).
const CPhonemeSet* Set(PhonemeSetType type) { return CPhonemeSet::GetPhonemeSet(type); }

// Appends the converted character and records one step for it.
void ConvertOne(Conv conv, char c, int line, CString& target, COpWriter& ops) {
    // The text may be longer than one character, so the record takes its real length rather than
    // assuming one for one. The line argument is the caller's own __LINE__, handed through to
    // ConvertPhonemeChar.
    CString text = ConvertPhonemeChar(conv, c, line);
    target += text;
    ops.Sub(1, static_cast<DWORD>(text.GetLength()));
}

int ConvertEach(Conv conv, const CString& source, CString& target, CPhonemeSetConversionOp* ops, int line) {
    // Emptied before source is read, so source and target must be different objects; the other
    // converters that build target piece by piece need the same.
    target.Empty();
    COpWriter writer(ops);
    for (char c : source.str()) ConvertOne(conv, c, line, target, writer);
    return writer.Count();
}

CString ConvertString(Conv conv, const CString& source, int line) {
    CString target;
    for (char c : source.str()) target += ConvertPhonemeChar(conv, c, line);
    return target;
}

// A QEP3 closure code at s[i] becomes its release; a release directly after it is
// consumed too (i then moves onto it). False when s[i] is no closure code.
bool ConvertClosure(Conv conv, const std::string& s, size_t& i, int line, CString& target, COpWriter& ops) {
    // Example: for "Bb" the release of "B" is "b", so the text of "b" is appended once, with a
    // record of 2 consumed, and i ends on the "b" for the caller's ++i to step past. A "B"
    // followed by anything else, or at the end of the string, still yields the text of "b", but
    // consumes 1.
    if (!CPhonemeSetQEP3::IsClosure(s[i])) return false;
    char release = CPhonemeSetQEP3::GetReleaseConsonant(s[i]);
    CString text = ConvertPhonemeChar(conv, release, line);
    target += text;
    bool withRelease = i + 1 < s.size() && s[i + 1] == release;
    ops.Sub(withRelease ? 2 : 1, static_cast<DWORD>(text.GetLength()));
    if (withRelease) ++i;
    return true;
}

// QEP, QEP3 or QEP4 to DJ: a vowel followed by an r becomes one r-coloured vowel, "Ui" one
// diphthong, and in QEP3 a closure code merges with its release.
int ConvertQEPFamilyToDJ(PhonemeSetType from, Conv conv, const CString& source, CString& target,
                         CPhonemeSetConversionOp* ops, int line) {
    target.Empty();
    COpWriter writer(ops);
    const CPhonemeSet* set = Set(from);
    if (!set) return -1;
    const std::string& s = source.str();
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // The last character has no partner; without this test the pair lookup would be given the
        // string's terminator as second phoneme.
        bool last = i + 1 == s.size();
        // Tried before the single-character path, so that a closure and its release give one
        // record instead of two. Only QEP3 strings take this step.
        if (from == CPhonemeSet::PS_QEP3 && ConvertClosure(conv, s, i, line, target, writer)) continue;
        if (set->IsConsonant(c) || last) {
            ConvertOne(conv, c, line, target, writer);
            continue;
        }
        // Zero means the two characters form no pair; c is then converted alone and the next
        // character gets its own turn. A pair consumes 2 and produces 1, and the extra ++i keeps
        // its second character from being converted again.
        if (const char pair = ConvertPhonemePairToDJ(conv, c, s[i + 1])) {
            target += pair;
            writer.Sub(2, 1);
            ++i;
        } else {
            ConvertOne(conv, c, line, target, writer);
        }
    }
    return writer.Count();
}

// One QCP syllable to display codes; initialCode and finalCode map one character.
template <typename InitialCode, typename FinalCode>
int ConvertQCPSyllable(const CString& source, CString& target, CPhonemeSetConversionOp* ops,
                       InitialCode initialCode, FinalCode finalCode) {
    // An empty source is a success with no records, while any length other than 0 or 2 fails. The
    // records below are fixed at one produced character per code, so initialCode and finalCode
    // must each give exactly one.
    target.Empty();
    if (source.IsEmpty()) return 0;
    if (source.GetLength() != 2) return -1;
    COpWriter writer(ops);
    char first = source[0];
    char second = source[1];
    // Tested first, so "#" never reaches initialCode, whatever the second character is. The true
    // passed to finalCode says that the code stands alone, without an initial before it.
    if (first == '#') {  // no initial
        target += finalCode(second, true);
        writer.Sub(2, 1);
    } else if (second == '(' || second == ')') {  // the final is the bare initial
        // The second character only marks this case and is dropped: the first one is looked up as
        // a final, and both are recorded as 2 consumed, 1 produced.
        target += finalCode(first, true);
        writer.Sub(2, 1);
    } else {
        target += initialCode(first);
        writer.Sub(1, 1);
        target += finalCode(second, false);
        writer.Sub(1, 1);
    }
    return writer.Count();
}

}  // namespace

CPhonemeSetConversionOp::~CPhonemeSetConversionOp() = default;

int ConvertIdentity(const CString& source, CString& target, CPhonemeSetConversionOp* ops) {
    target = source;
    // One record covers the whole string: 5 characters give a copy of 5 to 5. It is written for an
    // empty source as well (0 to 0), so a non-null ops needs at least one element.
    if (ops) ops[0].SetCopyOp(static_cast<DWORD>(source.GetLength()));
    return 1;
}

int ConvertQEPToKK(const CString& source, CString& target, CPhonemeSetConversionOp* ops) {
    return ConvertEach(Conv::QEPToKK, source, target, ops, __LINE__);
}

int ConvertQEP4ToKK(const CString& source, CString& target, CPhonemeSetConversionOp* ops) {
    return ConvertEach(Conv::QEP4ToKK, source, target, ops, __LINE__);
}

int ConvertKKToQEP(const CString& source, CString& target, CPhonemeSetConversionOp* ops) {
    return ConvertEach(Conv::KKToQEP, source, target, ops, __LINE__);
}

int ConvertQEP3ToKK(const CString& source, CString& target, CPhonemeSetConversionOp* ops) {
    target.Empty();
    COpWriter writer(ops);
    const std::string& s = source.str();
    for (size_t i = 0; i < s.size(); ++i) {
        // Closure codes are tried first; ConvertClosure may move i onto the release, so s[i] is
        // read for ConvertOne only after it has returned false and left i alone.
        if (!ConvertClosure(Conv::QEP3ToKK, s, i, __LINE__, target, writer))
            ConvertOne(Conv::QEP3ToKK, s[i], __LINE__, target, writer);
    }
    return writer.Count();
}

// A KK plosive becomes a QEP3 closure followed by its release, the order in which the
// QEP3 readers expect them ("b" gives "Bb", "E" gives "Gg").
int ConvertKKToQEP3(const CString& source, CString& target, CPhonemeSetConversionOp* ops) {
    target.Empty();
    COpWriter writer(ops);
    // The plosive test applied to the KK characters below is the DJ set's; without that set the
    // conversion fails.
    const CPhonemeSet* dj = Set(CPhonemeSet::PS_DJ);
    if (!dj) return -1;
    for (char c : source.str()) {
        if (!dj->IsPlosiveConsonant(c)) {
            ConvertOne(Conv::KKToQEP3, c, __LINE__, target, writer);
            continue;
        }
        // The closure is looked up from the converted release, not from the KK character: "E"
        // first becomes "g", and "g" then gives "G", so target receives "Gg". The record of 1 to 2
        // relies on the release being a single character. Target can thus grow to twice the source
        // length while the record count stays at one per source character.
        CString release = ConvertPhonemeChar(Conv::KKToQEP3, c, __LINE__);
        target += CPhonemeSetQEP3::GetClosureConsonant(release[0]);
        target += release;
        writer.Sub(1, 2);
    }
    return writer.Count();
}

int ConvertKKToQEP4(const CString& source, CString& target, CPhonemeSetConversionOp* ops) {
    target.Empty();
    COpWriter writer(ops);
    const CPhonemeSet* kk = Set(CPhonemeSet::PS_KK);
    if (!kk) return -1;
    const std::string& s = source.str();
    for (size_t i = 0; i < s.size(); ++i) {
        // An r directly after a vowel is written as "c"; at the start of the string or after a
        // non-vowel it goes through the table like any other character. The test looks back at the
        // source, not at target, so the KK vowel test sees KK characters.
        if (s[i] == 'r' && i > 0 && kk->IsVowel(s[i - 1])) {
            target += 'c';
            writer.Sub(1, 1);
        } else {
            ConvertOne(Conv::KKToQEP4, s[i], __LINE__, target, writer);
        }
    }
    return writer.Count();
}

int ConvertQEPToDJ(const CString& source, CString& target, CPhonemeSetConversionOp* ops) {
    return ConvertQEPFamilyToDJ(CPhonemeSet::PS_QEP, Conv::QEPToDJ, source, target, ops, __LINE__);
}

int ConvertQEP3ToDJ(const CString& source, CString& target, CPhonemeSetConversionOp* ops) {
    return ConvertQEPFamilyToDJ(CPhonemeSet::PS_QEP3, Conv::QEP3ToDJ, source, target, ops, __LINE__);
}

int ConvertQEP4ToDJ(const CString& source, CString& target, CPhonemeSetConversionOp* ops) {
    return ConvertQEPFamilyToDJ(CPhonemeSet::PS_QEP4, Conv::QEP4ToDJ, source, target, ops, __LINE__);
}

int ConvertQCPToBPMF(const CString& source, CString& target, CPhonemeSetConversionOp* ops) {
    // The cast relies on the factory creating a CPhonemeSetBPMF for PS_BPMF; a change there must
    // be matched here. The lambda for finals ignores the stand-alone flag, as the BPMF lookup
    // takes only the character.
    const auto* bpmf = static_cast<const CPhonemeSetBPMF*>(Set(CPhonemeSet::PS_BPMF));
    if (!bpmf) {
        target.Empty();
        return -1;
    }
    return ConvertQCPSyllable(
        source, target, ops, [&](char c) { return bpmf->QCPInitial2BPMF(c); },
        [&](char c, bool) { return bpmf->QCPFinal2BPMF(c); });
}

int ConvertQCPToPinyin(const CString& source, CString& target, CPhonemeSetConversionOp* ops) {
    const auto* pinyin = static_cast<const CPhonemeSetPinyin*>(Set(CPhonemeSet::PS_PINYIN));
    if (!pinyin) {
        target.Empty();
        return -1;
    }
    // Unlike BPMF, the pinyin lookup is told whether the final stands alone, so the same final can
    // get a different code after an initial.
    return ConvertQCPSyllable(
        source, target, ops, [&](char c) { return pinyin->QCPInitial2Pinyin(c); },
        [&](char c, bool alone) { return pinyin->QCPFinal2Pinyin(c, alone); });
}

int ConvertQJPToRomaji(const CString& source, CString& target, CPhonemeSetConversionOp* ops) {
    // Consonant, glide, vowel and a closing N or "#" at most ("kjaN", "cja#").
    constexpr int kMaxSyllablePhonemes = 4;
    // An empty source is an error here, whereas ConvertQCPSyllable accepts one with 0 records.
    if (source.GetLength() < 1 || source.GetLength() > kMaxSyllablePhonemes) {
        target.Empty();
        return -1;
    }
    return ConvertEach(Conv::QJPToRomaji, source, target, ops, __LINE__);
}

PhonemeSetConvertFunc GetPhonemeSetConvertFunc(PhonemeSetType from, PhonemeSetType to) {
    // QEP2 rows use the QEP3 functions, in line with the factory, which serves QEP2 with a QEP3
    // object. QEP2 to QEP3 itself has no row and gives null. DJ appears only as a target.
    static const struct {
        PhonemeSetType from;
        PhonemeSetType to;
        PhonemeSetConvertFunc func;
    } kFuncs[] = {
        {CPhonemeSet::PS_QEP, CPhonemeSet::PS_KK, ConvertQEPToKK},
        {CPhonemeSet::PS_QEP, CPhonemeSet::PS_DJ, ConvertQEPToDJ},
        {CPhonemeSet::PS_KK, CPhonemeSet::PS_QEP, ConvertKKToQEP},
        {CPhonemeSet::PS_KK, CPhonemeSet::PS_QEP2, ConvertKKToQEP3},
        {CPhonemeSet::PS_KK, CPhonemeSet::PS_QEP3, ConvertKKToQEP3},
        {CPhonemeSet::PS_KK, CPhonemeSet::PS_QEP4, ConvertKKToQEP4},
        {CPhonemeSet::PS_QEP2, CPhonemeSet::PS_KK, ConvertQEP3ToKK},
        {CPhonemeSet::PS_QEP3, CPhonemeSet::PS_KK, ConvertQEP3ToKK},
        {CPhonemeSet::PS_QEP2, CPhonemeSet::PS_DJ, ConvertQEP3ToDJ},
        {CPhonemeSet::PS_QEP3, CPhonemeSet::PS_DJ, ConvertQEP3ToDJ},
        {CPhonemeSet::PS_QEP4, CPhonemeSet::PS_KK, ConvertQEP4ToKK},
        {CPhonemeSet::PS_QEP4, CPhonemeSet::PS_DJ, ConvertQEP4ToDJ},
        {CPhonemeSet::PS_QCP, CPhonemeSet::PS_BPMF, ConvertQCPToBPMF},
        {CPhonemeSet::PS_QCP, CPhonemeSet::PS_PINYIN, ConvertQCPToPinyin},
        {CPhonemeSet::PS_QJP, CPhonemeSet::PS_ROMAJI, ConvertQJPToRomaji},
    };
    // Checked before the equality test, otherwise PS_NONE to PS_NONE would give ConvertIdentity.
    if (from == CPhonemeSet::PS_NONE || to == CPhonemeSet::PS_NONE) return nullptr;
    if (from == to) return ConvertIdentity;
    for (const auto& f : kFuncs)
        if (f.from == from && f.to == to) return f.func;
    return nullptr;
}

// Each character is looked up alone, so a vowel and a following r stay two lookups here, where
// ConvertQEPToDJ can merge them into one character.
CString ConvertFromQEPToVamloDJEncoding(const CString& source) {
    return ConvertString(Conv::QEPToDJ, source, __LINE__);
}
// Neither closures nor vowel pairs are merged: a closure code and its release are looked up
// separately, unlike in ConvertQEP3ToDJ.
CString ConvertFromQEP3ToVamloDJEncoding(const CString& source) {
    return ConvertString(Conv::QEP3ToDJ, source, __LINE__);
}
CString ConvertFromQEP4ToVamloDJEncoding(const CString& source) {
    return ConvertString(Conv::QEP4ToDJ, source, __LINE__);
}
CString ConvertFromQEPToVamloKKEncoding(const CString& source) {
    return ConvertString(Conv::QEPToKK, source, __LINE__);
}
CString ConvertFromQEP3ToVamloKKEncoding(const CString& source) {
    return ConvertString(Conv::QEP3ToKK, source, __LINE__);
}
CString ConvertFromQEP4ToVamloKKEncoding(const CString& source) {
    return ConvertString(Conv::QEP4ToKK, source, __LINE__);
}
// No PhonemeSetType exists for this target encoding, so it cannot be requested through
// GetPhonemeSetConvertFunc.
CString ConvertFromQEPToTalmerEncoding(const CString& source) {
    return ConvertString(Conv::QEPToTalmer, source, __LINE__);
}
CString ConvertFromQEP3ToTalmerEncoding(const CString& source) {
    return ConvertString(Conv::QEP3ToTalmer, source, __LINE__);
}
CString ConvertFromVamloDJEncodingToQEP(const CString& source) {
    return ConvertString(Conv::DJToQEP, source, __LINE__);
}
CString ConvertFromVamloDJEncodingToQEP3(const CString& source) {
    return ConvertString(Conv::DJToQEP3, source, __LINE__);
}
CString ConvertFromVamloDJEncodingToQEP4(const CString& source) {
    return ConvertString(Conv::DJToQEP4, source, __LINE__);
}
CString ConvertFromVamloKKEncodingToQEP(const CString& source) {
    return ConvertString(Conv::KKToQEP, source, __LINE__);
}
// No closures are inserted: "b" gives "b" here but "Bb" in ConvertKKToQEP3.
CString ConvertFromVamloKKEncodingToQEP3(const CString& source) {
    return ConvertString(Conv::KKToQEP3, source, __LINE__);
}
// The rule that writes an r after a vowel as "c" belongs to ConvertKKToQEP4 and is not applied
// here; r takes its table entry wherever it stands.
CString ConvertFromVamloKKEncodingToQEP4(const CString& source) {
    return ConvertString(Conv::KKToQEP4, source, __LINE__);
}
// Has no syllable limit, so empty and longer strings that ConvertQJPToRomaji refuses are converted
// too.
CString ConvertFromQJPToVamloRomajiEncoding(const CString& source) {
    return ConvertString(Conv::QJPToRomaji, source, __LINE__);
}
