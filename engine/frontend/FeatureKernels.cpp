// The coder: parameter kinds, set-up of a coder record, coding of one frame and the
// qualifier columns of a block of rows. The signal kernels live in SignalKernels.cpp.
#include "engine/frontend/FeatureKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/htk/Shell.h"

namespace {

// The position of a name is the numeric value of its base kind: Str2ParmKind casts the index to a
// ParmKind and FormatParmKind indexes with the kind. The order must therefore match the enum, and
// the length kNumBaseKinds.
constexpr const char* kBaseNames[] = {"WAVEFORM", "LPC",  "LPREFC", "LPCEPSTRA", "LPDELCEP",
                                      "IREFC",    "MFCC", "FBANK",  "MELSPEC",   "USER",
                                      "DISCRETE", "PLP",  "ANON"};
constexpr int kNumBaseKinds = 13;

struct Qualifier {
    char letter;
    ParmKind bit;
};
// In the order they are written.
constexpr Qualifier kQualifiers[] = {{'E', PK_E}, {'D', PK_D}, {'N', PK_N}, {'A', PK_A}, {'C', PK_C},
                                     {'K', PK_K}, {'Z', PK_Z}, {'0', PK_0}, {'V', PK_V}};

// Empty means that no dumps are written.
std::string g_dumpFolder;

// Returns a string of its own, so the text outlives the local buffer. The longest text, a
// nine-letter base with nine two-character suffixes, takes 28 bytes with its terminator.
std::string KindText(ParmKind kind) {
    char buffer[64];
    return FormatParmKind(kind, buffer);
}

// Base-kind conversions the coder can make: it codes every base kind straight from the waveform,
// so a target converts only to its own base kind.
bool BaseConversionAllowed(ParmKind from, ParmKind to) { return from == to && from < kNumBaseKinds; }

// Tells whether qualifiers can turn a row of kind from into kind to. Equal kinds pass before any
// rule is looked at. Energy and c0 must already be in from, because they come from the frame
// itself, while differences can be added later: MFCC_E to MFCC_E_D_A passes, MFCC to MFCC_E_D does
// not.
bool ValidConversion(ParmKind from, ParmKind to) {
    if (from == to) return true;
    if (!BaseConversionAllowed(BaseParmKindOf(from), BaseParmKindOf(to))) return false;
    if (BaseParmKindOf(to) == DISCRETE) return (to & ~(PK_BASEMASK | PK_K)) == 0;
    if ((to & PK_E) && !(from & PK_E)) return false;
    if ((to & PK_0) && !(from & PK_0)) return false;
    const bool e = to & PK_E, d = to & PK_D, n = to & PK_N, a = to & PK_A, z0 = to & PK_0;
    if (z0 && d && e) return false;
    if (z0 && n && e) return false;
    // Accelerations are differences of the delta columns, so A without D has nothing to work on.
    if (a && !d) return false;
    if (n && !e && !z0) return false;
    if (n && !d) return false;
    return true;
}

// Groups the base kinds by the analysis that SetUpForCoding must prepare. Kinds outside the three
// groups, WAVEFORM and USER among them, end in the error report.
CodeStyle StyleOf(ParmKind base) {
    switch (base) {
        case LPC:
        case LPREFC:
        case LPCEPSTRA:
            return LPC_STYLE;
        case MFCC:
        case FBANK:
        case MELSPEC:
        case PLP:
            return FBANK_STYLE;
        case DISCRETE:
            return VQ_STYLE;
        default:
            htk::HError(6321, "SetCodeStyle: Unknown style %s", KindText(base).c_str());
            return FBANK_STYLE;  // not reached: the report ends the process
    }
}

// Writes the record to a file in the dump folder, replacing an earlier one of that name. A file
// that can't be opened is skipped silently, so a dump never stops the coding.
void DumpTo(const IOConfigRec& rec, const char* fileName, const char* title) {
    if (g_dumpFolder.empty()) return;
    std::string path = g_dumpFolder + "/" + fileName;
    if (std::FILE* f = std::fopen(path.c_str(), "w")) {
        DumpCoderRecord(rec, f, title);
        std::fclose(f);
    }
}

}  // namespace

// Null or an empty string turns the dumps off. The folder isn't created here, and the name needs
// no trailing slash.
void SetCoderDumpFolder(const char* folder) { g_dumpFolder = folder ? folder : ""; }

// Reads a kind from its text by peeling two-character suffixes off the end until a bare base name
// is left: MFCC_E_D loses _D, then _E, and leaves MFCC. The order of the suffixes doesn't matter
// and a repeated one changes nothing. Null or an unknown base gives plain ANON, without the
// qualifiers; an unknown letter is a reported error.
ParmKind Str2ParmKind(const char* text) {
    std::string rest = text ? text : "";
    ParmKind qualifiers = 0;
    while (rest.size() > 2 && rest[rest.size() - 2] == '_') {
        const char letter = rest.back();
        const Qualifier* q = std::find_if(std::begin(kQualifiers), std::end(kQualifiers),
                                          [letter](const Qualifier& x) { return x.letter == letter; });
        if (q == std::end(kQualifiers))
            htk::HError(6370, "Str2ParmKind: unknown ParmKind qualifier %s", text);
        qualifiers |= q->bit;
        rest.resize(rest.size() - 2);
    }
    for (int i = 0; i < kNumBaseKinds; ++i) {
        if (rest != kBaseNames[i]) continue;
        // LPDELCEP is shorthand for cepstra with deltas, so it never comes back as a base kind of
        // its own.
        if (i == LPDELCEP) return LPCEPSTRA | PK_D | qualifiers;
        return static_cast<ParmKind>(i | qualifiers);
    }
    return ANON;
}

// Writes the text into the caller's buffer, which must hold at least 28 bytes, and returns that
// buffer. A base value beyond the table is written as ANON.
char* FormatParmKind(ParmKind kind, char* buffer) {
    const ParmKind base = BaseParmKindOf(kind);
    std::strcpy(buffer, kBaseNames[base < kNumBaseKinds ? base : static_cast<ParmKind>(ANON)]);
    for (const Qualifier& q : kQualifiers) {
        if (!(kind & q.bit)) continue;
        const char suffix[3] = {'_', q.letter, '\0'};
        std::strcat(buffer, suffix);
    }
    return buffer;
}

// Splits a row into zero-based column ranges with inclusive ends, in the order statics, c0,
// energy, deltas, accelerations. Width 39 with E, D and A gives 13 deltas and 13 accelerations,
// which leaves 39 - 26 - 1 = 12 statics: columns 0..11, energy in 12, deltas in 13..25 and
// accelerations in 26..38. ConvertFrame writes its values in this same order, so the two must
// change together.
ColumnSpans FindColumnSpans(ParmKind kind, int width) {
    ColumnSpans span;
    int deltas = 0, accs = 0;
    // A is taken to imply D, so the row falls into three equal parts. The width should divide
    // evenly, since a remainder would be counted among the statics.
    if (kind & PK_A) {
        deltas = accs = width / 3;
    } else if (kind & PK_D) {
        deltas = width / 2;
    }
    const int hasE = (kind & PK_E) ? 1 : 0, has0 = (kind & PK_0) ? 1 : 0;
    const int statics = width - deltas - accs - hasE - has0;
    if (statics > 0) {
        span.staticLo = 0;
        span.staticHi = statics - 1;
    }
    if (has0) span.c0 = statics;
    if (hasE) span.energy = statics + has0;
    if (deltas > 0) {
        span.deltaLo = statics + has0 + hasE;
        span.deltaHi = span.deltaLo + deltas - 1;
    }
    if (accs > 0) {
        span.accLo = span.deltaHi + 1;
        span.accHi = span.accLo + accs - 1;
    }
    return span;
}

// Prepares a record for ConvertFrame: allocates the work vectors from the heap and derives the
// column counts from the target kind. The target kind and the analysis settings must be filled in
// first, and the heap must outlive the use of the record. An unsupported target ends in an error
// report.
void SetUpForCoding(htk::MemHeap& heap, IOConfigRec& rec, int frSize) {
    DumpTo(rec, "SetUpForCoding-begin.txt", "At the beginning of SetUpForCoding");
    rec.s = htk::CreateVector(heap, frSize);
    rec.r = htk::CreateShortVec(heap, frSize);
    // Only the vectors of the chosen style are allocated below; the others stay null.
    rec.a = rec.k = rec.fbank = rec.c = nullptr;
    const ParmKind base = BaseParmKindOf(rec.tgtPK);
    // curPK gathers what a freshly coded frame holds: the base, then E and 0 if wanted. The
    // remaining qualifiers are left to AppendQualifiers.
    rec.curPK = base;
    rec.style = StyleOf(base);
    switch (rec.style) {
        case FBANK_STYLE:
            rec.nUsed = (base == MFCC || base == PLP) ? rec.numCepCoef : rec.numChans;
            rec.fbank = htk::CreateVector(heap, rec.numChans);
            // The filterbank takes logs except for MELSPEC and PLP.
            rec.fbInfo = BuildMelFilterbank(heap, frSize, static_cast<long>(rec.srcSampRate), rec.numChans,
                                            rec.loFBankFreq, rec.hiFBankFreq, rec.usePower,
                                            base != MELSPEC && base != PLP, rec.doubleFFT, rec.warpFreq,
                                            rec.warpLowerCutOff, rec.warpUpperCutOff);
            if (base == MFCC) rec.c = htk::CreateVector(heap, rec.numCepCoef);
            break;
        case LPC_STYLE:
            rec.nUsed = base == LPCEPSTRA ? rec.numCepCoef : rec.lpcOrder;
            rec.a = htk::CreateVector(heap, rec.lpcOrder);
            rec.k = htk::CreateVector(heap, rec.lpcOrder);
            break;
        case VQ_STYLE:
            htk::HError(6321, "SetUpForCoding: target %s is not a parameterised form",
                        KindText(rec.tgtPK).c_str());
    }
    if (rec.tgtPK & PK_E) {
        rec.curPK |= PK_E;
        ++rec.nUsed;
    }
    if (rec.tgtPK & PK_0) {
        rec.curPK |= PK_0;
        ++rec.nUsed;
    }
    // Refuses a target that can't be reached from the coded frame, such as MFCC_A, which asks for
    // accelerations without deltas.
    if (rec.curPK != rec.tgtPK && !ValidConversion(rec.curPK, rec.tgtPK))
        htk::HError(6322, "SetUpForCoding: cannot convert to %s", KindText(rec.tgtPK).c_str());

    const ColumnSpans span = FindColumnSpans(rec.curPK, rec.nUsed);
    int used = (span.staticLo >= 0 ? span.staticHi - span.staticLo + 1 : 0) + ((rec.curPK & PK_E) ? 1 : 0) +
               ((rec.curPK & PK_0) ? 1 : 0);
    // Each difference order repeats the whole coded frame: 12 cepstra and energy make 13 columns,
    // 26 with D and 39 with D and A. Testing A inside D is enough, as the check above rejects A
    // alone.
    if (rec.tgtPK & PK_D) used *= (rec.tgtPK & PK_A) ? 3 : 2;
    rec.tgtUsed = used;
    rec.nCvrt = rec.nUsed;
    // This is the distance between rows in a block, so it must fit both the coded frame and the
    // finished row.
    rec.nCols = std::max(rec.tgtUsed, rec.nUsed);
    DumpTo(rec, "SetUpForCoding-end.txt", "At the end of SetUpForCoding");
}

// Codes the frame in rec.s, which is changed in place, and returns the number of values written to
// out: the cepstra, then c0, then log energy. SetUpForCoding must have run first. sourceSum may be
// null; otherwise it serves the mean removal and must belong to the samples as they stand on
// entry.
int ConvertFrame(IOConfigRec& rec, float* out, const double* sourceSum) {
    const ParmKind base = BaseParmKindOf(rec.tgtPK);
    const bool rawE = rec.rawEnergy && !(base < MFCC && rec.v1Compat);
    htk::Vector s = rec.s;
    const int n = htk::VectorSize(s);
    if (rec.addDither != 0.0f) {
        for (int i = 1; i <= n; ++i) s[i] += (2.0f * htk::RandomValue() - 1.0f) * rec.addDither;
        sourceSum = nullptr;  // the values have changed
    }
    if (rec.zMeanSrc && !rec.v1Compat) RemoveVectorMean(s, sourceSum);
    double energy = 0.0;
    // Raw energy must be taken here, after the mean is removed but before pre-emphasis and the
    // window change the samples.
    if ((rec.tgtPK & PK_E) && rawE) energy = SumOfSquaresInOrder(s + 1, n);
    if (rec.preEmph > 0.0f) ApplyPreEmphasis(s, rec.preEmph);
    if (rec.useHam) ApplyHammingWindow(s);
    if (base != MFCC)
        htk::HError(6321, "ConvertFrame: target %s is not a parameterised form", KindText(rec.tgtPK).c_str());
    float windowed = 0.0f;
    // Without raw energy the filterbank step supplies the energy of the processed frame instead.
    Wave2FBank(s, rec.fbank, rawE ? nullptr : &windowed, rec.fbInfo);
    FilterbankToCepstrum(rec.fbank, rec.c, rec.numCepCoef);
    if (rec.cepLifter > 0) LiftCepstrum(rec.c, rec.cepLifter);
    if (!rawE) energy = windowed;

    int written = 0;
    const float scale = rec.v1Compat ? 1.0f : rec.cepScale;
    // The htk vectors count from 1 and out from 0.
    for (int i = 1; i <= rec.numCepCoef; ++i) out[written++] = rec.c[i] * scale;
    rec.curPK = base;
    if (rec.tgtPK & PK_0) {
        float c0 = FilterbankEnergyC0(rec.fbank) * rec.cepScale;
        if (rec.v1Compat) c0 *= rec.eScale;
        out[written++] = c0;
        rec.curPK |= PK_0;
    }
    if (rec.tgtPK & PK_E) {
        // The log of zero would be minus infinity, which would spoil later differences and means,
        // so a frame with practically no energy gets a large negative value.
        out[written++] = energy < 2.45e-308 ? -1.0e10f : static_cast<float>(std::log(energy));
        rec.curPK |= PK_E;
    }
    rec.nUsed = written;
    return written;
}

// Completes a block of coded rows, each rec.nCols floats apart, with deltas, accelerations and
// mean removal, as the target asks. It works in place on the whole block because these need
// neighbouring rows. A step whose bit is already in curPK is skipped, so it isn't applied twice;
// ConvertFrame resets curPK for new data.
void AppendQualifiers(float* rows, int numRows, IOConfigRec& rec) {
    if (rec.curPK == rec.tgtPK) return;
    // The layout is that of the finished row, so the new columns land behind the coded ones.
    const ColumnSpans span = FindColumnSpans(rec.tgtPK, rec.tgtUsed);
    if ((rec.tgtPK & PK_D) && !(rec.curPK & PK_D) && span.deltaLo >= 0) {
        const int count = span.deltaHi - span.deltaLo + 1;
        // The source starts at column 0 and is as wide as the delta range, so c0 and energy get
        // deltas too.
        AddDifferenceColumns(rows, numRows, rec.nCols, 0, span.deltaLo, count, rec.delWin, 0, 0, rec.v1Compat,
                             rec.simpleDiffs);
        rec.curPK |= PK_D;
        rec.nUsed += count;
    }
    if ((rec.tgtPK & PK_A) && !(rec.curPK & PK_A) && span.accLo >= 0) {
        const int count = span.accHi - span.accLo + 1;
        // The source is the delta range, which must therefore be filled by now.
        AddDifferenceColumns(rows, numRows, rec.nCols, span.deltaLo, span.accLo, count, rec.accWin, 0, 0,
                             rec.v1Compat, rec.simpleDiffs);
        rec.curPK |= PK_A;
        rec.nUsed += count;
    }
    if ((rec.tgtPK & PK_Z) && !(rec.curPK & PK_Z)) {
        int count = span.staticLo >= 0 ? span.staticHi - span.staticLo + 1 : 0;
        // c0 lies directly behind the statics, so one more column takes it in: 12 cepstra and c0
        // give 13. Energy keeps its mean.
        if ((rec.tgtPK & PK_0) && !(rec.curPK & PK_N)) ++count;
        RemoveColumnMeans(rows, numRows, rec.nCols, 0, count);
        rec.curPK |= PK_Z;
    }
}

// Rescales log energies relative to the loudest one, which becomes 1. The values lie step floats
// apart, so one column of a block can be treated in place. The maximum has to be known before the
// first value is changed, hence two passes.
void NormaliseEnergyColumn(float* first, int count, int step, float silFloor, float eScale) {
    if (count <= 0) return;
    float max = first[0];
    for (int i = 1; i < count; ++i) max = std::max(max, first[static_cast<std::ptrdiff_t>(i) * step]);
    // silFloor is in decibels while the energies are natural logs: 50 dB becomes 50 * 2.3026 / 10
    // = 11.51. With eScale 0.1 the quietest result is then 1 - 1.151 = -0.151, even for the
    // -1.0e10 of an empty frame.
    const float floor = max - static_cast<float>(silFloor * std::log(10.0) / 10.0);
    for (int i = 0; i < count; ++i) {
        float& e = first[static_cast<std::ptrdiff_t>(i) * step];
        e = 1.0f - (max - std::max(e, floor)) * eScale;
    }
}

// Prints the settings of the filterbank, but only the sizes of its vectors. A null title leaves
// out the heading, as when DumpCoderRecord nests this block in its own output.
void DumpFilterbankInfo(const FBankInfo& info, std::FILE* out, const char* title) {
    if (title != nullptr) std::fprintf(out, "%s\n", title);
    std::fprintf(out, "FBankInfo:\n");
    std::fprintf(out, "\tframeSize= %d\n", info.frameSize);
    std::fprintf(out, "\tnumChans= %d\n", info.numChans);
    std::fprintf(out, "\tsampPeriod= %ld\n", info.sampPeriod);
    std::fprintf(out, "\tfftN= %d\n", info.fftN);
    std::fprintf(out, "\tklo= %d, khi= %d\n", info.klo, info.khi);
    std::fprintf(out, "\tusePower= %d\n", info.usePower);
    std::fprintf(out, "\ttakeLogs= %d\n", info.takeLogs);
    std::fprintf(out, "\tfres= %f\n", info.fres);
    std::fprintf(out, "\tVector cf= Vector of size %d\n", htk::VectorSize(info.cf));
    std::fprintf(out, "\tShortVec loChan= Vector of size %d\n", htk::ShortVecSize(info.loChan));
    std::fprintf(out, "\tVector loWt= Vector of size %d\n", htk::VectorSize(info.loWt));
    std::fprintf(out, "\tVector x= Vector of size %d\n", htk::VectorSize(info.x));
}

// Prints the record field by field as text. The type names are mere labels: kinds, formats, styles
// and flags all appear as plain integers, so a kind with qualifiers shows its combined bit value
// and not its name. A new field of the record has to be added here by hand.
void DumpCoderRecord(const IOConfigRec& rec, std::FILE* out, const char* title) {
    if (title != nullptr) std::fprintf(out, "%s\n", title);
    std::fprintf(out, "Print IOConfigRec:\n");
    auto kind = [&](const char* name, ParmKind v) { std::fprintf(out, "\tParmKind %s= %d\n", name, v); };
    auto integer = [&](const char* type, const char* name, long v) {
        std::fprintf(out, "\t%s %s= %ld\n", type, name, v);
    };
    auto real = [&](const char* type, const char* name, double v) {
        std::fprintf(out, "\t%s %s= %f\n", type, name, v);
    };
    // Gives only the length, so the dump stays short and shows no sample data.
    auto vec = [&](const char* type, const char* name, int size) {
        std::fprintf(out, "\t%s %s= Vector of size %d\n", type, name, size);
    };
    kind("srcPK", rec.srcPK);
    integer("FileFormat", "srcFF", rec.srcFF);
    real("HTime", "srcSampRate", rec.srcSampRate);
    integer("Boolean", "zMeanSrc", rec.zMeanSrc);
    kind("tgtPK", rec.tgtPK);
    integer("FileFormat", "tgtFF", rec.tgtFF);
    real("HTime", "tgtSampRate", rec.tgtSampRate);
    integer("Boolean", "saveCompressed", rec.saveCompressed);
    integer("Boolean", "saveWithCRC", rec.saveWithCRC);
    real("HTime", "winDur", rec.winDur);
    integer("Boolean", "useHam", rec.useHam);
    real("float", "preEmph", rec.preEmph);
    integer("Boolean", "usePower", rec.usePower);
    integer("int", "numChans", rec.numChans);
    real("float", "loFBankFreq", rec.loFBankFreq);
    real("float", "hiFBankFreq", rec.hiFBankFreq);
    real("float", "warpFreq", rec.warpFreq);
    real("float", "warpLowerCutOff", rec.warpLowerCutOff);
    real("float", "warpUpperCutOff", rec.warpUpperCutOff);
    integer("int", "lpcOrder", rec.lpcOrder);
    real("float", "compressFact", rec.compressFact);
    integer("int", "cepLifter", rec.cepLifter);
    integer("int", "numCepCoef", rec.numCepCoef);
    real("float", "cepScale", rec.cepScale);
    integer("Boolean", "rawEnergy", rec.rawEnergy);
    integer("Boolean", "eNormalise", rec.eNormalise);
    real("float", "eScale", rec.eScale);
    real("float", "silFloor", rec.silFloor);
    integer("int", "delWin", rec.delWin);
    integer("int", "accWin", rec.accWin);
    integer("Boolean", "simpleDiffs", rec.simpleDiffs);
    integer("Boolean", "v1Compat", rec.v1Compat);
    real("float", "addDither", rec.addDither);
    integer("Boolean", "doubleFFT", rec.doubleFFT);
    kind("curPK", rec.curPK);
    kind("unqPK", rec.unqPK);
    integer("int", "nUsed", rec.nUsed);
    integer("int", "nCols", rec.nCols);
    integer("int", "nCvrt", rec.nCvrt);
    integer("long", "nSamples", rec.nSamples);
    integer("int", "srcUsed", rec.srcUsed);
    integer("int", "tgtUsed", rec.tgtUsed);
    integer("CodeStyle", "style", rec.style);
    integer("int", "frSize", rec.frSize);
    integer("int", "frRate", rec.frRate);
    vec("Vector", "s", htk::VectorSize(rec.s));
    vec("ShortVec", "r", htk::ShortVecSize(rec.r));
    real("float", "curVol", rec.curVol);
    vec("Vector", "a", htk::VectorSize(rec.a));
    vec("Vector", "k", htk::VectorSize(rec.k));
    vec("Vector", "fbank", htk::VectorSize(rec.fbank));
    vec("Vector", "c", htk::VectorSize(rec.c));
    std::fprintf(out, "\tFBankInfo fbInfo:\n");
    DumpFilterbankInfo(rec.fbInfo, out, nullptr);
}
