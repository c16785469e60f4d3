// The learner's result views on given alignments: the region colour of each
// grade per view, phoneme labels only where the learner's phoneme matches the
// teacher's in order, and items the teacher's word does not have.
#include <gtest/gtest.h>

#include "app/performers/StudentPerformer.h"
#include "tests/app/performers/PerformerFixture.h"

namespace {

using namespace performertest;

// COLORREF holds its bytes as 0x00BBGGRR, so 0x4DD6FD is red FD, green D6, blue 4D, a yellow, and
// 0x0000FF below is pure red.
constexpr COLORREF kWarning = 0x4DD6FD;
constexpr COLORREF kLow = 0x0000FF;

// CLR_INVALID means that no region is drawn. The rows sit on both sides of each limit, because the
// views share the colours but not the limits: 60 is low for pronunciation and timing, yet still a
// warning for pitch and intensity.
TEST(ScoreRegions, ColourOfEachGradePerView) {
    CStudentPerformer panel;
    using V = CStudentPerformer::RegionView;
    struct Case {
        V view;
        int grade;
        COLORREF colour;
    };
    // Timing and intensity grades carry a sign and are judged by their size: -65 is a warning just
    // as 61 is. The grade -1000 needs a rule per view, since its size alone would count as good:
    // pronunciation, pause and intensity show it as low, pitch and timing draw nothing.
    const Case cases[] = {
        {V::VIEW_PRONUNCIATION, 71, CLR_INVALID}, {V::VIEW_PRONUNCIATION, 70, kWarning},
        {V::VIEW_PRONUNCIATION, 61, kWarning},    {V::VIEW_PRONUNCIATION, 60, kLow},
        {V::VIEW_PRONUNCIATION, -1000, kLow},     {V::VIEW_PITCH, 71, CLR_INVALID},
        {V::VIEW_PITCH, 70, kWarning},            {V::VIEW_PITCH, 60, kWarning},
        {V::VIEW_PITCH, 59, kLow},                {V::VIEW_PITCH, -1000, CLR_INVALID},
        {V::VIEW_TIMING, -71, CLR_INVALID},       {V::VIEW_TIMING, -65, kWarning},
        {V::VIEW_TIMING, 61, kWarning},           {V::VIEW_TIMING, -60, kLow},
        {V::VIEW_TIMING, -1000, CLR_INVALID},     {V::VIEW_PAUSE, 91, CLR_INVALID},
        {V::VIEW_PAUSE, 90, kWarning},            {V::VIEW_PAUSE, 71, kWarning},
        {V::VIEW_PAUSE, 70, kLow},                {V::VIEW_PAUSE, -1000, kLow},
        {V::VIEW_INTENSITY, -71, CLR_INVALID},    {V::VIEW_INTENSITY, 70, kWarning},
        {V::VIEW_INTENSITY, -60, kWarning},       {V::VIEW_INTENSITY, 59, kLow},
        {V::VIEW_INTENSITY, -1000, kLow},
    };
    for (const Case& c : cases)
        EXPECT_EQ(panel.RegionColour(c.view, c.grade), c.colour) << "view " << int(c.view) << " grade " << c.grade;
}

class ResultViewTest : public ::testing::Test {
protected:
    // The teacher is set up first because the student is then handed a pointer to it. The wave
    // rectangle is 400 by 100 and the band 400 by 30, directly above it; the tests' bitmaps have
    // these same sizes, so a block's x in a bitmap counts from the rectangle's left edge.
    void SetUp() override {
        SetUpPanel(teacher_, owner_, player_, CPerformer::PANEL_TEACHER);
        const RECT learnerWave{20, 170, 420, 270}, band{20, 140, 420, 170};
        student_.SetWaveRect(&learnerWave);
        student_.SetInformationRect(&band);
        student_.SetParentResource(&owner_, &player_, CPerformer::PANEL_STUDENT);
        student_.SetEngineReferenceData(nullptr, nullptr, 220);
        student_.SetTeacherPerformer(&teacher_);
        // Phonemes and vowels get the same colour, so LabelPixels finds a label whichever kind of
        // phoneme it shows.
        student_.SetPhonemeColor(&kPhoneme);
        student_.SetVowelColor(&kPhoneme);
    }
    // Pixels of the phoneme colour in the label rectangle of a centre.
    static int LabelPixels(const platform::Bitmap& band, int centre) {
        int count = 0;
        // The window is 20 pixels wide and is cut at the bitmap's edges, so that a centre near 0
        // or the full width reads no pixel outside it.
        for (int x = std::max(0, centre - 10); x < std::min(band.Width(), centre + 10); ++x)
            for (int y = 0; y < band.Height(); ++y) count += platform::PixelToColorRef(band.Pixel(x, y)) == kPhoneme;
        return count;
    }
    static constexpr COLORREF kPhoneme = 0x00FF00;
    // Members are destroyed in reverse order, so the student goes first, while the teacher, player
    // and owner it was given pointers to still exist. Keep it last.
    RecordingOwner owner_;
    COWaveOut player_;
    GivenTeacher teacher_;
    GivenStudent student_;
};

// The learner inserts an x after a. That x must get no label, and b, c and d must still be matched
// although each now stands one place later than in the teacher's word.
TEST_F(ResultViewTest, LabelsOnlyWhereThePhonemesMatchAndResumeAfterAMismatch) {
    // The displayed range is frames 10 to 59 on both panels: 8 pixels a frame.
    teacher_.words = {{"word", "abcd", {10, 20, 30, 40, 50}}};
    teacher_.firstFrame = 10, teacher_.lastFrame = 59;
    student_.words = {{"word", "axbcd", {10, 18, 26, 34, 42, 50}}};
    student_.firstFrame = 10, student_.lastFrame = 59;
    teacher_.Layout();
    student_.Layout();
    platform::Bitmap learner(400, 100), teacher(400, 100), band(400, 30);
    platform::RasterPainter l(learner), t(teacher), b(band);
    student_.DrawingPronBlock(l, t, b);
    // Learner phoneme i spans 64 i .. 64 (i + 1); teacher phoneme j 80 j .. 80 (j + 1), past its
    // last phoneme the word's end (320).
    const struct {
        // Here teacherIndex is the learner's own index, not the index of the matching teacher
        // phoneme: the label's place pairs phonemes by position, while its presence depends on the
        // match in order.
        int learner, teacherIndex;
        bool label;
    } phonemes[] = {{0, 0, true}, {1, 1, false}, {2, 2, true}, {3, 3, true}, {4, 4, true}};
    for (const auto& p : phonemes) {
        const int tx1 = std::min(80 * p.teacherIndex, 320), tx2 = std::min(80 * (p.teacherIndex + 1), 320);
        // The centre is the mean of four edges. Learner b (index 2) spans 128 to 192 and teacher
        // index 2 spans 160 to 240, which gives 180; pairing it with the teacher's own b would
        // give 140, outside the window. For index 4 both teacher edges are 320, which gives 304.
        const int centre = (64 * p.learner + 64 * (p.learner + 1) + tx1 + tx2) / 4;
        if (p.label)
            EXPECT_GT(LabelPixels(band, centre), 5) << "phoneme " << p.learner;
        else
            EXPECT_EQ(LabelPixels(band, centre), 0) << "phoneme " << p.learner;
    }
}

// The bitmaps start out black, so a colour of 0 at a probed pixel means that no region was painted
// there.
TEST_F(ResultViewTest, RegionsCoverTheItemOnBothPanels) {
    teacher_.words = {{"one", "ab", {10, 20, 30}}, {"two", "cd", {35, 45, 59}}};
    teacher_.firstFrame = 10, teacher_.lastFrame = 58;
    student_.words = {{"one", "abe", {10, 15, 20, 25}}, {"two", "cd", {30, 40, 50}}};
    student_.firstFrame = 10, student_.lastFrame = 49;
    teacher_.Layout();
    student_.Layout();
    // By the pronunciation limits 90 and 95 draw nothing, 65 draws the warning colour and 30 the
    // low one.
    student_.DisplayedGrade(0).SetPronunciationGrade(0, 90);
    student_.DisplayedGrade(0).SetPronunciationGrade(1, 65);
    student_.DisplayedGrade(0).SetPronunciationGrade(2, 30);  // the teacher word has no third phoneme
    student_.DisplayedGrade(1).SetPronunciationGrade(0, 95);
    student_.DisplayedGrade(1).SetPronunciationGrade(1, 95);
    platform::Bitmap learner(400, 100), teacher(400, 100), band(400, 30);
    platform::RasterPainter l(learner), t(teacher), b(band);
    student_.DrawingPronBlock(l, t, b);
    // Row 50 is the middle of the 100 pixel high panels.
    const auto at = [](const platform::Bitmap& bitmap, int x) { return platform::PixelToColorRef(bitmap.Pixel(x, 50)); };
    // Learner: 10 pixels a frame (frames 10 to 49); teacher: 8 and a third (frames 10 to 58).
    EXPECT_EQ(at(learner, 25), 0u) << "phoneme a graded 90: no region";
    // Phoneme b covers frames 15 to 20, which is x 50 to 100 at 10 pixels a frame, so 75 is its
    // middle; e follows at 100 to 150.
    EXPECT_EQ(at(learner, 75), kWarning) << "phoneme b graded 65";
    EXPECT_EQ(at(learner, 125), kLow) << "phoneme e graded 30";
    // The same x means different phonemes on the two panels: 125 is e for the learner, but lies
    // within the teacher's b, frames 20 to 30.
    EXPECT_EQ(at(teacher, 125), kWarning) << "teacher phoneme b";
    // Phoneme e has no teacher phoneme: its teacher region is empty at the word's end.
    EXPECT_EQ(at(teacher, 170), 0u);
    // This pixel lies in phoneme c of the second word, x 200 to 300, graded 95.
    EXPECT_EQ(at(learner, 250), 0u);
}

}  // namespace

namespace {

// An information block joins the two panels: its top edge follows the teacher's block of the same
// index, its bottom edge the learner's own wave block. Learner blocks beyond the teacher's count
// have no partner and use their own left edge for the top as well.
TEST_F(ResultViewTest, TheBandTakesTheTeachersWordEdgesWhereTheTeacherHasTheBlock) {
    teacher_.words = {{"one", "ab", {10, 20, 30}}, {"two", "cd", {35, 45, 59}}};
    teacher_.firstFrame = 10, teacher_.lastFrame = 58;
    student_.words = {{"one", "ab", {10, 15, 20}}, {"two", "cd", {22, 30, 35}}, {"three", "ef", {40, 45, 49}}};
    student_.firstFrame = 10, student_.lastFrame = 49;
    teacher_.Layout();
    student_.Layout();
    // Gaps between words are blocks too: two words and a gap make 3, three words and two gaps make
    // 5. The counts are asserted because the loop below reads teacher blocks 0 to 2 and learner
    // blocks 0 to 4.
    ASSERT_EQ(teacher_.GetBlockCount(), 3);
    ASSERT_EQ(student_.GetBlockCount(), 5);
    for (int i = 0; i < 5; ++i) {
        const CInformationBlock& own = student_.GetInformationBlock(i);
        const int expected = i < 3 ? teacher_.GetInformationBlock(i).GetTopLeftPoint().x
                                   : student_.GetWaveBlock(i).GetWaveBlock().left;
        EXPECT_EQ(own.GetTopLeftPoint().x, expected) << "block " << i;
        EXPECT_EQ(own.GetBottomLeftPoint().x, student_.GetWaveBlock(i).GetWaveBlock().left) << "block " << i;
    }
}

}  // namespace
