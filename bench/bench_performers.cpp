// Speed of the waveform panels on 5 s of English speech with the shipped
// models, as a fraction of real time (aim: each under 0.1): the teacher
// panel's Open (load, reference analysis, blocks, drawing) and the learner
// panel's RecordStop (capture close after its fixed 400 ms wait, volume check,
// analysis against the teacher, grading, phoneme display conversion, drawing).
// Capture runs on the fake audio device; the English grader grades.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/performers/StudentPerformer.h"
#include "audio/AudioWave.h"
#include "bench/EnglishOnlyLanguage.h"
#include "engine/Dictionary/Dictionary.h"
#include "engine/frontend/PhonemeDB.h"
#include "engine/grading/Grader.h"
#include "platform/audio/FakeAudio.h"
#include "tools/owv/MakeOwv.h"

namespace {

constexpr const char* kSentence =
    "The weather is very nice today, so we can walk to the park and have lunch by the river.";
constexpr double kSeconds = 5.0;
const std::size_t kFrames = static_cast<std::size_t>(22050 * kSeconds);

using bench::EnglishOnly;

// Constructed on the first call and shared by both panels and both benchmarks. The benchmarks
// first call it before their loops, so its construction is not timed.
EnglishOnly& Language() {
    static EnglishOnly language;
    return language;
}

// Speech of the sentence at two voices, cut or padded to 5 s, as a voice
// file (teacher) and as capture bytes (learner); empty when espeak-ng fails.
std::vector<short> Speech(const char* variant, const std::string& wavPath) {
    // The variant is appended to the voice name: "+m3" asks for en-us+m3, an empty one for plain
    // en-us.
    const std::string command =
        std::string("espeak-ng -v en-us") + variant + " -s 175 -w '" + wavPath + "' \"" + kSentence + "\" 2>/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    CWave wave;
    wave.Load(wavPath.c_str());
    const short* begin = reinterpret_cast<const short*>(wave.GetBuffer());
    std::vector<short> samples(begin, begin + wave.GetNumSamples() / 2);
    // Longer speech loses its end and shorter speech gets zeros, so the result is 110250 samples
    // and kSeconds holds for both voices.
    samples.resize(kFrames, 0);
    return samples;
}

// The path is remembered only after success, so both benchmarks share one file, while after a
// failure it stays empty and the next call tries again. An empty result means there is no teacher
// file.
std::string TeacherFile() {
    static std::string path;
    if (!path.empty()) return path;
    const auto folder = std::filesystem::temp_directory_path();
    const std::string wav = (folder / "kelo-bench-teacher.wav").string();
    const std::vector<short> samples = Speech("", wav);
    if (samples.empty()) return {};
    // The speech cut or padded to 5 s is written back over the wave file, so the voice file is
    // made from exactly that length.
    CWave wave;
    wave.BuildFormat(1, 22050, 16);
    wave.SetBufferFrames(reinterpret_cast<BYTE*>(const_cast<short*>(samples.data())), DWORD(samples.size()), true);
    wave.Save(wav.c_str());
    std::string error;
    path = (folder / "kelo-bench-teacher.owv").string();
    // Cleared on failure, because callers take a non-empty path to mean a usable file.
    if (!owvtool::MakeVoiceFile(wav, kSentence, "EN", path, error)) path.clear();
    std::remove(wav.c_str());
    return path;
}

// Gives a panel the same layout at a chosen height. With tops of 490 and 605 the wave areas cover
// 490 to 595 and 605 to 710, so the two panels do not overlap.
void SetUp(CPerformer& panel, COWaveOut& player, BYTE type, int top) {
    const RECT wave{10, top, 650, top + 105}, info{660, top, 1000, top + 110};
    panel.SetWaveRect(&wave);
    panel.SetInformationRect(&info);
    panel.SetParentResource(nullptr, &player, type);
    panel.SetLanguageOption(&Language());
    panel.SetEngineReferenceData(nullptr, nullptr, 220);
    panel.SetShowingOption(CPerformer::kShowWave | CPerformer::kShowText);
}

// Inverted, so the counter is seconds of work per second of audio and lower is faster: a pass of
// 0.4 s over 5 s of speech gives 0.08.
void RealTimeCounter(benchmark::State& state) {
    state.counters["x_realtime"] =
        benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_TeacherOpenFiveSeconds(benchmark::State& state) {
    const std::string file = TeacherFile();
    if (!Language().loaded || file.empty()) {
        state.SkipWithError("no models or no espeak-ng speech");
        return;
    }
    COWaveOut player;
    CTeacherPerformer teacher;
    SetUp(teacher, player, CPerformer::PANEL_TEACHER, 490);
    for (auto _ : state) {
        // The same panel opens the file again on each pass, so from the second pass on it also
        // replaces what it had loaded.
        const int opened = teacher.Open(file.c_str());
        if (opened != 1) {
            state.SkipWithError(("the teacher did not open: " + std::to_string(opened)).c_str());
            return;
        }
    }
    RealTimeCounter(state);
}
BENCHMARK(BM_TeacherOpenFiveSeconds)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecordStopFiveSeconds(benchmark::State& state) {
    // Chosen before this benchmark makes its player and panels, so they find the fake device when
    // they look for one.
    setenv("KELO_AUDIO", "fake", 1);
    platform::FakeAudio& fake = platform::FakeAudio::Instance();
    const std::string file = TeacherFile();
    const std::vector<short> learner = Speech("+m3", (std::filesystem::temp_directory_path() / "kelo-bench-learner.wav").string());
    if (!Language().loaded || file.empty() || learner.empty()) {
        state.SkipWithError("no models or no espeak-ng speech");
        return;
    }
    COWaveOut player;
    CTeacherPerformer teacher;
    CStudentPerformer student;
    SetUp(teacher, player, CPerformer::PANEL_TEACHER, 490);
    SetUp(student, player, CPerformer::PANEL_STUDENT, 605);
    student.SetTeacherPerformer(&teacher);
    // The teacher is opened before the first recording, as the learner's attempt is analysed
    // against it.
    teacher.Open(file.c_str());
    const BYTE* bytes = reinterpret_cast<const BYTE*>(learner.data());
    for (auto _ : state) {
        // Recording is set-up work: the clock stands still until the whole capture is delivered,
        // and only RecordStop is timed.
        state.PauseTiming();
        fake.SetCaptureSource(std::vector<BYTE>(bytes, bytes + 2 * learner.size()));
        student.RecordStart();
        // The speech is 220500 bytes, which takes 54 deliveries of 4096. Waiting for room before
        // each one keeps the device from running ahead of the capture buffers.
        for (std::size_t done = 0; done < 2 * learner.size(); done += 4096) {
            fake.WaitForCaptureRoom();
            fake.Deliver(4096);
        }
        state.ResumeTiming();
        DWORD verdict = 0;
        // An attempt that was not graded skipped part of the work, so its time would mislead and
        // the benchmark ends.
        if (student.RecordStop(&verdict) != 1) {
            state.SkipWithError("the attempt was not graded");
            return;
        }
    }
    RealTimeCounter(state);
}
// Wall-clock time is needed here: the fixed wait while closing the capture uses hardly any
// processor time and would otherwise drop out of the result.
BENCHMARK(BM_RecordStopFiveSeconds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
