// Speed of the pitch trackers and the intonation fit. x_realtime is seconds of
// audio per second of computing; cpu_per_audio_sec its inverse (the tracker's
// aim is about 0.0015 on one core).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/prosody/Interpolation.h"
#include "engine/prosody/PraAutoCorrPDA.h"
#include "engine/prosody/SrpdPitch.h"
#include "tests/engine/prosody/PitchSignals.h"

namespace {

constexpr int kRate = 22050;
constexpr int kSeconds = 10;

// Ten seconds of speech-like sound (voiced stretches with a moving F0 between quiet noise).
const std::vector<short>& Recording() {
    // Built on the first call and then shared, so both trackers and the fit work on the same
    // samples.
    static const std::vector<short> x = pitchtest::SpeechLike(kSeconds);
    return x;
}

// Both counters come from the same product: 100 passes over 10 s in 1.5 s of computing give about
// 667 and its inverse, 0.0015.
void ReportRealTime(benchmark::State& state) {
    state.counters["x_realtime"] =
        benchmark::Counter(double(kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cpu_per_audio_sec"] =
        benchmark::Counter(double(kSeconds) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AutocorrelationTracker(benchmark::State& state) {
    const auto& x = Recording();
    CPraAutoCorrPDA pda;
    for (auto _ : state) {
        // The tracker returns a new track that the caller owns; the unique_ptr frees it at the end
        // of each pass.
        std::unique_ptr<CPraPitch> track(
            pda.Sound_to_Pitch(x.data(), long(x.size()), 1.0 / kRate, 0, 75, 450));
        benchmark::DoNotOptimize(track.get());
    }
    ReportRealTime(state);
}
BENCHMARK(BM_AutocorrelationTracker)->Unit(benchmark::kMillisecond);

void BM_SrpdTracker(benchmark::State& state) {
    const auto& x = Recording();
    for (auto _ : state) {
        // Parameters and track are new for each pass. The range of 75 to 450 Hz matches the other
        // tracker's, so the two speeds can be compared.
        CSrpdParameters p;
        p.minPitchHz = 75;
        p.maxPitchHz = 450;
        CSrpdPitchTrack track;
        benchmark::DoNotOptimize(SrpdTrackPitch(long(x.size()), x.data(), kRate, track, p, true));
    }
    ReportRealTime(state);
}
BENCHMARK(BM_SrpdTracker)->Unit(benchmark::kMillisecond);

// The intonation fit as the engine runs it, on the autocorrelation track of the recording.
void BM_IntonationFit(benchmark::State& state) {
    const auto& x = Recording();
    CPraAutoCorrPDA pda;
    // The track is made ahead of the timed loop, so only the fit is measured.
    std::unique_ptr<CPraPitch> track(pda.Sound_to_Pitch(x.data(), long(x.size()), 1.0 / kRate, 0, 75, 450));
    const int n = int(track->GetNumFrames());
    std::vector<Prosody> frames(size_t(n), Prosody{0, 0, 1, 1});
    for (int i = 0; i < n; ++i) {
        // Track frames are counted from 1 and the array from 0. A frequency of 0 marks an unvoiced
        // frame: 120 Hz becomes {120, 1, 1, 1}, and 0 becomes {0, 0, 1, 1}.
        const float hz = float(track->GetFrame(i + 1).GetFirstCandidateFrequency());
        frames[size_t(i)] = Prosody{hz, hz > 0 ? 1.0f : 0.0f, 1.0f, 1.0f};
    }
    // One block holds the eleven arrays of n floats that the fit is given, at offsets 0, n, up to
    // 10 * n; adding another needs a larger factor here.
    std::vector<float> a(size_t(n) * 11);
    std::vector<ACCENT> accents(kMaxAccents);
    std::vector<PHRASE> phrases(kMaxPhrases);
    // Local arrays, because argv takes writable char pointers, which string literals do not
    // provide. The count of 7 passed below must match the entries of argv.
    char name[] = "interpolation", mode[] = "0", sub[] = "0", error[] = "1e-0006", base[] = "auto",
         alpha[] = "2.0";
    char* argv[] = {name, nullptr, mode, sub, error, base, alpha};
    for (auto _ : state) {
        // Counts and base value start from zero on each pass, so no pass sees the results of the
        // one before.
        int nTargets = 0, nAccents = 0, nPhrases = 0;
        float lnFb = 0;
        float* p = a.data();
        benchmark::DoNotOptimize(interpolation(7, argv, frames.data(), n, -1, -1, p, p + n, p + 2 * n,
                                               p + 3 * n, p + 4 * n, p + 5 * n, p + 6 * n, nTargets,
                                               accents.data(), nAccents, p + 7 * n, p + 8 * n, phrases.data(),
                                               nPhrases, p + 9 * n, p + 10 * n, lnFb));
    }
    ReportRealTime(state);
}
BENCHMARK(BM_IntonationFit)->Unit(benchmark::kMillisecond);

}  // namespace
