// The text dumps of an alignment result, of the word-alignment records and of their tone records,
// each checked once, whole, on a small fixture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "engine/records/AlignmentResult.h"
#include "engine/records/WordAlignInfo.h"

namespace {

// Built on the first call and kept for the whole program, so the address handed to a word record's
// Init stays valid for as long as the record lives.
const CWord& NiHao() {
    static const CWord word = [] {
        CWord w;
        std::istringstream in("NIHAO 1 ? 2 33 0 2 nihW");
        // EXPECT rather than ASSERT, because ASSERT returns nothing and this lambda must return a
        // CWord.
        EXPECT_EQ(w.LoadFromFile_v1(in), 0);
        return w;
    }();
    return word;
}

// A file that can't be opened gives an empty string, so a missing dump shows up as a mismatch in
// the caller's comparison.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The name is fixed, so each test passes its own; two tests sharing one could overwrite each
// other's dump when run in parallel.
std::string TempPath(const char* name) { return (std::filesystem::temp_directory_path() / name).string(); }

}  // namespace

TEST(AnalysisDumps, AlignmentResult) {
    CUtteranceAlignment alignment;
    alignment.Init(2, CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QCP), 40, CWaveFrameDef(), nullptr);
    CWordAlignment& ni = alignment[0];
    ni.SetWord("ni");
    ni.SetPhonemesAndAllocPhonemeStartFrameArray("ni");
    // Two phonemes take three entries, the last one closing the second phoneme: 2, 10, 20. Frame 2
    // instead of 0 makes the first entry distinguishable from an unset one.
    for (DWORD i = 0; i < 3; ++i) ni.SetPhonemeStartFrame(i, i == 0 ? 2 : i * 10);
    const DWORD starts[] = {0};
    // One syllable starting at phoneme 0. The dump lists that start followed by the closing 2, and
    // the "3" turns "ni" into "ni3".
    ni.IncreaseNumSyllables(1, starts, {false}, 2, 0, "3");
    ni.SetWordAlignInfoStartIndex(0);
    ni.SetWordAlignInfoEndIndex(1);
    CWordAlignment& ma = alignment[1];
    ma.SetWord("ma");
    // With no phonemes there is still one start-frame entry, the closing one, which the next line
    // fills with 25.
    ma.SetPhonemesAndAllocPhonemeStartFrameArray("");
    ma.SetPhonemeStartFrame(0, 25);
    ma.SetSilentWord(true);
    ma.SetWordAlignInfoStartIndex(2);
    ma.SetWordAlignInfoEndIndex(3);

    alignment.InitGrade();
    CWordGrade& g = ni.GetWordGrade();
    // Sizes the scores for two phonemes and one syllable, so pronunciation grades take indices 0
    // and 1 while pitch and timing take only 0. "ma" gets no scores, and its block ends in "No
    // grades available yet."
    g.SetZeroScores(2, 1);
    g.SetPronunciationGrade(0, 70);
    g.SetPronunciationGrade(1, 85);
    g.SetPitchGrade(0, 60);
    g.SetPitchRemark(0, CWordGrade::PR_ShouldRiseAndFall);
    // Only the student's contour is set; the teacher's stays at its default, which the dump prints
    // as "unknown".
    CWordGrade::PitchContourInfo rising;
    rising.SetContourRisingLine(150, 170, 190, 10, 15, 19);
    g.SetStudentApproximatedPitchContour(0, rising);
    g.SetIntensityGrade(75);
    g.SetTeacherIntensityPercent(50);
    g.SetStudentIntensityPercent(40);
    g.SetTimingGrade(0, 80);
    g.SetTeacherTimingPercent(0, 100);
    g.SetStudentTimingPercent(0, 90);
    for (unsigned i = 0; i < 2; ++i) {
        // These getters return references, so the values are written through them. Each row gets
        // its own pair (1 2, 3 4, 5 6), so swapped rows would fail the comparison.
        g.GetPronunciationGradeAvgPenalty(i) = static_cast<int>(1 + i);
        g.GetPronunciationGradeMaxPenalty(i) = static_cast<int>(3 + i);
        g.GetPronunciationGradeSumPenalty(i) = static_cast<int>(5 + i);
    }
    CUtteranceGrade& u = alignment.GetUtteranceGrade();
    u.SetOverallGrade(77);
    u.SetPronunciationGrade(70);
    u.SetPitchGrade(60);
    u.SetIntensityGrade(75);
    u.SetTimingGrade(80);
    u.SetPronunciationGradeAvgPenalty(11);
    u.SetPronunciationGradeMaxPenalty(22);
    u.SetPronunciationGradeSumPenalty(33);

    const std::string path = TempPath("kelo-alignment-dump.txt");
    ASSERT_EQ(alignment.WriteToFile(path.c_str()), 0);
    // The whole text is compared, so tabs and double spaces, as after "Timing grade:", are part of
    // the expected format.
    EXPECT_EQ(ReadAll(path),
              "Number of word-alignments= 2 phoneme-set= TW_QCP utt-#-frames= 40\n"
              "Grades: Overall= 77 Pronunciation=70 Pitch=60 Intensity=75 Timing=80\n"
              "Pronunciation grade based on avg-penalty= 11 max-penalty= 22 sum-penalty= 33\n"
              "Word = ni, Phonemes = ni3, ShowFirstPhonemeInUpperCase=0 WordAlignInfo start= 0 end= 1\n"
              "\tPhoneme start frame = 2 10 20\n"
              "\tNum of syllables = 1, Start Phoneme = 0 2\n"
              "\tPronunciation grades: 70 85\n"
              "\tPitch grades: 60\n"
              "\tPitch remarks: should-rise-and-fall\n"
              "\tTeacher pitch contours: unknown\n"
              "\tStudent pitch contours: rising-line\n"
              "\tIntensity grades: 75, Teacher% = 50, Student% = 40\n"
              "\tTiming grade:  80\n"
              "\tTeacher% =  100\n"
              "\tStudent% =  90\n"
              "\tPronunciation grade based on avg-penalty= 1 2\n"
              "\tPronunciation grade based on max-penalty=  3 4\n"
              "\tPronunciation grade based on sum-penalty=  5 6\n"
              "Word = ma, Phonemes = , ShowFirstPhonemeInUpperCase=0 WordAlignInfo start= 2 end= 3,  [silent]\n"
              "\tPhoneme start frame = 25\n"
              "\tNum of syllables = 0, Start Phoneme =\n"
              "No grades available yet.\n");
    std::filesystem::remove(path);
    // The folder doesn't exist, so the file can't be created and the writer must report -1.
    EXPECT_EQ(alignment.WriteToFile("/nonexistent-folder/dump.txt"), -1);
}

TEST(AnalysisDumps, WordAlignmentAndToneRecords) {
    CWordAlignInfoArray words;
    // The second record is never given a word: the alignment dump prints it as having no
    // pronunciation selected, and the tone dump leaves it out.
    words.SetNumWordAlignInfo(2);  // the word and a marker
    CWordAlignInfo& word = words[0];
    word.Init(&NiHao(), 0, 1, false, 0);
    // Four phonemes with one state each make four states, and a fifth entry closes the last: 0, 5,
    // 10, 15, 20.
    for (DWORD s = 0; s <= 4; ++s) word.SetStateStartFrame(s, 5 * s);

    std::vector<CWaveFrame> frames(5);
    // The range 1 to 4 used below excludes its end, so it covers the three voiced frames. Their
    // mean 202, lowest 200 and highest 204 all appear in the segment's row.
    const unsigned pitch[] = {0, 200, 202, 204, 0};
    for (size_t k = 0; k < frames.size(); ++k) frames[k].SetTonePitch(pitch[k]);
    // Held by reference so that the edits below land in the record itself. Of the two entries, one
    // per syllable, the second is left untouched to show the defaults in the "hW" row.
    std::vector<CToneInformation>& tones = word.GetWordToneInfo();
    tones.resize(2);
    CToneSegmentInformation segment;
    segment.ComputeInformation(frames.data(), CToneSegmentRange(1, 4), 3, 1);
    tones[0].GetSegmentInfoVector().push_back(segment);
    tones[0].SetSylStartFrame(0);
    tones[0].SetSylEndFrame(10);
    tones[0].SetCurToNextDurRatio(0.5);
    tones[0].SetExpectedTone(3);

    const std::string path = TempPath("kelo-word-align-dump.txt");
    ASSERT_EQ(words.WriteToFile(path.c_str()), 0);
    EXPECT_EQ(ReadAll(path),
              "CWordAlignInfoArray has 2 elements\n"
              "word=NIHAO pronun-selected=0, phonemes=nihW, stress=33, # states=4, ShowFirstPhonemeInUpperCase=0, "
              "EscapedType=0, wordstress= 00\n"
              "state start frame= 0 5 10 15 20\n"
              "word= [no pronunciation selected]\n");

    // Reuses the same path: the writer must replace the earlier dump, since leftover text would
    // break the comparison.
    ASSERT_EQ(words.WriteWordToneInfoToFile(path.c_str()), 0);
    EXPECT_EQ(ReadAll(path),
              "WORD=NIHAO\tni\t1\t10\t-1\t0.5\t3\n"
              "202\t2\t1\t4\t3\t0\t200\t204\t1\t1\t0\t0\t0\n"
              "WORD=NIHAO\thW\t0\t0\t-1\t-1\t-1\n");
    std::filesystem::remove(path);
    EXPECT_EQ(words.WriteWordToneInfoToFile("/nonexistent-folder/tones.txt"), -1);
}
