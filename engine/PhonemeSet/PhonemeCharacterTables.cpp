/*
 * Converts phoneme characters between the QEP family and DJ, KK and Talmer, and from QJP to
 * romaji, by scanning constant tables. The requested conversion is first resolved to its row in
 * kConversions, which names the table, the column and the QEP variant to use. Lookup then takes
 * the first table row that fits all three, and a character without one becomes a fallback
 * character, with a warning for some conversions. Pairs of characters that form one DJ code have
 * their own table and function, which must be asked before the two are converted singly, since the
 * single conversion sees no neighbour.
 */
#include "engine/PhonemeSet/PhonemeCharacterTables.h"

#include "audio/ErrorReport.h"
#include "platform/Types.h"

namespace {

// Marks a table cell without text. Lookup passes over such a cell and goes on, so a later row for
// the same character can still supply the text.
constexpr const char* none = nullptr;

// The variants of the QEP family a row holds for.
enum : BYTE {
    // One bit for each variant, so a row can hold for several (kAll is 7, kQEP3And4 is 6). A
    // conversion carries a single bit and a row applies when the two share it.
    kQEP = 1,
    kQEP3 = 2,
    kQEP4 = 4,
    kAll = kQEP | kQEP3 | kQEP4,
    kQEPAnd3 = kQEP | kQEP3,
    kQEP3And4 = kQEP3 | kQEP4,
};

// Table 1: QEP, QEP3 and QEP4 to DJ, KK and Talmer (Talmer exists for QEP and QEP3).
struct SFromQEPRow {
    // May occur in several rows if their sets do not overlap: "c" has one row for QEP3 and one for
    // QEP4, and none for QEP, where it is therefore unknown.
    char qep;
    const char* dj;
    const char* kk;
    const char* talmer;
    BYTE sets;
};

// clang-format off
const SFromQEPRow kFromQEP[] = {
//   QEP   DJ     KK     Talmer  sets
    {' ',  " ",   " ",   " ",    kAll},
    {'0',  "-",   "-",   none,   kAll},
    {'1',  "}",   "'",   none,   kAll},
    {'2',  "{",   "`",   none,   kAll},
    {'3',  "\"",  "\"",  "\"",   kAll},
    {'=',  "=",   "=",   "=",    kAll},
    {'?',  "*",   "*",   "*",    kAll},
    {'@',  "D",   "D",   "D",    kAll},
    {'A',  "A",   "A",   "A",    kAll},
    {'B',  "q",   "q",   "q",    kQEP3},
    {'C',  "7",   "7",   "7",    kAll},
    {'D',  "M",   "M",   "M",    kAll},
    {'E',  "e",   "G",   "G",    kAll},
    {'G',  "q",   "q",   "q",    kQEP3},
    {'I',  "i",   "0",   "0",    kAll},
    {'J',  "8",   "8",   "8",    kAll},
    {'K',  "q",   "q",   "q",    kQEP3},
    {'N',  "H",   "H",   "H",    kAll},
    {'O',  "C",   "C",   "C",    kAll},
    {'P',  "q",   "q",   "q",    kQEP3},
    {'Q',  "q",   "q",   "q",    kQEP3},
    {'R',  "Q",   "Q",   "Q",    kAll},
    {'S',  "N",   "N",   "N",    kAll},
    {'T',  "L",   "L",   "L",    kAll},
    {'U',  "u",   "?",   "?",    kAll},
    {'V',  "K",   "K",   "K",    kAll},
    {'W',  "2",   "2",   "P",    kAll},
    {'Y',  "1",   "1",   "J",    kAll},
    {'Z',  "I",   "I",   "I",    kAll},
    {'_',  "<",   "<",   "|",    kAll},
    {'b',  "b",   "b",   "b",    kAll},
    {'c',  "c",   "B",   "B",    kQEP3},
    {'c',  "r",   "r",   none,   kQEP4},
    {'d',  "d",   "d",   "d",    kAll},
    {'e',  "F",   "e",   "e",    kAll},
    {'f',  "f",   "f",   "f",    kAll},
    {'g',  "E",   "E",   "E",    kAll},
    {'h',  "h",   "h",   "h",    kAll},
    {'i',  "0",   "i",   "i",    kAll},
    {'j',  "j",   "j",   "j",    kAll},
    {'k',  "k",   "k",   "k",    kAll},
    {'l',  "l",   "l",   "l",    kAll},
    {'m',  "m",   "m",   "m",    kAll},
    {'n',  "n",   "n",   "n",    kAll},
    {'o',  "Z",   "o",   "o",    kAll},
    {'p',  "p",   "p",   "p",    kAll},
    {'q',  "q",   "q",   "q",    kQEP3},
    {'r',  "r",   "r",   "r",    kAll},
    {'s',  "s",   "s",   "s",    kAll},
    {'t',  "t",   "t",   "t",    kAll},
    {'u',  "U",   "u",   "u",    kAll},
    {'v',  "v",   "v",   "v",    kAll},
    {'w',  "w",   "w",   "w",    kAll},
    {'y',  "4",   "4",   "'",    kAll},
    {'z',  "z",   "z",   "z",    kAll},
    {'{',  "$",   "$",   "$",    kAll},
};
// clang-format on

// Table 2: DJ and KK to QEP, QEP3 and QEP4. Where the QEP4 form differs (an r after a
// vowel is "c" in QEP4), the row for QEP and QEP3 is followed by the row for QEP4.
struct SToQEPRow {
    // The same character can stand for different phonemes in the two source sets: "0" becomes "i"
    // from DJ but "I" from KK. That is why each row has two text columns, and why some rows fill
    // just one of them.
    char code;
    // Can be two characters, as "Or" for "B", so the converted string may be longer than its
    // source. Some codes share a text: "P" and "R" both become "Ur", which kDJPairs turns back
    // into "P", so converting there and back does not restore every code.
    const char* fromDJ;
    const char* fromKK;
    BYTE sets;
};

// clang-format off
const SToQEPRow kToQEP[] = {
//   code  from DJ  from KK  sets
    {' ',  " ",     " ",     kAll},
    {'"',  "3",     "3",     kAll},
    {'$',  "{",     "{",     kAll},
    {'\'', none,    "1",     kAll},
    {'*',  "?",     "?",     kAll},
    {'-',  "0",     "0",     kAll},
    {'0',  "i",     "I",     kAll},
    {'1',  "Y",     "Y",     kAll},
    {'2',  "W",     "W",     kAll},
    {'4',  "y",     "y",     kAll},
    {'7',  "C",     "C",     kAll},
    {'8',  "J",     "J",     kAll},
    {'<',  "_",     "_",     kAll},
    {'=',  "=",     "=",     kAll},
    {'?',  none,    "U",     kAll},
    {'@',  "3",     none,    kAll},
    {'A',  "A",     "A",     kAll},
    {'B',  "Or",    none,    kQEP | kQEP3},
    {'B',  "Oc",    none,    kQEP4},
    {'B',  none,    "c",     kQEP3},
    {'C',  "O",     "O",     kAll},
    {'D',  "@",     "@",     kAll},
    {'E',  "g",     "g",     kAll},
    {'F',  "e",     none,    kAll},
    {'G',  "E",     "E",     kAll},
    {'H',  "N",     "N",     kAll},
    {'I',  "Z",     "Z",     kAll},
    {'J',  "Ar",    none,    kQEP | kQEP3},
    {'J',  "Ac",    none,    kQEP4},
    {'K',  "V",     "V",     kAll},
    {'L',  "T",     "T",     kAll},
    {'M',  "D",     "D",     kAll},
    {'N',  "S",     "S",     kAll},
    {'P',  "Ur",    none,    kQEP | kQEP3},
    {'P',  "Uc",    none,    kQEP4},
    {'Q',  "R",     "R",     kAll},
    {'R',  "Ur",    none,    kQEP | kQEP3},
    {'R',  "Uc",    none,    kQEP4},
    {'S',  "Ir",    none,    kQEP | kQEP3},
    {'S',  "Ic",    none,    kQEP4},
    {'T',  "Ir",    none,    kQEP | kQEP3},
    {'T',  "Ic",    none,    kQEP4},
    {'U',  "u",     none,    kAll},
    {'X',  "or",    none,    kQEP | kQEP3},
    {'X',  "oc",    none,    kQEP4},
    {'Y',  "UI",    none,    kAll},
    {'Z',  "o",     none,    kAll},
    {'_',  "o",     none,    kAll},
    {'`',  none,    "2",     kAll},
    {'b',  "b",     "b",     kAll},
    {'c',  "c",     none,    kQEP3},
    {'d',  "d",     "d",     kAll},
    {'e',  "E",     "e",     kAll},
    {'f',  "f",     "f",     kAll},
    {'h',  "h",     "h",     kAll},
    {'i',  "I",     "i",     kAll},
    {'j',  "j",     "j",     kAll},
    {'k',  "k",     "k",     kAll},
    {'l',  "l",     "l",     kAll},
    {'m',  "m",     "m",     kAll},
    {'n',  "n",     "n",     kAll},
    {'o',  "o",     "o",     kAll},
    {'p',  "p",     "p",     kAll},
    {'q',  "q",     "q",     kQEP3},
    {'r',  "r",     "r",     kAll},
    {'s',  "s",     "s",     kAll},
    {'t',  "t",     "t",     kAll},
    {'u',  "U",     "u",     kAll},
    {'v',  "v",     "v",     kAll},
    {'w',  "w",     "w",     kAll},
    {'x',  "Er",    none,    kQEP | kQEP3},
    {'x',  "Ec",    none,    kQEP4},
    {'y',  "Er",    none,    kQEP | kQEP3},
    {'y',  "Ec",    none,    kQEP4},
    {'z',  "z",     "z",     kAll},
    {'{',  "2",     none,    kAll},
    {'}',  "1",     none,    kAll},
};

// Table 4: pairs of QEP characters that DJ writes as one code: a vowel before an r (which QEP3
// and QEP4 may also write "c") is one r-coloured vowel, and "Ui" one diphthong.
struct SDJPairRow {
    // The order counts: "A" then "r" matches, "r" then "A" does not.
    char first, second;
    // Must not be 0, which ConvertPhonemePairToDJ returns for a pair without a code.
    char dj;
    // The rows with "c" leave out QEP, which has no phoneme "c" in kFromQEP.
    BYTE sets;
};

// clang-format off
const SDJPairRow kDJPairs[] = {
//   QEP pair   DJ   sets
    {'A', 'r',  'J', kAll},
    {'A', 'c',  'J', kQEP3And4},
    {'E', 'r',  'y', kAll},
    {'E', 'c',  'y', kQEP3And4},
    {'I', 'r',  'T', kAll},
    {'I', 'c',  'T', kQEP3And4},
    {'O', 'r',  'B', kAll},
    {'O', 'c',  'B', kQEP3And4},
    {'U', 'r',  'P', kAll},
    {'U', 'c',  'P', kQEP3And4},
    {'o', 'r',  'X', kAll},
    {'o', 'c',  'X', kQEP3And4},
    {'U', 'i',  'y', kQEPAnd3},
    {'U', 'i',  'Y', kQEP4},
};
// clang-format on

// Table 3: QJP to romaji; every other character is unknown.
const struct {
    // Several characters share a romaji text ("M", "N" and "n" all give "n", "c" and "h" both give
    // "h"), so the mapping cannot be reversed.
    char qjp;
    const char* romaji;
} kToRomaji[] = {
    {' ', " "}, {'#', "#"}, {'=', "="}, {'?', "?"}, {'_', "_"}, {'C', "C"}, {'X', "X"}, {'Y', "Y"},
    {'a', "a"}, {'b', "b"}, {'d', "d"}, {'e', "e"}, {'f', "f"}, {'g', "g"}, {'i', "i"}, {'k', "k"},
    {'m', "m"}, {'o', "o"}, {'p', "p"}, {'r', "r"}, {'s', "s"}, {'t', "t"}, {'u', "u"}, {'w', "w"},
    {'z', "z"}, {'c', "h"}, {'h', "h"}, {'j', "y"}, {'Z', "j"}, {'M', "n"}, {'N', "n"}, {'n', "n"},
};
// clang-format on

// What a conversion does with a character it does not know.
enum class EUnknown { ReportQEP, ReportDJ, Report, Silent };

// Selects the branch of Lookup; the pair table is not listed because it is reached only through
// ConvertPhonemePairToDJ.
enum class ETable { FromQEP, ToQEP, ToRomaji };
// Names the target for FromQEP but the source for ToQEP. None belongs to romaji, whose table has a
// single text column.
enum class EColumn { DJ, KK, Talmer, None };

// Every conversion: its table, the column of the target, the source or target variant
// of the QEP family and its handling of unknown characters.
struct SConversion {
    // Every enumerator needs a row here: both public functions search for the id without testing
    // for the end of the table. A new conversion must therefore be added to the enum and to this
    // table together.
    EPhonemeCharConversion id;
    ETable table;
    EColumn column;
    // A single bit of the QEP family. It is 0 for romaji, whose rows have no sets and are never
    // tested against it.
    BYTE set;
    // Decides only about the warning. The fallback character is the same whether or not the
    // conversion reports.
    EUnknown unknown;
};

// clang-format off
const SConversion kConversions[] = {
    {EPhonemeCharConversion::QEPToDJ,      ETable::FromQEP,  EColumn::DJ,     kQEP,  EUnknown::ReportQEP},
    {EPhonemeCharConversion::QEP3ToDJ,     ETable::FromQEP,  EColumn::DJ,     kQEP3, EUnknown::ReportQEP},
    {EPhonemeCharConversion::QEP4ToDJ,     ETable::FromQEP,  EColumn::DJ,     kQEP4, EUnknown::Silent},
    {EPhonemeCharConversion::QEPToKK,      ETable::FromQEP,  EColumn::KK,     kQEP,  EUnknown::Report},
    {EPhonemeCharConversion::QEP3ToKK,     ETable::FromQEP,  EColumn::KK,     kQEP3, EUnknown::Report},
    {EPhonemeCharConversion::QEP4ToKK,     ETable::FromQEP,  EColumn::KK,     kQEP4, EUnknown::Silent},
    {EPhonemeCharConversion::QEPToTalmer,  ETable::FromQEP,  EColumn::Talmer, kQEP,  EUnknown::Report},
    {EPhonemeCharConversion::QEP3ToTalmer, ETable::FromQEP,  EColumn::Talmer, kQEP3, EUnknown::Report},
    {EPhonemeCharConversion::DJToQEP,      ETable::ToQEP,    EColumn::DJ,     kQEP,  EUnknown::ReportDJ},
    {EPhonemeCharConversion::DJToQEP3,     ETable::ToQEP,    EColumn::DJ,     kQEP3, EUnknown::ReportDJ},
    {EPhonemeCharConversion::DJToQEP4,     ETable::ToQEP,    EColumn::DJ,     kQEP4, EUnknown::Silent},
    {EPhonemeCharConversion::KKToQEP,      ETable::ToQEP,    EColumn::KK,     kQEP,  EUnknown::Report},
    {EPhonemeCharConversion::KKToQEP3,     ETable::ToQEP,    EColumn::KK,     kQEP3, EUnknown::Report},
    {EPhonemeCharConversion::KKToQEP4,     ETable::ToQEP,    EColumn::KK,     kQEP4, EUnknown::Silent},
    {EPhonemeCharConversion::QJPToRomaji,  ETable::ToRomaji, EColumn::None,   0,     EUnknown::Silent},
};
// clang-format on

const char* Column(const SFromQEPRow& row, EColumn column) {
    switch (column) {
        case EColumn::DJ: return row.dj;
        case EColumn::KK: return row.kk;
        case EColumn::Talmer: return row.talmer;
        // Covers EColumn::None; a null result counts as no match in Lookup.
        default: return none;
    }
}

// Returns the first fitting text in table order, or null when there is none. A row must match the
// character, share the variant bit and have text in the column. For example, KK "B" to QEP3 passes
// the "Or" row, which has no KK text, then the "Oc" row, which is for QEP4, and ends at the third
// row with "c". To plain QEP the third row does not apply either, so "B" is unknown there.
const char* Lookup(const SConversion& conv, char c) {
    switch (conv.table) {
        case ETable::FromQEP:
            for (const SFromQEPRow& row : kFromQEP)
                if (row.qep == c && (row.sets & conv.set) && Column(row, conv.column)) return Column(row, conv.column);
            return none;
        case ETable::ToQEP:
            for (const SToQEPRow& row : kToQEP) {
                // Any column other than DJ reads the KK text, which suffices because the ToQEP
                // conversions use only these two.
                const char* text = conv.column == EColumn::DJ ? row.fromDJ : row.fromKK;
                if (row.code == c && (row.sets & conv.set) && text) return text;
            }
            return none;
        case ETable::ToRomaji:
            // Leaves the switch for the romaji loop below, which the other two tables never reach
            // because their cases return.
            break;
    }
    for (const auto& row : kToRomaji)
        if (row.qjp == c) return row.romaji;
    return none;
}

// Warns in the log; the conversion goes on.
void ReportUnknown(EUnknown how, char c, int line) {
    // All three formats take the same arguments in the same order: the character as a number, the
    // character itself, the file name and the line. The number identifies characters that do not
    // print.
    const char* format = how == EUnknown::ReportQEP  ? "Unrecognized QEP phoneme %d (%c) at file %s, line %d"
                         : how == EUnknown::ReportDJ ? "Unrecognized DJ phoneme %d (%c) at file %s, line %d"
                                                     : "Unrecognized phoneme %d (%c) at file %s, line %d";
    // The file name is fixed text, so the line is useful only if the caller passes its own line in
    // that file.
    CErrorReport::LogInformation(CErrorReport::LOG_WARNING, format, static_cast<int>(c), c,
                                 "PhonemeSetConversion.cpp", line);
}

}  // namespace

// Whether a pair is joined depends on the variant: "A" and "c" give "J" in a QEP3 conversion, but
// 0 in a QEP one, where bit 1 is not in kQEP3And4 (6).
char ConvertPhonemePairToDJ(EPhonemeCharConversion conversion, char first, char second) {
    const SConversion* conv = kConversions;
    while (conv->id != conversion) ++conv;  // every conversion has its row
    // Both tests are needed, since the conversions from DJ to the QEP family also carry the DJ
    // column.
    if (conv->table != ETable::FromQEP || conv->column != EColumn::DJ) return 0;
    for (const SDJPairRow& row : kDJPairs)
        if (row.first == first && row.second == second && (row.sets & conv->set)) return row.dj;
    return 0;
}

// The line serves only the warning. The fallback "X" is also a valid DJ code (the pair "or"), so
// the returned text alone does not tell a caller that the character was unknown.
CString ConvertPhonemeChar(EPhonemeCharConversion conversion, char c, int line) {
    const SConversion* conv = kConversions;
    while (conv->id != conversion) ++conv;  // every conversion has its row
    if (const char* text = Lookup(*conv, c)) return CString(text);
    // Must come before the common ending, because the fallback for romaji is "?" and not "X".
    if (conv->table == ETable::ToRomaji) return CString('?');
    if (conv->unknown != EUnknown::Silent) ReportUnknown(conv->unknown, c, line);
    return CString('X');
}
