/*
 * Checks the conversions between phoneme alphabets: which function serves a pair of sets, what
 * string it gives, and what gets logged for unknown characters. A converter fills a target string
 * and, if given an array, one record per step, then returns the number of records or -1 on
 * failure. A record tells how many source phonemes a step consumed and how many target phonemes it
 * produced, so data tied to phonemes, such as start frames, can be carried across. The table tests
 * render these records as text, and a random test checks that their sums match both strings.
 */
#include "engine/PhonemeSet/PhonemeSetConversion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "audio/ErrorReport.h"
#include "engine/PhonemeSet/AlphabetPhonemeSets.h"

namespace {

// Runs a conversion and renders its records as "k>m" (substitution) or "=k>m" (copy).
struct Result {
    // The converter's return value: the number of records, or -1 when the source cannot be
    // converted.
    int count;
    std::string target;
    std::string records;
};

Result Convert(PhonemeSetConvertFunc func, const std::string& source) {
    // One element more than the source, because the identity conversion writes a record even for
    // an empty string.
    std::vector<CPhonemeSetConversionOp> ops(source.size() + 1);
    // A leftover value shows that the converter clears its target, on failure too.
    CString target = "stale";
    // Braced initialisers are evaluated left to right, so the converter has filled the target
    // before it is read.
    Result r{func(source, target, ops.data()), target.str(), ""};
    // A count of -1 skips the loop and leaves the records empty.
    for (int i = 0; i < r.count; ++i) {
        if (!r.records.empty()) r.records += ' ';
        if (ops[i].GetOpType() == CPhonemeSetConversionOp::PS_OP_COPY) r.records += '=';
        r.records += std::to_string(ops[i].GetNumPhonemesConsumed()) + '>' +
                     std::to_string(ops[i].GetNumPhonemesProduced());
    }
    return r;
}

// Takes plain integers so that the table can also ask for values outside the enumeration, such as
// -1.
PhonemeSetConvertFunc Func(int from, int to) {
    return GetPhonemeSetConvertFunc(static_cast<PhonemeSetType>(from), static_cast<PhonemeSetType>(to));
}

TEST(PhonemeSetConversion, OpRecords) {
    CPhonemeSetConversionOp op;
    // A new record is a copy of zero phonemes, so an untouched one adds nothing to the sums.
    EXPECT_EQ(op.GetOpType(), CPhonemeSetConversionOp::PS_OP_COPY);
    EXPECT_EQ(op.GetNumPhonemesConsumed(), 0u);
    op.SetSubOp(2, 1);
    CPhonemeSetConversionOp copy(op);
    EXPECT_EQ(copy.GetOpType(), CPhonemeSetConversionOp::PS_OP_SUBSTITUTION);
    EXPECT_EQ(copy.GetNumPhonemesConsumed(), 2u);
    EXPECT_EQ(copy.GetNumPhonemesProduced(), 1u);
    // A copy step has one length, used for both consumed and produced.
    copy.SetCopyOp(4);
    EXPECT_EQ(copy.GetOpType(), CPhonemeSetConversionOp::PS_OP_COPY);
    EXPECT_EQ(copy.GetNumPhonemesProduced(), 4u);
    op = copy;
    // Clearing the assigned record must leave its source at 4, as the two share no state.
    op.SetNoOp();
    EXPECT_EQ(op.GetNumPhonemesConsumed(), 0u);
    EXPECT_EQ(copy.GetNumPhonemesConsumed(), 4u);
}

TEST(PhonemeSetConversion, FunctionForEachPair) {
    // The lookup has a direction: 7 to 8 has a converter but 8 to 7 has none. Types 4 and 5 share
    // the QEP3 functions, yet 4 to 5 gives null, since identity is served only for equal types,
    // and not for 0.
    const struct {
        int from, to;
        PhonemeSetConvertFunc func;
    } cases[] = {
        {1, 2, ConvertQEPToKK},
        {1, 3, ConvertQEPToDJ},
        {2, 1, ConvertKKToQEP},
        {2, 4, ConvertKKToQEP3},
        {2, 5, ConvertKKToQEP3},
        {2, 6, ConvertKKToQEP4},
        {4, 2, ConvertQEP3ToKK},
        {5, 2, ConvertQEP3ToKK},
        {4, 3, ConvertQEP3ToDJ},
        {5, 3, ConvertQEP3ToDJ},
        {6, 2, ConvertQEP4ToKK},
        {6, 3, ConvertQEP4ToDJ},
        {7, 8, ConvertQCPToBPMF},
        {7, 9, ConvertQCPToPinyin},
        {10, 11, ConvertQJPToRomaji},
        {5, 5, ConvertIdentity},
        {3, 3, ConvertIdentity},
        {11, 11, ConvertIdentity},
        {0, 0, nullptr},
        {0, 1, nullptr},
        {1, 0, nullptr},
        {3, 1, nullptr},
        {1, 5, nullptr},
        {8, 7, nullptr},
        {9, 8, nullptr},
        {11, 10, nullptr},
        {4, 5, nullptr},
        {7, 11, nullptr},
        {3, 2, nullptr},
        {-1, 1, nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(Func(c.from, c.to), c.func) << c.from << " -> " << c.to;
}

// One conversion with its expected outcome; where count is -1, target and records are empty.
struct ConversionCase {
    PhonemeSetConvertFunc func;
    const char* source;
    int count;
    const char* target;
    const char* records;
};

TEST(PhonemeSetConversion, ConvertsWithRecords) {
    // In "hEr1" the "h" maps alone, "Er" merges into one DJ phoneme and the marker maps alone:
    // three records, 1>1 2>1 1>1. Order matters, so "Ar" merges but "rA" does not. Empty input
    // depends on the converter: identity reports one record 0>0, the QCP ones report none, and QJP
    // to romaji fails. Characters without a counterpart become "X" or "?" and still get a record.
    const ConversionCase cases[] = {
        {ConvertIdentity, "abc", 1, "abc", "=3>3"},
        {ConvertIdentity, "", 1, "", "=0>0"},
        // r-coloured vowels exist in DJ only.
        {ConvertQEPToDJ, "Ar", 1, "J", "2>1"},
        {ConvertQEPToDJ, "rA", 2, "rA", "1>1 1>1"},
        {ConvertQEPToDJ, "A", 1, "A", "1>1"},
        {ConvertQEPToDJ, "Ui", 1, "y", "2>1"},
        {ConvertQEPToDJ, "Ac", 2, "AX", "1>1 1>1"},  // "c" is no QEP phoneme
        {ConvertQEPToDJ, "hEr1", 3, "hy}", "1>1 2>1 1>1"},
        {ConvertQEPToKK, "Ar", 2, "Ar", "1>1 1>1"},
        {ConvertQEP3ToDJ, "Bb", 1, "b", "2>1"},
        {ConvertQEP3ToDJ, "B", 1, "b", "1>1"},
        {ConvertQEP3ToDJ, "Ac", 1, "J", "2>1"},
        {ConvertQEP3ToDJ, "Gk", 2, "Ek", "1>1 1>1"},  // a closure before another release
        {ConvertQEP3ToDJ, "oc", 1, "X", "2>1"},
        {ConvertQEP4ToDJ, "Ui", 1, "Y", "2>1"},
        {ConvertQEP4ToDJ, "Oc", 1, "B", "2>1"},
        {ConvertQEP3ToKK, "Bbiqt", 3, "bit", "2>1 1>1 2>1"},
        {ConvertQEP3ToKK, "Ac", 2, "AB", "1>1 1>1"},
        {ConvertQEP4ToKK, "Ac", 2, "Ar", "1>1 1>1"},
        {ConvertKKToQEP, "D0", 2, "@I", "1>1 1>1"},
        {ConvertKKToQEP4, "ir", 2, "ic", "1>1 1>1"},
        {ConvertKKToQEP4, "Er", 2, "gr", "1>1 1>1"},  // "E" is a KK consonant
        {ConvertKKToQEP4, "r", 1, "r", "1>1"},
        // A KK plosive becomes a closure followed by its release.
        {ConvertKKToQEP3, "bit", 3, "Bbiqt", "1>2 1>1 1>2"},
        {ConvertKKToQEP3, "E", 1, "Gg", "1>2"},
        {ConvertKKToQEP3, "m", 1, "m", "1>1"},
        {ConvertQCPToBPMF, "#i", 1, "\x1E", "2>1"},
        {ConvertQCPToBPMF, "bi", 2, "\x09\x1E", "1>1 1>1"},
        {ConvertQCPToBPMF, "S(", 1, "\x45", "2>1"},
        {ConvertQCPToBPMF, "#(", 1, "\x07", "2>1"},
        {ConvertQCPToBPMF, "", 0, "", ""},
        {ConvertQCPToBPMF, "b", -1, "", ""},
        {ConvertQCPToBPMF, "bia", -1, "", ""},
        {ConvertQCPToPinyin, "#i", 1, "\x1E", "2>1"},
        {ConvertQCPToPinyin, "bi", 2, "\x09\x1F", "1>1 1>1"},
        {ConvertQCPToPinyin, "nU", 2, "\x1C\x51", "1>1 1>1"},
        {ConvertQCPToPinyin, "z)", 1, "\x60", "2>1"},
        {ConvertQCPToPinyin, "ba", 2, "\x09\x22", "1>1 1>1"},
        {ConvertQJPToRomaji, "Ca", 2, "Ca", "1>1 1>1"},
        {ConvertQJPToRomaji, "Zu", 2, "ju", "1>1 1>1"},
        {ConvertQJPToRomaji, "NyA", 3, "n??", "1>1 1>1 1>1"},
        {ConvertQJPToRomaji, "", -1, "", ""},
        {ConvertQJPToRomaji, "kjaN", 4, "kyan", "1>1 1>1 1>1 1>1"},
        {ConvertQJPToRomaji, "cja#", 4, "hya#", "1>1 1>1 1>1 1>1"},
        {ConvertQJPToRomaji, "kjaNu", -1, "", ""},
    };
    for (const ConversionCase& c : cases) {
        Result r = Convert(c.func, c.source);
        EXPECT_EQ(r.count, c.count) << c.source;
        EXPECT_EQ(r.target, c.target) << c.source;
        EXPECT_EQ(r.records, c.records) << c.source;
    }
}

TEST(PhonemeSetConversion, CountsWithoutRecordArray) {
    CString target;
    // Without an array the count and the target stay the same; only the records are dropped.
    EXPECT_EQ(ConvertQEP3ToKK("Bbiqt", target, nullptr), 3);
    EXPECT_EQ(target, "bit");
    EXPECT_EQ(ConvertIdentity("ab", target, nullptr), 1);
}

// Start frames of the source phonemes carried over to the converted string.
std::vector<int> FollowRecords(PhonemeSetConvertFunc func, const std::string& source,
                               const std::vector<int>& frames, std::string& target) {
    std::vector<CPhonemeSetConversionOp> ops(source.size() + 1);
    CString converted;
    int n = func(source, converted, ops.data());
    target = converted.str();
    std::vector<int> out;
    // Index of the first source phoneme of the current record.
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
        // Each target phoneme takes the start frame of the record's first source phoneme, so both
        // halves of a split plosive start together and a merged pair starts with its first half.
        for (DWORD k = 0; k < ops[i].GetNumPhonemesProduced(); ++k) out.push_back(frames[at]);
        at += ops[i].GetNumPhonemesConsumed();
    }
    return out;
}

TEST(PhonemeSetConversion, StartFramesFollowTheConversion) {
    std::string target;
    // "Ac" at 5 and 9 becomes "J" at 5, and "Bb" at 14 and 16 becomes "b" at 14; the frames 9 and
    // 16 drop out.
    EXPECT_EQ(FollowRecords(ConvertQEP3ToDJ, "hAcBbi", {0, 5, 9, 14, 16, 20}, target),
              (std::vector<int>{0, 5, 14, 20}));
    EXPECT_EQ(target, "hJb0");
    // "b" at 3 splits into "Bb", both at 3, and "t" at 12 into "qt", both at 12.
    EXPECT_EQ(FollowRecords(ConvertKKToQEP3, "bit", {3, 8, 12}, target), (std::vector<int>{3, 3, 8, 12, 12}));
    EXPECT_EQ(target, "Bbiqt");
}

TEST(PhonemeSetConversion, RoundTrips) {
    // Every QEP phoneme and marker goes to KK and back unchanged.
    const CPhonemeSet* qep = CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QEP);
    std::string all = qep->GetVowels().str() + qep->GetConsonants().str() + " 012=?_";
    Result kk = Convert(ConvertQEPToKK, all);
    // "X" replaces a phoneme that has no counterpart, so its absence shows that nothing was lost
    // on the way to KK.
    EXPECT_EQ(kk.target.find('X'), std::string::npos) << kk.target;
    EXPECT_EQ(Convert(ConvertKKToQEP, kk.target).target, all);
    // QEP4 "c" becomes a KK "r" and comes back after a vowel.
    EXPECT_EQ(Convert(ConvertKKToQEP4, Convert(ConvertQEP4ToKK, "kAcd").target).target, "kAcd");
    // QEP3 closures merge into KK plosives and split again.
    EXPECT_EQ(Convert(ConvertKKToQEP3, Convert(ConvertQEP3ToKK, "PpIGg").target).target, "PpIGg");
}

// Whatever the input, records account for every source and target character.
TEST(PhonemeSetConversion, RecordsCoverSourceAndTarget) {
    const PhonemeSetConvertFunc funcs[] = {
        ConvertIdentity,  ConvertQEPToKK,     ConvertQEP3ToKK,   ConvertQEP4ToKK, ConvertQEPToDJ,
        ConvertQEP3ToDJ,  ConvertQEP4ToDJ,    ConvertKKToQEP,    ConvertKKToQEP3, ConvertKKToQEP4,
        ConvertQCPToBPMF, ConvertQCPToPinyin, ConvertQJPToRomaji};
    // Mixes phonemes of several sets, markers, and a byte outside ASCII that is negative where
    // char is signed.
    const std::string alphabet = "AEIOUobdgkptBGKPQqcriu@#(S 12=?_'`-E0\"{}\xA4";
    // The fixed seed gives the same sources on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (PhonemeSetConvertFunc func : funcs) {
        for (int trial = 0; trial < 300; ++trial) {
            std::string source;
            // Lengths run from 0 to 6, so empty sources are tried as well.
            for (size_t len = rng() % 7; len > 0; --len) source += alphabet[rng() % alphabet.size()];
            std::vector<CPhonemeSetConversionOp> ops(source.size() + 1);
            CString target;
            int n = func(source, target, ops.data());
            // A source that is no valid sequence for the converter may be refused, but then no
            // partial target may remain.
            if (n < 0) {
                EXPECT_TRUE(target.IsEmpty());
                continue;
            }
            // The bound keeps the records inside an array of this size; the 1 allows for the
            // identity record of an empty source. It has to be fatal, because the loop below reads
            // n records.
            ASSERT_LE(n, static_cast<int>(std::max<size_t>(1, source.size())));
            size_t consumed = 0, produced = 0;
            for (int i = 0; i < n; ++i) {
                consumed += ops[i].GetNumPhonemesConsumed();
                produced += ops[i].GetNumPhonemesProduced();
            }
            // Were a character skipped or counted twice, frames carried over by the records would
            // shift for all that follows.
            EXPECT_EQ(consumed, source.size()) << source;
            EXPECT_EQ(produced, static_cast<size_t>(target.GetLength())) << source;
        }
    }
}

TEST(PhonemeSetConversion, StringFunctions) {
    // These functions return only a string and keep no records. From QEP3 to DJ they go character
    // by character, so "Bbc" stays three long as "qbc", where ConvertQEP3ToDJ merges "Bb" into
    // "b". In the other direction one DJ phoneme can become two, as "B" becomes "Or".
    const struct {
        CString (*func)(const CString&);
        const char* source;
        const char* target;
    } cases[] = {
        {ConvertFromQEPToVamloDJEncoding, "hEloW1", "helZ2}"},
        {ConvertFromQEPToVamloDJEncoding, "c", "X"},
        {ConvertFromQEP3ToVamloDJEncoding, "Bbc", "qbc"},
        {ConvertFromQEP4ToVamloDJEncoding, "Bc", "Xr"},
        {ConvertFromQEPToVamloKKEncoding, "IEU", "0G?"},
        {ConvertFromQEP3ToVamloKKEncoding, "cq", "Bq"},
        {ConvertFromQEP4ToVamloKKEncoding, "cq", "rX"},
        {ConvertFromQEPToTalmerEncoding, "Wy_1", "P'|X"},
        {ConvertFromQEP3ToTalmerEncoding, "Yc0", "JBX"},
        {ConvertFromVamloDJEncodingToQEP, "B", "Or"},
        {ConvertFromVamloDJEncodingToQEP3, "Jc", "Arc"},
        {ConvertFromVamloDJEncodingToQEP4, "B", "Oc"},
        {ConvertFromVamloDJEncodingToQEP4, "xYc'", "EcUIXX"},
        {ConvertFromVamloKKEncodingToQEP, "?'`B", "U12X"},
        {ConvertFromVamloKKEncodingToQEP3, "Bq", "cq"},
        {ConvertFromVamloKKEncodingToQEP4, "Bq@", "XXX"},
        {ConvertFromQJPToVamloRomajiEncoding, "tsuNZacj", "tsunjahy"},
        {ConvertFromQJPToVamloRomajiEncoding, "lq", "??"},
        {ConvertFromQEPToVamloDJEncoding, "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.func(c.source), c.target) << c.source;
}

}  // namespace

namespace {

// Binary mode gives the bytes as stored, so sizes can be compared; a file that does not open reads
// as empty.
std::string ReadFile(const CString& path) {
    std::ifstream in(path.GetString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PhonemeSetConversion, UnknownCharactersAreLogged) {
    ASSERT_EQ(CErrorReport::LogStart("phonemeset-conversion-test.log", 5), 1);
    // Fetched while the log is running, since the path is needed again to remove the file after
    // LogStop().
    CString path = CErrorReport::GetLogFilePath();
    EXPECT_EQ(ConvertFromQEPToVamloDJEncoding("c"), "X");
    EXPECT_EQ(ConvertFromQEPToTalmerEncoding("1"), "X");
    EXPECT_EQ(ConvertFromVamloDJEncodingToQEP3("'"), "X");
    CString target;
    // The unknown character is logged and still counts as one record.
    EXPECT_EQ(ConvertKKToQEP("a", target, nullptr), 1);
    // The calls above have to log and those below must not, so the size is taken between the two
    // groups.
    size_t beforeSilent = ReadFile(path).size();
    EXPECT_EQ(ConvertFromQEP4ToVamloDJEncoding("B"), "X");
    EXPECT_EQ(ConvertFromVamloKKEncodingToQEP4("x"), "X");
    EXPECT_EQ(ConvertFromQJPToVamloRomajiEncoding("L"), "?");
    // Read before LogStop(), so the warnings have to reach the file as they are logged.
    std::string log = ReadFile(path);
    CErrorReport::LogStop();
    std::remove(path.GetString());

    EXPECT_EQ(log.size(), beforeSilent) << "QEP4 and romaji conversions log nothing";
    // The match stops before the line number, so edits to the converter source do not break the
    // test. 99 is the character code of "c".
    EXPECT_NE(log.find("[WRN] Unrecognized QEP phoneme 99 (c) at file PhonemeSetConversion.cpp, line "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[WRN] Unrecognized phoneme 49 (1) at file "), std::string::npos) << log;
    EXPECT_NE(log.find("[WRN] Unrecognized DJ phoneme 39 (') at file "), std::string::npos) << log;
    EXPECT_NE(log.find("[WRN] Unrecognized phoneme 97 (a) at file "), std::string::npos) << log;
}

}  // namespace
