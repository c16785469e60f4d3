// The auto-recording controller on the fake capture device: start, a second start, an empty
// pool, an utterance recorded, cut and graded, suspend, resume, stop, a callback that suspends,
// and a reopen that fails.
#include <gtest/gtest.h>

#include "app/performers/AutoRecordingAlignment.h"
#include "tests/app/performers/SpeechFixture.h"
#include "tests/support/audio_DeviceTest.h"
#include "tests/support/platform_TempFolder.h"

namespace {

using namespace performertest;

// Reports, and may suspend the controller from inside the callback (as the score sender does).
class Reports : public CPostMUAFunc {
public:
    CAutoRecordingAlignment* suspend = nullptr;
    std::atomic<int> suspendResult{1};
    void PostProcess(CRTMultiUttAlignment*, int result) override {
        if (suspend != nullptr) suspendResult = suspend->SuspendProcessing();
        std::lock_guard lock(mutex);
        results.push_back(result);
        done.Set();
    }
    std::mutex mutex;
    std::vector<int> results;
    platform::Event done{true, false};
};

class ControllerTest : public audiotest::FakeAudioTest {
protected:
    void SetUp() override {
        FakeAudioTest::SetUp();
        controller_.SetLanguageOption(&language_);
        controller_.SetSink(&sink_);
        pool_.SetLanguageOption(&language_);
    }
    void LoadPool() {
        std::vector<CString> paths;
        for (const char* s : {"Good morning, teacher.", "I like green apples."})
            paths.emplace_back(FliteVoiceFile(folder_.path(), s, "EN").c_str());
        ASSERT_EQ(pool_.PreLoad(paths, db(), dict()), 0);
        const int both[] = {0, 1};
        candidates_.AddIndexes(both, 2);
    }
    // Starts; a live device delivers its first block at once (the detector's reading position
    // waits for it), so a feeder delivers one quiet block.
    int Start(Reports* reports) {
        std::thread feeder;
        if (pool_.GetNumUtterances() > 0)
            feeder = std::thread([] {
                if (fake().WaitForCaptureRoom()) fake().Deliver(4096);
            });
        const int result = controller_.StartProcessing(db(), dict(), &pool_, &candidates_, 0, reports, false, false, "");
        if (feeder.joinable()) feeder.join();
        return result;
    }
    // Quiet, the learner's sentence, quiet: delivered block by block as a live device would.
    void Speak() {
        std::vector<short> samples(22050, 0);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = short(int(i * 7919 % 61) - 30);
        const std::vector<short> quiet = samples;
        const auto& speech = analysisfixture::Speech(analysisfixture::kEnglish, "I like green apples.", 150, "+m3");
        samples.insert(samples.end(), speech.begin(), speech.end());
        samples.insert(samples.end(), quiet.begin(), quiet.end());
        samples.insert(samples.end(), quiet.begin(), quiet.end());
        fake().SetCaptureSource(ScaledBytes(samples, 1.0));
        // (A callback that suspends closes the device before the end.)
        for (std::size_t done = 0; done < samples.size() * 2; done += 4096) {
            if (!fake().WaitForCaptureRoom(500)) break;
            fake().Deliver(4096);
        }
    }
    CPhonemeDB* db() { return language_.GetPhonemeDB(0); }
    CDictionary* dict() { return language_.GetDictionary(0); }

    testsupport::TempFolder folder_;
    TestLanguage language_;
    CFlashOwvPool pool_;
    CFlashRCSet candidates_;
    NoSink sink_;
    CAutoRecordingAlignment controller_;
};

TEST_F(ControllerTest, AnEmptyPoolIsNotStarted) {
    EXPECT_EQ(Start(nullptr), -7);
    const std::string text = controller_.GetErrorText().GetString();
    EXPECT_NE(text.find("insufficient data (0, " + std::to_string(db()->GetNumHMMs()) + ", " +
                        std::to_string(dict()->GetNumWords()) + ")"),
              std::string::npos)
        << text;
    EXPECT_FALSE(controller_.IsProcessing());
    EXPECT_EQ(controller_.StopProcessing(), -8);
}

TEST_F(ControllerTest, RecordsCutsAndGradesThenSuspendsResumesAndStops) {
    LoadPool();
    Reports reports;
    ASSERT_EQ(Start(&reports), 0);
    EXPECT_TRUE(controller_.IsProcessing());
    EXPECT_EQ(controller_.StartProcessing(db(), dict(), &pool_, &candidates_, 0, &reports, false, false, ""), -1);
    EXPECT_EQ(controller_.GetErrorText(), CString("Error: already is processing!"));
    Speak();
    ASSERT_TRUE(reports.done.Wait(20000));
    EXPECT_EQ(reports.results, (std::vector<int>{0}));
    int index = -1, total = -1, pron = -1, pitch = -1, timing = -1, intensity = -1;
    ASSERT_TRUE(controller_.GetAligner().GetUtteranceScores(index, total, pron, pitch, timing, intensity));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(controller_.ResumeProcessing(), -15);
    EXPECT_EQ(controller_.SuspendProcessing(), 0);
    EXPECT_TRUE(controller_.IsSuspended());
    EXPECT_EQ(controller_.ResumeProcessing(), 0);
    EXPECT_FALSE(controller_.IsSuspended());
    EXPECT_EQ(controller_.SuspendProcessing(), 0);
    // A suspended controller is resumed for an instant, then both parts stop.
    EXPECT_EQ(controller_.StopProcessing(), 0);
    EXPECT_FALSE(controller_.IsProcessing());
    EXPECT_EQ(controller_.SuspendProcessing(), -8);
}

TEST_F(ControllerTest, ACallbackThatSuspendsDoesNotBlockTheStop) {
    LoadPool();
    Reports reports;
    reports.suspend = &controller_;
    ASSERT_EQ(Start(&reports), 0);
    Speak();
    ASSERT_TRUE(reports.done.Wait(20000));
    EXPECT_EQ(controller_.StopProcessing(), 0);
    EXPECT_TRUE(reports.suspendResult == 0 || reports.suspendResult == -8);
}

TEST_F(ControllerTest, AFailedReopenReturnsItsCodeButTheAlignerRuns) {
    LoadPool();
    ASSERT_EQ(Start(nullptr), 0);
    ASSERT_EQ(controller_.SuspendProcessing(), 0);
    fake().FailNextOpen(platform::kMmAllocated);
    EXPECT_EQ(controller_.ResumeProcessing(), -3);
    EXPECT_FALSE(controller_.IsSuspended());
    EXPECT_NE(controller_.GetErrorText().Find("StartRecording and returns -3"), -1);
    EXPECT_EQ(controller_.StopProcessing(), 0);
}

}  // namespace
