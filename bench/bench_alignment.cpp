// Speed and memory of the forced alignment. x_realtime is seconds of audio per second of
// computing (the aim: a 5 s recording against a 10-word sentence well above 20, i.e. well under
// 0.05 x real time, on one core); peak_rss_bytes is the process's peak resident memory after the
// 120 s, 300-word alignment with word skips, early end and no beam (aim: under 300 MB).
// Speech is made by espeak-ng once per process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/EspeakSpeech.h"
#include "engine/Dictionary/Dictionary.h"
#include "engine/analysis/Network.h"
#include "engine/analysis/Utterance.h"
#include "engine/frontend/PhonemeDB.h"
#include "platform/CodePage.h"

namespace {

using espeakspeech::DataPath;
using espeakspeech::Speak;

struct Case {
    CDictionary dict;
    CPhonemeDB db;
    CUtterance utt;
    double seconds = 0.0;
    bool ok = false;
};

// An analysed reference whose alignment the benchmark repeats.
void Prepare(Case& c, const char* dictionary, const char* database, const char* voice, const std::string& utf8,
             UINT codePage, int speed) {
    if (c.dict.LoadFromFile(DataPath(dictionary).c_str()) != 0 || c.db.LoadFromFile(DataPath(database).c_str()) != 0)
        return;
    const std::vector<short> speech = Speak(voice, utf8, speed);
    const CString sentence = platform::Utf8ToCodePage(codePage, utf8);
    CUtterance::CAnalyzeUttOptions options;
    CUtterance::SetTeacherDefaultUttOptions(options);
    c.ok = !speech.empty() && c.utt.AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16, c.db,
                                                     sentence.GetString(), c.dict, options) == 0;
    c.seconds = speech.size() / 22050.0;
}

void AlignAgain(benchmark::State& state, Case& c) {
    if (!c.ok) {
        state.SkipWithError("no analysed reference (espeak-ng or data missing)");
        return;
    }
    CUtterance::CAnalyzeUttOptions options;
    CUtterance::SetTeacherDefaultUttOptions(options);
    for (auto _ : state) benchmark::DoNotOptimize(c.utt.AssignPhonemes(c.db, nullptr, options, false));
    state.counters["audio_sec"] = c.seconds;
    state.counters["x_realtime"] = benchmark::Counter(c.seconds * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cpu_per_audio_sec"] = benchmark::Counter(
        c.seconds * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AlignEnglish10Words(benchmark::State& state) {
    static Case c;
    if (!c.ok && c.seconds == 0.0)
        Prepare(c, "Vamlo-Dictionary.txt", "ORNU-db.hmm", "en-us",
                "My friend and I will walk to the old park after lunch today.", platform::CP_WINDOWS_1252, 140);
    AlignAgain(state, c);
}
BENCHMARK(BM_AlignEnglish10Words)->Unit(benchmark::kMillisecond);

void BM_AlignMandarin10Words(benchmark::State& state) {
    static Case c;
    if (!c.ok && c.seconds == 0.0)
        Prepare(c, "QCP_Dictory.txt", "ORNU-cdb.hmm", "cmn", "我們今天下午一起去學校的圖書館看書好不好", platform::CP_BIG5, 120);
    AlignAgain(state, c);
}
BENCHMARK(BM_AlignMandarin10Words)->Unit(benchmark::kMillisecond);

// The joint alignment of a long recording: 300 words, word skips, early end, no beam.
void BM_JointAlignment300Words(benchmark::State& state) {
    static CDictionary dict;
    static CPhonemeDB db;
    static bool loaded = dict.LoadFromFile(DataPath("Vamlo-Dictionary.txt").c_str()) == 0 &&
                         db.LoadFromFile(DataPath("ORNU-db.hmm").c_str()) == 0;
    const std::string sentence =
        "The weather was very nice today, so we walked to the park and sat by the water for a while. ";
    std::string text;
    for (int i = 0; i < 16; ++i) text += sentence;  // 18 words each: 288 words
    text += "We will come back again soon with our friends and family.";
    static const std::vector<short> speech = Speak("en-us", text, 125);  // about 120 s
    if (!loaded || speech.empty()) {
        state.SkipWithError("espeak-ng or data missing");
        return;
    }
    DWORD frames = 0;
    for (auto _ : state) {
        CUtterance utt;
        const int result = utt.AlignUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16, db,
                                              text.c_str(), dict, false, true, false, false);
        if (result != 0) state.SkipWithError("alignment failed");
        frames = utt.GetNumFrames();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["audio_sec"] = speech.size() / 22050.0;
    state.counters["frames"] = frames;
    state.counters["peak_rss_bytes"] = static_cast<double>(usage.ru_maxrss) * 1024.0;
}
BENCHMARK(BM_JointAlignment300Words)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
