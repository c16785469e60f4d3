// The tracker's core: the frame grid, the correlation of every frame, its
// candidates, and the Viterbi path through them.
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <numbers>
#include <vector>

#include "engine/frontend/DoubleLanes.h"
#include "engine/prosody/PitchNumerics.h"
#include "engine/prosody/PraAutoCorrPDA.h"

namespace {

// The analysis window w[1..count] of a method, Hanning or Gaussian.
std::vector<double> MakeWindow(int method, long count) {
    std::vector<double> w(static_cast<size_t>(count) + 1, 0.0);
    const double span = static_cast<double>(count + 1);
    if (method == CPraAutoCorrPDA::kHanning) {
        for (long i = 1; i <= count; ++i)
            w[static_cast<size_t>(i)] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / span);
    } else {
        const double imid = 0.5 * span, edge = std::exp(-12.0);
        for (long i = 1; i <= count; ++i)
            w[static_cast<size_t>(i)] =
                (std::exp(-48.0 * (i - imid) * (i - imid) / (span * span)) - edge) / (1 - edge);
    }
    return w;
}

// The sum of the samples first..last (1-based) of a recording as a window that only moves on:
// whole numbers, so exactly the sum a loop over the window gives, in doubles too.
class RunningSum {
public:
    explicit RunningSum(const short* samples) : m_samples(samples) {}
    // The window becomes first..last (empty when last < first). Cheap while neither end moves back.
    void MoveTo(long first, long last) {
        if (last < first || first > m_last || first < m_first || last < m_last) {  // nothing carried over
            m_sum = 0;
            m_first = first;
            m_last = first - 1;
        }
        if (first > m_first) {
            m_sum -= SummariseSamples(m_samples + m_first - 1, first - m_first).total;
            m_first = first;
        }
        if (last > m_last) {
            m_sum += SummariseSamples(m_samples + m_last, last - m_last).total;
            m_last = last;
        }
    }
    std::int64_t Value() const { return m_sum; }

private:
    const short* m_samples;
    long m_first = 1, m_last = 0;
    std::int64_t m_sum = 0;
};

// f[j] = (first[j - 1] - mean) * w[j] for j = from..to: a frame's samples less their mean, windowed.
inline void WindowFrame(const short* first, double mean, const double* w, double* f, long from, long to) {
    for (long j = from; j <= to; ++j) f[j] = (first[j - 1] - mean) * w[j];
}

// The same for j = 1..count, four at a time, each lane doing the very operations of WindowFrame.
KELO_WIDE_LANES void WindowFrameWide(const short* first, double mean, const double* w, double* f,
                                     long count) {
    long j = 1;
#if defined(__x86_64__)
    const WideLanes means = {mean, mean, mean, mean};
    for (; j + 3 <= count; j += 4) {
        WideLanes weights;
        std::memcpy(&weights, w + j, sizeof weights);
        const __m128i shorts = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(first + j - 1));
        const WideLanes sample = _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(shorts));  // exact
        const WideLanes value = (sample - means) * weights;
        std::memcpy(f + j, &value, sizeof value);
    }
#endif
    WindowFrame(first, mean, w, f, j, count);
}

// The largest |v[j]| for j = from..to, or 0: four lanes at a time. A frame holds no NaN, so the
// largest value is the same in whatever order the values are compared.
KELO_WIDE_LANES double LargestMagnitudeWide(const double* v, long from, long to) {
    double result = 0.0;
    long j = from;
#if defined(__x86_64__)
    const __m256d sign = _mm256_set1_pd(-0.0);
    __m256d largest = _mm256_setzero_pd();
    for (; j + 3 <= to; j += 4)
        largest = _mm256_max_pd(largest, _mm256_andnot_pd(sign, _mm256_loadu_pd(v + j)));
    double lanes[4];
    _mm256_storeu_pd(lanes, largest);
    result = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
#endif
    for (; j <= to; ++j) result = std::max(result, std::fabs(v[j]));
    return result;
}

// Below this intensity a frame's unvoiced candidate beats every voiced one on any path, by a margin
// the path's float rounding cannot close, so the path never passes through a voiced candidate there
// and the frame's later scores are those of its unvoiced candidate alone (0 when no intensity is
// that quiet). The path scores place 1 of a frame of intensity I as unvoiced = voicingThreshold +
// max(2 - I (1 + voicingThreshold) / silenceThreshold, 0), a voiced candidate as its strength
// (at most 1) less a non-negative octave cost; taking place 1 instead of a voiced candidate
// costs at most one voiced-unvoiced transition on either side. The margin covers a few float
// roundings of the largest score a path can reach over all frames.
double QuietIntensity(double silenceThreshold, double voicingThreshold, double octaveCost, double voicedUnvoicedCost,
                      double octaveJumpCost, double ceiling, double floor, double timeStep, long nFrames) {
    if (silenceThreshold <= 0 || octaveCost < 0 || octaveJumpCost < 0 || !(ceiling >= floor)) return 0.0;
    const double transition = voicedUnvoicedCost * (0.01 / timeStep);  // as the path scales it
    const double jump = octaveJumpCost * (0.01 / timeStep) * (std::log2(ceiling / floor) + 1.0);
    const double largestStep = 3.0 + voicingThreshold + transition + jump;  // per frame, generously
    const double margin = 0.01 + 16.0 * static_cast<double>(nFrames) * largestStep *
                                     static_cast<double>(std::numeric_limits<float>::epsilon());
    // unvoiced > 1 + 2 transition + margin
    const double excess = 1.0 + 2.0 * transition + margin - voicingThreshold;
    if (!(transition >= 0) || excess >= 2.0) return 0.0;
    return (2.0 - excess) * (silenceThreshold / (1 + voicingThreshold)) * 0.999;
}

// Sample k (1-based) of the recording; 0 outside it.
inline double SampleAt(const short* samples, long n, long k) {
    return k >= 1 && k <= n ? samples[k - 1] : 0.0;
}

}  // namespace

SampleSummary SummariseSamples(const short* samples, long n) {
    SampleSummary summary{0, samples[0], samples[0]};
    long k = 0;
#if defined(__x86_64__)
    // Eight samples a step (SSE2, every x86-64 has it): pairs summed into 32-bit lanes, which
    // gain at most 2 x 32768 a step, so a run of 16384 steps cannot overflow them.
    __m128i lowest = _mm_set1_epi16(samples[0]), highest = lowest;
    const __m128i ones = _mm_set1_epi16(1);
    while (n - k >= 8) {
        const long stop = k + 8 * std::min<long>((n - k) / 8, 16384);
        __m128i sums = _mm_setzero_si128();
        for (; k < stop; k += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + k));
            lowest = _mm_min_epi16(lowest, v);
            highest = _mm_max_epi16(highest, v);
            sums = _mm_add_epi32(sums, _mm_madd_epi16(v, ones));
        }
        std::int32_t lanes[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sums);
        summary.total += std::int64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
    }
    short lows[8], highs[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lows), lowest);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(highs), highest);
    summary.lowest = *std::min_element(lows, lows + 8);
    summary.highest = *std::max_element(highs, highs + 8);
#endif
    for (; k < n; ++k) {
        summary.total += samples[k];
        summary.lowest = std::min(summary.lowest, samples[k]);
        summary.highest = std::max(summary.highest, samples[k]);
    }
    return summary;
}

int CPraAutoCorrPDA::Sampled_shortTermAnalysis(double dx, long nx, double x1, double windowDuration,
                                               double timeStep, long* numberOfFrames, double* firstTime) {
    const double myDuration = static_cast<double>(nx) * dx;
    if (windowDuration > myDuration)
        return Melder_error("Wav duration %f shorter than window length %f.", myDuration, windowDuration);
    *numberOfFrames = static_cast<long>(std::floor((myDuration - windowDuration) / timeStep)) + 1;
    *firstTime = x1 - 0.5 * dx + 0.5 * myDuration - 0.5 * static_cast<double>(*numberOfFrames) * timeStep +
                 0.5 * timeStep;
    return 1;
}

bool CPraAutoCorrPDA::ComputeGeometry(long n, double dx, double timeStep, double minimumPitch,
                                      double periodsPerWindow, int maxnCandidates, int method, double ceiling,
                                      Geometry& g) {
    if (maxnCandidates < ceiling / minimumPitch) maxnCandidates = static_cast<int>(ceiling / minimumPitch);
    g.maxnCandidates = maxnCandidates;
    g.timeStepSec = timeStep > 0 ? timeStep : periodsPerWindow / minimumPitch / 4.0;

    g.refinement = 3;  // sinc of depth 70
    g.interpolationDepth = 0.5;
    switch (method) {
        case kHanning:
            break;
        case kGaussian:
            periodsPerWindow *= 2;
            g.refinement = 4;
            g.interpolationDepth = 0.25;
            break;
        case kCrossCorrelation:
            g.interpolationDepth = 1.0;
            break;
        default:
            g.refinement = 4;
            g.interpolationDepth = 1.0;
            break;
    }
    g.periodsPerWindow = periodsPerWindow;

    const double duration = static_cast<double>(n) * dx;
    if (minimumPitch < periodsPerWindow / duration) {
        Melder_error("For this Sound, the parameter 'minimum pitch'\nmay not be less than %.8g Hz.",
                     periodsPerWindow / duration);
        return false;
    }
    g.nsampPeriod = static_cast<long>(std::floor(1.0 / dx / minimumPitch));
    g.halfnsampPeriod = g.nsampPeriod / 2 + 1;
    g.ceilingHz = std::min(ceiling, 0.5 / dx);

    g.windowSec = periodsPerWindow / minimumPitch;
    g.halfnsampWindow = static_cast<long>(std::floor(g.windowSec / dx)) / 2 - 1;
    if (g.halfnsampWindow < 2) {
        Melder_error("Analysis window too short.");
        return false;
    }
    g.nsampWindow = g.halfnsampWindow * 2;
    g.maximumLag =
        std::min(static_cast<long>(std::floor(static_cast<double>(g.nsampWindow) / periodsPerWindow)) + 2,
                 g.nsampWindow);
    g.nsampFFT = 1;
    if (method == kHanning || method == kGaussian) {
        while (g.nsampFFT < g.nsampWindow * (1 + g.interpolationDepth)) g.nsampFFT *= 2;
        g.brentIxmax = static_cast<long>(static_cast<double>(g.nsampWindow) * g.interpolationDepth);
    } else {
        g.brentIxmax = g.nsampWindow;
    }
    return true;
}

CPraPitch* CPraAutoCorrPDA::Sound_to_Pitch_any(const short* samples, long n, double dx, double timeStep,
                                               double minimumPitch, double periodsPerWindow,
                                               int maxnCandidates, int method, double silenceThreshold,
                                               double voicingThreshold, double octaveCost,
                                               double octaveJumpCost, double voicedUnvoicedCost,
                                               double ceiling, CPraPitch* unpathed, Refine refine) {
    Geometry g;
    if (!ComputeGeometry(n, dx, timeStep, minimumPitch, periodsPerWindow, maxnCandidates, method, ceiling, g))
        return nullptr;
    const bool autocorrelation = method == kHanning || method == kGaussian;
    const double duration = static_cast<double>(n) * dx;
    maxnCandidates = g.maxnCandidates;
    timeStep = g.timeStepSec;
    ceiling = g.ceilingHz;
    const long nsampPeriod = g.nsampPeriod, halfnsampPeriod = g.halfnsampPeriod;
    const long nsampWindow = g.nsampWindow, halfnsampWindow = g.halfnsampWindow;
    const long maximumLag = g.maximumLag, nsampFFT = g.nsampFFT, brentIxmax = g.brentIxmax;
    const double dtWindow = g.windowSec;
    const int refinement = g.refinement;

    long nFrames = 0;
    double t1 = 0.0;
    const double windowDuration = autocorrelation ? dtWindow : 1.0 / minimumPitch + dtWindow;
    if (!Sampled_shortTermAnalysis(dx, n, 0.0, windowDuration, timeStep, &nFrames, &t1)) return nullptr;

    try {
        // Owned here until returned: a failed allocation below frees it.
        auto track = std::make_unique<CPraPitch>();
        track->Pitch_create(0.0, duration, nFrames, timeStep, t1, ceiling, maxnCandidates);
        track->SetFloor(minimumPitch);

        // Sums of 16-bit samples are whole numbers, exact in 64-bit integers and in doubles alike; the
        // largest distance from the mean lies at the smallest or the largest sample.
        const SampleSummary summary = SummariseSamples(samples, n);
        const double mean = static_cast<double>(summary.total) / static_cast<double>(n);
        const double globalPeak =
            std::max(std::fabs(summary.highest - mean), std::fabs(summary.lowest - mean));
        if (globalPeak == 0.0) {
            if (unpathed != nullptr) *unpathed = *track;
            return track.release();
        }

        std::vector<double> window, windowR;
        NUMfft_Table fft;
        if (autocorrelation) {
            if (!fft.Init(nsampFFT)) return nullptr;
            window = MakeWindow(method, nsampWindow);
            windowR.assign(static_cast<size_t>(nsampFFT) + 1, 0.0);
            std::copy(window.begin() + 1, window.end(), windowR.begin() + 1);
            fft.Autocorrelation(windowR.data(), nsampWindow, nsampWindow + 1);
            for (long i = 2; i <= nsampWindow; ++i) windowR[static_cast<size_t>(i)] /= windowR[1];
            windowR[1] = 1.0;
        }

        // r[-nsampWindow .. nsampWindow] at rStore[nsampWindow + lag]; the sequence the sinc reads
        // is r[-brentIxmax .. brentIxmax], whose element 1 is r[-brentIxmax].
        std::vector<double> rStore(2 * static_cast<size_t>(nsampWindow) + 1, 0.0);
        double* r = rStore.data() + nsampWindow;
        double* rSequence = r - brentIxmax - 1;
        const long rSequenceLength = 2 * brentIxmax + 1;
        std::vector<long> imax(static_cast<size_t>(maxnCandidates) + 1, 0);
        std::vector<double> lagOfPlace(static_cast<size_t>(maxnCandidates) + 1, 0.0);
        // A candidate's strength: the correlation, sinc-interpolated, at its lag (folded below 1).
        auto strengthAt = [&](double lag) {
            const double strength =
                NUM_interpolate_sinc_d(rSequence, rSequenceLength, lag + brentIxmax + 1, 30);
            return strength > 1.0 ? 1.0 / strength : strength;
        };
        std::vector<double> frame(static_cast<size_t>(std::max(nsampFFT, nsampWindow)) + 1, 0.0);
        std::vector<double> amp;
        if (!autocorrelation) amp.assign(static_cast<size_t>(nsampWindow + maximumLag) + 1, 0.0);

        const double quietIntensity = QuietIntensity(silenceThreshold, voicingThreshold, octaveCost, voicedUnvoicedCost,
                                                     octaveJumpCost, ceiling, minimumPitch, timeStep, nFrames);

        RunningSum localSum(samples);
        const bool wide = HasWideLanes();
        for (long iframe = 1; iframe <= nFrames; ++iframe) {
            CPraPitchFrame& pitchFrame = track->GetFrame(iframe);
            const double t = t1 + static_cast<double>(iframe - 1) * timeStep;
            const long leftSample = static_cast<long>(std::floor(t / dx)) + 1;
            const long rightSample = leftSample + 1;

            // The samples inside the recording (those outside count as 0) from the running sum.
            localSum.MoveTo(std::max(rightSample - nsampPeriod, 1L), std::min(leftSample + nsampPeriod, n));
            const double localMean =
                static_cast<double>(localSum.Value()) / (2.0 * static_cast<double>(nsampPeriod));

            const long startOfFrame = rightSample - halfnsampWindow;
            if (autocorrelation && startOfFrame >= 1 && startOfFrame + nsampWindow - 1 <= n) {
                const short* first = samples + (startOfFrame - 1);  // sample j of the frame at first[j - 1]
                if (wide)
                    WindowFrameWide(first, localMean, window.data(), frame.data(), nsampWindow);
                else
                    WindowFrame(first, localMean, window.data(), frame.data(), 1, nsampWindow);
            } else {
                for (long j = 1; j <= nsampWindow; ++j) {
                    const double value = SampleAt(samples, n, startOfFrame + j - 1) - localMean;
                    frame[static_cast<size_t>(j)] =
                        autocorrelation ? value * window[static_cast<size_t>(j)] : value;
                }
            }

            double localPeak = 0.0;
            const long peakFrom = std::max(1L, halfnsampWindow + 1 - halfnsampPeriod);
            const long peakTo = std::min(nsampWindow, halfnsampWindow + halfnsampPeriod);
            if (wide)
                localPeak = LargestMagnitudeWide(frame.data(), peakFrom, peakTo);
            else
                for (long j = peakFrom; j <= peakTo; ++j)
                    localPeak = std::max(localPeak, std::fabs(frame[static_cast<size_t>(j)]));
            pitchFrame.SetIntensity(localPeak > globalPeak ? 1.0 : localPeak / globalPeak);
            pitchFrame.Pitch_Frame_init(maxnCandidates);
            pitchFrame.nCandidates = 1;
            pitchFrame.GetCandidate(1) = CPraPitchCandidate(0.0, 0.0);
            // Too quiet for the path ever to choose a voiced candidate: the unvoiced one alone.
            if (refine == Refine::kBelowCeiling && pitchFrame.GetIntensity() < quietIntensity) continue;

            long lagLimit = brentIxmax;  // lags of this frame that hold a correlation
            if (autocorrelation) {
                // The lags the correlation is kept for, of the frame zero-padded to nsampFFT.
                fft.Autocorrelation(frame.data(), nsampWindow, brentIxmax + 1);
                const double* ac = frame.data();
                const double* wr = windowR.data();
                r[0] = 1.0;
                long i = 1;
                for (; i + 1 <= brentIxmax; i += 2) {  // two lags at a time, each its own division
                    DoublePair acPair, wrPair;
                    std::memcpy(&acPair, ac + i + 1, sizeof acPair);
                    std::memcpy(&wrPair, wr + i + 1, sizeof wrPair);
                    const DoublePair value = acPair / (ac[1] * wrPair), mirrored = Swapped(value);
                    std::memcpy(r + i, &value, sizeof value);
                    std::memcpy(r - i - 1, &mirrored, sizeof mirrored);  // r[-i-1], r[-i]
                }
                for (; i <= brentIxmax; ++i) r[-i] = r[i] = ac[i + 1] / (ac[1] * wr[i + 1]);
            } else {
                const double startTime = t - 0.5 * (1.0 / minimumPitch + dtWindow);
                const long startSample = std::max(1L, static_cast<long>(std::floor(startTime / dx)) + 1);
                const long localSpan = std::min(maximumLag + nsampWindow, n + 1 - startSample);
                const long localMaximumLag = localSpan - nsampWindow;
                for (long k = 1; k <= localSpan; ++k)
                    amp[static_cast<size_t>(k)] = SampleAt(samples, n, startSample - 1 + k);
                std::int64_t sumx2 = 0;
                for (long j = 1; j <= nsampWindow; ++j) {
                    const auto a = static_cast<std::int64_t>(amp[static_cast<size_t>(j)]);
                    sumx2 += a * a;
                }
                std::int64_t sumy2 = sumx2;
                r[0] = 1.0;
                for (long i = 1; i <= localMaximumLag; ++i) {
                    const auto enter = static_cast<std::int64_t>(amp[static_cast<size_t>(i + nsampWindow)]);
                    const auto leave = static_cast<std::int64_t>(amp[static_cast<size_t>(i)]);
                    sumy2 += enter * enter - leave * leave;
                    std::int64_t product = 0;  // 16-bit products over a whole window overflow 32 bits
                    for (long j = 1; j <= nsampWindow; ++j)
                        product += static_cast<std::int64_t>(amp[static_cast<size_t>(j)]) *
                                   static_cast<std::int64_t>(amp[static_cast<size_t>(i + j)]);
                    const double norm = std::sqrt(static_cast<double>(sumx2) * static_cast<double>(sumy2));
                    r[-i] = r[i] = norm > 0 ? static_cast<double>(product) / norm : 0.0;
                }
                // Lags the recording's end cuts off hold no correlation of this frame.
                lagLimit = std::max(0L, localMaximumLag);
                for (long i = lagLimit + 1; i <= nsampWindow; ++i) r[-i] = r[i] = 0.0;
            }

            if (localPeak == 0.0) continue;

            imax[1] = 0;
            bool strengthsKnown = false;
            for (long i = 2; i < maximumLag && i < brentIxmax && i < lagLimit; ++i) {
                if (!(r[i] > 0.5 * voicingThreshold && r[i] > r[i - 1] && r[i] >= r[i + 1])) continue;
                const double dr = 0.5 * (r[i + 1] - r[i - 1]), d2r = 2 * r[i] - r[i - 1] - r[i + 1];
                const double frequencyOfMaximum = 1.0 / dx / (i + dr / d2r);
                const double lagOfMaximum = 1.0 / dx / frequencyOfMaximum;
                int place = 0;
                if (pitchFrame.nCandidates < maxnCandidates) {
                    // A strength is read only once the list is full (or when no refinement replaces
                    // it): until then it waits, and the lag it is computed from is kept.
                    place = ++pitchFrame.nCandidates;
                    pitchFrame.GetCandidate(place) = CPraPitchCandidate(frequencyOfMaximum, 0.0);
                    imax[static_cast<size_t>(place)] = i;
                    lagOfPlace[static_cast<size_t>(place)] = lagOfMaximum;
                    continue;
                }
                if (!strengthsKnown) {
                    for (int known = 2; known <= pitchFrame.nCandidates; ++known)
                        pitchFrame.GetCandidate(known).strength =
                            strengthAt(lagOfPlace[static_cast<size_t>(known)]);
                    strengthsKnown = true;
                }
                const double strengthOfMaximum = strengthAt(lagOfMaximum);
                const double score =
                    strengthOfMaximum - octaveCost * std::log2(minimumPitch / frequencyOfMaximum);
                {
                    double weakest = 2.0;
                    for (int iweak = 2; iweak <= maxnCandidates; ++iweak) {
                        const CPraPitchCandidate& c = pitchFrame.GetCandidate(iweak);
                        const double localStrength =
                            c.strength - octaveCost * std::log2(minimumPitch / c.frequency);
                        if (localStrength < weakest) {
                            weakest = localStrength;
                            place = iweak;
                        }
                    }
                    if (score <= weakest) place = 0;
                }
                if (place) {
                    pitchFrame.GetCandidate(place) =
                        CPraPitchCandidate(frequencyOfMaximum, strengthOfMaximum);
                    imax[static_cast<size_t>(place)] = i;
                }
            }

            for (int i = 2; i <= pitchFrame.nCandidates; ++i) {
                CPraPitchCandidate& c = pitchFrame.GetCandidate(i);
                if (method == kHanning && !(c.frequency > 0.0)) {
                    if (!strengthsKnown) c.strength = strengthAt(lagOfPlace[static_cast<size_t>(i)]);
                    continue;
                }
                // Brent keeps the refined lag inside imax - 1 .. imax + 1 (give or take its tolerance)
                // and the first estimate lies within half a lag of imax: at imax + 2 still above the
                // ceiling, the candidate is unvoiced to the path either way.
                if (refine == Refine::kBelowCeiling &&
                    1.0 / dx / static_cast<double>(imax[static_cast<size_t>(i)] + 2) > ceiling)
                    continue;
                double position = 0.0;
                const int code = c.frequency > 0.3 / dx ? 4 : refinement;
                double strength =
                    NUM_refine_maximum(rSequence, rSequenceLength,
                                       imax[static_cast<size_t>(i)] + brentIxmax + 1, code, &position);
                position -= static_cast<double>(brentIxmax + 1);
                c.frequency = 1.0 / dx / position;
                if (strength > 1.0) strength = 1.0 / strength;
                c.strength = strength;
            }
        }

        if (unpathed != nullptr) *unpathed = *track;
        Pitch_pathFinder(track.get(), silenceThreshold, voicingThreshold, octaveCost, octaveJumpCost,
                         voicedUnvoicedCost, ceiling, 0);
        return track.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void CPraAutoCorrPDA::Pitch_pathFinder(CPraPitch* track, double silenceThreshold, double voicingThreshold,
                                       double octaveCost, double octaveJumpCost, double voicedUnvoicedCost,
                                       double ceiling, int pullFormants) {
    const long nx = track->GetNumFrames();
    const int maxnCandidates = Pitch_getMaxnCandidates(*track);
    const double ceiling2 = pullFormants ? 2 * ceiling : ceiling;
    const double timeStepCorrection = 0.01 / track->GetDX();
    octaveJumpCost *= timeStepCorrection;
    voicedUnvoicedCost *= timeStepCorrection;
    track->SetCeiling(ceiling);
    if (nx < 1 || maxnCandidates < 1) return;

    const size_t columns = static_cast<size_t>(maxnCandidates) + 1;
    std::vector<float> delta((static_cast<size_t>(nx) + 1) * columns, 0.0f);
    std::vector<std::int32_t> psi((static_cast<size_t>(nx) + 1) * columns, 0);
    auto at = [columns](long frame, int candidate) {
        return static_cast<size_t>(frame) * columns + static_cast<size_t>(candidate);
    };

    for (long i = 1; i <= nx; ++i) {
        const CPraPitchFrame& frame = track->GetFrame(i);
        double unvoicedStrength =
            silenceThreshold <= 0 ? 0.0
                                  : 2 - frame.GetIntensity() / (silenceThreshold / (1 + voicingThreshold));
        unvoicedStrength = voicingThreshold + std::max(unvoicedStrength, 0.0);
        for (int j = 1; j <= frame.nCandidates; ++j) {
            const CPraPitchCandidate& c = frame.GetCandidate(j);
            const bool voiceless = c.frequency == 0.0 || c.frequency > ceiling2;
            delta[at(i, j)] = static_cast<float>(
                voiceless ? unvoicedStrength : c.strength - octaveCost * std::log2(ceiling / c.frequency));
        }
    }

    for (long i = 2; i <= nx; ++i) {
        const CPraPitchFrame& prev = track->GetFrame(i - 1);
        const CPraPitchFrame& cur = track->GetFrame(i);
        for (int j2 = 1; j2 <= cur.nCandidates; ++j2) {
            const double f2 = cur.GetCandidate(j2).frequency;
            const bool curVoiceless = f2 <= 0 || f2 >= ceiling2;
            // The best predecessor, whatever its score: a path always leads back to frame 1.
            double maximum = -std::numeric_limits<double>::infinity();
            int place = 1;
            for (int j1 = 1; j1 <= prev.nCandidates; ++j1) {
                const double f1 = prev.GetCandidate(j1).frequency;
                const bool prevVoiceless = f1 <= 0 || f1 >= ceiling2;
                double transitionCost = 0.0;
                if (curVoiceless != prevVoiceless)
                    transitionCost = voicedUnvoicedCost;
                else if (!curVoiceless)
                    transitionCost = octaveJumpCost * std::fabs(std::log2(f1 / f2));
                const double value = delta[at(i - 1, j1)] - transitionCost + delta[at(i, j2)];
                if (value > maximum || j1 == 1) {
                    maximum = value;
                    place = j1;
                }
            }
            delta[at(i, j2)] = static_cast<float>(maximum);
            psi[at(i, j2)] = place;
        }
    }

    int place = 1;
    double maximum = delta[at(nx, 1)];
    for (int j = 2; j <= track->GetFrame(nx).nCandidates; ++j) {
        if (delta[at(nx, j)] > maximum) {
            place = j;
            maximum = delta[at(nx, j)];
        }
    }
    for (long i = nx; i >= 1; --i) {
        CPraPitchFrame& frame = track->GetFrame(i);
        std::swap(frame.GetCandidate(1), frame.GetCandidate(place));
        place = psi[at(i, place)];
    }

    if (ceiling2 > ceiling) {
        for (long i = 1; i <= nx; ++i) {
            CPraPitchFrame& frame = track->GetFrame(i);
            const double f = frame.GetCandidate(1).frequency;
            if (f > ceiling && f <= ceiling2) {
                for (int j = 2; j <= frame.nCandidates; ++j) {
                    if (frame.GetCandidate(j).frequency == 0.0) {
                        std::swap(frame.GetCandidate(1), frame.GetCandidate(j));
                        break;
                    }
                }
            }
        }
    }
}
