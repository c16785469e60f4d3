/*
 * Changes the duration of a mono 16-bit recording by overlapping and adding windowed segments of
 * about 32 ms. Segments are read from the input at a hop scaled by the ratio, and each is laid on
 * the output where it correlates well with what is already there, so a ratio of 2 gives about half
 * the samples. Sums and weights build up in process-wide buffers under one lock, and finished
 * output moves to a growing array. The CWave overload checks the format, calls the array version
 * and stores its result in the output wave.
 */
#include "engine/frontend/SpeedChange.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>
#include <vector>

#include "audio/Wave.h"
#include "platform/Exceptions.h"
#include "platform/Saturate.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Also sizes the fixed correlation array in FindBestOverlap, whose search is capped by it.
const int kMaxLag = 2045;

// The process-wide work buffers, each of 10 segment lengths.
struct SpeedBuffers {
    // segment is the input piece being added; sum and weight collect the windowed samples and the
    // windows themselves, and normalized is their quotient, the output so far.
    std::vector<short> segment;
    std::vector<short> normalized;
    std::vector<float> windowed;
    std::vector<float> sum;
    std::vector<float> window;
    std::vector<float> weight;
    size_t length = 0;

    void Release() {
        // Swapping with an empty vector gives the memory back, which clear() would not do.
        std::vector<short>().swap(segment);
        std::vector<short>().swap(normalized);
        std::vector<float>().swap(windowed);
        std::vector<float>().swap(sum);
        std::vector<float>().swap(window);
        std::vector<float>().swap(weight);
        length = 0;
    }

    bool Ensure(size_t n) {
        // Buffers of the right length are reused with their old contents, so AdjustSpeed clears
        // those it accumulates into.
        if (length == n) return true;
        Release();
        try {
            segment.resize(n);
            normalized.resize(n);
            windowed.resize(n);
            sum.resize(n);
            window.resize(n);
            weight.resize(n);
        } catch (const std::bad_alloc&) {
            // Drops the vectors that did grow, so that length 0 again means all are empty.
            Release();
            return false;
        }
        length = n;
        return true;
    }
};

// Guards g_buffers; AdjustSpeed holds it for the whole conversion, so conversions run one at a
// time.
std::mutex g_lock;
SpeedBuffers g_buffers;

// Copies min(n, count - start) samples from start; how many were copied.
unsigned long CopySampleRange(const short* samples, unsigned long count, unsigned long start, unsigned long n,
                              short* destination) {
    // Tested first, as count - start would wrap for a start past the end.
    if (start >= count) return 0;
    const unsigned long m = std::min(n, count - start);
    std::copy(samples + start, samples + start + m, destination);
    return m;
}

// Appends n samples at position used, growing the array by max(grow, shortfall)
// when they do not fit. n, or 0 when the array cannot grow (it stays as it was).
unsigned long AppendSamples(const short* block, unsigned long n, short*& array, unsigned long& capacity,
                            unsigned long& used, unsigned long grow) {
    if (used + n > capacity) {
        // With capacity 1000, used 900, n 300 and grow 50 the shortfall of 200 wins and the new
        // capacity is 1200.
        const unsigned long newCapacity = capacity + std::max(grow, used + n - capacity);
        short* bigger = new (std::nothrow) short[newCapacity];
        // The old array still belongs to the caller, who has to free it.
        if (bigger == nullptr) return 0;
        std::copy(array, array + used, bigger);
        delete[] array;
        array = bigger;
        capacity = newCapacity;
    }
    std::copy(block, block + n, array + used);
    used += n;
    return n;
}

// normalized = sum / weight for the positions [from, to).
void NormalizeOverlapSum(SpeedBuffers& b, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        b.normalized[i] = b.weight[i] > 0.0f ? SaturateToShort(b.sum[i] / b.weight[i]) : 0;
}

// Where (in the output ending at end) the segment of L samples best continues
// what is there: end - lag, lag being the number of samples it overlaps.
long FindBestOverlap(const short* segment, long L, const short* output, long end, long minLag, long maxLag,
                     long target) {
    long lag;
    // A short last segment has no searchable lag and simply overlaps by half its length.
    if (minLag >= L) {
        lag = L / 2;
    } else {
        // end keeps the comparison inside the output, and L - 1 makes each segment add at least
        // one new sample, so the caller's loop advances.
        const long lagMax = std::min({end, maxLag, long(kMaxLag), L - 1});
        lag = (end >= L / 2) ? L / 2 : 0;  // the fallback
        if (lagMax >= minLag) {
            // c[lag + 2], with zeros two places either side of the searched lags.
            std::array<float, kMaxLag + 5> c{};
            for (long k = minLag; k <= lagMax; ++k) {
                float s = 0.0f;
                const short* o = output + (end - k);
                for (long i = 0; i < k; ++i) s += float(segment[i]) * float(o[i]);
                // The start of the segment is compared with the last k output samples; dividing by
                // k keeps longer overlaps from winning by length alone.
                c[k + 2] = s / float(k);
            }
            float m = 0.0f;
            for (long k = minLag; k <= lagMax; ++k) {
                // Averages in place, so the two entries below k are already smoothed. Another
                // direction or a separate array would change the lags found.
                c[k + 2] = (c[k] + c[k + 1] + c[k + 2] + c[k + 3] + c[k + 4]) / 5.0f;
                m = std::max(m, c[k + 2]);
            }
            long best = -1;
            // Among local peaks above three quarters of the maximum, takes the one nearest the
            // target: for target 256, a peak at 250 beats one at 270. On a tie the shorter lag
            // stays. As m is at least 0, peaks of negative correlation are left out.
            for (long k = minLag; k < lagMax; ++k) {
                const float v = c[k + 2];
                if (v > c[k + 1] && v > c[k + 3] && v > 0.75f * m &&
                    (best < 0 || std::labs(target - k) < std::labs(target - best)))
                    best = k;
            }
            if (best >= 0) lag = best;
        }
    }
    return end - std::min(lag, end);
}

}  // namespace

short* AdjustSpeed(const short* samples, unsigned long count, unsigned int rate, double ratio,
                   unsigned long& outCount) {
    outCount = 0;
    // Written as a negated comparison so that a NaN ratio is rejected too.
    if (samples == nullptr || count == 0 || rate == 0 || !(ratio > 0.0) || !std::isfinite(ratio))
        return nullptr;
    if (ratio == 1.0) {
        short* copy = new (std::nothrow) short[count];
        if (copy == nullptr) return nullptr;
        std::copy(samples, samples + count, copy);
        outCount = count;
        return copy;
    }
    // At 16,000 Hz a segment W is 512 samples and H is 256; a ratio of 2 makes the input hop 512.
    const long W = long(rate * 0.032);
    if (W < 32) return nullptr;  // a rate too low to hold a segment
    const long H = W / 2;
    const double hop = std::floor(rate * ratio * 0.016);

    std::lock_guard<std::mutex> guard(g_lock);
    SpeedBuffers& b = g_buffers;
    // Ten segments suffice: a pass starts with E below 9 * W and adds at most W samples.
    if (!b.Ensure(size_t(10 * W))) return nullptr;

    const double expected = double(count) / ratio + 0.5;
    // Bounds the estimate before it is cast to an integer; the 500 spare samples are a margin, and
    // AppendSamples grows the array if they run out.
    if (expected > double(1ul << 40)) return nullptr;
    unsigned long capacity = static_cast<unsigned long>(expected) + 500;
    unsigned long used = 0;
    short* out = new (std::nothrow) short[capacity];
    if (out == nullptr) return nullptr;

    std::fill(b.normalized.begin(), b.normalized.end(), 0);
    std::fill(b.sum.begin(), b.sum.end(), 0.0f);
    std::fill(b.weight.begin(), b.weight.end(), 0.0f);

    // The first half segment fades in the output under a falling half window.
    std::fill(b.segment.begin(), b.segment.begin() + H, 0);
    CopySampleRange(samples, count, 0, static_cast<unsigned long>(H), b.segment.data());
    for (long k = 1; k <= H; ++k) {
        // The weight divides out again in NormalizeOverlapSum, so samples that no later segment
        // overlaps keep their input values.
        const float w = float(0.5 + 0.5 * std::cos(k * std::numbers::pi / (H + 1)));
        b.window[k - 1] = w;
        b.windowed[k - 1] = float(b.segment[k - 1]) * w;
        b.sum[k - 1] = b.windowed[k - 1];
        b.weight[k - 1] = w;
    }
    NormalizeOverlapSum(b, 0, size_t(H));
    long E = H;
    // Output time in seconds, starting at 16 ms because the first half segment is already in
    // place.
    double t = 0.016;
    const double duration = double(count) / rate / ratio;
    // At 16,000 Hz the lags run from 96 to 416, which is 10 ms either side of H = 256.
    const long minLag = std::max(W / 16, long(H - 0.01 * rate));
    const long maxLag = std::min(15 * W / 16, long(0.01 * rate + H));

    while (t < duration) {
        // The read position follows the output time actually reached, so deviations from the
        // chosen lags do not add up. At 0.016 s it is 0, at 0.032 s one hop.
        const long p = std::max(0L, long((t / 0.016 - 1.0) * hop));
        const long L = long(CopySampleRange(samples, count, static_cast<unsigned long>(p),
                                            static_cast<unsigned long>(W), b.segment.data()));
        if (L == 0) break;  // past the input: nothing more to add
        const long P = FindBestOverlap(b.segment.data(), L, b.normalized.data(), E, minLag, maxLag, H);
        for (long i = 1; i <= L; ++i) {
            // Dividing by L + 1 keeps both ends of the window above zero, so each covered position
            // has a weight.
            const float w = float(0.5 - 0.5 * std::cos(kTwoPi * i / (L + 1)));
            b.window[i - 1] = w;
            b.windowed[i - 1] = float(b.segment[i - 1]) * w;
            b.sum[P + i - 1] += b.windowed[i - 1];
            b.weight[P + i - 1] += w;
        }
        const long newEnd = P + L;
        // Needed before the next pass, because FindBestOverlap correlates against normalized.
        NormalizeOverlapSum(b, size_t(P), size_t(newEnd));
        t += double(newEnd - E) / rate;
        E = newEnd;
        // The first 5 * W samples are final here: at least 4 * W remain behind them, and a segment
        // reaches back less than W.
        if (E >= 9 * W) {
            if (AppendSamples(b.normalized.data(), static_cast<unsigned long>(5 * W), out, capacity, used,
                              500) == 0) {
                delete[] out;
                return nullptr;
            }
            // Moves the unfinished half to the front; sum and weight must move with it, since
            // later segments still add to them.
            std::copy(b.normalized.begin() + 5 * W, b.normalized.end(), b.normalized.begin());
            std::copy(b.sum.begin() + 5 * W, b.sum.end(), b.sum.begin());
            std::copy(b.weight.begin() + 5 * W, b.weight.end(), b.weight.begin());
            std::fill(b.normalized.end() - 5 * W, b.normalized.end(), 0);
            std::fill(b.sum.end() - 5 * W, b.sum.end(), 0.0f);
            std::fill(b.weight.end() - 5 * W, b.weight.end(), 0.0f);
            E -= 5 * W;
        }
    }
    NormalizeOverlapSum(b, 0, size_t(E));
    if (AppendSamples(b.normalized.data(), static_cast<unsigned long>(E), out, capacity, used,
                      static_cast<unsigned long>(E)) == 0 &&
        E > 0) {
        delete[] out;
        return nullptr;
    }
    outCount = used;
    return out;
}

bool AdjustSpeed(CWave& input, double ratio, CWave& output) {
    if (!(ratio > 0.0)) return false;
    if (ratio == 1.0) {
        if (&output != &input) output = input;
        return true;
    }
    // A copy, so the values stay usable when output is the same object as input.
    const WAVEFORMATEX format = input.GetFormat();
    if (format.nChannels != 1 || format.wBitsPerSample != 16 || format.nBlockAlign == 0) return false;
    unsigned long outCount = 0;
    std::unique_ptr<short[]> samples(AdjustSpeed(reinterpret_cast<const short*>(input.GetBuffer()),
                                                 input.GetNumSamples() / format.nBlockAlign,
                                                 format.nSamplesPerSec, ratio, outCount));
    if (!samples) return false;
    const unsigned long bytes = outCount * format.nBlockAlign;
    // The byte count must fit the DWORD it is cast to below.
    if (bytes > 0xFFFFFFFFul) return false;
    try {
        output.BuildFormat(1, format.nSamplesPerSec, format.wBitsPerSample);
        output.SetBufferBytes(reinterpret_cast<BYTE*>(samples.get()), DWORD(bytes), true);
    } catch (const CMemoryException&) {
        return false;
    }
    return true;
}

void ReleaseSpeedBuffers() {
    // Waits for a running conversion to finish; the next one allocates the buffers again.
    std::lock_guard<std::mutex> guard(g_lock);
    g_buffers.Release();
}
