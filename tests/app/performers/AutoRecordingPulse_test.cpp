// Automatic recording in real time on the test command's PulseAudio server: a learner's file is
// played into the null sink while the controller records the sink's monitor, and the learner's
// sentence is cut out, matched and graded.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/performers/AutoRecordingAlignment.h"
#include "audio/Wave.h"
#include "tests/app/performers/SpeechFixture.h"
#include "tests/support/audio_DeviceTest.h"
#include "tests/support/platform_TempFolder.h"

namespace {

using namespace performertest;

class FirstResult : public CPostMUAFunc {
public:
    void PostProcess(CRTMultiUttAlignment*, int result) override {
        if (done.IsSignalled()) return;
        first = result;
        done.Set();
    }
    std::atomic<int> first{1};
    platform::Event done{true, false};
};

class AutoRecordingPulse : public audiotest::RealTimeAudioTest {};

TEST_F(AutoRecordingPulse, ALearnerPlayedIntoTheSinkIsCutMatchedAndGraded) {
    if (IsSkipped()) return;
    // Matching keeps pace with the recording only on an unloaded machine: beside the whole test
    // run (or under the sanitizers) it falls behind and the utterance is lost, so it runs on request.
    if (!std::getenv("KELO_TEST_REALTIME_AUTOREC")) GTEST_SKIP() << "set KELO_TEST_REALTIME_AUTOREC=1 to run";
    // A null sink of this test's own, so that nothing other tests play reaches its monitor, which
    // this process records.
    const std::string sinkName = "kelo_autorec_" + std::to_string(getpid());
    const std::string module = audiotest::CommandOutput(
        ("pactl load-module module-null-sink rate=22050 channels=1 sink_name=" + sinkName).c_str());
    ASSERT_FALSE(module.empty()) << "no private null sink";
    struct Unload {
        std::string module;
        ~Unload() { std::system(("pactl unload-module " + module + " >/dev/null 2>&1").c_str()); }
    } unload{module.substr(0, module.find_first_of("\r\n"))};
    testsupport::ScopedEnv source("PULSE_SOURCE", sinkName + ".monitor");
    testsupport::TempFolder folder;
    TestLanguage language;
    CFlashOwvPool pool;
    pool.SetLanguageOption(&language);
    std::vector<CString> paths;
    for (const char* s : {"Good morning, teacher.", "I like green apples."})
        paths.emplace_back(FliteVoiceFile(folder.path(), s, "EN").c_str());
    ASSERT_EQ(pool.PreLoad(paths, language.GetPhonemeDB(0), language.GetDictionary(0)), 0);
    ASSERT_EQ(pool.AfterLoad(false), 0);
    pool.WaitForAfterLoadToComplete();
    CFlashRCSet candidates;
    const int both[] = {0, 1};
    candidates.AddIndexes(both, 2);

    // The learner's file: a faint room noise, the sentence, and two seconds of the noise.
    std::vector<short> samples(22050);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = short(int(i * 7919 % 61) - 30);
    const std::vector<short> quiet = samples;
    const auto& speech = analysisfixture::Speech(analysisfixture::kEnglish, "I like green apples.", 150, "+m3");
    samples.insert(samples.end(), speech.begin(), speech.end());
    samples.insert(samples.end(), quiet.begin(), quiet.end());
    samples.insert(samples.end(), quiet.begin(), quiet.end());
    const std::vector<BYTE> bytes = ScaledBytes(samples, 1.0);
    CWave learner = audiotest::MakePcmWave(1, 22050, 16, bytes);
    const std::string file = folder.file("learner.wav");
    learner.Save(file.c_str());

    NoSink sink;
    FirstResult reports;
    CAutoRecordingAlignment controller;
    controller.SetLanguageOption(&language);
    controller.SetSink(&sink);
    ASSERT_EQ(controller.StartProcessing(language.GetPhonemeDB(0), language.GetDictionary(0), &pool, &candidates, 0,
                                         &reports, false, false, ""),
              0)
        << controller.GetErrorText().GetString();
    const std::string play = "paplay --device=" + sinkName + " '" + file + "'";
    EXPECT_EQ(std::system(play.c_str()), 0) << play;
    ASSERT_TRUE(reports.done.Wait(15000)) << "no utterance was cut out of the monitor";
    EXPECT_EQ(reports.first.load(), 0);
    int index = -1, total = -1, pron = -1, pitch = -1, timing = -1, intensity = -1;
    ASSERT_TRUE(controller.GetAligner().GetUtteranceScores(index, total, pron, pitch, timing, intensity));
    EXPECT_EQ(index, 1);
    for (int grade : {total, pron, pitch, timing, intensity}) {
        EXPECT_GE(grade, 0);
        EXPECT_LE(grade, 100);
    }
    EXPECT_EQ(controller.StopProcessing(), 0);
}

}  // namespace
