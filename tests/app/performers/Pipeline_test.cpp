// Teacher and learner panels on real speech: the reference analysis, the
// learner's recording through the fake device, the volume verdicts, the
// analysis against the teacher, grading and the weights.
#include <gtest/gtest.h>

#include "app/performers/StudentPerformer.h"
#include "tests/app/performers/PerformerFixture.h"
#include "tests/app/performers/SpeechFixture.h"
#include "tests/support/audio_DeviceTest.h"
#include "tests/support/platform_TempFolder.h"

namespace {

using namespace performertest;
using analysisfixture::kEnglish;
using analysisfixture::kMandarin;

// Runs a teacher panel and a learner panel together on real speech. Opening the teacher's voice
// file supplies the sentence, language and word layout, so it comes before any recording. Record()
// then feeds the learner's bytes through the fake capture device, and stopping the recording runs
// the volume check, the analysis against the teacher and the grading. Both panels share one owner,
// one player and one language object, whose graders a test can replace with a counting one to see
// whether it was used.
const RECT kLearnerWaveRect{20, 170, 420, 270};
// The learner's band starts at 140, where the teacher's band ends, and runs down to the learner's
// wave at 170, so it lies between the two panels and can join their words.
const RECT kLearnerBandRect{20, 140, 420, 170};

class PipelineTest : public audiotest::FakeAudioTest {
protected:
    void SetUp() override {
        // This override replaces the base SetUp, so the base has to be called by hand, before the
        // panels are given the player.
        FakeAudioTest::SetUp();
        SetUpPanel(teacher_, owner_, player_, CPerformer::PANEL_TEACHER);
        teacher_.SetLanguageOption(&language_);
        // SetUpPanel always uses the teacher's rectangles, so the learner's setup is written out
        // here with its own.
        student_.SetWaveRect(&kLearnerWaveRect);
        student_.SetInformationRect(&kLearnerBandRect);
        student_.SetParentResource(&owner_, &player_, CPerformer::PANEL_STUDENT);
        student_.SetEngineReferenceData(nullptr, nullptr, 220);
        student_.SetShowingOption(CPerformer::kShowWave | CPerformer::kShowText);
        student_.SetLanguageOption(&language_);
        student_.SetTeacherPerformer(&teacher_);
    }
    // Records the bytes through the fake device (whole capture blocks; the
    // fake's silence fills the last one) and stops.
    int Record(const std::vector<BYTE>& bytes, DWORD& verdict) {
        // Delivery is rounded up to whole blocks of 4,096 bytes: 10,000 bytes take three
        // deliveries, 12,288 bytes in all. An empty source delivers nothing. The checks are EXPECT
        // because ASSERT cannot be used in a function that returns a value.
        fake().SetCaptureSource(bytes);
        EXPECT_EQ(student_.RecordStart(), 1);
        EXPECT_EQ(student_.IsRecording(), 1);
        for (std::size_t done = 0; done < bytes.size(); done += 4096) {
            EXPECT_TRUE(fake().WaitForCaptureRoom());
            fake().Deliver(4096);
        }
        // A value that is no verdict, so a RecordStop that fails to write one is noticed.
        verdict = 12345;
        return student_.RecordStop(&verdict);
    }
    // The gain sets the loudness: 0.02 gives an attempt that is too quiet, 40.0 one that clips.
    static std::vector<BYTE> Learner(const std::string& text, double gain = 1.0) {
        return ScaledBytes(analysisfixture::Speech(kEnglish, text, 150, "+m3"), gain);
    }

    testsupport::TempFolder folder_;
    // The learner is declared last and so destroyed first, while the teacher, language, player and
    // owner it points to still exist.
    RecordingOwner owner_;
    COWaveOut player_;
    TestLanguage language_;
    CTeacherPerformer teacher_;
    CStudentPerformer student_;
};

TEST_F(PipelineTest, AnEnglishAttemptIsAnalysedGradedAndWeighted) {
    ASSERT_EQ(teacher_.Open(FliteVoiceFile(folder_.path(), "Hello, happy world.", "EN").c_str()), 1);
    EXPECT_EQ(teacher_.GetWordCount(), 3);
    // Three words and the two gaps between them.
    EXPECT_EQ(teacher_.GetBlockCount(), 5);
    const std::string saved = folder_.file("Learner.owv");
    // The path is set before recording because the file is written by the time RecordStop returns.
    student_.SetSavePath(saved.c_str());
    DWORD verdict = 0;
    ASSERT_EQ(Record(Learner("Hello, happy world."), verdict), 1);
    EXPECT_EQ(verdict, CStudentPerformer::VERDICT_NORMAL);
    // The recording is saved to the one save path as an MP3 voice file with the teacher's sentence.
    COAudioWave reloaded;
    ASSERT_GE(reloaded.Load(saved.c_str()), 0);
    EXPECT_EQ(reloaded.GetOriginalAudioType(), COAudio::AUDIO_MP3);
    EXPECT_EQ(reloaded.GetSentence(), CString("Hello, happy world."));
    EXPECT_EQ(reloaded.GetCreator(), CString("EN"));
    // The scores come from the real grader, so only their range is fixed.
    for (const int score : {student_.GetAllScore(), student_.GetPronunciationScore(), student_.GetPitchScore(),
                            student_.GetTimingScore(), student_.GetIntensityScore()}) {
        EXPECT_GE(score, 0);
        EXPECT_LE(score, 100);
    }
    // The expected value is truncated in the same way as the panel's, not rounded.
    EXPECT_EQ(student_.GetPronunciationWeight(), int(language_.english.GetPronunciationWeight() * 100));
    EXPECT_EQ(student_.GetPronunciationWeight() + student_.GetPitchWeight() + student_.GetIntensityWeight() +
                  student_.GetTimingWeight(),
              100);
    EXPECT_EQ(student_.GetScored(), 1);
    EXPECT_EQ(student_.HasRecording(), 1);
    EXPECT_EQ(student_.GetCreator(), CString("EN"));
    EXPECT_EQ(student_.GetAudioWave().GetSentence(), CString("Hello, happy world."));
    // The band joins each teacher word (top) to the same learner word (bottom).
    ASSERT_EQ(student_.GetBlockCount(), teacher_.GetBlockCount());
    // Blocks are paired by index, which is why the equal count is asserted before the loop.
    for (int i = 0; i < student_.GetBlockCount(); ++i) {
        EXPECT_EQ(student_.GetInformationBlock(i).GetTopLeftPoint().x, teacher_.GetInformationBlock(i).GetTopLeftPoint().x);
        EXPECT_EQ(student_.GetInformationBlock(i).GetBottomLeftPoint().x, student_.GetWaveBlock(i).GetWaveBlock().left);
    }
    // Both alignments are in the display set now (KK for English).
    EXPECT_EQ(student_.GetDisplayedAlignment().GetPhonemeSetType(), CPhonemeSet::PS_KK);
    EXPECT_EQ(teacher_.GetDisplayedAlignment().GetPhonemeSetType(), CPhonemeSet::PS_KK);
}

TEST_F(PipelineTest, WeightsAreTruncatedPercentsAndTimingTakesTheRest) {
    RandomGrader grader;  // 0.29, 0.30, 0.15
    // Only the grader's address is stored, so the grader has to live until the recording has been
    // graded.
    language_.graders[CPerformerLanguage::L2_ENGLISH] = &grader;
    ASSERT_EQ(teacher_.Open(FliteVoiceFile(folder_.path(), "Hello, happy world.", "EN").c_str()), 1);
    DWORD verdict = 0;
    ASSERT_EQ(Record(Learner("Hello, happy world."), verdict), 1);
    // Shows that the weights below come from this grader and not from the built-in one.
    EXPECT_EQ(grader.grades, 1);
    EXPECT_EQ(student_.GetPronunciationWeight(), 28) << "0.29 x 100 truncates to 28";
    EXPECT_EQ(student_.GetPitchWeight(), 30);
    EXPECT_EQ(student_.GetIntensityWeight(), 15);
    // Timing is what the truncated weights leave over, 100 - 28 - 30 - 15 = 27, so the four always
    // add up to 100.
    EXPECT_EQ(student_.GetTimingWeight(), 27);
}

TEST_F(PipelineTest, AnEmptyRecordingPassesTheVolumeCheckAndFailsInTheAnalysis) {
    RandomGrader grader;
    language_.graders[CPerformerLanguage::L2_ENGLISH] = &grader;
    ASSERT_EQ(teacher_.Open(FliteVoiceFile(folder_.path(), "Hello, happy world.", "EN").c_str()), 1);
    DWORD verdict = 0;
    // With no bytes the delivery loop in Record() does not run. The failure shows in the negative
    // result and not in the verdict, so a caller has to look at both.
    const int result = Record({}, verdict);
    EXPECT_LT(result, 0);
    EXPECT_EQ(verdict, CStudentPerformer::VERDICT_NORMAL);
    // -1 stands for no score, which keeps it apart from a real score of 0.
    EXPECT_EQ(student_.GetAllScore(), -1);
    EXPECT_EQ(student_.GetScored(), 0);
    EXPECT_EQ(grader.grades, 0);
}

TEST_F(PipelineTest, OneEnglishWordIsGradedInVocabularyMode) {
    RandomGrader grader;
    language_.graders[CPerformerLanguage::L2_ENGLISH] = &grader;
    ASSERT_EQ(teacher_.Open(FliteVoiceFile(folder_.path(), "hello", "EN").c_str()), 1);
    ASSERT_EQ(teacher_.GetBlockCount(), 1);
    DWORD verdict = 0;
    ASSERT_EQ(Record(Learner("hello"), verdict), 1);
    // Neither kind of grading reached the supplied grader, so replacing the English entry has no
    // effect on a single word.
    EXPECT_EQ(grader.grades + grader.vocabGrades, 0) << "a fresh English grader grades the word";
    EXPECT_GE(student_.GetAllScore(), 0);
    EXPECT_LE(student_.GetAllScore(), 100);
}

TEST_F(PipelineTest, AMandarinTeacherMakesTheLearnerMandarin) {
    RandomGrader grader;
    // Only the Chinese entry is replaced, so the count below also shows which language was chosen
    // for the learner.
    language_.graders[CPerformerLanguage::L2_CHINESE] = &grader;
    ASSERT_EQ(teacher_.Open(EspeakVoiceFile(folder_.path(), kMandarin, "我愛台灣", "TW").c_str()), 1);
    DWORD verdict = 0;
    const std::vector<short>& speech = analysisfixture::Speech(kMandarin, "我愛台灣", 130, "+f2");
    ASSERT_EQ(Record(ScaledBytes(speech, 1.0), verdict), 1);
    // The test never tells the learner its language; it follows from the teacher's file, whose
    // creator is "TW".
    EXPECT_EQ(student_.GetAudioWave().GetSubL2Type(), CPerformerLanguage::SUB_TAIWAN);
    EXPECT_EQ(grader.grades, 1) << "the Chinese grader";
    EXPECT_EQ(student_.GetDisplayedAlignment().GetPhonemeSetType(), CPhonemeSet::PS_BPMF);
}

TEST_F(PipelineTest, QuietAndClippedRecordingsGetTheirVerdicts) {
    ASSERT_EQ(teacher_.Open(FliteVoiceFile(folder_.path(), "Hello, happy world.", "EN").c_str()), 1);
    struct Case {
        const char* what;
        double gain;
        DWORD verdict;
    };
    // Both attempts go through the same learner panel, so the second also shows that no verdict is
    // carried over from the first.
    for (const Case& c : {Case{"quiet", 0.02, CStudentPerformer::VERDICT_TOO_LOW},
                          Case{"clipped", 40.0, CStudentPerformer::VERDICT_TOO_HIGH}}) {
        DWORD verdict = 0;
        // The result is left unchecked, since only the verdict matters here.
        Record(Learner("Hello, happy world.", c.gain), verdict);
        EXPECT_EQ(verdict, c.verdict) << c.what;
    }
}

TEST_F(PipelineTest, AQuietRecordingInANoisyRoomIsEnhanced) {
    ASSERT_EQ(teacher_.Open(FliteVoiceFile(folder_.path(), "Hello, happy world.", "EN").c_str()), 1);
    // The noise level is set before recording, because the volume check runs when the recording
    // stops.
    student_.SetVolumeCheckNoiseLevel(CStudentPerformer::kSoundCheckMeasured, 800);
    const std::vector<BYTE> quiet = Learner("Hello, happy world.", 0.02);
    DWORD verdict = 0;
    Record(quiet, verdict);
    EXPECT_EQ(verdict, CStudentPerformer::VERDICT_TOO_LOW);
    const COWave& wave = student_.GetAudioWave().GetWave();
    // The buffer also holds the silence that fills the last capture block, so it may be longer
    // than the source. It must not be shorter, as the next check reads quiet.size() bytes from it.
    ASSERT_GE(wave.GetBufferSize(), quiet.size());
    EXPECT_NE(std::vector<BYTE>(wave.GetBuffer(), wave.GetBuffer() + quiet.size()), quiet)
        << "the enhanced samples replace the recording's";
}

TEST_F(PipelineTest, NoiseLevelComesFromAMeasuredSoundCheckOnly) {
    // With 7 the given level is kept. With 3 it is set to 0, so the earlier 812 does not linger.
    student_.SetVolumeCheckNoiseLevel(7, 812);
    EXPECT_EQ(student_.GetVolumeCheckNoiseLevel(), 812u);
    student_.SetVolumeCheckNoiseLevel(3, 812);
    EXPECT_EQ(student_.GetVolumeCheckNoiseLevel(), 0u);
    student_.SetBackgroundNoiseValue(120);
    // The refused value throws an int and leaves the earlier 120 in place.
    EXPECT_THROW(student_.SetBackgroundNoiseValue(32767), int);
    EXPECT_EQ(student_.GetBackgroundNoiseValue(), 120);
}

// The red contour of the Mandarin syllable finals over the wave.
int RedPixels(const platform::Bitmap& bitmap) {
    // A COLORREF has red in its low byte, so 0x0000FF is pure red. Each comparison adds 0 or 1,
    // and shades of red are not counted.
    int red = 0;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) red += platform::PixelToColorRef(bitmap.Pixel(x, y)) == 0x0000FF;
    return red;
}

TEST_F(PipelineTest, AMandarinTeacherGetsTheFinalsContourAndAnEnglishOneNot) {
    // Blue and green without red. The wave is red by default, as the silence test in
    // Performer_test.cpp shows, and would be counted as contour; the colour is therefore set
    // before the first file is opened and drawn.
    const COLORREF cyan = 0xFFFF00;
    teacher_.SetWaveColor(&cyan);
    ASSERT_EQ(teacher_.Open(EspeakVoiceFile(folder_.path(), kMandarin, "我愛台灣", "TW").c_str()), 1);
    EXPECT_GT(RedPixels(teacher_.CopyCleanWaveBitmap()), 50);
    // The same panel is opened again, so a contour left over from the Mandarin sentence would be
    // found here.
    ASSERT_EQ(teacher_.Open(FliteVoiceFile(folder_.path(), "Hello, happy world.", "EN").c_str()), 1);
    EXPECT_EQ(RedPixels(teacher_.CopyCleanWaveBitmap()), 0);
}

}  // namespace
