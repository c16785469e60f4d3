// Matching one learner utterance against the candidate sentences: the best sentence is found and
// graded, ties and the length limit, the published result; the pop and clipping check.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/performers/RTMultiUttAlignment.h"
#include "platform/MessageBox.h"
#include "tests/app/performers/SpeechFixture.h"
#include "tests/support/platform_TempFolder.h"

namespace {

using namespace performertest;

// The sink handed to the aligner. Posts can come from its worker thread, so the lists are filled
// under the mutex; the tests read them without it once matching has returned or the worker has
// ended.
class PostedCommands : public CAutoRecSink {
public:
    void Post(Kind kind, int id, int) override {
        std::lock_guard lock(mutex);
        // Every post leaves its kind, but only POST_COMMAND leaves an id, so positions in kinds
        // and commands do not correspond.
        kinds.push_back(kind);
        if (kind == POST_COMMAND) commands.push_back(id);
    }
    bool IsTimerRunning(int) const override { return false; }
    std::mutex mutex;
    std::vector<Kind> kinds;
    std::vector<int> commands;
};

// The results the aligner reports, with the scores read inside the callback.
class RecordedResults : public CPostMUAFunc {
public:
    // The scores are asked for here, while the aligner is reporting the utterance, because the
    // test checks that the match is already published at this moment. The event is set last, so a
    // waiter that wakes finds both lists filled.
    void PostProcess(CRTMultiUttAlignment* aligner, int result) override {
        int index = -1, total = -1, pron = -1, pitch = -1, timing = -1, intensity = -1;
        aligner->GetUtteranceScores(index, total, pron, pitch, timing, intensity);
        std::lock_guard lock(mutex);
        results.push_back(result);
        indexes.push_back(index);
        done.Set();
    }
    std::mutex mutex;
    std::vector<int> results;
    std::vector<int> indexes;
    platform::Event done{true, false};
};

// Pops and clipped runs add to the result in different ways, so each row holds one sort of
// disturbance or none. One to ten pops give the same 310; the eleventh raises it to 410.
TEST(PopCheck, CountsPopsAndClipRuns) {
    // A pop: a loud sample followed by 90 more within 100 samples and 200 of its value.
    auto pops = [](int n) {
        // Pops start 300 samples apart and are 92 samples long (the loud one and 91 after it),
        // leaving 208 zeros between them. That is more than the 100-sample window, so neighbours
        // cannot merge into one.
        std::vector<short> s(std::size_t(n) * 300, 0);
        for (int p = 0; p < n; ++p)
            for (int i = 0; i <= 91; ++i) s[std::size_t(p) * 300 + std::size_t(i)] = 1000;
        return s;
    };
    // The run starts at sample 10 and the longest, 15, ends at sample 24, so it has quiet on both
    // sides within the 100 samples. It is far too short to count as a pop as well.
    auto clipRun = [](int length) {
        std::vector<short> s(100, 0);
        for (int i = 0; i < length; ++i) s[std::size_t(10 + i)] = 32000;
        return s;
    };
    // The clip rows fix the counting: 7 samples give nothing, 8 give one, and 15 already give two,
    // one sample fewer than two separate runs of 8 would need.
    const struct {
        const char* name;
        std::vector<short> samples;
        int expected;
    } rows[] = {{"quiet", std::vector<short>(5000, 100), 0},
                {"one pop", pops(1), 310},
                {"ten pops", pops(10), 310},
                {"eleven pops", pops(11), 410},
                {"clip run of 8", clipRun(8), 1},
                {"clip run of 7", clipRun(7), 0},
                {"clip run of 15", clipRun(15), 2}};
    for (const auto& row : rows) EXPECT_EQ(_CheckPopSound(row.samples.data(), int(row.samples.size())), row.expected) << row.name;
}

// In the first block 276 samples are 990 and 275 are 1010, a mean of about 999.98. Sample 0
// becomes about -10 and sample 1 about 10; the tolerance of 1 allows for rounding of the mean. Had
// the first block's mean been used for the second, sample 600 would be about -1300 and not 0.
TEST(RemoveDC, SubtractsTheMeanOfEachBlockOf551) {
    std::vector<short> s(551 + 100);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = short(i < 551 ? 1000 + (i % 2 ? 10 : -10) : -300);
    EXPECT_EQ(_RemoveDC(s.data(), int(s.size())), 0);
    EXPECT_NEAR(s[0], -10, 1);
    EXPECT_NEAR(s[1], 10, 1);
    EXPECT_EQ(s[600], 0);  // the last, shorter block has its own mean
}

// Joins a pool of synthesised reference sentences, a candidate set and an aligner that works on
// them. A test first calls Load, then fills candidates_, then matches.
class AlignerTest : public ::testing::Test {
protected:
    // Makes one voice file per sentence and loads them in the order given, so a sentence's
    // position in the list is its index in the pool and in the results. The candidate set is left
    // alone: without AddIndexes nothing is matched.
    void Load(const std::vector<std::string>& sentences) {
        std::vector<CString> paths;
        for (const auto& s : sentences) paths.emplace_back(FliteVoiceFile(folder_.path(), s, "EN").c_str());
        pool_.SetLanguageOption(&language_);
        ASSERT_EQ(pool_.PreLoad(paths, language_.GetPhonemeDB(0), language_.GetDictionary(0)), 0);
        // The aligner gets pointers to the fixture's own objects, so changes made later to
        // candidates_ or pool_ take effect in its next call without setting the sources again.
        aligner_.SetSources(&language_, &pool_, &candidates_, 22050, 16, &sink_);
        ASSERT_TRUE(aligner_.AllocateMyUtterances());
    }
    testsupport::TempFolder folder_;
    TestLanguage language_;
    CFlashOwvPool pool_;
    CFlashRCSet candidates_;
    PostedCommands sink_;
    // Declared last and so destroyed first, while the language, pool, candidates and sink it
    // points to still exist.
    CRTMultiUttAlignment aligner_;
};

// Follows one answer through its stages: matching finds the index and keeps the contest entry,
// SetOutputUtterance publishes the result, the getters read it, and ClearOutputResults withdraws
// it.
TEST_F(AlignerTest, TheLearnersSentenceIsFoundAndGraded) {
    Load({"Good morning, teacher.", "I like green apples.", "Where is the station?"});
    const int all[] = {0, 1, 2};
    candidates_.AddIndexes(all, 3);
    COralContestStore contest;
    // The callback tells the aligner whether a contest is on; with true, the graded learner
    // samples go into the store under the matched sentence.
    aligner_.SetOralContest(&contest, [] { return true; });
    const std::vector<short>& learner = analysisfixture::Speech(analysisfixture::kEnglish, "I like green apples.", 150, "+m3");
    int best = -1;
    ASSERT_EQ(aligner_.DoMultiUttAlignment(learner.data(), learner.size(), best), 0);
    EXPECT_EQ(best, 1);
    // In a contest the graded answer is kept with its sentence.
    const std::vector<ORALCONTEST> kept = contest.CopyBySentence(1);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].samples, std::vector<std::int16_t>(learner.begin(), learner.end()));
    EXPECT_EQ(contest.Size(), 1u);
    int index = -1, total = -1, pron = -1, pitch = -1, timing = -1, intensity = -1;
    // Matching alone publishes nothing: scores and results stay unavailable until
    // SetOutputUtterance is called with the index and samples.
    EXPECT_FALSE(aligner_.GetUtteranceScores(index, total, pron, pitch, timing, intensity));
    CUtterance utterance;
    CUtteranceAlignment alignment;
    COAudioWave results;
    int resultIndex = -1;
    EXPECT_FALSE(aligner_.GetOutputResults(utterance, alignment, results, resultIndex));
    aligner_.SetOutputUtterance(best, learner.data(), learner.size());
    ASSERT_TRUE(aligner_.GetUtteranceScores(index, total, pron, pitch, timing, intensity));
    EXPECT_EQ(index, 1);
    for (int grade : {total, pron, pitch, timing, intensity}) {
        EXPECT_GE(grade, 0);
        EXPECT_LE(grade, 100);
    }
    EXPECT_GT(total, 0);
    EXPECT_TRUE(sink_.kinds.empty());  // clean speech: no pop notice
    ASSERT_TRUE(aligner_.GetOutputResults(utterance, alignment, results, resultIndex));
    EXPECT_EQ(resultIndex, 1);
    EXPECT_EQ(alignment.GetUtteranceGrade().GetOverallGrade(), total);
    EXPECT_EQ(alignment.GetNumWordAlignments(), 4u);
    EXPECT_EQ(results.GetSentence(), CString("I like green apples."));
    // GetNumSamples gives twice the number of 16-bit mono samples here, hence the factor of 2
    // wherever a wave's length is checked.
    EXPECT_EQ(results.GetWave().GetNumSamples(), learner.size() * 2);
    COAudioWave owv;
    ASSERT_TRUE(aligner_.GetOutputOwv(owv));
    // The answer's wave has the learner's length, while its sentence text comes from the matched
    // reference.
    EXPECT_EQ(owv.GetWave().GetNumSamples(), learner.size() * 2);
    EXPECT_EQ(owv.GetSentence(), CString("I like green apples."));
    aligner_.ClearOutputResults();
    EXPECT_FALSE(aligner_.GetOutputOwv(owv));
}

// A matched sentence is graded by its language's grader; a single English word in vocabulary mode
// by a fresh English grader, as the learner panel grades it.
TEST_F(AlignerTest, ASingleEnglishWordIsGradedInVocabularyModeByAFreshGrader) {
    // Stands in the language's English slot to count its calls. The sentence raises grades to 1;
    // the single word must leave both counters at 0, which shows that the aligner graded it with
    // another object.
    RandomGrader counted;
    language_.graders[CPerformerLanguage::L2_ENGLISH] = &counted;
    Load({"Apple.", "I like green apples."});
    struct Case {
        int candidate;
        const char* said;
        int languageGrades;
    };
    for (const Case c : {Case{0, "Apple.", 0}, Case{1, "I like green apples.", 1}}) {
        SCOPED_TRACE(c.said);
        // One candidate at a time makes the match certain, so the counters depend only on how that
        // sentence is graded.
        candidates_.RemoveAll();
        candidates_.AddIndexes(&c.candidate, 1);
        const std::vector<short>& learner = analysisfixture::Speech(analysisfixture::kEnglish, c.said, 150, "+m3");
        // The expected counts are for one match, so they start from zero in each case.
        counted.grades = counted.vocabGrades = 0;
        int best = -1;
        ASSERT_EQ(aligner_.DoMultiUttAlignment(learner.data(), learner.size(), best), 0);
        EXPECT_EQ(best, c.candidate);
        EXPECT_EQ(counted.grades, c.languageGrades);
        EXPECT_EQ(counted.vocabGrades, 0) << "vocabulary mode takes a fresh grader";
    }
    int index = -1, total = -1, pron = -1, pitch = -1, timing = -1, intensity = -1;
    // The loop ended with the sentence as candidate, so the word is matched again and published to
    // read its scores.
    candidates_.RemoveAll();
    const int word = 0;
    candidates_.AddIndexes(&word, 1);
    const std::vector<short>& apple = analysisfixture::Speech(analysisfixture::kEnglish, "Apple.", 150, "+m3");
    int best = -1;
    ASSERT_EQ(aligner_.DoMultiUttAlignment(apple.data(), apple.size(), best), 0);
    aligner_.SetOutputUtterance(best, apple.data(), apple.size());
    ASSERT_TRUE(aligner_.GetUtteranceScores(index, total, pron, pitch, timing, intensity));
    EXPECT_GT(total, 0) << "the word said as the teacher says it";
    EXPECT_LE(total, 100);
}

TEST_F(AlignerTest, TheSameSentenceTwiceKeepsTheEarlierCandidate) {
    Load({"I like green apples.", "I like green apples."});
    // Added in reverse order on purpose. The two references are alike and score the same, and
    // index 0 wins although 1 was added first: a tie goes to the lower index, not to the first one
    // added.
    const int both[] = {1, 0};
    candidates_.AddIndexes(both, 2);
    COralContestStore contest;
    aligner_.SetOralContest(&contest, [] { return false; });
    const std::vector<short>& learner = analysisfixture::Speech(analysisfixture::kEnglish, "I like green apples.", 150, "+m3");
    int best = -1;
    ASSERT_EQ(aligner_.DoMultiUttAlignment(learner.data(), learner.size(), best), 0);
    EXPECT_EQ(best, 0);
    EXPECT_EQ(contest.Size(), 0u) << "outside a contest no answer is kept";
}

TEST_F(AlignerTest, AnUtteranceTooLongForAShortSentenceIsNotCompared) {
    Load({"Hello."});
    const int only[] = {0};
    candidates_.AddIndexes(only, 1);
    // Two syllables: at most (2 x 1,000 + 2,000) ms = 88,200 samples.
    std::vector<short> learner = analysisfixture::Speech(analysisfixture::kEnglish, "Hello.", 150, "+m3");
    // The limit is 4,000 ms at 22,050 Hz, and reaching it is already too long: 88,200 samples are
    // refused and 88,199 compared. Zeros are added so that the length changes but the speech does
    // not. The result -2 means there was a candidate but none gave a match, unlike -1 for an empty
    // set.
    learner.resize(88200, 0);
    int best = -1;
    EXPECT_EQ(aligner_.DoMultiUttAlignment(learner.data(), learner.size(), best), -2);
    EXPECT_EQ(best, -1);
    learner.resize(88199);
    EXPECT_EQ(aligner_.DoMultiUttAlignment(learner.data(), learner.size(), best), 0);
    EXPECT_EQ(best, 0);
}

TEST_F(AlignerTest, ElevenPopsInTheUtteranceShowTheNotice) {
    Load({"I like green apples."});
    const int only[] = {0};
    candidates_.AddIndexes(only, 1);
    std::vector<short> learner = analysisfixture::Speech(analysisfixture::kEnglish, "I like green apples.", 150, "+m3");
    // Eleven flat bursts (a pop each) in the trailing quiet.
    const std::size_t at = learner.size();
    // Room for eleven bursts 300 samples apart and 2,000 zeros after them. Eleven is the count at
    // which _CheckPopSound goes from 310 to 410.
    learner.resize(at + 11 * 300 + 2000, 0);
    for (std::size_t p = 0; p < 11; ++p)
        for (std::size_t i = 0; i <= 91; ++i) learner[at + p * 300 + i] = short(p % 2 ? 3000 : -3000);
    int best = -1;
    // The pops bring up a notice, but the utterance is still matched and the call succeeds.
    ASSERT_EQ(aligner_.DoMultiUttAlignment(learner.data(), learner.size(), best), 0);
    ASSERT_EQ(sink_.kinds.size(), 1u);
    EXPECT_EQ(sink_.kinds[0], CAutoRecSink::SHOW_POP_NOTICE);
}

// Runs the whole path on the worker thread: the store is read, the utterance cut out, matched,
// published and reported through the callback, and the recording is written at the end.
TEST_F(AlignerTest, TheWorkerCutsGradesAndReportsEachUtterance) {
    Load({"Good morning, teacher.", "I like green apples.", "Where is the station?"});
    const int all[] = {0, 1, 2};
    candidates_.AddIndexes(all, 3);
    const std::vector<short>& speech = analysisfixture::Speech(analysisfixture::kEnglish, "I like green apples.", 150, "+m3");
    std::vector<short> recording(22050, 0);
    // A low fixed pattern between -30 and 30 serves as room noise: sample 0 is -30, sample 1 is
    // 20, sample 2 is 9.
    for (std::size_t i = 0; i < recording.size(); ++i) recording[i] = short(int(i * 7919 % 61) - 30);
    const std::vector<short> quiet = recording;
    recording.insert(recording.end(), speech.begin(), speech.end());
    recording.insert(recording.end(), quiet.begin(), quiet.end());
    // Two seconds of quiet follow the speech, longer than the maximum pause, so the utterance
    // closes by its pause and not by the end of the recording.
    recording.insert(recording.end(), quiet.begin(), quiet.end());
    // Fills up to whole blocks of 2,048 samples (4,096 bytes), so the copy loop below never reads
    // past the end. A length that is already a multiple gets one more block of zeros.
    recording.resize((recording.size() / 2048 + 1) * 2048, 0);
    CGuardedBufferVector store;
    store.SetWaveFormat(1, 22050, 16);
    for (std::size_t at = 0; at < recording.size(); at += 2048) {
        auto block = std::make_shared<CWaveBuffer>();
        block->CopyBuffer(recording.data() + at, 4096);
        store.AddTail(block);
    }
    platform::Mutex capture;
    RecordedResults results;
    const std::string file = folder_.file("autorec.wav");
    ASSERT_EQ(aligner_.StartAlignment(&store, &capture, 0, 1, &results, true, file.c_str()), 0);
    // A second start while the worker runs is refused with -1 and leaves the first one running.
    EXPECT_EQ(aligner_.StartAlignment(&store, &capture, 0, 1, &results, true, file.c_str()), -1);
    ASSERT_TRUE(results.done.Wait(20000));
    // Marked only after the result has come, which proves that an utterance is reported while the
    // store may still grow.
    store.SetNoMoreBufferToAdd(true);  // the recording ends
    // Stopping and waiting are separate steps: the first asks the worker to end, the second
    // returns when it has. Only then can the lists be read without their mutexes and the file be
    // looked for. A further stop finds nothing running and gives -5.
    EXPECT_EQ(aligner_.StopRealTimeAlignment(), 0);
    aligner_.WaitForRealTimeAlignmentThreadToStop();
    EXPECT_EQ(aligner_.StopRealTimeAlignment(), -5);
    ASSERT_EQ(results.results.size(), 1u);
    EXPECT_EQ(results.results[0], 0);
    EXPECT_EQ(results.indexes[0], 1);
    EXPECT_EQ(sink_.commands, (std::vector<int>{504, 505}));
    // The recording was kept and written under the caller's name, made unique.
    const CString written = folder_.file("autorec_").c_str();
    bool found = false;
    // The number in the name comes from a counter that other calls in the same process also
    // advance, so all nine names are tried and those that do not load are passed over.
    for (int n = 1; n <= 9; ++n) {
        COAudioWave saved;
        CString name;
        name.Format("%s%d.wav", written.GetString(), n);
        if (saved.Load(name) >= 0) {
            found = true;
            // What was recorded while matching is skipped, and not kept either.
            EXPECT_GT(saved.GetWave().GetNumSamples(), speech.size() * 2);
            EXPECT_LE(saved.GetWave().GetNumSamples(), recording.size() * 2);
            // Sample 30,000 lies 7,950 samples into the speech, after 22,050 of quiet. Matching
            // has not begun there, nothing has been skipped yet, and positions in the file and the
            // recording still agree.
            EXPECT_EQ(reinterpret_cast<const short*>(saved.GetWave().GetBuffer())[30000], recording[30000]);
        }
    }
    EXPECT_TRUE(found);
}

TEST(AutoRecPath, WaveNamesCycleThroughNineNumbers) {
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) names.push_back(CRTMultiUttAlignment::GetCurrentAutoRecWavePath("/x/rec.WAV").GetString());
    // The counter may already have been advanced by another test, so the sequence is checked from
    // whatever digit comes first; in "/x/rec_N.WAV" it is character 7. Starting from 8, the
    // formula gives 8, 9, 1, 2, and the tenth name repeats the first.
    const int first = names[0][7] - '0';
    for (int i = 0; i < 10; ++i) EXPECT_EQ(names[std::size_t(i)], "/x/rec_" + std::to_string((first - 1 + i) % 9 + 1) + ".WAV");
    // A path with another extension comes back unchanged, and an empty one gives a default name
    // without a number. The upper-case .WAV above is recognised and kept as written.
    EXPECT_EQ(CRTMultiUttAlignment::GetCurrentAutoRecWavePath("/x/rec.mp3"), CString("/x/rec.mp3"));
    EXPECT_NE(std::string(CRTMultiUttAlignment::GetCurrentAutoRecWavePath("").GetString()).find("/Auto_Record.wav"),
              std::string::npos);
}

// What matching gives when every candidate is analysed from the samples on its own (the learner's
// frames made again each time), the way the aligner matched before it shared the frames.
struct Match {
    // Stays -1, like the grades, when no candidate could be analysed.
    int index = -1;
    int grades[5] = {-1, -1, -1, -1, -1};  // overall, pronunciation, pitch, timing, intensity
};

// The yardstick for the shared-frames test: it analyses the learner afresh against each candidate,
// takes the highest log probability, and grades that one with the grader for the reference's
// language.
Match MatchEachCandidateFromTheSamples(CFlashOwvPool& pool, CPerformerLanguage& language,
                                       const std::vector<int>& candidates, const std::vector<short>& learner) {
    Match match;
    double best = -10000000.0;
    // One analysis is kept per candidate, since the winner is known only after the loop and its
    // own analysis is needed for the grading.
    std::vector<std::unique_ptr<CUtterance>> attempts;
    std::vector<bool> rejectedFlags;
    for (int c : candidates) {
        EXPECT_EQ(pool.Analyze(c), 0) << c;
        attempts.push_back(std::make_unique<CUtterance>());
        bool rejected = false;
        const int result = attempts.back()->AnalyzeUtterance(learner.data(), DWORD(learner.size()), 22050, 16,
                                                             rejected, pool.GetUtterance(c));
        rejectedFlags.push_back(rejected);
        const double logProb = attempts.back()->GetViterbiSummary().GetLogProbSum();
        // The strict comparison leaves a tie with the candidate that comes first in the list.
        if (result == 0 && logProb > best) {
            best = logProb;
            match.index = c;
        }
    }
    if (match.index < 0) return match;
    // Turns the pool index back into a position in the list, because attempts and rejectedFlags
    // are filled by position: with candidates 2 and 5, a match of 5 is attempt 1.
    const std::size_t k = std::size_t(std::find(candidates.begin(), candidates.end(), match.index) - candidates.begin());
    CUtterance& attempt = *attempts[k];
    CUtteranceAlignment alignment;
    EXPECT_TRUE(attempt.GetAlignment(alignment));
    COAudioWave& reference = pool.GetAudio(match.index);
    COAudioWave learnerWave;
    learnerWave.GetWave().BuildFormat(1, 22050, 16);
    learnerWave.GetWave().SetBufferFrames(reinterpret_cast<BYTE*>(const_cast<short*>(learner.data())),
                                          DWORD(learner.size()), true);
    learnerWave.SetCreator("TW0000000");
    learnerWave.SetSentence(reference.GetSentence());
    const bool japanese = reference.GetSubL2Type() == CPerformerLanguage::SUB_JAPANESE;
    CGraderBase* grader = language.GetGrader(japanese ? CPerformerLanguage::L2_JAPANESE : CPerformerLanguage::L2_ENGLISH);
    EXPECT_TRUE(grader->ComputeGrades(reference, pool.GetUtterance(match.index), pool.GetAlignment(match.index),
                                      learnerWave, attempt, alignment));
    const CUtteranceGrade& grade = alignment.GetUtteranceGrade();
    const int grades[5] = {grade.GetOverallGrade(), grade.GetPronunciationGrade(), grade.GetPitchGrade(),
                           grade.GetTimingGrade(), grade.GetIntensityGrade()};
    // A rejected attempt keeps a fifth of each grade, cut to a whole number: 73 becomes 14.
    for (int i = 0; i < 5; ++i) match.grades[i] = rejectedFlags[k] ? int(grades[i] * 0.2) : grades[i];
    return match;
}

TEST_F(AlignerTest, SharedLearnerFramesGiveTheBestIndexAndGradesOfMatchingEachCandidateAlone) {
    // Two model databases: the learner's frames are made once for the English sentences and once
    // for the Japanese one.
    const std::string japanese = "今日はとても良い天気です。";
    std::vector<CString> paths;
    for (const char* s : {"Good morning, teacher.", "I like green apples.", "Where is the station?"})
        paths.emplace_back(FliteVoiceFile(folder_.path(), s, "EN").c_str());
    // Load makes English files only, so this test builds its own list; the Japanese sentence gets
    // index 3.
    paths.emplace_back(EspeakVoiceFile(folder_.path(), analysisfixture::kJapanese, japanese, "JP").c_str());
    pool_.SetLanguageOption(&language_);
    ASSERT_EQ(pool_.PreLoad(paths, language_.GetPhonemeDB(0), language_.GetDictionary(0)), 0);
    aligner_.SetSources(&language_, &pool_, &candidates_, 22050, 16, &sink_);
    ASSERT_TRUE(aligner_.AllocateMyUtterances());

    // The Japanese models score any speech higher than the English ones, so the English learner is
    // matched among the English sentences only.
    const struct {
        const char* what;
        std::vector<short> learner;
        std::vector<int> candidates;
        int sentence;
    } rows[] = {
        {"English learner", analysisfixture::Speech(analysisfixture::kEnglish, "I like green apples.", 150, "+m3"),
         {0, 1, 2}, 1},
        {"Japanese learner, both databases", analysisfixture::Speech(analysisfixture::kJapanese, japanese, 175, "+m3"),
         {0, 1, 2, 3}, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        candidates_.RemoveAll();
        candidates_.AddIndexes(row.candidates.data(), int(row.candidates.size()));
        // Both ways use the same pool and the same samples, so the way the learner's frames are
        // made is what differs. The grades must be equal, not just close.
        const Match expected = MatchEachCandidateFromTheSamples(pool_, language_, row.candidates, row.learner);
        EXPECT_EQ(expected.index, row.sentence) << "the sentence said is the best";
        int best = -1;
        ASSERT_EQ(aligner_.DoMultiUttAlignment(row.learner.data(), row.learner.size(), best), 0);
        EXPECT_EQ(best, expected.index);
        aligner_.SetOutputUtterance(best, row.learner.data(), row.learner.size());
        Match got;
        ASSERT_TRUE(aligner_.GetUtteranceScores(got.index, got.grades[0], got.grades[1], got.grades[2], got.grades[3],
                                                got.grades[4]));
        EXPECT_EQ(got.index, expected.index);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(got.grades[i], expected.grades[i]) << "grade " << i;
    }
}

TEST_F(AlignerTest, SixtyCandidatesAreComparedAsTheFirstFifty) {
    // The learner's sentence is only at index 55; short other sentences fill the rest.
    const char* const others[] = {"Hello.", "Thank you.", "Good night.", "See you soon.", "Yes, please."};
    std::vector<CString> otherPaths;
    for (const char* s : others) otherPaths.emplace_back(FliteVoiceFile(folder_.path(), s, "EN").c_str());
    const CString said = FliteVoiceFile(folder_.path(), "I like green apples.", "EN").c_str();
    std::vector<CString> paths;
    for (int i = 0; i < 60; ++i) paths.push_back(i == 55 ? said : otherPaths[std::size_t(i % 5)]);
    pool_.SetLanguageOption(&language_);
    ASSERT_EQ(pool_.PreLoad(paths, language_.GetPhonemeDB(0), language_.GetDictionary(0)), 0);
    aligner_.SetSources(&language_, &pool_, &candidates_, 22050, 16, &sink_);
    ASSERT_TRUE(aligner_.AllocateMyUtterances());
    std::vector<int> all(60);
    // Added from 59 down to 0, so taking the first fifty added would give 59 to 10 and include
    // sentence 55. Only a choice by smallest index, 0 to 49, leaves it out.
    for (int i = 0; i < 60; ++i) all[std::size_t(i)] = 59 - i;
    ASSERT_TRUE(candidates_.AddIndexes(all.data(), 60));
    const std::vector<short>& learner = analysisfixture::Speech(analysisfixture::kEnglish, "I like green apples.", 150, "+m3");

    int best = -1;
    const int result = aligner_.DoMultiUttAlignment(learner.data(), learner.size(), best);
    // Whether one of the short sentences matches does not matter here. With -2 the index is -1,
    // which also passes the check below.
    EXPECT_TRUE(result == 0 || result == -2) << result;
    EXPECT_LT(best, 50) << "only the fifty smallest indexes are compared";
    // Every one of those fifty was compared (its reference analysed for it), none of the rest.
    for (int i = 0; i < 60; ++i) EXPECT_EQ(pool_.OwvIsAnalyzed(i, 0), i < 50) << i;

    // Compared, sentence 55 would have been found.
    const int only55[] = {55};
    candidates_.RemoveAll();
    ASSERT_TRUE(candidates_.AddIndexes(only55, 1));
    ASSERT_EQ(aligner_.DoMultiUttAlignment(learner.data(), learner.size(), best), 0);
    EXPECT_EQ(best, 55);
}

// The last match is an index into the sentences the pool had when it was graded: once the pool
// holds fewer sentences (another lesson, or none after a load that failed) no answer is built.
TEST_F(AlignerTest, ALastMatchPastTheReloadedSentencesBuildsNoAnswer) {
    const struct {
        const char* what;
        std::vector<std::string> next;  // voice files of the next lesson
    } rows[] = {{"a lesson of one sentence", {FliteVoiceFile(folder_.path(), "Hello.", "EN")}},
                {"a load that failed", {folder_.file("missing.owv")}}};
    const std::vector<short> learner(22050, 100);
    // The failed load's box is not shown.
    const platform::MessageBoxHandler previous =
        platform::SetMessageBoxHandler([](const CString&, const CString&, UINT type) { return platform::DefaultButton(type); });
    for (const auto& row : rows) {
        // Brings the pool back to two sentences for each row, since the row before left it with
        // fewer.
        Load({"Good morning, teacher.", "I like green apples."});
        // Index 1 is published directly without matching, as the test is about what happens to a
        // published index later.
        aligner_.SetOutputUtterance(1, learner.data(), learner.size());
        COAudioWave owv;
        // Shows that an answer can be built before the reload, so the refusal afterwards is due to
        // the smaller pool.
        ASSERT_TRUE(aligner_.GetOutputOwv(owv)) << row.what;
        std::vector<CString> paths;
        for (const auto& path : row.next) paths.emplace_back(path.c_str());
        // The return value is not checked because one row is meant to fail; the count below
        // confirms that index 1 is now out of range. The aligner is not told of the reload and has
        // to compare its index with the pool itself.
        pool_.PreLoad(paths, language_.GetPhonemeDB(0), language_.GetDictionary(0));
        ASSERT_LT(pool_.GetNumUtterances(), 2) << row.what;
        EXPECT_FALSE(aligner_.GetOutputOwv(owv)) << row.what;
        CUtterance utterance;
        CUtteranceAlignment alignment;
        int index = -1;
        EXPECT_FALSE(aligner_.GetOutputResults(utterance, alignment, owv, index)) << row.what;
    }
    platform::SetMessageBoxHandler(previous);
}

TEST_F(AlignerTest, NoCandidatesGiveMinusOne) {
    Load({"Hello."});
    const std::vector<short> learner(22050, 0);
    // Starts at 7 so that the -1 seen afterwards must have been written by the call.
    int best = 7;
    EXPECT_EQ(aligner_.DoMultiUttAlignment(learner.data(), learner.size(), best), -1);
    EXPECT_EQ(best, -1);
}

}  // namespace
