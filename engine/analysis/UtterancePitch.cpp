// Pitch of an utterance's frames, perceived pitch and stress.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/analysis/Utterance.h"
#include "engine/frontend/Filter.h"
#include "engine/prosody/PraAutoCorrPDA.h"
#include "engine/prosody/SrpdPitch.h"

namespace {

// The first pass searches this whole range, and the second pass's narrowed range is clamped to it.
constexpr double kLowestPitchHz = 75.0;
constexpr double kHighestPitchHz = 450.0;
constexpr double kSecondPassMarginHz = 30.0;
// Widens the range found in the final track before it decides which tracker values enter the frame
// means.
constexpr double kTrackRangeMarginHz = 10.0;
constexpr DWORD kMinFramePitchHz = 50;  // the minimum frame pitch lies above this
constexpr DWORD kSrpdLowPassHz = 800;
constexpr DWORD kSrpdLowPassOrder = 4;

}  // namespace

// Recomputes both extremes from the stored frame pitches. Unvoiced frames hold 0 and cannot raise
// the maximum, while the minimum skips everything up to 50 Hz and stays 0 when no frame lies above
// that. Pitches 0, 48, 120 and 200 give a maximum of 200 and a minimum of 120.
void CUtterance::UpdateFramePitchRange() {
    m_dwMaxFramePitch = 0;
    m_dwMinFramePitch = 0;
    for (DWORD i = 0; i < m_dwNumFrames; ++i) {
        const DWORD pitch = m_Frames[i].GetPitch();
        m_dwMaxFramePitch = std::max(m_dwMaxFramePitch, pitch);
        if (pitch > kMinFramePitchHz && (m_dwMinFramePitch == 0 || pitch < m_dwMinFramePitch))
            m_dwMinFramePitch = pitch;
    }
}

// Common last step of both trackers. Frames beyond the end of the vector get pitch 0, and breaks
// and the perceived maximum are reset because they belonged to the earlier pitch;
// ComputePerceptedPitch sets that maximum again.
void CUtterance::StoreFramePitch(const std::vector<DWORD>& pitchHz) {
    for (DWORD i = 0; i < m_dwNumFrames; ++i) {
        m_Frames[i].SetPitch(i < pitchHz.size() ? pitchHz[i] : 0);
        m_Frames[i].SetBreak(0.0);
    }
    m_dwMaxFramePerceptedPitch = 0;
    UpdateFramePitchRange();
}

// Tracks pitch by autocorrelation in two passes: a wide one finds the speaker's range, a second
// one repeats the search within it. The tracker's frames are then averaged onto the utterance's
// frames. On failure it returns -1 and leaves the stored pitches as they were.
int CUtterance::TrackPitch(const short* samples, DWORD count, bool /*pitchOption*/) {
    if (m_dwNumFrames == 0 || samples == nullptr) return -1;
    const DWORD rate = m_WaveFrameDef.GetNumSamplesPerSecond();
    const DWORD shiftSamples = m_WaveFrameDef.GetNumSamplesBetweenFrames();
    if (rate == 0) return -1;
    // Every frame is tracked: the speech bounds are put back afterwards.
    const DWORD first = m_dwFirstFrame, last = m_dwLastFrame;
    m_dwFirstFrame = 0;
    m_dwLastFrame = m_dwNumFrames - 1;
    // The span the frames cover: 100 frames of 400 samples, 160 apart, reach 99 * 160 + 400 =
    // 16240 samples. The 64-bit product cannot wrap before it is capped at the samples given.
    const unsigned long long analysed = static_cast<unsigned long long>(shiftSamples) * (m_dwNumFrames - 1) +
                                        m_WaveFrameDef.GetNumSamplesPerFrame();
    const long sampleCount = static_cast<long>(std::min<unsigned long long>(analysed, count));
    const double dx = 1.0 / rate;

    CPraAutoCorrPDA tracker;
    // The first pass's frames before their path: a second pass of the same lowest pitch (a low
    // voice) only chooses the path through them again. Only the path's pitch is read here, so the
    // candidates above the ceiling are left unrefined.
    constexpr auto kRefine = CPraAutoCorrPDA::Refine::kBelowCeiling;
    CPraPitch unpathed;
    std::unique_ptr<CPraPitch> track(tracker.Sound_to_Pitch(samples, sampleCount, dx, 0.0, kLowestPitchHz,
                                                            kHighestPitchHz, &unpathed, kRefine));
    if (!track) {
        // The speech bounds must be put back on this early exit too, or the utterance would keep
        // the full range.
        m_dwFirstFrame = first;
        m_dwLastFrame = last;
        return -1;
    }
    double lowHz = 0.0, highHz = 0.0;
    if (CPraAutoCorrPDA::FindAdjustedMinMaxPitch(*track, lowHz, highHz)) {
        // A first-pass range of 100 to 220 Hz becomes 75 to 250 Hz: 100 - 30 = 70 is raised to the
        // lowest pitch, and 220 + 30 stays below the highest.
        const double floorHz = std::max(lowHz - kSecondPassMarginHz, kLowestPitchHz);
        const double ceilingHz = std::min(highHz + kSecondPassMarginHz, kHighestPitchHz);
        std::unique_ptr<CPraPitch> second(
            CPraAutoCorrPDA::Sound_to_Pitch_again(unpathed, sampleCount, dx, 0.0, floorHz, ceilingHz));
        // When the first pass's frames cannot be reused, the samples are analysed afresh in the
        // narrowed range. If that fails as well, the first pass's track stays in use.
        if (!second)
            second.reset(tracker.Sound_to_Pitch(samples, sampleCount, dx, 0.0, floorHz, ceilingHz, nullptr, kRefine));
        if (second) {
            track = std::move(second);
            CPraAutoCorrPDA::FindAdjustedMinMaxPitch(*track, lowHz, highHz);
        }
    }
    // A range of 100 to 220 Hz accepts 90 to 230 Hz. The floor is left alone when the subtraction
    // would make it negative.
    if (lowHz - kTrackRangeMarginHz >= 0.0) track->SetFloor(lowHz - kTrackRangeMarginHz);
    track->SetCeiling(highHz + kTrackRangeMarginHz);

    // Each frame takes the mean of the voiced tracker frames that fall within its step.
    const double stepSec = static_cast<double>(shiftSamples) / rate;
    const long trackFrames = track->GetNumFrames();
    std::vector<DWORD> pitchHz(m_dwNumFrames, 0);
    for (DWORD i = 0; i < m_dwNumFrames; ++i) {
        const double t = static_cast<double>(i) * shiftSamples / rate;
        // Tracker frames count from 1, so an index before the first is raised to 1. One step's end
        // index is normally the next step's start index, so a tracker frame there counts in both
        // means.
        const long from = std::max(track->SecondToLowIndex(t), 1L);
        // Later steps start later still, so the remaining frames keep their initial 0.
        if (from > trackFrames) break;
        const long to = std::min(track->SecondToLowIndex(t + stepSec), trackFrames);
        double sum = 0.0;
        int counted = 0;
        for (long k = from; k <= to; ++k) {
            const CPraPitchFrame& frame = track->GetFrame(k);
            if (frame.nCandidates <= 1) continue;
            const double hz = frame.GetCandidate(1).frequency;
            if (track->PitchOutOfRange(hz)) continue;
            sum += hz;
            ++counted;
        }
        // The mean is cut to whole Hz, 119.8 to 119, and 0 marks a frame without accepted pitch.
        pitchHz[i] = counted > 0 ? static_cast<DWORD>(sum / counted) : 0;
    }
    StoreFramePitch(pitchHz);
    m_dwFirstFrame = first;
    m_dwLastFrame = last;
    return 0;
}

// The alternative to TrackPitch, with the same result fields. It works on a filtered copy, leaves
// the speech bounds alone, and stores nothing until tracking has succeeded.
int CUtterance::FindPitchTrack_SRPD(const short* samples, DWORD count) {
    if (m_dwNumFrames == 0 || samples == nullptr) return -1;
    const DWORD rate = m_WaveFrameDef.GetNumSamplesPerSecond();
    const DWORD shiftSamples = m_WaveFrameDef.GetNumSamplesBetweenFrames();
    if (rate == 0 || shiftSamples == 0) return -1;
    // The tracker sees the voice band only: a copy low-passed at 800 Hz (saturated, not wrapped).
    CFilter lowPass;
    if (!lowPass.SetLowPass(kSrpdLowPassHz, rate, kSrpdLowPassOrder)) return -1;
    std::vector<short> filtered(count);
    if (lowPass.DoFilter(samples, count, filtered.data()) != 0) return -1;

    CSrpdParameters parameters;
    CSrpdPitchTrack track;
    const long trackFrames = SrpdTrackPitch(static_cast<long>(count), filtered.data(), static_cast<int>(rate), track,
                                            parameters, true);
    if (trackFrames <= 0) return -1;

    // Each frame takes the mean of the voiced tracker frames whose window centre falls in its step.
    const long windowSamples = static_cast<long>(std::floor(parameters.windowMs / 1000.0 * rate));
    std::vector<double> sumHz(m_dwNumFrames, 0.0);
    std::vector<int> counted(m_dwNumFrames, 0);
    for (long k = 0; k < trackFrames && k < track.GetFrameCount(); ++k) {
        const int j = static_cast<int>(k);
        // Written as a negated comparison so that a NaN pitch is skipped along with zero and
        // negative ones.
        if (!track.IsVoiced(j) || !(track.GetPitch(j) > 0.0)) continue;
        // With a tracker shift of 80 and a window of 320 samples, tracker frame 10 is centred at
        // 10 * 80 + 160 = 960, which is frame 6 at 160 samples per step.
        const long centre = k * track.GetShiftSamples() + windowSamples / 2;
        const auto frame = static_cast<unsigned long long>(centre) / shiftSamples;
        // Centres past the last utterance frame have no slot in the sums.
        if (frame >= m_dwNumFrames) continue;
        sumHz[frame] += track.GetPitch(j);
        ++counted[frame];
    }
    std::vector<DWORD> pitchHz(m_dwNumFrames, 0);
    for (DWORD i = 0; i < m_dwNumFrames; ++i)
        if (counted[i] > 0) pitchHz[i] = static_cast<DWORD>(sumHz[i] / counted[i]);
    StoreFramePitch(pitchHz);
    return 0;
}

// Needs the frame pitches from a tracker first. Mandarin takes its own route; otherwise the
// intonation analysis fits a curve over the frames, using the word alignment only when it has at
// least two entries.
int CUtterance::ComputePerceptedPitch() {
    if (IsAnalyzingChinese()) return ComputeMandarinPerceptedPitch();
    m_dwMinFramePitchForToneNorm = m_dwMaxFramePitchForToneNorm = 0;
    const int n = static_cast<int>(m_dwNumFrames);
    std::vector<Prosody> prosody(static_cast<size_t>(n));
    FillProsodyFromWaveFrames(prosody.data(), n, GetWaveFrameArray());
    const DWORD entries = m_WordAlignInfoArray.GetNumWordAlignInfo();
    const int result = entries < 2
                           ? m_Intonation.AnalyzeIntonation(prosody.data(), n)
                           : m_Intonation.AnalyzeIntonation(prosody.data(), n, m_WordAlignInfoArray, entries);
    const float* spline = m_Intonation.GetQSPPitch();
    m_dwMaxFramePerceptedPitch = 0;
    for (int i = 0; i < n; ++i) {
        CWaveFrame& frame = m_Frames[static_cast<size_t>(i)];
        // The curve is in natural logarithms of Hz: 5.0 gives about 148.4, stored as 148. If the
        // analysis fails or has no curve, the frame's tracked pitch stands in, so perceived pitch
        // is set even when the returned result is negative.
        const DWORD perceived = result >= 0 && spline != nullptr
                                    ? static_cast<DWORD>(static_cast<float>(std::exp(spline[i])))
                                    : frame.GetPitch();
        frame.SetPerceptedPitch(perceived);
        m_dwMaxFramePerceptedPitch = std::max(m_dwMaxFramePerceptedPitch, perceived);
    }
    return result;
}

// Reads the perceived pitch, so ComputePerceptedPitch must run before it. The same pitch curve
// serves the sentence stress and then the stress within each word.
void CUtterance::ComputeStress() {
    std::vector<double> pitch(m_dwNumFrames);
    for (DWORD i = 0; i < m_dwNumFrames; ++i) pitch[i] = m_Frames[i].GetPerceptedPitch();
    m_WordAlignInfoArray.SetSentenceStress(pitch.data(), m_dwNumFrames);
    for (DWORD w = 0; w < m_WordAlignInfoArray.GetNumWordAlignInfo(); ++w)
        m_WordAlignInfoArray[w].SetWordStress(pitch.data(), m_dwNumFrames);
}
