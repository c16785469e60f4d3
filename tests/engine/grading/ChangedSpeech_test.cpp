// Timing, intensity and pitch grades of espeak-ng speech changed in one known way: slowed or sped
// up with sox tempo, a pause inserted with sox pad at a word boundary, one syllable made 12 dB quieter, the
// question form of the sentence, the pitch flattened by Praat's PSOLA resynthesis. Both sides are analysed and aligned with the shipped English
// models.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/Wave.h"
#include "engine/analysis/Utterance.h"
#include "engine/frontend/PhonemeDB.h"
#include "engine/grading/AlignmentFrames.h"
#include "engine/grading/IntensityGrader.h"
#include "engine/grading/PitchGrader.h"
#include "engine/grading/TimingGrader.h"
#include "engine/records/AlignmentResult.h"
#include "tests/engine/analysis/AnalysisFixture.h"

namespace {

using namespace analysisfixture;

// The sentence goes into a shell command between double quotes, so a double quote, dollar sign or
// backtick in it would change the command. "the" occurs twice in it, which matters to the word
// lookup in WordIndex.
constexpr const char* kDoorSentence = "Please open the window and close the door.";

// mkstemp replaces the six X characters in place, so the string's own buffer is passed and
// afterwards holds the real name. The descriptor is closed at once because other programs write
// the file by name; the empty file stays on disk until the caller removes it.
std::string TempPath(const char* stem) {
    std::string path = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    const int fd = ::mkstemp(path.data());
    if (fd >= 0) ::close(fd);
    return path;
}

// Reads the buffer as 16-bit samples and halves the reported count, which is thus taken as bytes,
// two to a sample. The samples are copied out because the wave object ends with this function. A
// null buffer gives an empty vector, which the callers report as a failure.
std::vector<short> LoadSamples(const std::string& path) {
    CWave wave;
    wave.Load(path.c_str());
    const short* begin = reinterpret_cast<const short*>(wave.GetBuffer());
    return begin == nullptr ? std::vector<short>() : std::vector<short>(begin, begin + wave.GetNumSamples() / 2);
}

// The teacher's speech passed through sox with these effects (the tests' own texts).
std::vector<short> Sox(const std::string& effects) {
    // Both files exist before the tools run, and both are removed below whether or not the
    // commands succeeded.
    const std::string in = TempPath("kelo-teacher"), out = TempPath("kelo-changed");
    const std::string make =
        "espeak-ng -v en-us -s 160 -w '" + in + "' \"" + kDoorSentence + "\" 2>/dev/null";
    // The temporary name has no .wav ending from which sox could infer the output format, so the
    // format is named with -t wav. The effects come after the output file, as sox's command line
    // demands.
    const std::string change = "sox '" + in + "' -t wav '" + out + "' " + effects + " 2>/dev/null";
    std::vector<short> samples;
    // The && stops the chain at the first failing tool, so nothing is loaded after an error. The
    // empty result then fails the check below, but that check is not fatal and the calling test
    // goes on with no samples.
    if (std::system(make.c_str()) == 0 && std::system(change.c_str()) == 0) samples = LoadSamples(out);
    std::remove(in.c_str());
    std::remove(out.c_str());
    EXPECT_FALSE(samples.empty()) << effects;
    return samples;
}

// The teacher's speech resynthesised by Praat with a flat pitch of 120 Hz, its timing kept.
std::vector<short> FlatPitch() {
    const std::string in = TempPath("kelo-teacher"), out = TempPath("kelo-flat"), script = TempPath("kelo-flat-praat");
    {
        // The inner block closes the stream, and so flushes the script to disk, before Praat is
        // started to read it.
        std::ofstream text(script);
        // A pitch tier with a single point has that point's value at all times, so one point at
        // the middle makes the whole sentence 120 Hz. Replacing the tier needs the manipulation
        // and the tier selected together; resynthesis then needs the manipulation alone.
        text << "sound = Read from file: \"" << in << "\"\n"
             << "dur = Get total duration\n"
             << "manip = To Manipulation: 0.01, 75, 600\n"
             << "tier = Create PitchTier: \"flat\", 0, dur\n"
             << "Add point: dur / 2, 120\n"
             << "selectObject: manip, tier\n"
             << "Replace pitch tier\n"
             << "selectObject: manip\n"
             << "Get resynthesis (overlap-add)\n"
             << "Save as WAV file: \"" << out << "\"\n";
    }
    const std::string make =
        "espeak-ng -v en-us -s 160 -w '" + in + "' \"" + kDoorSentence + "\" 2>/dev/null";
    const std::string flatten = "praat --run '" + script + "' >/dev/null 2>&1";
    std::vector<short> samples;
    if (std::system(make.c_str()) == 0 && std::system(flatten.c_str()) == 0) samples = LoadSamples(out);
    for (const std::string& path : {in, out, script}) std::remove(path.c_str());
    EXPECT_FALSE(samples.empty()) << flatten;
    return samples;
}

// The graders take the utterance and its alignment as separate arguments, so the two are kept
// together for as long as the tests run.
struct AlignedTeacher {
    CUtterance utt;
    CUtteranceAlignment alignment;
};

// Analyses the teacher's sentence once, on the first call, and hands the same object to later
// callers in the process. A failed check inside the initialiser is therefore reported in the test
// that happens to call first, while later tests use the same result without a new report.
const AlignedTeacher& Teacher() {
    static const std::unique_ptr<AlignedTeacher> made = [] {
        auto r = std::make_unique<AlignedTeacher>();
        const std::vector<short>& speech = Speech(kEnglish, kDoorSentence);
        CUtterance::CAnalyzeUttOptions options;
        CUtterance::SetTeacherDefaultUttOptions(options);
        const CString sentence = Sentence(kEnglish, kDoorSentence);
        EXPECT_EQ(r->utt.AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16,
                                          Database(kEnglish), sentence.GetString(), Dictionary(kEnglish), options),
                  0);
        EXPECT_TRUE(r->utt.GetAlignment(r->alignment));
        return r;
    }();
    return *made;
}

// The timing grader is kept with the attempt because the tests ask it for speech rates and pause
// types after grading. The pitch and intensity graders are temporaries, since their results are
// read from the alignment.
struct Attempt {
    CUtterance utt;
    CUtteranceAlignment alignment;
    CTimingGrader timing;
};

// Takes one learner recording through the whole chain: analysis against the shared teacher,
// alignment, then the pitch, timing and intensity graders. The checks in it are not fatal, so an
// error in an early step is reported and the later steps still run.
std::unique_ptr<Attempt> GradeAttempt(const std::vector<short>& speech) {
    auto a = std::make_unique<Attempt>();
    const AlignedTeacher& teacher = Teacher();
    // Teacher() gives a const reference, and the cast lets the shared utterance be passed as the
    // reference argument of this overload. It supplies what the teacher's own analysis got from
    // the sentence, database and dictionary.
    EXPECT_EQ(a->utt.AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16,
                                      const_cast<CUtterance&>(teacher.utt), false, false, false),
              0);
    EXPECT_TRUE(a->utt.GetAlignment(a->alignment));
    // Grades are prepared before the three graders run, since all of them receive this alignment
    // to write to.
    a->alignment.InitGrade();
    const CWaveFrameDef& def = teacher.utt.GetPhonemeDB()->GetWaveFrameDef();
    EXPECT_EQ(CPitchGrader().ComputePitchGrades(teacher.utt, teacher.alignment, a->utt, a->alignment), 0);
    EXPECT_EQ(a->timing.ComputeTimingGrade(def, teacher.alignment, a->alignment), 0);
    EXPECT_EQ(CIntensityGrader().ComputeIntensityGrade(teacher.utt, a->utt, teacher.alignment, a->alignment), 0);
    return a;
}

// The reference points into the attempt, so the attempt must outlive its use.
const CUtteranceGrade::CTimingScoreDetails& Timing(const Attempt& a) {
    return a.alignment.GetUtteranceGrade().GetTimingScoreDetails();
}

// Returns the first match, ignoring case: "the" gives the word before "window", not the one before
// "door". An absent word fails the test and returns 0, so the caller goes on with the first word
// as its index.
DWORD WordIndex(const CUtteranceAlignment& alignment, const char* text) {
    for (DWORD w = 0; w < alignment.GetNumWordAlignments(); ++w)
        if (alignment[w].GetWord().CompareNoCase(text) == 0) return w;
    ADD_FAILURE() << text;
    return 0;
}

}  // namespace

TEST(ChangedSpeech, TheTeacherAgainstItselfGetsFullGrades) {
    const auto a = GradeAttempt(Speech(kEnglish, kDoorSentence));
    // A fatal check, because different word counts would make the per-word comparison below
    // meaningless.
    ASSERT_EQ(a->alignment.GetNumWordAlignments(), Teacher().alignment.GetNumWordAlignments());
    EXPECT_EQ(a->alignment.GetUtteranceGrade().GetTimingGrade(), 100);
    EXPECT_EQ(Timing(*a).GetRhythmGrade(), 100);
    EXPECT_EQ(Timing(*a).GetPauseGrade(), 100);
    EXPECT_EQ(Timing(*a).GetSpeechRateGrade(), 100);
    EXPECT_DOUBLE_EQ(Timing(*a).GetDistance(), 0.0);
    EXPECT_EQ(a->alignment.GetUtteranceGrade().GetIntensityGrade(), 100);
    EXPECT_EQ(a->alignment.GetUtteranceGrade().GetPitchGrade(), 100);
    for (DWORD w = 0; w < a->alignment.GetNumWordAlignments(); ++w) {
        EXPECT_EQ(a->alignment[w].GetWordGrade().GetPauseScore(), 100) << w;
        EXPECT_EQ(a->alignment[w].GetWordGrade().GetIntensityGrade(), 100) << w;
    }
}

TEST(ChangedSpeech, SlowedSpeechLosesSpeechRateGradeAlongTheCurve) {
    // Tempo changes duration without changing pitch; at 0.7 the sentence lasts about 1.43 times as
    // long.
    const auto a = GradeAttempt(Sox("tempo 0.7"));
    const double ratio = a->timing.GetStudentSpeechRate() / a->timing.GetTeacherSpeechRate();
    EXPECT_NEAR(ratio, 0.7, 0.1);
    // Threshold min(3.5, 0.9 x teacher rate); the grade is the curve at the learner's share of it.
    const double threshold = std::min(3.5, 0.9 * a->timing.GetTeacherSpeechRate());
    // The share uses the rates the grader measured, not the nominal 0.7, so small alignment
    // differences do not disturb the expected grade.
    const double share = a->timing.GetStudentSpeechRate() / threshold;
    // Straight lines join (0.55, 20), (0.7, 50), (0.85, 80) and (1, 100), with a line from the
    // origin below them. With a teacher rate of 4.0 the threshold is min(3.5, 3.6) = 3.5; a
    // learner at 2.8 has a share of 0.8 and gets 50 + 0.1 / 0.15 x 30 = 70.
    const double curve = share >= 0.85 ? 80 + (share - 0.85) / 0.15 * 20
                       : share >= 0.7  ? 50 + (share - 0.7) / 0.15 * 30
                       : share >= 0.55 ? 20 + (share - 0.55) / 0.15 * 30
                                       : share / 0.55 * 20;
    // Adding 0.5 before the cast rounds to the nearest whole grade.
    EXPECT_EQ(Timing(*a).GetSpeechRateGrade(), share >= 1.0 ? 100 : static_cast<int>(curve + 0.5));
    EXPECT_LT(Timing(*a).GetSpeechRateGrade(), 100);
    EXPECT_LT(a->alignment.GetUtteranceGrade().GetTimingGrade(), 100);
}

// Sped up by sox tempo: a quarter faster is brisk but right speech and keeps its speech-rate grade;
// 1.7 times as fast is rushing, and the speech rate and the sentence's timing grade fall. (The
// aligner measures sped-up speech a little slower than it is: x1.25 as 1.19, x1.7 as 1.61 here.)
TEST(ChangedSpeech, SpedUpSpeechLosesSpeechRateGradeOnlyWhenRushed) {
    const auto brisk = GradeAttempt(Sox("tempo 1.25"));
    EXPECT_NEAR(brisk->timing.GetStudentSpeechRate() / brisk->timing.GetTeacherSpeechRate(), 1.25, 0.1);
    EXPECT_EQ(Timing(*brisk).GetSpeechRateGrade(), 100);
    const auto rushed = GradeAttempt(Sox("tempo 1.7"));
    // The measured 1.61 falls 0.09 short of 1.7, so the tolerance is wider than the 0.1 used for
    // the brisk speech.
    EXPECT_NEAR(rushed->timing.GetStudentSpeechRate() / rushed->timing.GetTeacherSpeechRate(), 1.7, 0.15);
    EXPECT_LT(Timing(*rushed).GetSpeechRateGrade(), 95);
    EXPECT_LT(rushed->alignment.GetUtteranceGrade().GetTimingGrade(),
              brisk->alignment.GetUtteranceGrade().GetTimingGrade());
}

TEST(ChangedSpeech, APauseInsertedMidPhraseLowersThePauseGrade) {
    // Half a second of silence after "the", before "window": no place to pause.
    const CUtteranceAlignment& teacher = Teacher().alignment;
    const DWORD the = WordIndex(teacher, "the");
    const CWaveFrameDef& def = Teacher().utt.GetWaveFrameDef();
    // Start frame times samples per frame, divided by the sample rate, gives the position in
    // seconds. The cast comes first so that the division keeps its fraction: frame 100 at a step
    // of 220 samples and 22050 samples per second would be 0.998 s.
    const double seconds = static_cast<double>(teacher[the + 1].GetWordStartFrame()) *
                           def.GetNumSamplesBetweenFrames() / def.GetNumSamplesPerSecond();
    const auto a = GradeAttempt(Sox("pad 0.5@" + std::to_string(seconds)));
    EXPECT_LT(Timing(*a).GetPauseGrade(), 100);
    EXPECT_LT(a->alignment[the].GetWordGrade().GetPauseScore(), 100);
    // A pause is filed under the word it follows, so the silence before "window" is looked up at
    // "the". The teacher's entry must stay empty, which shows that the pause is the learner's own.
    EXPECT_NE(a->timing.GetStudentPauseType(the), CTimingGrader::PT_None);
    EXPECT_EQ(a->timing.GetTeacherPauseType(the), CTimingGrader::PT_None);
}

TEST(ChangedSpeech, OneSyllable12dBQuieterTurnsItsWordNegative) {
    // "window"'s first syllable, from the teacher's alignment, at a quarter of its amplitude.
    const CUtteranceAlignment& teacher = Teacher().alignment;
    const DWORD window = WordIndex(teacher, "window");
    // The word needs a second syllable left at full level, so that the change shifts the balance
    // inside the word.
    ASSERT_GE(teacher[window].GetNumSyllables(), 2u);
    const FrameSpan span = SyllableFrameSpan(teacher[window], 0);
    // Works on a copy, so the samples returned by the fixture stay as they are for the other
    // tests.
    std::vector<short> speech = Speech(kEnglish, kDoorSentence);
    // 10 to the power -0.6 is about 0.251: a sample of 1000 becomes 251.
    const double gain = std::pow(10.0, -12.0 / 20.0);
    const std::size_t step = Teacher().utt.GetWaveFrameDef().GetNumSamplesBetweenFrames();
    // Frame f starts at sample f x step. The upper bound is cut to the buffer's length in case the
    // span's last frame reaches past the final sample.
    for (std::size_t i = span.begin * step; i < std::min(speech.size(), span.end * step); ++i)
        speech[i] = static_cast<short>(std::lround(speech[i] * gain));
    const auto a = GradeAttempt(speech);
    // The word's grade must fall below zero, not merely below 100; the sentence's grade need only
    // drop from full marks.
    EXPECT_LT(a->alignment[window].GetWordGrade().GetIntensityGrade(), 0);
    EXPECT_LT(a->alignment.GetUtteranceGrade().GetIntensityGrade(), 100);
}

TEST(ChangedSpeech, TheQuestionFormLowersTheEndingPitch) {
    const auto statement = GradeAttempt(Speech(kEnglish, kDoorSentence));
    // Only the final punctuation differs, so the words still match the teacher's one for one while
    // the synthesised intonation changes.
    const auto question = GradeAttempt(Speech(kEnglish, "Please open the window and close the door?"));
    const int same = statement->alignment.GetUtteranceGrade().GetEndingPitch();
    const int asked = question->alignment.GetUtteranceGrade().GetEndingPitch();
    EXPECT_LT(asked, same);
    // The last syllable's contour is no longer the statement's.
    const CUtteranceAlignment& q = question->alignment;
    const CWordAlignment& last = q[q.GetNumWordAlignments() - 1];
    // Both contours are read from the learner's word grade, which holds the teacher's beside the
    // learner's after grading. Only their types are compared, not their heights.
    const auto& contour = last.GetWordGrade().GetStudentApproximatedPitchContour(last.GetNumSyllables() - 1);
    const auto& teacherContour = last.GetWordGrade().GetTeacherApproximatedPitchContour(last.GetNumSyllables() - 1);
    EXPECT_NE(contour.m_Type, teacherContour.m_Type);
}

TEST(ChangedSpeech, FlattenedPitchLowersThePitchGradeButNotTheTiming) {
    const auto a = GradeAttempt(FlatPitch());
    ASSERT_EQ(a->alignment.GetNumWordAlignments(), Teacher().alignment.GetNumWordAlignments());
    EXPECT_LT(a->alignment.GetUtteranceGrade().GetPitchGrade(), 100);
    // The resynthesis keeps the durations, so timing must stay high; the bound of 90 leaves room
    // for small shifts in the alignment.
    EXPECT_GE(a->alignment.GetUtteranceGrade().GetTimingGrade(), 90);
    EXPECT_EQ(Timing(*a).GetSpeechRateGrade(), 100);
}
