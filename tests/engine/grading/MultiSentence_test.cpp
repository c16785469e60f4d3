// Multi-sentence analysis: a continuous recording made by joining flite renderings of several
// sentences with pauses, graded against espeak-ng references of the same sentences; the cuts
// must fall in the pauses a listener hears between the sentences.
#include "engine/grading/MultiSentence.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "engine/grading/GraderBase.h"
#include "platform/Paths.h"
#include "tests/engine/analysis/AnalysisFixture.h"

namespace {

using namespace analysisfixture;

constexpr unsigned long kRate = 22050;

// flite's rendering (voice slt) of an English sentence at 22,050 Hz; made once per process.
const std::vector<short>& FliteSpeech(const std::string& text) {
    // Failures are cached too, as an empty vector. References handed out stay valid while other
    // sentences are added, because a map does not move its elements; callers below hold several at
    // once.
    static std::map<std::string, std::vector<short>> made;
    auto found = made.find(text);
    if (found != made.end()) return found->second;
    const std::string folder = (std::filesystem::temp_directory_path() / "kelo-flite-XXXXXX").string();
    std::string dir = folder;
    std::vector<short> samples;
    // mkdtemp writes the final name over the XXXXXX in the buffer it is given, so it needs a
    // writable string.
    if (::mkdtemp(dir.data()) != nullptr) {
        const std::string raw = dir + "/raw.wav", wav = dir + "/speech.wav";
        // The texts are the tests' own: no quote to escape.
        const std::string command = "flite -voice slt -t \"" + text + "\" -o '" + raw + "' && sox '" + raw +
                                    "' -r 22050 -c 1 -b 16 -e signed-integer '" + wav + "' 2>/dev/null";
        // The two programs are joined with &&, so a failure of either gives a non-zero status and
        // leaves samples empty. sox brings flite's output to 22,050 Hz, mono, 16 bits, the format
        // the analysis calls are told to expect.
        if (std::system(command.c_str()) == 0) {
            CWave wave;
            wave.Load(wav.c_str());
            const short* begin = reinterpret_cast<const short*>(wave.GetBuffer());
            if (begin != nullptr) samples.assign(begin, begin + wave.GetNumSamples() / 2);
        }
        // The samples have been copied out of the wave by now, so the folder can go whether or not
        // the programs succeeded.
        std::filesystem::remove_all(dir);
    }
    EXPECT_FALSE(samples.empty()) << text;
    return made[text] = samples;
}

// Where a listener hears speech in a rendering: the first and last sample louder than the floor.
struct Extent {
    // A half-open range: end is one past the last loud sample.
    unsigned long first = 0, end = 0;
};
Extent SpeechExtent(const std::vector<short>& s, unsigned long offset) {
    // The floor is far above the pause noise, which stays within 3 units, so joined pauses never
    // count as speech. If nothing reaches the floor, first runs to the end of the vector and the
    // range is empty there.
    constexpr int kFloor = 500;
    unsigned long first = 0, end = s.size();
    while (first < s.size() && std::abs(s[first]) < kFloor) ++first;
    while (end > first && std::abs(s[end - 1]) < kFloor) --end;
    // The offset turns positions within one rendering into positions in the recording it is placed
    // in.
    return {offset + first, offset + end};
}

// A quiet, deterministic room noise (a few units), so no stretch is digital silence.
void AppendPause(std::vector<short>& out, unsigned long n) {
    // 7919 leaves 2 when divided by 7, so the values repeat every seven samples as -3, -1, 1, 3,
    // -2, 0, 2. They average to 0 and add no constant offset.
    for (unsigned long i = 0; i < n; ++i) out.push_back(static_cast<short>((i * 7919u) % 7) - 3);
}

// The learner's continuous recording: the renderings in order, each after a pause.
struct JoinedRecording {
    std::vector<short> samples;
    std::vector<Extent> speech;  // per sentence
};
JoinedRecording Join(const std::vector<std::vector<short>>& pieces, unsigned long pauseSamples) {
    JoinedRecording r;
    for (const auto& piece : pieces) {
        AppendPause(r.samples, pauseSamples);
        // The extent is taken before the piece is appended, because the current size is then the
        // position at which the piece will start.
        r.speech.push_back(SpeechExtent(piece, r.samples.size()));
        r.samples.insert(r.samples.end(), piece.begin(), piece.end());
    }
    // A closing pause gives the last sentence silence after it, as the others have.
    AppendPause(r.samples, pauseSamples);
    return r;
}

// The analysed references of the sentences, espeak-ng at 150 words a minute.
struct References {
    // The vectors own the objects, and the two lists hold plain pointers to them in the same
    // order, the form the multi-sentence functions take. Entry i of each list belongs to sentence
    // i.
    std::vector<std::unique_ptr<CUtterance>> utterances;
    std::vector<std::unique_ptr<CUtteranceAlignment>> alignments;
    CArray<CUtterance*, CUtterance*> list;
    CArray<CUtteranceAlignment*, CUtteranceAlignment*> alignmentList;
};
std::unique_ptr<References> AnalyseReferences(const std::vector<std::string>& sentences) {
    auto refs = std::make_unique<References>();
    for (const std::string& text : sentences) {
        const std::vector<short>& speech = Speech(kEnglish, text, 150);
        auto utt = std::make_unique<CUtterance>();
        EXPECT_EQ(utt->AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16,
                                        Database(kEnglish), text.c_str(), Dictionary(kEnglish), false, false, false),
                  0)
            << text;
        auto alignment = std::make_unique<CUtteranceAlignment>();
        utt->GetAlignment(*alignment);
        // The pointers are taken before the moves below, since get() on a moved-from unique_ptr
        // returns null. Moving the owner does not move the object, so the listed pointers stay
        // good.
        refs->list.Add(utt.get());
        refs->alignmentList.Add(alignment.get());
        refs->utterances.push_back(std::move(utt));
        refs->alignments.push_back(std::move(alignment));
    }
    return refs;
}

// Grades every piece with the overall grade base + 10 x its reference's index (so the order shows),
// pronunciation 20 + 10 x the index, pitch 1, timing 2, intensity 3; notes the references it saw.
class ScriptedGrader : public CGraderBase {
public:
    // The list is kept by reference, so it must outlive the grader. The tests create the grader
    // after the list for this reason.
    ScriptedGrader(const CArray<CUtterance*, CUtterance*>& refs, int base) : m_refs(refs), m_base(base) {}
    double GetPronunciationWeight() const override { return 0.5; }
    double GetTimingWeight() const override { return 0.2; }
    double GetPitchWeight() const override { return 0.2; }
    double GetIntensityWeight() const override { return 0.1; }
    bool ComputeGrades(COAudioWave&, const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                       COAudioWave&, CUtterance& learner, CUtteranceAlignment& learnerAlignment) override {
        // The overload with waves ignores them and passes on to the one below, so a piece is noted
        // once whichever form is called.
        return ComputeGrades(reference, referenceAlignment, learner, learnerAlignment);
    }
    bool ComputeGrades(const CUtterance& reference, const CUtteranceAlignment&, CUtterance& learner,
                       CUtteranceAlignment& learnerAlignment) override {
        int index = -1;
        // The reference is recognised by its address, so the code under test has to pass the
        // listed object itself. A copy would leave index at -1, which then appears in seen.
        for (long i = 0; i < m_refs.GetSize(); ++i)
            if (m_refs[i] == &reference) index = static_cast<int>(i);
        seen.push_back(index);
        // The learner's piece must have been analysed with the text of the reference it is graded
        // against.
        EXPECT_EQ(learner.GetSentence(), reference.GetSentence());
        // The grades go into the learner's alignment, from which the code under test has to
        // collect them. With base 60 and index 2 they are 80, 40, 1, 2 and 3.
        CUtteranceGrade& g = learnerAlignment.GetUtteranceGrade();
        g.SetOverallGrade(m_base + 10 * index);
        g.SetPronunciationGrade(20 + 10 * index);
        g.SetPitchGrade(1);
        g.SetTimingGrade(2);
        g.SetIntensityGrade(3);
        return true;
    }
    bool ComputeVocabGrades(COAudioWave&, const CUtterance&, const CUtteranceAlignment&, COAudioWave&,
                            CUtterance&, CUtteranceAlignment&, CUtterance&) override {
        return false;
    }
    bool ComputeVocabGrades(const CUtterance&, const CUtteranceAlignment&, CUtterance&, CUtteranceAlignment&,
                            CUtterance&) override {
        return false;
    }
    std::vector<int> seen;

private:
    const CArray<CUtterance*, CUtterance*>& m_refs;
    int m_base;
};

const std::vector<std::string> kSentences = {
    "The weather is nice today.",
    "I would like a cup of coffee.",
    "We walked to the park after lunch.",
};

// The shared material: references and the joined flite recording (0.7 s pauses).
struct Material {
    // Members are initialised in the order of declaration. The pause works out at 22050 x 7 / 10 =
    // 15,435 samples.
    std::unique_ptr<References> refs = AnalyseReferences(kSentences);
    JoinedRecording recording = Join(
        {FliteSpeech(kSentences[0]), FliteSpeech(kSentences[1]), FliteSpeech(kSentences[2])}, kRate * 7 / 10);
};
Material& Shared() {
    // Rendering and analysing speech is slow, so it is done on first use and shared. Tests must
    // leave the material as they found it, since later ones read the same objects.
    static Material material;
    return material;
}

TEST(MultiSentenceCut, BoundariesFallInThePausesBetweenSentences) {
    Material& m = Shared();
    const std::vector<short>& s = m.recording.samples;
    for (bool doubleShift : {false, true}) {
        SCOPED_TRACE(doubleShift ? "frame shift 440" : "frame shift 220");
        CString joined;
        // The space in front of each sentence keeps its first word apart from the last word of the
        // one before.
        for (const std::string& text : kSentences) joined += (" " + text).c_str();
        CUtterance joint;
        ASSERT_EQ(joint.AlignUtterance(s.data(), static_cast<DWORD>(s.size()), 22050, 16, Database(kEnglish),
                                       joined.GetString(), Dictionary(kEnglish), false, true, false, doubleShift),
                  0);
        CUtteranceAlignment alignment;
        joint.GetAlignment(alignment);
        // Alignment positions are counted in frames and the cuts in samples, so the shift given
        // here must match the one the alignment was made with: 440 when doubleShift is set, 220
        // otherwise.
        const auto pieces =
            multisentence::CutAtSentences(alignment, m.refs->alignmentList, doubleShift ? 440 : 220, s.size());
        ASSERT_EQ(pieces.size(), kSentences.size());
        // A listener accepts a cut anywhere in the pause, or 60 ms into a word's soft edge.
        const unsigned long tolerance = kRate * 6 / 100;
        for (size_t i = 0; i < pieces.size(); ++i) {
            SCOPED_TRACE(kSentences[i]);
            ASSERT_TRUE(pieces[i].found);
            const Extent& heard = m.recording.speech[i];
            // The first piece has no sentence before it, so its cut may lie anywhere from sample
            // 0.
            const unsigned long pauseBefore = i == 0 ? 0 : m.recording.speech[i - 1].end;
            // The tolerance of 1,323 samples is added on the left. Taken from the right it would
            // wrap for the first piece, where pauseBefore is 0 and the type is unsigned.
            EXPECT_GE(pieces[i].firstSample + tolerance, pauseBefore) << pieces[i].firstSample;
            EXPECT_LE(pieces[i].firstSample, heard.first + tolerance) << pieces[i].firstSample << " vs " << heard.first;
            if (i + 1 < pieces.size()) {
                // Neighbouring pieces meet exactly, so no sample is lost or given to two
                // sentences.
                EXPECT_EQ(pieces[i].endSample, pieces[i + 1].firstSample);
            } else {
                EXPECT_GE(pieces[i].endSample + tolerance, heard.end) << pieces[i].endSample << " vs " << heard.end;
            }
        }
    }
}

// The temporary folder moved to a fresh folder for one test (debug waves land there).
class TempFolderGuard {
public:
    TempFolderGuard() {
        const char* old = std::getenv("TMPDIR");
        if (old != nullptr) m_old = old;
        // The folder is created while TMPDIR still has its old value, so it lies inside the usual
        // temporary folder. TMPDIR is pointed at it afterwards, and code that looks the temporary
        // folder up from then on finds the new one.
        m_dir = (std::filesystem::temp_directory_path() / "kelo-multi-XXXXXX").string();
        EXPECT_NE(::mkdtemp(m_dir.data()), nullptr);
        ::setenv("TMPDIR", m_dir.c_str(), 1);
    }
    ~TempFolderGuard() {
        // An empty m_old stands for a variable that was not set, and unsetting it restores that
        // state. Otherwise later tests would inherit the path of a deleted folder.
        if (m_old.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", m_old.c_str(), 1);
        std::filesystem::remove_all(m_dir);
    }
    bool Holds(const std::string& name) const { return std::filesystem::exists(m_dir + "/" + name); }

private:
    std::string m_old, m_dir;
};

std::string WaveName(const char* pattern, const short* samples, long index, const char* rest = "") {
    char name[128];
    // The file name carries the low 32 bits of the recording's address as eight hex digits, then
    // the sentence index. The caller must pass the same buffer that was graded, as a copy has
    // another address. Index 2 with the rest "_80_40_1_2_3.wav" ends in "_2_80_40_1_2_3.wav".
    std::snprintf(name, sizeof name, pattern, static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(samples)),
                  index);
    return std::string(name) + rest;
}

std::vector<int> ScoreList(const CArray<int, int>& scores) {
    std::vector<int> v;
    for (long i = 0; i < scores.GetSize(); ++i) v.push_back(scores[i]);
    return v;
}

TEST(MultiSentencePartC, ScoresEverySentenceInOrderWhileAnotherThreadWatchesTheProgress) {
    Material& m = Shared();
    const std::vector<short>& s = m.recording.samples;
    TempFolderGuard temp;
    ScriptedGrader grader(m.refs->list, 60);  // overall 60, 70, 80: mean 70, and 1.5 x 70 is capped at 100

    // A stale value no run can give (progress stays within 0 to 1); the watcher may see it before the
    // run starts, and how much of the run it sees depends on the scheduler, never on the assertions.
    constexpr double kStale = 2.0;
    // These flags are atomic because both threads use them. The vector below needs no lock: the
    // watcher alone writes it, and the test reads it after join.
    std::atomic<bool> done{false}, watching{false};
    std::vector<double> seen;
    // Set before the thread starts, so any value other than this one in the watcher's list was
    // written by the run.
    _progress_of_part_c = kStale;
    std::thread watcher([&] {
        while (!done) {
            seen.push_back(_progress_of_part_c.load());
            watching = true;
        }
        // One more reading after done is set guarantees that the final progress is in the list,
        // even if the watcher was never scheduled during the run.
        seen.push_back(_progress_of_part_c.load());
    });
    while (!watching) std::this_thread::yield();
    int score = -1;
    bool flag = false;
    CArray<int, int> scores;
    scores.Add(99);  // emptied first
    const int result = multisentence::PartC(m.refs->list, m.refs->alignmentList, s.data(), s.size(), 9, score,
                                            scores, flag, false, true, grader);
    // The watcher is stopped and joined before the first ASSERT. Leaving the test with the thread
    // still joinable would end the whole program.
    done = true;
    watcher.join();

    ASSERT_EQ(result, 0);
    EXPECT_EQ(grader.seen, (std::vector<int>{0, 1, 2}));
    // Five numbers for each sentence: overall, pronunciation, pitch, timing and intensity. The 99
    // put in beforehand must be gone.
    EXPECT_EQ(ScoreList(scores), (std::vector<int>{60, 20, 1, 2, 3, 70, 30, 1, 2, 3, 80, 40, 1, 2, 3}));
    EXPECT_EQ(score, 100);
    EXPECT_TRUE(flag);  // P = 1.5 x 30 = 45: 5 x 9 = 45 < 49.5
    // Once the run has moved the progress off the stale value it stays within 0 to 1 and never falls.
    const auto start = std::find_if(seen.begin(), seen.end(), [&](double v) { return v != kStale; });
    ASSERT_NE(start, seen.end());
    EXPECT_TRUE(std::all_of(start, seen.end(), [](double v) { return v >= 0.0 && v <= 1.0; }));
    EXPECT_TRUE(std::is_sorted(start, seen.end()));
    // The final value is about 0.933 and not 1: the third sentence has index 2 of 3 in the last
    // fifth of the scale. A caller has to take the end of the run from the return and not wait for
    // 1.
    EXPECT_DOUBLE_EQ(seen.back(), 0.8 + 0.2 * 2 / 3);
    EXPECT_DOUBLE_EQ(_progress_of_part_c.load(), 0.8 + 0.2 * 2 / 3);
    // With the debug flag set, the piece is written under a name that includes its five grades, so
    // the name also shows which grades were current when it was saved.
    EXPECT_TRUE(temp.Holds(WaveName("PartC_%08x_%ld", s.data(), 0, "_60_20_1_2_3.wav")));
    EXPECT_TRUE(temp.Holds(WaveName("PartC_%08x_%ld", s.data(), 2, "_80_40_1_2_3.wav")));
}

TEST(MultiSentencePartC, ReferenceWordsMissingFromTheJointAlignmentScoreZerosWithoutFault) {
    Material& m = Shared();
    const std::vector<short>& s = m.recording.samples;
    // The second reference claims 20 words: its words and the third's are not in the joint alignment.
    CUtteranceAlignment tooLong;
    // The joint text has 5 + 7 + 7 = 19 words. The second sentence would need words up to 25, and
    // the third would start after that, so both lie beyond the end even though the third's own
    // alignment is correct.
    tooLong.Init(20, nullptr, 0, CWaveFrameDef(), nullptr);
    CArray<CUtteranceAlignment*, CUtteranceAlignment*> alignments;
    alignments.Add(m.refs->alignmentList[0]);
    alignments.Add(&tooLong);
    alignments.Add(m.refs->alignmentList[2]);
    ScriptedGrader grader(m.refs->list, 40);
    int score = -1;
    bool flag = true;
    CArray<int, int> scores;
    ASSERT_EQ(multisentence::PartC(m.refs->list, alignments, s.data(), s.size(), 3, score, scores, flag, false,
                                   false, grader),
              0);
    // The grader is not called for the sentences without words, yet their five zeros keep the list
    // at 15 entries, so a caller can still find sentence i at 5 x i.
    EXPECT_EQ(grader.seen, (std::vector<int>{0}));
    EXPECT_EQ(ScoreList(scores), (std::vector<int>{40, 20, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The zeros stay in the mean: the sum is divided by all three sentences and not by the one
    // that was graded.
    EXPECT_EQ(score, 20);  // 1.5 x 40 / 3
    EXPECT_FALSE(flag);    // P = 10: 5 x 3 = 15 is not below 11
}

TEST(MultiSentencePartC, APieceTooShortToGradeScoresZerosAndTheOthersGoOn) {
    const std::vector<std::string> sentences = {kSentences[0], "Yes.", kSentences[1]};
    auto refs = AnalyseReferences(sentences);
    // "Yes" as heard, with 50 ms before the next sentence's speech: under 10,240 samples.
    const std::vector<short>& yes = FliteSpeech("Yes.");
    const Extent heard = SpeechExtent(yes, 0);
    std::vector<short> samples;
    AppendPause(samples, kRate / 2);
    samples.insert(samples.end(), FliteSpeech(sentences[0]).begin(), FliteSpeech(sentences[0]).end());
    // Just the loud part of the rendering is taken, since the silence around it could lift the
    // piece over the minimum length.
    samples.insert(samples.end(), yes.begin() + heard.first, yes.begin() + heard.end);
    AppendPause(samples, kRate / 20);
    const std::vector<short>& third = FliteSpeech(sentences[2]);
    samples.insert(samples.end(), third.begin() + SpeechExtent(third, 0).first, third.end());
    AppendPause(samples, kRate / 2);

    {
        CString joined;
        for (const std::string& text : sentences) joined += (" " + text).c_str();
        CUtterance joint;
        ASSERT_EQ(joint.AlignUtterance(samples.data(), static_cast<DWORD>(samples.size()), 22050, 16,
                                       Database(kEnglish), joined.GetString(), Dictionary(kEnglish), false, true,
                                       false, false),
                  0);
        CUtteranceAlignment alignment;
        joint.GetAlignment(alignment);
        const auto pieces = multisentence::CutAtSentences(alignment, refs->alignmentList, 220, samples.size());
        // The premise is checked first: the words are found and the piece is below the minimum.
        // The zeros expected later then come from its length and not from missing words.
        ASSERT_TRUE(pieces[1].found);
        ASSERT_LT(pieces[1].endSample - pieces[1].firstSample, multisentence::kFewestPieceSamples);
    }
    TempFolderGuard temp;
    ScriptedGrader grader(refs->list, 40);
    int score = -1;
    bool flag = false;
    CArray<int, int> scores;
    ASSERT_EQ(multisentence::PartC(refs->list, refs->alignmentList, samples.data(), samples.size(), 0, score,
                                   scores, flag, false, true, grader),
              0);
    // Index 1 never reaches the grader, and the third sentence keeps its own index, so its overall
    // grade is 40 + 20 = 60.
    EXPECT_EQ(grader.seen, (std::vector<int>{0, 2}));
    EXPECT_EQ(ScoreList(scores), (std::vector<int>{40, 20, 1, 2, 3, 0, 0, 0, 0, 0, 60, 40, 1, 2, 3}));
    // The piece that was too short is still saved, with "_s" in the place where the grades stand
    // for the others.
    EXPECT_TRUE(temp.Holds(WaveName("PartC_%08x_%ld", samples.data(), 1, "_s.wav")));
}

TEST(MultiSentencePartC, LimitsAndMissingModelsFailBeforeAnyAnalysis) {
    // One utterance has neither dictionary nor database, the other a dictionary alone, so each of
    // the two later failures can be reached separately.
    CUtterance unanalysed, dictionaryOnly;
    dictionaryOnly.SetDictionary(&Dictionary(kEnglish));
    auto words = [](DWORD n) {
        auto a = std::make_unique<CUtteranceAlignment>();
        a->Init(n, nullptr, 0, CWaveFrameDef(), nullptr);
        return a;
    };
    // These own the alignments whose plain pointers the rows hold, so they have to outlive the
    // loop.
    const auto w1000 = words(1000), w1 = words(1), w500 = words(500), w501 = words(501);
    struct Row {
        const char* what;
        std::vector<CUtterance*> refs;
        std::vector<CUtteranceAlignment*> alignments;
        int expected;
    };
    // The expected codes show the order of the checks. The word limit comes first, as 1,001 words
    // give 1000 even without models; then references, alignments and dictionary give 1001, and a
    // missing database gives 1002. The limit itself is allowed: exactly 1,000 words pass on to the
    // next check.
    const Row rows[] = {
        {"1,001 words in all", {&unanalysed, &unanalysed}, {w500.get(), w501.get()}, 1000},
        {"1,001 words, models missing too", {&unanalysed, &unanalysed}, {w1000.get(), w1.get()}, 1000},
        {"1,000 words pass the limit; no dictionary", {&unanalysed}, {w1000.get()}, 1001},
        {"no reference", {}, {}, 1001},
        {"more alignments than references", {&unanalysed}, {w1.get(), w1.get()}, 1001},
        {"a null reference", {&unanalysed, nullptr}, {w1.get(), w1.get()}, 1001},
        {"a null alignment", {&unanalysed}, {nullptr}, 1001},
        {"no database", {&dictionaryOnly}, {w1.get()}, 1002},
    };
    // Five seconds are 110,250 samples, above the three-second minimum, so the length cannot be
    // what stops these calls.
    const std::vector<short> silence(kRate * 5, 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CArray<CUtterance*, CUtterance*> refs;
        for (CUtterance* r : row.refs) refs.Add(r);
        CArray<CUtteranceAlignment*, CUtteranceAlignment*> alignments;
        for (CUtteranceAlignment* a : row.alignments) alignments.Add(a);
        ScriptedGrader grader(refs, 0);
        // A value a reset would change to 0, so finding it untouched shows that the call returned
        // before its first write.
        _progress_of_part_c = 0.5;
        int score = -7;
        bool flag = false;
        CArray<int, int> scores;
        EXPECT_EQ(multisentence::PartC(refs, alignments, silence.data(), silence.size(), 0, score, scores, flag,
                                       false, false, grader),
                  row.expected);
        EXPECT_EQ(_progress_of_part_c.load(), 0.5);  // not even the progress was reset
        EXPECT_EQ(score, -7);
        EXPECT_TRUE(grader.seen.empty());
    }
}

TEST(MultiSentencePartC, ThreeSecondsOfSpeechAreTheLeastAnalysed) {
    Material& m = Shared();
    const std::vector<short>& s = m.recording.samples;
    // Three seconds at 22,050 Hz are 66,150 samples. The longer count runs first and leaves the
    // progress above 0, so the 0 found after the shorter one proves that the progress is reset
    // before the length is checked.
    for (unsigned long count : {66150ul, 66149ul}) {
        SCOPED_TRACE(count);
        ScriptedGrader grader(m.refs->list, 40);
        int score = 0;
        bool flag = false;
        CArray<int, int> scores;
        const int result = multisentence::PartC(m.refs->list, m.refs->alignmentList, s.data(), count, 0, score,
                                                scores, flag, false, false, grader);
        if (count == 66149ul) {
            EXPECT_EQ(result, -1000);
            EXPECT_EQ(_progress_of_part_c.load(), 0.0);
        } else {
            // The first three seconds do not hold all the sentences, so no exact result is
            // expected, merely that the length was accepted.
            EXPECT_NE(result, -1000);
            EXPECT_GT(_progress_of_part_c.load(), 0.0);  // the joint alignment ran
        }
    }
}

TEST(MultiSentenceTrim, TrailingSilenceIsCutFromLongRecordingsOnly) {
    // Continuous speech (flite renderings back to back) followed by room noise.
    auto recording = [](double speechSec, double silenceSec) {
        std::vector<short> s;
        const auto target = static_cast<size_t>(speechSec * kRate);
        // Whole rounds of the sentences are appended until the target is reached, and the resize
        // then cuts to the exact length. The cut may fall inside a word, which is harmless as the
        // noise follows directly.
        while (s.size() < target)
            for (const std::string& text : kSentences) {
                const auto& r = FliteSpeech(text);
                const Extent e = SpeechExtent(r, 0);
                s.insert(s.end(), r.begin() + e.first, r.begin() + e.end);
            }
        s.resize(target);
        AppendPause(s, static_cast<unsigned long>(silenceSec * kRate));
        return s;
    };
    const auto long41 = recording(41.0, 20.0);
    const unsigned long kept = multisentence::TrimTrailingSilence(long41.data(), long41.size());
    // The cut need not hit the sample where speech ends: half a second to either side, 11,025
    // samples, is accepted.
    EXPECT_GE(kept, 41 * kRate - kRate / 2);
    EXPECT_LE(kept, 41 * kRate + kRate / 2);

    const auto short29 = recording(9.9, 20.0);  // under 30 s: kept whole
    EXPECT_EQ(multisentence::TrimTrailingSilence(short29.data(), short29.size()), short29.size());
    // A recording well over the 30 seconds, but without closing silence, shows that length alone
    // does not cause a cut.
    const auto allSpeech = recording(61.0, 0.0);
    EXPECT_EQ(multisentence::TrimTrailingSilence(allSpeech.data(), allSpeech.size()), allSpeech.size());
}

TEST(MultiSentencePlausibility, PiecesOfFiveWordsOrMoreMustLookLikeSpeech) {
    struct Row {
        const char* what;
        DWORD words, frames;
        const char* phonemes;
        std::vector<DWORD> starts;  // phonemes + 1
        bool plausible;
    };
    // Each limit is tested on both sides. The starts give the lengths: in "trailing silence 51 of
    // 100" the last '_' runs from 49 to 100. A silence of exactly half passes and one frame more
    // does not. The pause of 30 frames from 50 to 80 in the last row is allowed, as the limit on
    // long phonemes leaves '_' out. With four words the same faults pass.
    const Row rows[] = {
        {"balanced", 5, 100, "_abcd_", {0, 10, 30, 50, 70, 90, 100}, true},
        {"99 frames", 5, 99, "_abcd_", {0, 10, 30, 50, 70, 90, 99}, false},
        {"99 frames, 4 words", 4, 99, "_abcd_", {0, 10, 30, 50, 70, 90, 99}, true},
        {"leading silence 51 of 100", 5, 100, "_abcd_", {0, 51, 60, 70, 80, 90, 100}, false},
        {"leading silence 50 of 100", 5, 100, "_abcd_", {0, 50, 60, 70, 80, 90, 100}, true},
        {"trailing silence 51 of 100", 5, 100, "_abcd_", {0, 10, 20, 30, 40, 49, 100}, false},
        {"a phoneme of 26 frames", 5, 100, "_abcd_", {0, 10, 36, 50, 70, 90, 100}, false},
        {"a phoneme of 25 frames", 5, 100, "_abcd_", {0, 10, 35, 50, 70, 90, 100}, true},
        {"a phoneme of 26 frames, 4 words", 4, 100, "_abcd_", {0, 10, 36, 50, 70, 90, 100}, true},
        {"no silences, a phoneme of 30 frames", 5, 100, "abcd", {0, 30, 50, 70, 100}, false},
        {"a pause inside of 30 frames", 6, 120, "_ab_cd_", {0, 10, 30, 50, 80, 95, 110, 120}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CUtterance piece;
        // All frames carry the same values, so the rows differ just in frame count, labels and
        // number of words.
        LoadFrames(piece, std::vector<FrameValues>(row.frames, FrameValues{0.5f, 0}));
        piece.GetPhonemeLabeling().SetPhonemesAndPhonemeStartFrames(row.phonemes, row.starts, row.phonemes, " ",
                                                                    true);
        EXPECT_EQ(multisentence::IsPlausiblePiece(piece, row.words), row.plausible);
    }
}

// A sine of the given amplitude over n samples (frame energies are the samples' variance).
void AppendSine(std::vector<short>& s, double amplitude, unsigned long n) {
    // At 200 Hz one period is 110.25 samples. The phase starts again at 0 on each call, so the
    // second half of a recording begins at a zero crossing.
    for (unsigned long i = 0; i < n; ++i)
        s.push_back(static_cast<short>(std::lround(amplitude * std::sin(2 * std::numbers::pi * 200.0 * i / kRate))));
}

TEST(MultiSentenceEnergyReview, QuietOrFlatRecordingsAreRejected) {
    // Loud part: variance amplitude^2 / 2; 1,000 frames are 220,551 samples.
    struct Row {
        const char* what;
        double loud, quiet;  // amplitudes of the first and second half
        unsigned long samples;
        bool accepted;
    };
    // An amplitude of 900 gives an energy of 405,000, below the 500,000 that is loud enough by
    // itself; 1,100 gives 605,000. A quiet recording passes if its quiet end is small against its
    // loudest frame: 1/5,000 = 0.0002 passes and 1/3,000 = 0.00033 does not. Below 0.0001, as with
    // 1/20,000 or digital silence, it is rejected again.
    const Row rows[] = {
        {"under 100 frames, flat and quiet", 900, 900, 220 * 98 + 551, true},
        {"loudest frame at 500,000 or more, flat", 1100, 1100, 220551, true},
        {"quiet and flat", 900, 900, 220551, false},
        {"quiet with digital silence", 900, 0, 220551, false},
        {"quiet, quiet end 1/5,000 of the loud", 900, 900 / std::sqrt(5000.0), 220551, true},
        {"quiet, quiet end 1/3,000 of the loud", 900, 900 / std::sqrt(3000.0), 220551, false},
        {"quiet, quiet end under 0.0001", 900, 900 / std::sqrt(20000.0), 220551, false},
    };
    const CWaveFrameDef& def = Database(kEnglish).GetWaveFrameDef();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<short> s;
        AppendSine(s, row.loud, row.samples / 2);
        // The second half takes what the first left over, so an odd total such as 220,551 is not
        // one sample short.
        AppendSine(s, row.quiet, row.samples - row.samples / 2);
        CUtterance utt;
        ASSERT_EQ(utt.GenerateFrames(def, s.data(), static_cast<DWORD>(s.size()), Database(kEnglish)), 0);
        EXPECT_EQ(utt.review_energy() == 0, row.accepted) << utt.GetMaxFrameEnergy();
    }
}

TEST(MultiSentenceEnergyReview, LearnerRecordingsAreAnalysedThenReviewed) {
    Material& m = Shared();
    CUtterance& reference = *m.refs->list[0];
    const std::vector<short>& loud = FliteSpeech(kSentences[0]);
    std::vector<short> whisper;
    // Dividing the samples by 40 lowers the energy by 40 x 40 = 1,600 while the words and their
    // timing stay the same.
    for (short v : loud) whisper.push_back(static_cast<short>(v / 40));
    CUtterance unanalysed;
    struct Row {
        const char* what;
        const std::vector<short>* samples;
        CUtterance* reference;
        int expected;
        RejectionOfTypeAB result;
    };
    // Return value and result go together: 0 with accepted, -3003 for a recording that was
    // analysed but is too weak, -4 when the analysis could not be done. Both entry points must
    // agree on each row.
    const Row rows[] = {
        {"clear speech", &loud, &reference, 0, REJECTION_AB_ACCEPTED},
        {"whispered", &whisper, &reference, -3003, REJECTION_AB_ENERGY},
        {"reference never analysed", &loud, &unanalysed, -4, REJECTION_AB_ANALYSIS_FAILED},
    };
    for (const Row& row : rows)
        for (bool b : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (b ? " (part_b)" : " (part_a)"));
            CUtterance learner;
            // It starts as accepted, so the rejected rows pass only if the call really writes the
            // result.
            RejectionOfTypeAB result = REJECTION_AB_ACCEPTED;
            const short* s = row.samples->data();
            const auto n = static_cast<DWORD>(row.samples->size());
            const int returned = b ? learner.part_b(s, n, 22050, 16, *row.reference, result, false, false, false)
                                   : learner.part_a(s, n, 22050, 16, *row.reference, result, false, false, false);
            EXPECT_EQ(returned, row.expected);
            EXPECT_EQ(result, row.result);
        }
}

TEST(MultiSentencePartA, SegmentsCutByTheCallerAreGradedSentenceBySentence) {
    Material& m = Shared();
    const std::vector<short>& s = m.recording.samples;
    const auto count = static_cast<int>(s.size());
    // The first sentence alone, then the last two together with an end past the recording.
    const int cut = static_cast<int>((m.recording.speech[0].end + m.recording.speech[1].first) / 2);
    CArray<break_point, break_point> segments;
    // The arguments are first sample, end sample and number of sentences. The counts add up to the
    // number of references, which are taken in order: one for the first segment, two for the
    // second.
    segments.Add(break_point(0, cut, 1));
    segments.Add(break_point(cut, count + 5000, 2));
    segments[0].m_strText = kSentences[0].c_str();
    segments[1].m_strText = (kSentences[1] + " " + kSentences[2]).c_str();
    TempFolderGuard temp;
    ScriptedGrader grader(m.refs->list, 40);
    CArray<int, int> scores;
    EXPECT_EQ(multisentence::PartA(m.refs->list, m.refs->alignmentList, s.data(), s.size(), segments, scores, false,
                                   true, grader),
              0);
    EXPECT_EQ(grader.seen, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ScoreList(scores), (std::vector<int>{40, 20, 1, 2, 3, 50, 30, 1, 2, 3, 60, 40, 1, 2, 3}));
    // An end beyond the recording becomes the last sample index, count - 1, in the caller's own
    // segment. An end within the recording is left as it was.
    EXPECT_EQ(segments[1].m_nEndSample, count - 1);  // clamped and written back
    EXPECT_EQ(segments[0].m_nEndSample, cut);
    // The number in the file name runs on across segments, so the two sentences of the second
    // segment are saved as 1 and 2.
    for (long g = 0; g < 3; ++g) EXPECT_TRUE(temp.Holds(WaveName("PartA_%08x_%ld.wav", s.data(), g)));
}

TEST(MultiSentencePartA, BadSegmentBoundsScoreZeros) {
    Material& m = Shared();
    const std::vector<short>& s = m.recording.samples;
    const int cut = static_cast<int>((m.recording.speech[0].end + m.recording.speech[1].first) / 2);
    struct Row {
        const char* what;
        break_point segment;
        unsigned long count;
        int endAfter;
        bool graded;
    };
    // The end is clamped before the bounds are judged: with count equal to cut, the end cut + 10
    // becomes cut - 1, which lies before the first sample, and the segment is refused. An end of
    // -1 is huge when compared as unsigned, so it is clamped to the last sample and the whole
    // recording is graded. With no samples the end is not touched.
    const Row rows[] = {
        {"negative first sample", break_point(-5, cut, 1), s.size(), cut, false},
        {"first sample at the end", break_point(cut, cut, 1), s.size(), cut, false},
        {"first past a clamped end", break_point(cut, cut + 10, 1), static_cast<unsigned long>(cut), cut - 1, false},
        {"no samples", break_point(0, cut, 1), 0, cut, false},
        {"a negative end is past count as unsigned", break_point(0, -1, 1), s.size(),
         static_cast<int>(s.size()) - 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CArray<break_point, break_point> segments;
        segments.Add(row.segment);
        segments[0].m_strText = kSentences[0].c_str();
        ScriptedGrader grader(m.refs->list, 40);
        CArray<int, int> scores;
        // A refused segment is not an error of the call. The result is still 0, and five zeros
        // take the sentence's place in the list.
        EXPECT_EQ(multisentence::PartA(m.refs->list, m.refs->alignmentList, s.data(), row.count, segments, scores,
                                       false, false, grader),
                  0);
        const std::vector<int> expected = row.graded ? std::vector<int>{40, 20, 1, 2, 3} : std::vector<int>(5, 0);
        EXPECT_EQ(ScoreList(scores), expected);
        EXPECT_EQ(segments[0].m_nEndSample, row.endAfter);
    }
}

// Moving from a break_point must leave the source whole, text included, so the checks read a and
// moved after std::move on purpose.
TEST(MultiSentenceBreakPoint, CopyAndMoveKeepTheSource) {
    break_point a(10, 20, 2);
    a.m_strText = "one two";
    EXPECT_EQ(a.m_nReserved, 0);
    break_point moved(std::move(a));
    EXPECT_EQ(a.m_nFirstSample, 10);
    EXPECT_EQ(a.m_strText, "one two");
    break_point assigned;
    assigned = std::move(moved);
    EXPECT_EQ(moved.m_nEndSample, 20);
    EXPECT_EQ(moved.m_strText, "one two");
    EXPECT_EQ(assigned.m_nNumSentences, 2);
    EXPECT_EQ(assigned.m_strText, "one two");
    const break_point empty;
    EXPECT_EQ(empty.m_nNumSentences + empty.m_nFirstSample + empty.m_nEndSample, 0);
    EXPECT_TRUE(empty.m_strText.IsEmpty());
}

}  // namespace

namespace {

// The exported entry points with the English grader.
std::vector<int> Overall(const CArray<int, int>& scores) {
    std::vector<int> v;
    // The overall grade is the first of each group of five, so the step picks entries 0, 5 and 10.
    for (long i = 0; i < scores.GetSize(); i += 5) v.push_back(scores[i]);
    return v;
}

TEST(MultiSentenceGraded, AClearReadingInOrderPassesEverySentenceAndOutOfOrderDoesNot) {
    Material& m = Shared();
    const std::vector<short>& s = m.recording.samples;
    int score = -1;
    bool flag = true;
    CArray<int, int> scores;
    const int partA = 22;
    ASSERT_EQ(part_c(m.refs->list, m.refs->alignmentList, s.data(), s.size(), partA, score, scores, flag, false,
                     false),
              0);
    ASSERT_EQ(scores.GetSize(), 15);
    double overallSum = 0.0, pronunciationSum = 0.0;
    for (long i = 0; i < 15; ++i) {
        EXPECT_GE(scores[i], 0);
        EXPECT_LE(scores[i], 100);
    }
    for (long i = 0; i < 15; i += 5) {
        EXPECT_GE(scores[i], 60) << "sentence " << i / 5;  // the right sentence, clearly read, passes
        overallSum += scores[i];
        pronunciationSum += scores[i + 1];
    }
    // The same sum as in the scripted test: 1.5 times the mean overall grade, at most 100, with
    // the fraction cut off. Overall grades of 60, 61 and 60 give 90.5 and so 90.
    EXPECT_EQ(score, static_cast<int>(std::min(100.0, 1.5 * overallSum / 3)));
    // The flag compares five times the part A score, here 110, with 1.1 times the scaled
    // pronunciation. A pronunciation sum of 180 gives 90 and a limit of 99, so the flag is false.
    EXPECT_EQ(flag, 5.0 * partA < 1.1 * std::min(100.0, 1.5 * pronunciationSum / 3));
    // Copied out now, because the calls below fill the same scores array again.
    const std::vector<int> inOrder = Overall(scores);

    // The same reading handed over as one segment of three sentences grades alike.
    CArray<break_point, break_point> segments;
    segments.Add(break_point(0, static_cast<int>(s.size()), 3));
    segments[0].m_strText = (kSentences[0] + " " + kSentences[1] + " " + kSentences[2]).c_str();
    ASSERT_EQ(part_a(m.refs->list, m.refs->alignmentList, s.data(), s.size(), segments, scores, false, false), 0);
    const std::vector<int> segmented = Overall(scores);
    ASSERT_EQ(segmented.size(), 3u);
    // The two ways of cutting need not give identical pieces, so the grades may differ by up to 15
    // points for each sentence.
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(segmented[i], inOrder[i], 15) << "sentence " << i;

    // The sentences read in another order: the first piece is the wrong sentence.
    const JoinedRecording swapped = Join(
        {FliteSpeech(kSentences[2]), FliteSpeech(kSentences[0]), FliteSpeech(kSentences[1])}, kRate * 7 / 10);
    int swappedScore = -1;
    ASSERT_EQ(part_c(m.refs->list, m.refs->alignmentList, swapped.samples.data(), swapped.samples.size(), partA,
                     swappedScore, scores, flag, false, false),
              0);
    // A margin of more than 20 points is asked for, wider than the 15 allowed above for the same
    // reading cut in another way.
    EXPECT_LT(Overall(scores)[0], inOrder[0] - 20);
    EXPECT_LT(swappedScore, score);
}

}  // namespace
