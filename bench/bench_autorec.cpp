// Speed of automatic recording's matching: a 3 s learner utterance (espeak-ng) against 50
// analysed English candidate sentences (flite teachers), as a multiple of real time on one core
// (aim: 0.5 or below). Each candidate is analysed once before timing; the timed part is the
// learner's analysis against every candidate (its frames made once), the choice, the grading and
// the pop check.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/performers/RTMultiUttAlignment.h"
#include "audio/Wave.h"
#include "bench/EnglishOnlyLanguage.h"
#include "engine/Dictionary/Dictionary.h"
#include "engine/frontend/PhonemeDB.h"
#include "engine/grading/Grader.h"
#include "tools/owv/MakeOwv.h"

namespace {

// Length the learner's recording is cut or padded to, and the audio time x_realtime is measured
// against.
constexpr double kSeconds = 3.0;
// Ten sentences fill the fifty places, so each voice file is in the pool five times.
constexpr int kCandidates = 50;
const char* const kSentences[] = {"Good morning, teacher.", "I like green apples.", "Where is the station?",
                                  "The cat sat on the mat.", "Thank you very much.", "How old are you?",
                                  "It is raining today.", "Please open the window.", "We walk to school.",
                                  "My brother plays the piano."};

using bench::EnglishOnly;

void BM_MultiUttAlignmentFiftyCandidates(benchmark::State& state) {
    static EnglishOnly language;
    const auto folder = std::filesystem::temp_directory_path();
    std::vector<CString> paths;
    for (int i = 0; i < 10; ++i) {
        const std::string wav = (folder / ("kelo-bench-autorec-" + std::to_string(i) + ".wav")).string();
        const std::string owv = (folder / ("kelo-bench-autorec-" + std::to_string(i) + ".owv")).string();
        // The sentence stands in double quotes for the shell, so an entry of kSentences must hold
        // no double quote, dollar sign, backquote or backslash.
        const std::string command = std::string("flite -voice kal16 -t \"") + kSentences[i] + "\" -o '" + wav + "' 2>/dev/null";
        std::string error;
        // The voice file is made only if flite succeeded, because || stops at the first failure.
        if (std::system(command.c_str()) != 0 || !owvtool::MakeVoiceFile(wav, kSentences[i], "EN", owv, error)) {
            state.SkipWithError("no flite speech");
            return;
        }
        paths.emplace_back(owv.c_str());
    }
    const std::string learnerWav = (folder / "kelo-bench-autorec-learner.wav").string();
    // The learner says kSentences[1] in another voice, so pool entries 1, 11, 21, 31 and 41 carry
    // the matching text.
    const std::string command = "espeak-ng -v en-us+m3 -s 150 -w '" + learnerWav + "' \"I like green apples.\" 2>/dev/null";
    if (!language.loaded || std::system(command.c_str()) != 0) {
        state.SkipWithError("no models or no espeak-ng speech");
        return;
    }
    CWave wave;
    wave.Load(learnerWav.c_str());
    const short* begin = reinterpret_cast<const short*>(wave.GetBuffer());
    std::vector<short> learner(begin, begin + wave.GetNumSamples() / 2);
    // Cuts the speech or pads it with silence to 22050 * 3 = 66150 samples, so that kSeconds is
    // the true length.
    learner.resize(std::size_t(22050 * kSeconds), 0);
    std::vector<CString> pool50;
    for (int i = 0; i < kCandidates; ++i) pool50.push_back(paths[std::size_t(i % 10)]);
    CFlashOwvPool pool;
    pool.SetLanguageOption(&language);
    CFlashRCSet candidates;
    if (pool.PreLoad(pool50, &language.db, &language.dict) != 0) {
        state.SkipWithError("the pool did not load");
        return;
    }
    std::vector<int> all;
    for (int i = 0; i < kCandidates; ++i) {
        // Every candidate is analysed here, before the timed loop, so the loop pays only for the
        // learner's side.
        if (pool.Analyze(i) != 0) {
            state.SkipWithError("a candidate was not analysed");
            return;
        }
        all.push_back(i);
    }
    candidates.AddIndexes(all.data(), kCandidates);
    CRTMultiUttAlignment aligner;
    aligner.SetSources(&language, &pool, &candidates, 22050, 16, nullptr);
    aligner.AllocateMyUtterances();
    for (auto _ : state) {
        // Reset on each pass, so a match from the pass before cannot be taken for this one's.
        int best = -1;
        if (aligner.DoMultiUttAlignment(learner.data(), learner.size(), best) != 0) {
            state.SkipWithError("no candidate matched");
            return;
        }
        benchmark::DoNotOptimize(best);
    }
    // Inverting the rate gives computing time per second of audio: 1.5 s for one match of the 3 s
    // utterance reads 0.5.
    state.counters["x_realtime"] =
        benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Wall time is what counts here, for the counter as well. The fixed three iterations avoid trial
// runs to find a count, each of which would make the speech and analyse all fifty candidates
// again.
BENCHMARK(BM_MultiUttAlignmentFiftyCandidates)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
