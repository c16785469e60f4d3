/*
 * Turns windows of 16-bit samples into rows of features and measures the level of a stretch of
 * samples. Reset checks the frame definition, fills the record and stores the frame geometry;
 * ComputeMFCC then loads one window at a time into the record and has the kernels convert it, and
 * the later steps work on the finished rows. The record carries the running column count and
 * parameter kind from one step to the next, so the same record must go through the whole sequence.
 * The integer sums are exact, while sums of doubles keep the order of the samples so that plain
 * and wide code agree to the last bit.
 */
#include "engine/frontend/SignalProcessing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "engine/frontend/DoubleLanes.h"
#include "platform/Fatal.h"
#include "platform/htk/Shell.h"

namespace {

// Bounds of a frame definition the coder can work with.
constexpr DWORD kMaxSamplesPerSecond = 10000000;  // the sample period must be at least 100 ns
constexpr DWORD kMaxSamplesPerFrame = 1u << 20;

using ShortEight = short __attribute__((vector_size(8 * sizeof(short))));
using IntFour = int __attribute__((vector_size(4 * sizeof(int))));

// The eight samples p[0..7] as two groups of four 32-bit integers: each sample twice in one lane,
// shifted down with its sign.
inline void WidenEight(const short* p, IntFour& low, IntFour& high) {
    // The copy lets p have the alignment of a short only.
    ShortEight v;
    std::memcpy(&v, p, sizeof v);
    // The arithmetic shift drops the lower copy and keeps the sign: -2 fills a lane as 0xFFFEFFFE,
    // which becomes -2 again.
    low = reinterpret_cast<IntFour>(__builtin_shufflevector(v, v, 0, 0, 1, 1, 2, 2, 3, 3)) >> 16;
    high = reinterpret_cast<IntFour>(__builtin_shufflevector(v, v, 4, 4, 5, 5, 6, 6, 7, 7)) >> 16;
}

// The squares of samples[i] - mean for i = 0, 1, ... added onto squares in that order, the
// differences taken eight at a time; returns the count of samples done (a multiple of eight).
unsigned AddSquaresPlain(const short* samples, unsigned n, double mean, double& squares) {
    unsigned i = 0;
    for (; i + 8 <= n; i += 8) {
        IntFour low, high;
        WidenEight(samples + i, low, high);
        const auto l = reinterpret_cast<__m128i>(low), h = reinterpret_cast<__m128i>(high);
        // The conversion reads just the two lowest integers of its operand, so the upper pair is
        // moved down first.
        const __m128d whole[4] = {_mm_cvtepi32_pd(l), _mm_cvtepi32_pd(_mm_unpackhi_epi64(l, l)), _mm_cvtepi32_pd(h),
                                  _mm_cvtepi32_pd(_mm_unpackhi_epi64(h, h))};
        for (const __m128d& pair : whole) {
            const DoublePair d = reinterpret_cast<DoublePair>(pair) - mean;
            const DoublePair square = d * d;
            // One lane after the other: adding in pairs would round differently from
            // AddSquaresWide and from the one-by-one tail in ComputeRawEnergy.
            squares += square[0];
            squares += square[1];
        }
    }
    return i;
}

// The same, four differences a step in the AVX2 encoding: each lane the very operations of one sample.
KELO_WIDE_LANES unsigned AddSquaresWide(const short* samples, unsigned n, double mean, double& squares) {
    // Stays 0 where the target is not x86-64, which leaves all samples to the caller's scalar
    // loop.
    unsigned i = 0;
#if defined(__x86_64__)
    const WideLanes means = {mean, mean, mean, mean};
    double sum = squares;
    for (; i + 8 <= n; i += 8) {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
        const WideLanes low = _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(eight)) - means;  // exact widening
        const WideLanes high = _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_unpackhi_epi64(eight, eight))) - means;
        const WideLanes a = low * low, b = high * high;
        // Only the differences and squares are parallel; the eight additions stay sequential to
        // give the same rounding as AddSquaresPlain.
        sum += a[0];
        sum += a[1];
        sum += a[2];
        sum += a[3];
        sum += b[0];
        sum += b[1];
        sum += b[2];
        sum += b[3];
    }
    squares = sum;
#endif
    return i;
}

// The sum of samples[0..n): whole numbers, so the integer sum is the sum a double would reach, in
// any order. Eight lanes of 32 bits hold the sums of at most 2^16 samples each.
std::int64_t SampleSum(const short* samples, unsigned n) {
    std::int64_t sum = 0;
    unsigned i = 0;
    while (i + 8 <= n) {
        // A block has at most 524,288 samples, 65,536 per lane, so the extreme lane sum is 65,536
        // * -32,768 = -2^31, which still fits. The remainder is cut to whole groups: 20 samples
        // left give a block of 16.
        const unsigned end = i + std::min(n - i, 8u * 65536u) / 8 * 8;
        IntFour low = {0, 0, 0, 0}, high = {0, 0, 0, 0};
        for (; i < end; i += 8) {
            IntFour l, h;
            WidenEight(samples + i, l, h);
            low += l;
            high += h;
        }
        // Widened before the addition, because two lane sums together can exceed 32 bits.
        for (int lane = 0; lane < 4; ++lane) sum += static_cast<std::int64_t>(low[lane]) + high[lane];
    }
    for (; i < n; ++i) sum += samples[i];
    return sum;
}

}  // namespace

bool CSignalProcessing::NoInstanceInstantiated = true;

CSignalProcessing::CSignalProcessing() {
    if (!NoInstanceInstantiated) {
        // An inactive object is left alone by Reset, Complete and the destructor.
        m_bActive = false;
        platform::Fatal("CSignalProcessing: the front end can be created only once");
    }
    NoInstanceInstantiated = false;
    htk::InitMemory();
    htk::InitMath();
    StartSignalKernels();
    htk::CreateHeap(m_InBuf, "InBuf", htk::HeapKind::Stack, 1, 0.0f, 100000, 2147483647);
    m_bActive = true;
}

CSignalProcessing::~CSignalProcessing() {
    if (!m_bActive) return;
    // Released in the reverse order of the constructor: the object's own heap, the kernels, then
    // the kit's global stack.
    htk::DeleteHeap(m_InBuf);
    ReleaseSignalKernels();
    htk::DeleteHeap(htk::GlobalStack());
    m_bActive = false;
}

void CSignalProcessing::InitIOConfigRec(IOConfigRec& rec, DWORD sampleCount, const CWaveFrameDef& def,
                                        const CSignalProcessingOption& options) {
    const double rate = def.GetNumSamplesPerSecond();
    const DWORD frame = def.GetNumSamplesPerFrame();
    const DWORD step = def.GetNumSamplesBetweenFrames();
    // Starts from a fresh record, so no count or kind from an earlier utterance survives.
    rec = IOConfigRec();
    rec.srcPK = WAVEFORM;
    rec.srcFF = 12;
    // Times are in units of 100 ns: at 16,000 Hz the sample period is 625, a step of 160 samples
    // is 100,000 (10 ms) and a window of 400 is 250,000 (25 ms).
    rec.srcSampRate = 1.0e7 / rate;
    rec.zMeanSrc = options.zeroSampleMean;
    rec.tgtPK = Str2ParmKind(options.normalizeCepstralMean ? "MFCC_E_D_A_Z" : "MFCC_E_D_A");
    rec.tgtFF = 2;
    rec.tgtSampRate = step * 1.0e7 / rate;
    rec.saveCompressed = true;
    rec.saveWithCRC = true;
    rec.winDur = frame * 1.0e7 / rate;
    rec.useHam = true;
    rec.preEmph = 0.95f;
    rec.usePower = true;
    rec.numChans = 26;
    // In HTK's convention negative limits leave the filterbank uncut, and a warp factor of 1 means
    // no frequency warping.
    rec.loFBankFreq = -1.0f;
    rec.hiFBankFreq = -1.0f;
    rec.warpFreq = 1.0f;
    rec.warpLowerCutOff = 0.0f;
    rec.warpUpperCutOff = 0.0f;
    rec.lpcOrder = 12;
    rec.compressFact = 0.33f;
    rec.cepLifter = 22;
    rec.numCepCoef = 12;
    rec.cepScale = 1.0f;
    rec.rawEnergy = true;
    rec.eNormalise = options.normalizeLogEnergy;
    rec.eScale = 0.1f;
    rec.silFloor = 50.0f;
    rec.delWin = 2;
    rec.accWin = 2;
    rec.simpleDiffs = false;
    rec.v1Compat = false;
    rec.addDither = 0.0f;
    rec.doubleFFT = false;
    rec.nSamples = static_cast<long>(sampleCount);
    rec.frSize = static_cast<int>(frame);
    rec.frRate = static_cast<int>(step);
}

bool CSignalProcessing::Reset(IOConfigRec& rec, DWORD sampleCount, const CWaveFrameDef& def,
                              const CSignalProcessingOption& options) {
    if (!m_bActive) return false;
    const DWORD rate = def.GetNumSamplesPerSecond();
    const DWORD frame = def.GetNumSamplesPerFrame();
    const DWORD step = def.GetNumSamplesBetweenFrames();
    // Checked before any division: rate divides in InitIOConfigRec and step in the frame count
    // below.
    if (rate == 0 || rate > kMaxSamplesPerSecond || frame == 0 || frame > kMaxSamplesPerFrame || step == 0)
        return false;
    // Frees what an earlier Reset set up on this heap, so a record from that call cannot be coded
    // any more.
    htk::ResetHeap(m_InBuf);
    InitIOConfigRec(rec, sampleCount, def, options);
    SetUpForCoding(m_InBuf, rec, static_cast<int>(frame));
    // Only whole windows count: 16,000 samples with window 400 and step 160 give 15,600 / 160 + 1
    // = 98 frames. The comparison keeps the unsigned subtraction from wrapping on a short
    // recording.
    m_dwNumFrames = sampleCount >= frame ? (sampleCount - frame) / step + 1 : 0;
    m_dwNumComponents = static_cast<DWORD>(rec.nCols);
    m_dwNumSamplesBetweenFrames = step;
    m_dwNumSamplesPerFrame = frame;
    return true;
}

// Reads a full window from samples without a bound check, so the caller must stay within the
// frames counted by Reset.
bool CSignalProcessing::ComputeMFCC(IOConfigRec& rec, const short* samples, float* row) {
    // The samples as floats, and their sum on the way (see SampleSum).
    IntFour sumLow = {0, 0, 0, 0}, sumHigh = {0, 0, 0, 0};
    std::int64_t whole = 0;
    DWORD i = 0;
    for (; i + 8 <= m_dwNumSamplesPerFrame; i += 8) {
        IntFour low, high;
        WidenEight(samples + i, low, high);
        sumLow += low;
        sumHigh += high;
        const FloatFour out[2] = {__builtin_convertvector(low, FloatFour), __builtin_convertvector(high, FloatFour)};
        // rec.s is filled from index 1: sample 0 goes to s[1].
        std::memcpy(rec.s + i + 1, out, sizeof out);
    }
    for (int lane = 0; lane < 4; ++lane) whole += static_cast<std::int64_t>(sumLow[lane]) + sumHigh[lane];
    for (; i < m_dwNumSamplesPerFrame; ++i) {
        rec.s[i + 1] = samples[i];
        whole += samples[i];
    }
    // Beyond 524,288 samples a lane above has taken more than 65,536 values and may have
    // overflowed; SampleSum empties its lanes after each block, so its result replaces the sum.
    if (m_dwNumSamplesPerFrame > 8u * 65536u) whole = SampleSum(samples, m_dwNumSamplesPerFrame);  // past the lanes
    // Each frame starts again from the agreed count and the bare kind, whatever the frame before
    // left there.
    rec.nUsed = rec.nCvrt;
    rec.curPK = BaseParmKindOf(rec.tgtPK);
    // Whole numbers: their sum in doubles is exact in any order.
    const auto sum = static_cast<double>(whole);
    if (ConvertFrame(rec, row, &sum) != rec.nCvrt) return false;
    // The next frame and ComputeDeltaAccelerate take their starting count from here; a failed
    // frame returns before this update.
    rec.nCvrt = rec.nUsed;
    rec.unqPK = rec.curPK;
    return true;
}

void CSignalProcessing::NormalizeLogEnergy(IOConfigRec& rec, float* rows, DWORD frameCount) {
    // Energy is the last static column: with 13 values used the offset is 12, and nCols leads to
    // the next row. This must precede ComputeDeltaAccelerate, whose deltas derive from the static
    // values.
    NormaliseEnergyColumn(rows + rec.nUsed - 1, static_cast<int>(frameCount), rec.nCols, rec.silFloor,
                          rec.eScale);
}

void CSignalProcessing::ComputeDeltaAccelerate(IOConfigRec& rec, float* rows) {
    rec.nUsed = rec.nCvrt;
    rec.curPK = BaseParmKindOf(rec.tgtPK);
    // The frames were coded with their energy column.
    if (rec.tgtPK & PK_E) rec.curPK |= PK_E;
    if (rec.tgtPK & PK_0) rec.curPK |= PK_0;
    // Covers all frames counted by Reset, so each row must already hold its static values: a delta
    // also draws on neighbouring rows.
    AppendQualifiers(rows, static_cast<int>(m_dwNumFrames), rec);
}

void CSignalProcessing::Complete() {
    if (m_bActive) htk::ResetHeap(m_InBuf);
}

void CSignalProcessing::ComputeRawEnergy(const short* samples, unsigned n, double& variance, double& mean,
                                         bool wide) {
    variance = mean = 0.0;
    if (n == 0) return;
    mean = static_cast<double>(SampleSum(samples, n)) / n;
    // The squares added in the order of the samples.
    double squares = 0.0;
    // Returns how many samples are done, and the loop below adds the remaining zero to seven; for
    // 20 samples it starts at 16.
    unsigned i = wide ? AddSquaresWide(samples, n, mean, squares) : AddSquaresPlain(samples, n, mean, squares);
    for (; i < n; ++i) squares += (samples[i] - mean) * (samples[i] - mean);
    variance = squares / n;
}

double CSignalProcessing::ComputeVolumedB(const short* samples, unsigned n) {
    if (n == 0) return 0.0;
    double sum = 0.0, squares = 0.0;
    for (unsigned i = 0; i < n; ++i) {
        sum += samples[i];
        squares += static_cast<double>(samples[i]) * samples[i];
    }
    const double mean = sum / n;
    const double v = squares / n - mean * mean;
    // Rounding can push v slightly below 0 for a constant signal, and log10 needs a positive
    // argument. A variance of 327.68 gives 30 dB; one below 0.32768 gives a negative level, so 0
    // is not the lowest result.
    return v > 0.0 ? 10.0 * std::log10(v / 0.32768) : 0.0;
}
