// Speed of a reference analysis (frames, energies, formants, equal sharing, two-pass pitch,
// perceived pitch, stress) of 5 s of English speech with the shipped models, on one core, as a
// fraction of real time; the aim is 0.005 (25 ms for 5 s). The speech is made by espeak-ng, or
// is a speech-like test signal when espeak-ng is missing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/EspeakSpeech.h"
#include "engine/analysis/Utterance.h"
#include "tests/engine/frontend/FrontEndFixture.h"
#include "tests/support/TestPaths.h"

namespace {

constexpr const char* kSentence =
    "The weather is very nice today, so we can walk to the park and have lunch by the river.";
constexpr double kSeconds = 5.0;

// kSeconds of the sentence spoken by espeak-ng at the speed that fills them (cut or padded).
std::vector<short> FiveSeconds() {
    const size_t wanted = static_cast<size_t>(22050 * kSeconds);
    std::vector<short> samples = espeakspeech::Speak("en-us", kSentence, 175);
    if (samples.empty()) samples = SpeechLikeSignal(wanted, 3);
    samples.resize(wanted, 0);
    return samples;
}

void BM_ReferenceAnalysisFiveSeconds(benchmark::State& state) {
    static CDictionary dict;
    static CPhonemeDB db;
    static bool loaded = dict.LoadFromFile(testsupport::SourcePath("data/Vamlo-Dictionary.txt").c_str()) == 0 &&
                         db.LoadFromFile(testsupport::SourcePath("data/ORNU-db.hmm").c_str()) == 0;
    if (!loaded) {
        state.SkipWithError("the shipped English dictionary or models did not load");
        return;
    }
    const std::vector<short> speech = FiveSeconds();
    CUtterance::CAnalyzeUttOptions options;
    CUtterance::SetTeacherDefaultUttOptions(options);
    options.bAssignEqually = true;
    CUtterance utt;
    CUtterance::ResetAnalyzeUtteranceTimingCount();
    for (auto _ : state) {
        const int result = utt.AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16, db,
                                                kSentence, dict, options);
        if (result != 0) {
            state.SkipWithError("the analysis failed");
            return;
        }
    }
    state.counters["frames"] = utt.GetNumFrames();
    // Milliseconds per step, from the analyses' own timing statistics (tick-count resolution).
    state.counters["lookup_ms"] = 1000.0 * CUtterance::GetAnalyzeUtteranceAvgDictionaryLookupTime();
    state.counters["frames_formants_ms"] = 1000.0 * CUtterance::GetAnalyzeUtteranceAvgSignalProcessingTime();
    state.counters["sharing_ms"] = 1000.0 * CUtterance::GetAnalyzeUtteranceAvgAlignmentTime();
    state.counters["pitch_ms"] = 1000.0 * CUtterance::GetAnalyzeUtteranceAvgPitchTrackingTime();
    state.counters["perceived_ms"] = 1000.0 * CUtterance::GetAnalyzeUtteranceAvgPerceptedPitchTime();
    // Seconds of computing per second of speech.
    state.counters["x_realtime"] = benchmark::Counter(
        kSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReferenceAnalysisFiveSeconds)->Unit(benchmark::kMillisecond);

}  // namespace
