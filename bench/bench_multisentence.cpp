// Speed and memory of the multi-sentence analysis: 120 s of joined speech (40 sentences read in
// order with pauses, about 300 words) aligned jointly, cut, analysed and graded sentence by
// sentence. x_realtime is seconds of audio per second of computing; peak_rss_bytes is the
// process's peak resident memory after the run. Speech is made by espeak-ng once per process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/Dictionary/Dictionary.h"
#include "engine/frontend/PhonemeDB.h"
#include "engine/grading/MultiSentence.h"
#include "tests/support/EspeakSpeech.h"

namespace {

using espeakspeech::DataPath;
using espeakspeech::Speak;

const char* const kSentences[] = {
    "The weather was very nice today.",       "We walked to the park after lunch.",
    "I would like a cup of coffee.",          "She reads a book every night.",
    "The children are playing in the garden.", "My friend will come back again soon.",
    "We sat by the water for a while.",       "Please close the door when you leave.",
};
constexpr int kReadings = 40;  // the eight sentences five times over

// The two CArrays hold plain pointers into objects owned by the two vectors, and the same object
// appears in them several times. The objects sit behind unique_ptr, so their addresses stay valid
// while the vectors grow. ok is set only when all the steps of Prepare succeeded.
struct Material {
    CDictionary dict;
    CPhonemeDB db;
    std::vector<std::unique_ptr<CUtterance>> utterances;
    std::vector<std::unique_ptr<CUtteranceAlignment>> alignments;
    CArray<CUtterance*, CUtterance*> references;
    CArray<CUtteranceAlignment*, CUtteranceAlignment*> referenceAlignments;
    std::vector<short> recording;
    bool ok = false;
};

Material& Prepare() {
    static Material m;
    static bool prepared = false;
    if (prepared) return m;
    // Set before the work starts, so a failed preparation is not repeated; later calls return the
    // same material with ok still false, which the caller has to check.
    prepared = true;
    if (m.dict.LoadFromFile(DataPath("Vamlo-Dictionary.txt").c_str()) != 0 ||
        m.db.LoadFromFile(DataPath("ORNU-db.hmm").c_str()) != 0)
        return m;
    std::vector<std::vector<short>> learner;
    for (const char* text : kSentences) {
        // The reference is spoken by one voice at speed 150 and the learner's version below by
        // another at 140, so the recording is not a copy of what it is compared with.
        const std::vector<short> speech = Speak("en-us+f3", text, 150);
        auto utt = std::make_unique<CUtterance>();
        if (speech.empty() || utt->AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16, m.db,
                                                    text, m.dict, false, false, false) != 0)
            return m;
        auto alignment = std::make_unique<CUtteranceAlignment>();
        utt->GetAlignment(*alignment);
        m.utterances.push_back(std::move(utt));
        m.alignments.push_back(std::move(alignment));
        learner.push_back(Speak("en-us", text, 140));
    }
    // Half a second, 11025 samples, goes in front of each sentence.
    const size_t pauseSamples = 22050 / 2;
    for (int i = 0; i < kReadings; ++i) {
        // Reading 8 starts again at sentence 0. The references are added in the same order as the
        // speech, which the joint alignment relies on.
        const size_t k = static_cast<size_t>(i) % learner.size();
        m.references.Add(m.utterances[k].get());
        m.referenceAlignments.Add(m.alignments[k].get());
        m.recording.insert(m.recording.end(), pauseSamples, 0);
        m.recording.insert(m.recording.end(), learner[k].begin(), learner[k].end());
    }
    // Fill (or cut) to exactly 120 s; quiet room noise instead of digital silence.
    m.recording.resize(multisentence::kMaxSamples, 0);
    // The position modulo 5, less 2, gives the repeating values -2, -1, 0, 1, 2: position 8
    // becomes 1. Zeros inside the speech are replaced too, not just the pauses and the filling.
    for (short& s : m.recording)
        if (s == 0) s = static_cast<short>((&s - m.recording.data()) % 5 - 2);
    m.ok = true;
    return m;
}

void BM_PartC120Seconds(benchmark::State& state) {
    Material& m = Prepare();
    if (!m.ok) {
        state.SkipWithError("espeak-ng or data missing");
        return;
    }
    int graded = 0;
    for (auto _ : state) {
        int score = 0;
        bool flag = false;
        CArray<int, int> scores;
        const int result = part_c(m.references, m.referenceAlignments, m.recording.data(), m.recording.size(), 50,
                                  score, scores, flag, false, false);
        if (result != 0) state.SkipWithError("part_c failed");
        graded = 0;
        // Looks at entries 0, 5, 10 and so on, and counts those above zero; 40 groups of five can
        // therefore give at most 40.
        for (long i = 0; i < scores.GetSize(); i += 5) graded += scores[i] > 0 ? 1 : 0;
        benchmark::DoNotOptimize(score);
    }
    const double seconds = m.recording.size() / 22050.0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["audio_sec"] = seconds;
    state.counters["sentences_graded"] = graded;
    state.counters["x_realtime"] = benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
    // Linux reports ru_maxrss in units of 1024 bytes. It is the peak of the whole process, so
    // loading the models and preparing the speech are included.
    state.counters["peak_rss_bytes"] = static_cast<double>(usage.ru_maxrss) * 1024.0;
}
// One pass only, so the peak memory is that of a single analysis and not of repeated ones.
BENCHMARK(BM_PartC120Seconds)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
