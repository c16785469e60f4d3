/*
 * Estimates pitch by correlating the stretch of signal just before each analysis point with the
 * equally long stretch just after it; the lag with the best match is the period. SrpdTrackPitch
 * derives the lag range and frame layout, then for each frame SegmentReader supplies the samples
 * and SrpdAnalyser decides between silent, unvoiced and voiced. The analyser carries the previous
 * frame's kind, correlation and pitch forward, so frames must be analysed once each, in time
 * order. Results go into the track through its bounds-checked setters.
 */
#include "engine/prosody/SrpdPitch.h"

#include <algorithm>
#include <cmath>

#include "audio/ErrorReport.h"

void CSrpdPitchTrack::Clear() {
    m_frameCount = 0;
    m_pitch.clear();
    m_voiced.clear();
}

void CSrpdPitchTrack::Resize(int n) {
    m_frameCount = std::max(0, n);
    m_pitch.assign(static_cast<size_t>(m_frameCount), 0.0);
    m_voiced.assign(static_cast<size_t>(m_frameCount), 0);
}

// Indices outside the track are ignored, so when the caller keeps its own allocation, frames
// beyond it are dropped.
void CSrpdPitchTrack::SetPitch(int i, double hz) {
    if (i >= 0 && i < m_frameCount) m_pitch[static_cast<size_t>(i)] = hz;
}

void CSrpdPitchTrack::SetVoiced(int i, bool voiced) {
    if (i >= 0 && i < m_frameCount) m_voiced[static_cast<size_t>(i)] = voiced ? 1 : 0;
}

// With 1600 samples, a window of 320 and a shift of 161, 1280 / 161 + 1 = 8 frames fit. Testing
// the shift first also prevents a division by zero.
long SrpdFrameCount(long sampleCount, int windowSamples, int shiftSamples) {
    if (shiftSamples < 1 || sampleCount < windowSamples) return 0;
    return (sampleCount - windowSamples) / shiftSamples + 1;
}

namespace {

enum class FrameKind { Silent, Unvoiced, Voiced };

struct FrameResult {
    FrameKind kind = FrameKind::Silent;
    double pitchHz = 0.0;
    double largestCorrelation = 0.0;
};

// Reads 3 x Lmax samples around each frame's analysis point, frame after frame; samples outside
// the recording read as 0.
class SegmentReader {
public:
    SegmentReader(const short* samples, long count, long firstPosition, int length, int shift)
        : m_samples(samples),
          m_count(count),
          m_position(firstPosition),
          m_shift(shift),
          m_buffer(static_cast<size_t>(length)) {}
    // Each call moves on by one shift and overwrites the same buffer, so the returned reference
    // shows a frame's samples only until the next call.
    const std::vector<double>& Next() {
        for (size_t k = 0; k < m_buffer.size(); ++k) {
            const long at = m_position + static_cast<long>(k);
            m_buffer[k] = at >= 0 && at < m_count ? m_samples[at] : 0.0;
        }
        m_position += m_shift;
        return m_buffer;
    }

private:
    const short* m_samples;
    long m_count;
    long m_position;
    int m_shift;
    std::vector<double> m_buffer;
};

class SrpdAnalyser {
public:
    SrpdAnalyser(const CSrpdParameters& p, int rateHz) : m_p(p), m_rate(rateHz) {}

    FrameResult Analyse(const std::vector<double>& buffer) {
        const int mid = static_cast<int>(buffer.size()) / 2;
        const double* s = buffer.data() + mid;  // s[-L .. -1] before the point, s[0 .. L-1] after it
        FrameResult result;
        // Voicing has hysteresis: starting needs Thigh, while continuing needs a share of the
        // previous frame's best correlation, but at least Tmin. With Tmin 0.7, TmaxRatio 0.85 and
        // a previous best of 0.9, the threshold is 0.765. It must be read before the state below
        // is updated.
        const double threshold = m_previousKind == FrameKind::Voiced
                                     ? std::max(m_p.Tmin, m_p.TmaxRatio * m_previousLargest)
                                     : m_p.Thigh;
        if (IsSilent(s)) {
            m_previousKind = FrameKind::Silent;
            m_previousLargest = 0.0;
            return result;
        }

        // Coarse search on every decimation-th lag and sample, then full rate around the peaks.
        const int step = m_p.decimation;
        // Correlations lie between -1 and 1, so -2 marks a lag as not computed and loses every
        // comparison.
        std::vector<double> coarse(static_cast<size_t>(m_p.Lmax + 1), -2.0);
        for (int lag = m_p.Lmin; lag <= m_p.Lmax; lag += step)
            coarse[static_cast<size_t>(lag)] = Correlation(s, lag, step);
        std::vector<int> peaks;
        int bestCoarse = m_p.Lmin;
        for (int lag = m_p.Lmin; lag <= m_p.Lmax; lag += step) {
            const double c = coarse[static_cast<size_t>(lag)];
            if (c > coarse[static_cast<size_t>(bestCoarse)]) bestCoarse = lag;
            const double before = lag - step >= m_p.Lmin ? coarse[static_cast<size_t>(lag - step)] : -2.0;
            const double after = lag + step <= m_p.Lmax ? coarse[static_cast<size_t>(lag + step)] : -2.0;
            // The 10 % slack keeps peaks that decimation has pushed slightly below Tmin; the
            // full-rate pass decides later. Using >= on one side and > on the other yields one
            // peak, the last lag, from a run of equal values.
            if (c >= m_p.Tmin * 0.9 && c >= before && c > after) peaks.push_back(lag);
        }
        // Guarantees at least one candidate, which the dereference of max_element below depends
        // on.
        if (peaks.empty()) peaks.push_back(bestCoarse);

        struct Candidate {
            int lag;
            double correlation;
        };
        std::vector<Candidate> candidates;
        for (int peak : peaks) {
            Candidate best{peak, -2.0};
            // Covers the lags skipped on both sides of the peak: with step 4 and a peak at 80,
            // lags 77 to 83.
            for (int lag = std::max(m_p.Lmin, peak - step + 1); lag <= std::min(m_p.Lmax, peak + step - 1);
                 ++lag) {
                const double c = Correlation(s, lag, 1);
                if (c > best.correlation) best = {lag, c};
            }
            candidates.push_back(best);
        }
        const Candidate* chosen = &*std::max_element(
            candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.correlation < b.correlation; });
        // Taken before tracking or the halving check can switch candidates, so the next frame's
        // threshold follows the strongest match rather than the chosen one.
        result.largestCorrelation = chosen->correlation;

        // Peak tracking: prefer a passing candidate near the previous pitch.
        const bool tracking = m_p.peakTracking && m_previousKind == FrameKind::Voiced && m_previousPitch > 0;
        // After 200 Hz this accepts 125 to 350 Hz, which rules out jumps of a full octave either
        // way.
        auto nearPrevious = [&](int lag) {
            const double hz = static_cast<double>(m_rate) / lag;
            return hz >= 0.625 * m_previousPitch && hz <= 1.75 * m_previousPitch;
        };
        if (tracking && !nearPrevious(chosen->lag)) {
            const Candidate* near = nullptr;
            for (const Candidate& c : candidates)
                if (c.correlation >= threshold && nearPrevious(c.lag) &&
                    (!near || c.correlation > near->correlation))
                    near = &c;
            if (near) chosen = near;
        }

        // Double check against halving: a shorter lag that divides the chosen one, correlates above
        // Tdh and nearly as well as the chosen lag is the period, the chosen lag a multiple of it.
        const bool passes = chosen->correlation >= threshold;
        // Decided once, before the swap below, so moving to a shorter lag with a weaker
        // correlation cannot turn the frame unvoiced.
        if (passes) {
            for (const Candidate& c : candidates) {
                if (c.lag >= chosen->lag || c.correlation < m_p.Tdh ||
                    c.correlation < chosen->correlation - 0.1)
                    continue;
                // A chosen lag of 200 against a candidate at 98 gives 2.04, within 10 % of 2, so
                // 98 becomes the period. The 1.5 minimum excludes neighbouring lags whose ratio
                // rounds to 1.
                const double multiple = static_cast<double>(chosen->lag) / c.lag;
                if (multiple >= 1.5 &&
                    std::fabs(multiple - std::round(multiple)) < 0.1 * std::round(multiple)) {
                    chosen = &c;
                    break;  // candidates run from the shortest lag up
                }
            }
        }
        if (passes) {
            result.kind = FrameKind::Voiced;
            result.pitchHz = static_cast<double>(m_rate) / RefinedLag(s, chosen->lag);
        } else {
            result.kind = FrameKind::Unvoiced;
        }
        m_previousKind = result.kind;
        m_previousLargest = result.largestCorrelation;
        m_previousPitch = result.pitchHz;
        return result;
    }

private:
    // Silence when either stretch's first Lmin samples (every decimation-th) span less than twice
    // the silence threshold.
    bool IsSilent(const double* s) const {
        // Adds the magnitudes of the lowest and highest sample: extremes of -90 and 80 give 170,
        // silent under a threshold of 100 (limit 200).
        auto span = [&](const double* from) {
            double lo = from[0], hi = from[0];
            for (int k = 0; k < m_p.Lmin; k += m_p.decimation) {
                lo = std::min(lo, from[k]);
                hi = std::max(hi, from[k]);
            }
            return std::fabs(lo) + std::fabs(hi);
        };
        const double limit = 2.0 * m_p.silenceThreshold;
        return span(s - m_p.Lmin) < limit || span(s) < limit;
    }

    // Normalised cross-correlation of s[-lag .. -1] with s[0 .. lag-1] on every step-th sample.
    static double Correlation(const double* s, int lag, int step) {
        // The lag is also the length compared, so s needs at least lag samples on either side.
        // All-zero stretches return 0 instead of dividing by zero.
        double xy = 0, xx = 0, yy = 0;
        for (int j = 0; j < lag; j += step) {
            const double x = s[j - lag], y = s[j];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        const double norm = std::sqrt(xx * yy);
        return norm > 0 ? xy / norm : 0.0;
    }

    // The best lag plus a fraction in [0, 1) from a parabola through the correlations of it and its
    // neighbours.
    double RefinedLag(const double* s, int lag) const {
        // At the ends of the range one neighbour would fall outside Lmin to Lmax, so the whole lag
        // is returned.
        if (lag <= m_p.Lmin || lag >= m_p.Lmax) return lag;
        const double left = Correlation(s, lag - 1, 1), centre = Correlation(s, lag, 1),
                     right = Correlation(s, lag + 1, 1);
        const double curvature = left - 2 * centre + right;
        if (curvature >= 0) return lag;
        // Correlations 0.80, 0.90, 0.86 give a curvature of -0.14 and an offset of about +0.21,
        // towards the stronger neighbour.
        const double offset = std::clamp(0.5 * (left - right) / curvature, -0.5, 0.5);
        const double whole = std::floor(lag + offset);
        return whole + std::min(lag + offset - whole, 0.999999);
    }

    // Held by reference: the parameters must outlive the analyser, and the lag limits must be set
    // before the first frame.
    const CSrpdParameters& m_p;
    int m_rate;
    FrameKind m_previousKind = FrameKind::Silent;
    double m_previousLargest = 0.0;
    double m_previousPitch = 0.0;
};

}  // namespace

long SrpdTrackPitch(long sampleCount, const short* samples, int rateHz, CSrpdPitchTrack& track,
                    CSrpdParameters& p, bool allocate) {
    if (rateHz < 1 || !(p.minPitchHz > 0) || !(p.maxPitchHz > 0) || p.decimation < 1) return -1;
    p.sampleRateHz = rateHz;
    const double lmax = std::ceil(rateHz / p.minPitchHz), lmin = std::floor(rateHz / p.maxPitchHz);
    // Keeps Lmin at 1 or more, so lags can be divided by, and caps Lmax so that 3 * Lmax fits an
    // int. At 16000 Hz, limits of 50 and 400 Hz give lags 40 to 320.
    if (lmin < 1 || lmin >= lmax || lmax > 1e6) return -1;
    p.Lmax = static_cast<int>(lmax);
    p.Lmin = static_cast<int>(lmin);
    p.minPitchHz = rateHz / p.Lmax;
    p.maxPitchHz = rateHz / p.Lmin;

    // The added 1 keeps the shift positive even for a tiny shiftMs; 10 ms at 16000 Hz gives 161
    // samples.
    const int shift = static_cast<int>(std::floor(p.shiftMs / 1000.0 * rateHz)) + 1;
    const int window = static_cast<int>(std::floor(p.windowMs / 1000.0 * rateHz));
    // Null or empty input gives zero frames, so the reader never touches the sample pointer.
    const long frames = sampleCount > 0 && samples ? SrpdFrameCount(sampleCount, window, shift) : 0;
    if (allocate) track.Resize(static_cast<int>(std::min<long>(frames, 1L << 30)));
    track.SetShiftSamples(shift);

    const int length = 3 * p.Lmax;
    // Starts so that the buffer's middle falls on sample window / 2, the centre of frame 0. The
    // position may be negative, and those samples read as 0.
    SegmentReader reader(samples, sampleCount, window / 2 - length / 2, length, shift);
    SrpdAnalyser analyser(p, rateHz);
    // A frame's result is held until the next frame is decided, then sent.
    auto send = [&](long i, const FrameResult& r) {
        track.SetPitch(static_cast<int>(i), r.pitchHz);
        track.SetVoiced(static_cast<int>(i), r.kind == FrameKind::Voiced);
        if (p.textOutput)
            dLog(CErrorReport::LOG_DEBUG, "%f %f", static_cast<double>(i * shift + window / 2) / rateHz,
                 r.pitchHz);
    };
    FrameResult held;
    for (long i = 0; i < frames; ++i) {
        const FrameResult current = analyser.Analyse(reader.Next());
        if (i > 0) send(i - 1, held);
        held = current;
    }
    // The loop sends each frame one step late, so the last one is still held here.
    if (frames > 0) send(frames - 1, held);
    return frames;
}
