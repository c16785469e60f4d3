// Frames of an utterance: MFCC features and energies, formants, and the trimming of silent ends
// of Japanese learner recordings.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "engine/analysis/Utterance.h"
#include "engine/frontend/Enhance.h"
#include "engine/frontend/Formant.h"
#include "engine/frontend/RationalResample.h"
#include "engine/frontend/SignalProcessing.h"
#include "platform/htk/Random.h"

namespace {

// Formants are estimated at 16 kHz or below: faster recordings are first taken to half their rate.
constexpr DWORD kMaxFormantRateHz = 16000;

}  // namespace

int CUtterance::GenerateFrames(const CWaveFrameDef& def, const short* samples, DWORD count, const CPhonemeDB& db) {
    m_WaveFrameDef = def;
    CSignalProcessingOption options;
    options.normalizeLogEnergy = db.UseNormalizedLogEnergy();
    options.normalizeCepstralMean = db.UseNormalizedCepstralMean();
    options.zeroSampleMean = db.ZeroSampleMean();
    CSignalProcessing& frontEnd = GetEngineSignalProcessing();
    IOConfigRec config;
    if (!frontEnd.Reset(config, count, def, options)) return -1;
    const DWORD frames = frontEnd.GetNumFrames();
    const DWORD features = frontEnd.GetNumComponents();
    const DWORD frameSamples = frontEnd.GetNumSamplesPerFrame();
    const DWORD shiftSamples = frontEnd.GetNumSamplesBetweenFrames();
    // Fewer samples than one frame give no frame, and no later step has anything to work on.
    if (frames == 0 || features == 0) {
        frontEnd.Complete();
        return -1;
    }

    ClearFrames();
    m_Features.assign(static_cast<size_t>(frames) * features, 0.0f);
    m_Frames.resize(frames);
    m_dwNumFrames = frames;
    for (DWORD i = 0; i < frames; ++i) m_Frames[i].Init(m_Features.data() + static_cast<size_t>(i) * features, features);

    std::unique_ptr<short[]> enhanced;
    if (db.ApplySignalEnhancement()) {
        enhanced.reset(new (std::nothrow) short[count]);
        if (!enhanced || CEnhance().DoEnhance(samples, count, 1.0 / def.GetNumSamplesPerSecond(), enhanced.get()) < 0) {
            frontEnd.Complete();
            return -1;
        }
        samples = enhanced.get();
    }

    double maxEnergy = 0.0, energySum = 0.0;
    for (DWORD i = 0; i < frames; ++i) {
        const short* frameStart = samples + static_cast<size_t>(i) * shiftSamples;
        if (!frontEnd.ComputeMFCC(config, frameStart, m_Frames[i].GetFeatures())) {
            frontEnd.Complete();
            return -1;
        }
        double energy = 0.0, dcEnergy = 0.0;
        CSignalProcessing::ComputeRawEnergy(frameStart, frameSamples, energy, dcEnergy);
        m_Frames[i].SetEnergy(static_cast<float>(energy));
        m_Frames[i].SetDCEnergy(static_cast<float>(dcEnergy));
        maxEnergy = std::max(maxEnergy, energy);
        energySum += energy;
    }
    if (config.eNormalise) frontEnd.NormalizeLogEnergy(config, m_Features.data(), frames);
    frontEnd.ComputeDeltaAccelerate(config, m_Features.data());
    frontEnd.Complete();

    // A silent recording keeps nothing of an earlier one: its energies are all 0.
    m_fMaxFrameEnergy = static_cast<float>(maxEnergy);
    m_fAvgFrameEnergy = static_cast<float>(energySum / frames);
    m_fMaxFramePerceptedEnergy = 0.0f;
    if (maxEnergy > 0.0) {
        const double dcScale = std::sqrt(maxEnergy);
        for (CWaveFrame& frame : m_Frames) {
            frame.SetEnergy(static_cast<float>(frame.GetEnergy() / maxEnergy));
            frame.SetDCEnergy(static_cast<float>(frame.GetDCEnergy() / dcScale));
        }
        ComputePerceptedEnergy(def, samples, count);
    }
    if (!FindEnergyPeaksValleys()) return -1;
    m_dwFirstFrame = 0;
    m_dwLastFrame = frames - 1;
    return 0;
}

int CUtterance::ComputeFormants(const CWaveFrameDef& def, const short* samples, DWORD count, DWORD frameCount) {
    DWORD rate = def.GetNumSamplesPerSecond();
    DWORD frameSamples = def.GetNumSamplesPerFrame();
    DWORD shiftSamples = def.GetNumSamplesBetweenFrames();
    std::unique_ptr<short[]> halved;
    if (rate > kMaxFormantRateHz) {
        std::unique_ptr<float[]> in(new (std::nothrow) float[count]);
        if (!in) return -1;
        ShortsToFloats(samples, count, in.get());
        float* out = nullptr;
        unsigned outCount = 0;
        const int halfRate = static_cast<int>(rate / 2);
        if (ResampleByRationalFactors(in.get(), count, static_cast<int>(rate), &out, &outCount, halfRate) != 0)
            return -1;
        std::unique_ptr<float[]> resampled(out);
        halved.reset(new (std::nothrow) short[outCount]);
        if (!halved) return -1;
        RoundToShorts(resampled.get(), outCount, halved.get());
        samples = halved.get();
        count = outCount;
        rate /= 2;
        frameSamples /= 2;
        shiftSamples /= 2;
    }
    // Every pass starts from the state of a fresh process: the voicing tracker's last pitch and
    // the dither of the prediction (the engine generator, seed 1). A recording so gets the same
    // formants whatever was analysed before it.
    ResetVoicingState();
    platform::htk::EngineRandom().Seed(1);
    for (DWORD i = 0; i < frameCount && i < m_Frames.size(); ++i) {
        const size_t start = static_cast<size_t>(i) * shiftSamples;
        if (start >= count) break;  // the halved recording may end a few samples early
        const unsigned n = static_cast<unsigned>(std::min<size_t>(frameSamples, count - start));
        double f1 = 0.0, f2 = 0.0, f3 = 0.0;
        bool voiced = false;
        ComputeFrameFormants(samples + start, n, rate, f1, f2, f3, voiced);
        m_Frames[i].SetF1(f1);
        m_Frames[i].SetF2(f2);
        m_Frames[i].SetF3(f3);
        m_Frames[i].SetVoiced(voiced);
    }
    return 0;
}

void CUtterance::TrimSilentFrames() {
    const DWORD n = m_dwNumFrames;
    if (n == 0 || m_dwFirstFrame == kNoFrame || m_dwLastFrame == kNoFrame) return;
    auto energy = [this](DWORD i) { return static_cast<double>(m_Frames[i].GetEnergy()); };
    double maxEnergy = 0.0;
    for (DWORD i = 0; i < n; ++i) maxEnergy = std::max(maxEnergy, energy(i));
    const double edge = std::min(energy(0), energy(n - 1));
    if (edge > 0.0 && maxEnergy / edge < 10.0) return;
    const double low = std::max(maxEnergy / 1000.0, 3.0 * edge);
    const double high = maxEnergy / 20.0;

    // The last frame: back to the last loud frame, then forwards while the next one is not quiet.
    DWORD last = n - 1;
    while (last > m_dwFirstFrame && energy(last) < high) --last;
    while (last < m_dwLastFrame && last + 1 < n && energy(last + 1) >= low) ++last;
    // The first frame: forwards to the first loud frame, then back while the previous one is not quiet.
    DWORD first = 0;
    while (first < last && energy(first) < high) ++first;
    while (first > 0 && energy(first - 1) >= low) --first;

    // Frames keep their places on the recording's time axis: the count ends after the last
    // speech frame, and the first-frame field marks where speech starts.
    m_dwLastFrame = last;
    m_dwFirstFrame = first;
    m_dwNumFrames = last + 1;
}
