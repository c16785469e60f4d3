/*
 * Collects the result of a sentence lookup as a list of word pointers, and reads and writes
 * escapes, the texts between "|" bars that carry pronunciations or another word. The list owns
 * just the unknown and foreign words; other words belong elsewhere and must outlive it. Sentence
 * ends, line ends and delimiters are marker words inside the list object, known by their address,
 * so copying has to redirect pointers. Escape bodies are parsed by CEscapedString with the
 * version-1 record reader, and GenerateEscapedString writes the same form.
 */
#include "engine/Dictionary/WordsLookedup.h"

#include <fstream>
#include <locale>
#include <sstream>
#include <string>
#include <unordered_map>

#include "engine/Dictionary/DictionaryText.h"
#include "platform/DoubleByteText.h"

namespace {

// Next capacity of a full array: half as much again, at least one more, and
// never below the initial capacity.
template <typename T>
void GrowIfFull(std::vector<T>& v, unsigned& capacity, unsigned initial) {
    if (v.size() < capacity) return;
    // From capacity 0 with an initial size of 0 the steps are 1, 2, 3, 4, 6: half of 1 rounds down
    // to 0, so the rule of at least one more has to take over.
    unsigned next = capacity + capacity / 2;
    if (next == 0) next = initial;
    if (next <= capacity) next = capacity + 1;
    capacity = next;
    v.reserve(capacity);
}

}  // namespace

// ---- CWordsLookedup -------------------------------------------------------

CWordsLookedup::CWordsLookedup() : m_OutOfRange(&m_WordDelimiter, false) {
    m_EndOfSentence.SetName(".");
    m_EndOfLine.SetName("\n");
    m_WordDelimiter.SetName(" ");
}

CWordsLookedup::CWordsLookedup(const CWordsLookedup& other) : CWordsLookedup() {
    // In a copy the out-of-range entry is a default one instead of the delimiter; the assignment
    // below does not touch it.
    m_OutOfRange = CPWord();
    *this = other;
}

CWordsLookedup::~CWordsLookedup() { FreeArray(); }

// Words that the source owns are copied first and noted in a map from old to new address, so that
// the entries can then point at the copies. Dictionary words are not in the map and stay shared.
// Markers are swapped for this object's own, because GetWordType knows them by address and the
// source may be gone later.
CWordsLookedup& CWordsLookedup::operator=(const CWordsLookedup& other) {
    if (this == &other) return *this;
    // Must precede the line that takes over m_nMaxEntries, since it sets that to 0.
    FreeArray();
    m_nInitialSize = other.m_nInitialSize;
    m_nMaxEntries = other.m_nMaxEntries;
    std::unordered_map<const CWord*, const CWord*> copies;
    for (const auto& w : other.m_UnknownWords) {
        m_UnknownWords.push_back(std::make_unique<CWord>(*w));
        copies[w.get()] = m_UnknownWords.back().get();
    }
    for (const auto& w : other.m_ForeignWords) {
        m_ForeignWords.push_back(std::make_unique<CWord>(*w));
        copies[w.get()] = m_ForeignWords.back().get();
    }
    m_Entries.reserve(m_nMaxEntries);
    for (const CPWord& e : other.m_Entries) {
        CPWord copy;
        switch (other.GetWordType(e.GetWordPointer())) {
            case WORD_KNOWN:
            case WORD_UNKNOWN: {
                copy = e;
                auto owned = copies.find(e.GetWordPointer());
                if (owned != copies.end()) copy.SetWordPointer(owned->second);
                break;
            }
            case WORD_END_OF_SENTENCE:
                copy.SetWordPointer(&m_EndOfSentence, false);
                break;
            case WORD_END_OF_LINE:
                copy.SetWordPointer(&m_EndOfLine, false);
                break;
            case WORD_DELIMITER:
                copy.SetWordPointer(&m_WordDelimiter, false);
                break;
            case WORD_NONE:
                break;
        }
        m_Entries.push_back(copy);
    }
    return *this;
}

// Only notes the size; the array is reserved when the first entry is added.
void CWordsLookedup::Init(unsigned n) {
    FreeArray();
    m_nInitialSize = n;
}

// Entries and owned words go together, as entries may point to those words. The initial size stays
// for the next growth.
void CWordsLookedup::FreeArray() {
    m_Entries.clear();
    m_Entries.shrink_to_fit();
    m_nMaxEntries = 0;
    m_UnknownWords.clear();
    m_ForeignWords.clear();
}

// All indexes past the end share one entry, whereas GetWordType(i) answers WORD_NONE for them.
CPWord& CWordsLookedup::operator[](unsigned i) { return i < m_Entries.size() ? m_Entries[i] : m_OutOfRange; }

const CPWord& CWordsLookedup::operator[](unsigned i) const {
    return i < m_Entries.size() ? m_Entries[i] : m_OutOfRange;
}

CWordsLookedup& CWordsLookedup::operator+=(const CPWord& entry) {
    GrowIfFull(m_Entries, m_nMaxEntries, m_nInitialSize);
    m_Entries.push_back(entry);
    return *this;
}

void CWordsLookedup::Append(const CWord* word, bool showFirstUpper) { *this += CPWord(word, showFirstUpper); }

void CWordsLookedup::AppendCWord(const CWord& word, bool showFirstUpper) { Append(&word, showFirstUpper); }

// Takes ownership: word must come from new, and the caller must not delete it. Whether it counts
// as known depends on its pronunciations alone.
void CWordsLookedup::AppendForeignWord(CWord* word, bool showFirstUpper) {
    m_ForeignWords.emplace_back(word);
    Append(word, showFirstUpper);
}

// The words are held by pointer, so the addresses in the entries stay good when m_UnknownWords
// grows. Having no pronunciation is what makes the word unknown.
void CWordsLookedup::AppendUnknownWord(const char* text, bool showFirstUpper) {
    auto word = std::make_unique<CWord>();
    word->SetWord(text);
    m_UnknownWords.push_back(std::move(word));
    Append(m_UnknownWords.back().get(), showFirstUpper);
}

void CWordsLookedup::AppendEndOfSentence() { Append(&m_EndOfSentence, false); }

void CWordsLookedup::AppendEndOfLine() { Append(&m_EndOfLine, false); }

void CWordsLookedup::AppendWordDelimiter() { Append(&m_WordDelimiter, false); }

void CWordsLookedup::TrimLastWordDelimiter() {
    if (!m_Entries.empty() && m_Entries.back().GetWordPointer() == &m_WordDelimiter) m_Entries.pop_back();
}

// The markers have no pronunciations and would come out as unknown, so their addresses are tested
// first. A marker of another list is not recognised here.
CWordsLookedup::WordType CWordsLookedup::GetWordType(const CWord* word) const {
    if (word == nullptr) return WORD_NONE;
    if (word == &m_EndOfSentence) return WORD_END_OF_SENTENCE;
    if (word == &m_EndOfLine) return WORD_END_OF_LINE;
    if (word == &m_WordDelimiter) return WORD_DELIMITER;
    return word->GetNumPronunciations() > 0 ? WORD_KNOWN : WORD_UNKNOWN;
}

CWordsLookedup::WordType CWordsLookedup::GetWordType(unsigned i) const {
    return i < m_Entries.size() ? GetWordType(m_Entries[i].GetWordPointer()) : WORD_NONE;
}

unsigned CWordsLookedup::CountKnownWords() const {
    unsigned n = 0;
    for (const CPWord& e : m_Entries) n += GetWordType(e.GetWordPointer()) == WORD_KNOWN;
    return n;
}

unsigned CWordsLookedup::CountUnknownWords() const {
    unsigned n = 0;
    for (const CPWord& e : m_Entries) n += GetWordType(e.GetWordPointer()) == WORD_UNKNOWN;
    return n;
}

// Can only shorten the list; a larger n changes nothing. Owned words of dropped entries live on
// until FreeArray.
void CWordsLookedup::SetNumWordsLookedup(unsigned n) {
    if (n < m_Entries.size()) m_Entries.resize(n);
}

int CWordsLookedup::WriteToFile(const char* path, const CPhonemeSet& set) const {
    if (path == nullptr) return -1;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return -2;
    // Keeps digit grouping of a global locale out of the numbers.
    out.imbue(std::locale::classic());
    return WriteToFile(out, set);
}

int CWordsLookedup::WriteToFile(std::ostream& out, const CPhonemeSet& set) const {
    out << "Number of words lookedup = " << m_Entries.size() << ", Max = " << m_nMaxEntries << '\n';
    for (const CPWord& e : m_Entries) {
        const CWord* word = e.GetWordPointer();
        switch (GetWordType(word)) {
            case WORD_KNOWN:
                out << "Known Word: " << static_cast<const char*>(word->Name()) << " with "
                    << word->GetNumPronunciations() << " pronunciations\n";
                // Each line shows the display form, the escape of this pronunciation and an escape
                // that names the word, such as "b A1 = n A0 n", "(1 1 ? 2 10 0 2 bAnAn)" and "(3
                // BANAN)".
                for (unsigned k = 0; k < word->GetNumPronunciations(); ++k) {
                    const CWordInfo& pron = word->GetWordInfo(k);
                    out << '\t' << pron.GetPhonemesWithSyllablesAndStress(set).GetString() << "\t("
                        << GenerateEscapedString(pron, 1, false, true).GetString() << ")\t("
                        << GenerateEscapedString(word->GetWord(), set, 3, false, true).GetString() << ")\n";
                }
                break;
            case WORD_UNKNOWN:
                out << "Unknown Word: " << static_cast<const char*>(word->Name()) << '\n';
                break;
            case WORD_NONE:
                out << "Null Pointer\n";
                break;
            case WORD_END_OF_SENTENCE:
                out << "End Of Sentence\n";
                break;
            case WORD_END_OF_LINE:
                out << "End Of Line\n";
                break;
            case WORD_DELIMITER:
                out << "Word Delimiter\n";
                break;
        }
    }
    return 0;
}

// ---- CEscapedString -------------------------------------------------------

CEscapedString::CEscapedString(const CString& text) {
    if (!text.IsEmpty() && LoadFromString(text) < 0) ClearData();
}

// Leaves type and upper-case flag alone, so a flag read early in an escape survives the word or
// records that follow it.
void CEscapedString::ClearWordInfo() {
    SetName("");
    InitNumPronunciations(0);
}

void CEscapedString::ClearData() {
    m_nType = ESC_NONE;
    m_bShowFirstUpper = false;
    ClearWordInfo();
}

// Reads fields until the text ends: a type number, then what that type needs. A later word or set
// of pronunciations replaces an earlier one. Returns 0, also for empty text, or a negative code
// with the object left empty.
int CEscapedString::LoadFromString(const char* body) {
    ClearData();
    std::istringstream in(body ? body : "");
    in.imbue(std::locale::classic());
    auto fail = [this](int code) {
        ClearData();
        return code;
    };
    for (;;) {
        std::string field;
        // A type number that is the last field is not applied.
        if (!dictext::ReadToken(in, field, 16) || in.eof()) return 0;
        std::int32_t type = 0;
        std::istringstream number(field);
        if (!dictext::ReadInt(number, type) || !IsValidType(type)) return fail(-1);
        if (type == ESC_MUST || type == ESC_BACKUP) {
            ClearWordInfo();
            std::uint32_t n = 0;
            if (!dictext::ReadUnsigned(in, n)) n = 0;
            if (n == 0) return fail(-6);
            if (n > kMaxPronunciations) return fail(-2);
            InitNumPronunciations(n);
            for (unsigned k = 0; k < n; ++k)
                if (GetWordInfo(k).LoadFromFile_v1(in) != 0) return fail(-4);
            m_nType = type;
        } else if (type == ESC_EQUIVALENT) {
            ClearWordInfo();
            std::string word;
            if (!dictext::ReadToken(in, word, kMaxNameLength + 1) || word.size() > kMaxNameLength + 1)
                return fail(-5);
            CWord::SetWord(word.c_str());
            m_nType = type;
        } else if (type == ESC_SHOW_UPPER) {
            std::int32_t flag = 0;
            if (!dictext::ReadInt(in, flag)) flag = 0;
            m_bShowFirstUpper = flag != 0;
            // The flag sets the type only when nothing else has; otherwise it just adds to the
            // word or pronunciations.
            if (m_nType == ESC_NONE) m_nType = ESC_SHOW_UPPER;
        }
    }
}

// ---- escape texts ---------------------------------------------------------

int ExtractEscapedString(const char* text, int start, CString& body) {
    body.Empty();
    if (text == nullptr) return 0;
    // start is the place after the opening bar; the result is the index of the closing bar, or of
    // the end of the text if there is none. "a|3 B|c" with start 2 gives "3 B" and 5. The walk
    // goes by characters because "|" can be the second byte of a Big5 or Shift-JIS character.
    const char* begin = text + start;
    const char* p = begin;
    while (*p && *p != '|') p += platform::CharBytes(p);
    body = CString(begin, static_cast<int>(p - begin));
    return static_cast<int>(p - text);
}

// Returns the code of the first escape that does not parse, else 0. An escape without a closing
// bar is parsed up to the end of the text.
int CheckEscapedString(const char* text) {
    if (CShortString::IsEmptyStringPointer(text)) return 0;
    for (int i = 0; text[i];) {
        if (text[i] != '|') {
            i += static_cast<int>(platform::CharBytes(text + i));
            continue;
        }
        CString body;
        int end = ExtractEscapedString(text, i + 1, body);
        CEscapedString scratch;
        int code = scratch.LoadFromString(body);
        if (code != 0) return code;
        if (text[end] == 0) return 0;
        i = end + 1;
    }
    return 0;
}

// Turns "a|3 B|c" into "ac". Without a closing bar everything from the opening bar on is dropped.
CString RemoveEscapedString(const char* text) {
    CString out;
    if (text == nullptr) return out;
    for (const char* p = text; *p;) {
        if (*p == '|') {
            const char* close = p + 1;
            while (*close && *close != '|') close += platform::CharBytes(close);
            if (*close == 0) break;
            p = close + 1;
        } else {
            const size_t bytes = platform::CharBytes(p);
            out += CString(p, static_cast<int>(bytes));
            p += bytes;
        }
    }
    return out;
}

// One pronunciation of type 1 with both flags set gives "|1 1 ? 2 10 0 2 bAnAn 4 1|". The result
// is empty without pronunciations, for another type, or when the records exceed 255 bytes; type,
// count, flag and bars do not count towards that limit.
CString GenerateEscapedString(const CWordInfo* prons, unsigned n, unsigned type, bool showFirstUpper,
                              bool withBars) {
    constexpr size_t kMaxBody = 255;
    if (prons == nullptr || n == 0 || (type != 1 && type != 2)) return CString();
    std::ostringstream body;
    body.imbue(std::locale::classic());
    for (unsigned k = 0; k < n; ++k) prons[k].WriteToFile_v1(body);
    if (!body || body.str().size() > kMaxBody) return CString();
    CString out;
    if (withBars) out += '|';
    out.AppendFormat("%u %u", type, n);
    out += body.str();
    if (showFirstUpper) out.AppendFormat(" %d %d", 4, 1);
    if (withBars) out += '|';
    return out;
}

CString GenerateEscapedString(const CWordInfo& pron, unsigned type, bool showFirstUpper, bool withBars) {
    return GenerateEscapedString(&pron, 1, type, showFirstUpper, withBars);
}

// For types 1 and 2 text holds phoneme texts split by ";"; for type 3 it is the word itself. That
// word must be one token, because LoadFromString reads up to white space and takes what follows as
// the next type.
CString GenerateEscapedString(const CString& text, const CPhonemeSet& set, unsigned type, bool showFirstUpper,
                              bool withBars) {
    if (type == 1 || type == 2) {
        std::vector<CWordInfo> prons;
        int pos = 0;
        while (pos >= 0) {
            CString piece = text.Tokenize(";", pos);
            // A negative pos means that no piece was left to take, so it is tested before piece is
            // used.
            if (pos < 0) break;
            piece.Trim();
            if (piece.IsEmpty()) continue;
            // With 29 pronunciations held, a further piece that is not blank makes the result
            // empty.
            if (prons.size() + 1 >= CWord::kMaxPronunciations) return CString();
            CWordInfo pron;
            // One piece that does not parse voids the whole text instead of being left out.
            if (!pron.SetValues_v0_with_syllable_delimiters(piece, set)) return CString();
            prons.push_back(std::move(pron));
        }
        if (prons.empty()) return CString();
        return GenerateEscapedString(prons.data(), static_cast<unsigned>(prons.size()), type, showFirstUpper,
                                     withBars);
    }
    if (type != 3) return CString();
    CString out;
    if (withBars) out += '|';
    out += "3 ";
    out += text;
    if (showFirstUpper) out.AppendFormat(" %d %d", 4, 1);
    if (withBars) out += '|';
    return out;
}

// Takes an escape with or without its bars: "|1 1 ? 2 10 0 2 bAnAn|" gives "b A1 = n A0 n" when
// the set's marks are a blank and "=". Several pronunciations are joined by " ; ", which
// GenerateEscapedString can split again. An escape with just a word or a flag has no
// pronunciations and gives an empty text.
CString ConvertEscapedStringToPhonemesWithSyllables(CString escape, const CPhonemeSet& set) {
    escape.Trim(" \t\r\n\v\f|");
    if (escape.IsEmpty()) return CString();
    CEscapedString parsed;
    if (parsed.LoadFromString(escape) < 0 || parsed.IsEmpty()) return CString();
    CString out;
    for (unsigned k = 0; k < parsed.GetNumPronunciations(); ++k) {
        CString display = parsed.GetWordInfo(k).GetPhonemesWithSyllablesAndStress(set);
        if (display.IsEmpty()) continue;
        if (!out.IsEmpty()) out += " ; ";
        out += display;
    }
    return out;
}
