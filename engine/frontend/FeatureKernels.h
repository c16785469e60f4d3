// Feature-extraction kernels: one analysis window of samples becomes a static vector of
// mel-frequency cepstral coefficients with log energy, and a block of such vectors gains
// delta, acceleration and mean-removal columns. A coder record (IOConfigRec) drives them.
//
// Kit vectors (platform/htk/Heap.h) hold floats at v[1]..v[n]; blocks of coded rows are plain
// row-major float arrays with 0-based columns. Errors are fatal kit reports (platform/htk/Shell.h).
// The module heap and the cached windows are process-wide and unlocked: one thread codes at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/frontend/DoubleLanes.h"
#include "platform/htk/Heap.h"

namespace htk = platform::htk;

// Parameter kind: a base kind in the low six bits plus qualifier bits.
using ParmKind = std::uint16_t;

enum BaseParmKind : ParmKind {
    WAVEFORM = 0,
    LPC = 1,
    LPREFC = 2,
    LPCEPSTRA = 3,
    LPDELCEP = 4,
    IREFC = 5,
    MFCC = 6,
    FBANK = 7,
    MELSPEC = 8,
    USER = 9,
    DISCRETE = 10,
    PLP = 11,
    ANON = 12,
};

// Qualifier bits.
constexpr ParmKind PK_BASEMASK = 0x003f;
constexpr ParmKind PK_E = 0x0040;  // log energy appended
constexpr ParmKind PK_N = 0x0080;  // parsed and printed only
constexpr ParmKind PK_D = 0x0100;  // delta coefficients
constexpr ParmKind PK_A = 0x0200;  // acceleration coefficients
constexpr ParmKind PK_C = 0x0400;  // parsed and printed only
constexpr ParmKind PK_Z = 0x0800;  // mean removal over the utterance
constexpr ParmKind PK_K = 0x1000;  // parsed and printed only
constexpr ParmKind PK_0 = 0x2000;  // zeroth cepstral coefficient
constexpr ParmKind PK_V = 0x4000;  // parsed and printed only

inline ParmKind BaseParmKindOf(ParmKind kind) { return kind & PK_BASEMASK; }

using FileFormat = std::int32_t;
using HTime = double;  // in units of 100 ns
using Boolean = bool;

enum CodeStyle : std::int32_t { FBANK_STYLE = 0, LPC_STYLE = 1, VQ_STYLE = 2 };

// A mel filterbank over the bins of a real FFT.
struct FBankInfo {
    int frameSize = 0;
    int numChans = 0;
    long sampPeriod = 0;   // 100 ns units
    int fftN = 0;          // FFT length
    int klo = 0, khi = 0;  // first and last FFT bin used (1-based, bin k at (k-1)/fftN of the rate)
    Boolean usePower = false;
    Boolean takeLogs = false;
    float fres = 0.0f;               // bin spacing in Hz / 700
    htk::Vector cf = nullptr;        // numChans + 1 channel centres in mel
    htk::ShortVec loChan = nullptr;  // fftN/2 lower-channel indices, -1 outside the pass band
    htk::Vector loWt = nullptr;      // fftN/2 lower-channel weights
    htk::Vector x = nullptr;         // fftN floats of FFT work space
    // firstBin[c] (c = 0..numChans + 1): the first bin of klo..khi whose lower channel is c or
    // above, khi + 1 when there is none. loChan rises with the bin, so channel c sums the upper
    // shares of the bins firstBin[c - 1] .. firstBin[c] - 1, then the lower ones of firstBin[c] ..
    // firstBin[c + 1] - 1, in the order of the bins.
    std::vector<int> firstBin;
};

// The coder record.
struct IOConfigRec {
    ParmKind srcPK = 0;
    FileFormat srcFF = 0;
    HTime srcSampRate = 0.0;
    Boolean zMeanSrc = false;
    ParmKind tgtPK = 0;
    FileFormat tgtFF = 0;
    HTime tgtSampRate = 0.0;
    Boolean saveCompressed = false;
    Boolean saveWithCRC = false;
    HTime winDur = 0.0;
    Boolean useHam = false;
    float preEmph = 0.0f;
    Boolean usePower = false;
    int numChans = 0;
    float loFBankFreq = 0.0f;
    float hiFBankFreq = 0.0f;
    float warpFreq = 0.0f;
    float warpLowerCutOff = 0.0f;
    float warpUpperCutOff = 0.0f;
    int lpcOrder = 0;
    float compressFact = 0.0f;
    int cepLifter = 0;
    int numCepCoef = 0;
    float cepScale = 0.0f;
    Boolean rawEnergy = false;
    Boolean eNormalise = false;
    float eScale = 0.0f;
    float silFloor = 0.0f;
    int delWin = 0;
    int accWin = 0;
    Boolean simpleDiffs = false;
    Boolean v1Compat = false;
    float addDither = 0.0f;
    Boolean doubleFFT = false;
    ParmKind curPK = 0;
    ParmKind unqPK = 0;
    int nUsed = 0;
    int nCols = 0;
    int nCvrt = 0;
    long nSamples = 0;
    int srcUsed = 0;
    int tgtUsed = 0;
    CodeStyle style = FBANK_STYLE;
    int frSize = 0;
    int frRate = 0;
    htk::Vector s = nullptr;
    htk::ShortVec r = nullptr;
    float curVol = 0.0f;
    htk::Vector a = nullptr;
    htk::Vector k = nullptr;
    htk::Vector fbank = nullptr;
    htk::Vector c = nullptr;
    FBankInfo fbInfo;
    htk::Vector mean = nullptr;
};

// Column spans of a coded row; -1 where a part is absent.
struct ColumnSpans {
    int staticLo = -1, staticHi = -1;
    int c0 = -1;      // the _0 column
    int energy = -1;  // the _E column
    int deltaLo = -1, deltaHi = -1;
    int accLo = -1, accHi = -1;
};

// Module start and release: the kernels' heap "sigpHeap" holds the cached windows.
void StartSignalKernels();
void ReleaseSignalKernels();

// Debug dumps of the coder record at the start and end of SetUpForCoding go to this folder;
// null or empty (the default) writes none.
void SetCoderDumpFolder(const char* folder);

ParmKind Str2ParmKind(const char* text);
// Writes the kind's text (base name, then _E _D _N _A _C _K _Z _0 _V) into buffer
// (at least 64 bytes) and returns it.
char* FormatParmKind(ParmKind kind, char* buffer);

void SetUpForCoding(htk::MemHeap& heap, IOConfigRec& rec, int frSize);
// sourceSum: the sum of the frame's values rec.s[1..n] where the caller has it (the exact sum of
// whole-number samples, which is what SumInOrder adds up to); not used when dither is added.
int ConvertFrame(IOConfigRec& rec, float* out, const double* sourceSum = nullptr);
void AppendQualifiers(float* rows, int numRows, IOConfigRec& rec);
void NormaliseEnergyColumn(float* first, int count, int step, float silFloor, float eScale);

// Signal kernels.
// The sums of v[0..n-1] and of their squares in doubles, added in the order of the values.
double SumInOrder(const float* v, int n);
// wide: the AVX2 encoding where the processor has it (HasWideLanes); the sum is the same.
double SumOfSquaresInOrder(const float* v, int n, bool wide = HasWideLanes());
// sum: SumInOrder of v's values where the caller has it.
void RemoveVectorMean(htk::Vector v, const double* sum = nullptr);
void ApplyPreEmphasis(htk::Vector s, float k);
void ApplyHammingWindow(htk::Vector s);
// In-place transform of VectorSize(x)/2 complex values packed as (re, im) pairs, a power of two
// of them (any other count is left as it is), through the engine's FFT; the inverse divides by
// the count.
void ComplexFFT(htk::Vector x, bool invert);
// x holds VectorSize(x) real samples; afterwards it holds the first VectorSize(x)/2 bins of
// their spectrum as (re, im) pairs, the DC bin with a zero imaginary part.
void RealSpectrum(htk::Vector x);
FBankInfo BuildMelFilterbank(htk::MemHeap& heap, int frameSize, long sampPeriod, int numChans, float lopass,
                             float hipass, bool usePower, bool takeLogs, bool doubleFFT, float alpha,
                             float warpLowCut, float warpUpCut);
void Wave2FBank(htk::Vector s, htk::Vector fbank, float* energy, FBankInfo& info);
void FilterbankToCepstrum(htk::Vector fbank, htk::Vector c, int n);
float FilterbankEnergyC0(htk::Vector fbank);
void LiftCepstrum(htk::Vector c, int cepLiftering);
void RemoveColumnMeans(float* rows, int numRows, int step, int first, int count);
void AddDifferenceColumns(float* rows, int numRows, int step, int srcStart, int tgtStart, int count,
                          int winSize, int head, int tail, bool v1Compat, bool simpleDiffs);
void ComputeRegressionColumns(float* rows, int numRows, int step, int firstRow, int lastRow, int srcStart,
                              int tgtStart, int count, int winSize, bool simpleDiffs);
ColumnSpans FindColumnSpans(ParmKind kind, int width);

void DumpCoderRecord(const IOConfigRec& rec, std::FILE* out, const char* title);
void DumpFilterbankInfo(const FBankInfo& info, std::FILE* out, const char* title);
