// Speed of grading an attempt. cpu_per_audio_sec is seconds of computing per second of audio (the
// aims: grading alone under 0.002 for a 5 s English and a 5 s Mandarin sentence; the learner's
// analysis and alignment with the grading under 25 ms for a 5 s sentence in each language, one core). The teacher
// is espeak-ng's default voice, the learner a variant of it; both are made once per process.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioWave.h"
#include "engine/Dictionary/Dictionary.h"
#include "engine/analysis/RankScan.h"
#include "engine/analysis/Utterance.h"
#include "engine/frontend/PhonemeDB.h"
#include "engine/grading/Grader.h"
#include "engine/grading/GraderJP.h"
#include "engine/grading/GraderTW.h"
#include "engine/records/AlignmentResult.h"
#include "platform/CodePage.h"
#include "tests/support/EspeakSpeech.h"

namespace {

using espeakspeech::DataPath;
using espeakspeech::Speak;

// A teacher and a learner recording of one sentence, analysed and aligned.
struct Attempt {
    CDictionary dict;
    CPhonemeDB db;
    // The learner is analysed against the reference, so the reference has to be analysed first and
    // stay as it is.
    CUtterance reference, learner;
    CUtteranceAlignment referenceAlignment, learnerAlignment;
    // Kept after construction: AnalyseLearner reads the learner's samples again on each call, and
    // the benchmark with recordings hands both to the grader.
    std::vector<short> teacher, learnerSpeech;
    double seconds = 0.0;
    bool ok = false;

    // spoken is what espeak-ng reads and utf8 is the same sentence as the dictionary is given it,
    // after conversion to codePage. They differ only for Mandarin. Any failure leaves ok false,
    // which the benchmarks check before they touch the rest.
    Attempt(const char* dictionary, const char* database, const std::string& voice, const std::string& spoken,
            const std::string& utf8, UINT codePage) {
        if (dict.LoadFromFile(DataPath(dictionary).c_str()) != 0 || db.LoadFromFile(DataPath(database).c_str()) != 0)
            return;
        teacher = Speak(voice, spoken, 130);
        learnerSpeech = Speak(voice + "+m3", spoken, 130);
        if (teacher.empty() || learnerSpeech.empty()) return;
        const CString sentence = platform::Utf8ToCodePage(codePage, utf8);
        CUtterance::CAnalyzeUttOptions options;
        CUtterance::SetTeacherDefaultUttOptions(options);
        options.bViterbiSummary = true;
        // The order matters: AnalyseLearner works from the analysed reference, and && keeps it
        // from running when the reference or its alignment failed.
        ok = reference.AnalyzeUtterance(teacher.data(), static_cast<DWORD>(teacher.size()), 22050, 16, db,
                                        sentence.GetString(), dict, options) == 0 &&
             reference.GetAlignment(referenceAlignment) && AnalyseLearner();
        // The learner's length alone, as that is the recording being graded. It is whatever
        // espeak-ng produced, so the 5s in the benchmark names is nominal and audio_sec shows the
        // real figure.
        seconds = learnerSpeech.size() / 22050.0;
    }

    // Analyses the learner's samples against the reference, which takes the place of the sentence
    // and dictionary, and then refreshes learnerAlignment. It overwrites the shared learner state,
    // so the two stay in step only if both calls succeed.
    bool AnalyseLearner() {
        CUtterance::CAnalyzeUttOptions options;
        CUtterance::SetStudentDefaultUttOptions(options);
        // RankLead reads this summary for the aligned model and score of each frame.
        options.bViterbiSummary = true;
        return learner.AnalyzeUtterance(learnerSpeech.data(), static_cast<DWORD>(learnerSpeech.size()), 22050, 16,
                                        reference, options, true) == 0 &&
               learner.GetAlignment(learnerAlignment);
    }
};

void Report(benchmark::State& state, double seconds) {
    state.counters["audio_sec"] = seconds;
    // The plain rate flag does not multiply by the iterations, so that is done here. Inverted, it
    // is computing time over audio time: 100 gradings of 5 s in 1 s of computing give 1 / 500 =
    // 0.002.
    state.counters["cpu_per_audio_sec"] =
        benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class Grader>
void GradeOnly(benchmark::State& state, Attempt& a) {
    if (!a.ok) {
        state.SkipWithError("no analysed attempt (espeak-ng or data missing)");
        return;
    }
    // One grader serves all passes, so its construction is not timed.
    Grader grader;
    for (auto _ : state)
        benchmark::DoNotOptimize(grader.ComputeGrades(a.reference, a.referenceAlignment, a.learner, a.learnerAlignment));
    Report(state, a.seconds);
}

Attempt& English() {
    // Built on first use and then shared by all the English benchmarks, so the synthesis and
    // teacher analysis are paid once, outside the timed loops.
    static Attempt a("Vamlo-Dictionary.txt", "ORNU-db.hmm", "en-us",
                     "My friend and I will walk to the old park after lunch today.",
                     "My friend and I will walk to the old park after lunch today.", platform::CP_WINDOWS_1252);
    return a;
}

Attempt& Mandarin() {
    // The voice reads pinyin with tone numbers while the analysis gets the characters. The 17
    // syllables stand for the 17 characters one by one, so a change to either string needs the
    // same change in the other.
    static Attempt a("QCP_Dictory.txt", "ORNU-cdb.hmm", "cmn-latn-pinyin",
                     "wo3 men5 jin1 tian1 xia4 wu3 yi4 qi3 qu4 xue2 xiao4 de5 tu2 shu1 guan3 kan4 shu1",
                     "我們今天下午一起去學校的圖書館看書", platform::CP_BIG5);
    return a;
}

Attempt& Japanese() {
    static Attempt a("QJP_Dictory.txt", "ORNU-jdb.hmm", "ja", "きょうはごごからともだちといっしょにこうえんへいきます",
                     "きょうはごごからともだちといっしょにこうえんへいきます", platform::CP_SHIFT_JIS);
    return a;
}

void BM_GradeEnglish5s(benchmark::State& state) { GradeOnly<CGrader>(state, English()); }
BENCHMARK(BM_GradeEnglish5s)->Unit(benchmark::kMicrosecond);

void BM_GradeMandarin5s(benchmark::State& state) { GradeOnly<CGraderTW>(state, Mandarin()); }
BENCHMARK(BM_GradeMandarin5s)->Unit(benchmark::kMicrosecond);

// With both recordings the Mandarin pronunciation grade adds the spectral moments of the sibilants.
void BM_GradeMandarinWithRecordings5s(benchmark::State& state) {
    Attempt& a = Mandarin();
    if (!a.ok) {
        state.SkipWithError("no analysed attempt (espeak-ng or data missing)");
        return;
    }
    COAudioWave teacherWave, learnerWave;
    // The pairs hold pointers, so the loop fills the two waves themselves and not copies. The
    // samples belong to the static attempt and outlive both waves.
    for (auto [wave, samples] : {std::pair{&teacherWave, &a.teacher}, std::pair{&learnerWave, &a.learnerSpeech}}) {
        wave->GetWave().BuildFormat(1, 22050, 16);
        // With one channel a frame is a single sample, so the vector's size is the frame count.
        wave->GetWave().SetBufferFrames(reinterpret_cast<BYTE*>(samples->data()),
                                        static_cast<DWORD>(samples->size()), true);
    }
    CGraderTW grader;
    for (auto _ : state)
        benchmark::DoNotOptimize(grader.ComputeGrades(teacherWave, a.reference, a.referenceAlignment, learnerWave,
                                                      a.learner, a.learnerAlignment));
    Report(state, a.seconds);
}
BENCHMARK(BM_GradeMandarinWithRecordings5s)->Unit(benchmark::kMicrosecond);

// The rank check's lead alone over the learner's ranked frames of the Mandarin attempt, four
// frames a pass as the rank takes them, each led at its aligned score: in the plain encoding (a
// processor without AVX2, F16C or fused multiply-add) or the processor's own.
void RankLead(benchmark::State& state, bool wide) {
    Attempt& a = Mandarin();
    if (!a.ok) {
        state.SkipWithError("no analysed attempt (espeak-ng or data missing)");
        return;
    }
    // Holding a share here keeps the tables alive for as long as the scan built on them.
    const std::shared_ptr<const CRankTables> tables = SharedRankTables(a.db);
    CRankScan scan(*tables, wide);
    const CUttViterbiSummary& summary = a.learner.GetViterbiSummary();
    std::vector<DWORD> ranked;
    // Frames to which the alignment gave no model are left out, so every index in ranked has a
    // model to go with its score.
    for (DWORD f = 0; f < summary.GetNumFrames(); ++f)
        if (summary.GetFrameViterbi(f).alignedModel != nullptr) ranked.push_back(f);
    constexpr size_t kBatch = CRankScan::kBatchFrames;
    // One pass covers all the ranked frames, so the reported time is for the whole attempt. The
    // last batch may be short: ten frames go as 4, 4 and 2.
    for (auto _ : state)
        for (size_t i = 0; i < ranked.size(); i += kBatch) {
            const size_t count = std::min(kBatch, ranked.size() - i);
            // Cleared for each batch, so slots past count stay null and zero and hold nothing of
            // the batch before.
            std::array<const float*, kBatch> xs{};
            std::array<unsigned, kBatch> numFeatures{};
            for (size_t k = 0; k < count; ++k) {
                const CWaveFrame& frame = a.learner.GetWaveFrameArray()[ranked[i + k]];
                xs[k] = frame.GetFeatures();
                numFeatures[k] = frame.GetNumOfFeatures();
            }
            // Bound takes the whole batch at once; the Lead calls below then pick their frame by
            // its place k in that batch, so they have to follow it.
            scan.Bound(xs.data(), numFeatures.data(), count);
            for (size_t k = 0; k < count; ++k) {
                scan.Lead(k, summary.GetFrameViterbi(ranked[i + k]).alignedLogProb);
                // Using the result after each Lead keeps the compiler from dropping the work.
                benchmark::DoNotOptimize(scan.Settled().data());
            }
        }
    state.counters["frames"] = static_cast<double>(ranked.size());
}

void BM_RankLeadPlainMandarin5s(benchmark::State& state) { RankLead(state, false); }
BENCHMARK(BM_RankLeadPlainMandarin5s)->Unit(benchmark::kMillisecond);

// On a processor without the wide instructions HasWideLanes is false, and this measures the same
// path as the plain benchmark.
void BM_RankLeadMandarin5s(benchmark::State& state) { RankLead(state, HasWideLanes()); }
BENCHMARK(BM_RankLeadMandarin5s)->Unit(benchmark::kMillisecond);

// The learner's analysis and alignment against the analysed teacher, then the grading.
template <class Grader>
void AnalyseAndGrade(benchmark::State& state, Attempt& a) {
    if (!a.ok) {
        state.SkipWithError("no analysed attempt (espeak-ng or data missing)");
        return;
    }
    Grader grader;
    for (auto _ : state) {
        // The analysis is inside the timing and replaces the attempt's learner and alignment,
        // which the grading on the next line then reads. The teacher's side is not redone.
        if (!a.AnalyseLearner()) state.SkipWithError("learner analysis failed");
        benchmark::DoNotOptimize(grader.ComputeGrades(a.reference, a.referenceAlignment, a.learner, a.learnerAlignment));
    }
    Report(state, a.seconds);
}

void BM_AnalyseAndGradeEnglish5s(benchmark::State& state) { AnalyseAndGrade<CGrader>(state, English()); }
BENCHMARK(BM_AnalyseAndGradeEnglish5s)->Unit(benchmark::kMillisecond);

void BM_AnalyseAndGradeMandarin5s(benchmark::State& state) { AnalyseAndGrade<CGraderTW>(state, Mandarin()); }
BENCHMARK(BM_AnalyseAndGradeMandarin5s)->Unit(benchmark::kMillisecond);

void BM_AnalyseAndGradeJapanese5s(benchmark::State& state) { AnalyseAndGrade<CGraderJP>(state, Japanese()); }
BENCHMARK(BM_AnalyseAndGradeJapanese5s)->Unit(benchmark::kMillisecond);

// The pieces of the learner's analysis, each over the whole English attempt: the formant chain
// (halving and the per-frame formants), the MFCC frames and the pitch track.
enum class Piece { Formants, Mfcc, Pitch };

// Times one step at a time on the attempt's learner samples, with the frame definition of the
// loaded models, so the figures can be set against the full analysis.
void AnalysisPiece(benchmark::State& state, Piece piece) {
    Attempt& a = English();
    if (!a.ok) {
        state.SkipWithError("no analysed attempt (espeak-ng or data missing)");
        return;
    }
    const CWaveFrameDef def = a.db.GetWaveFrameDef();
    const short* samples = a.learnerSpeech.data();
    const auto count = static_cast<DWORD>(a.learnerSpeech.size());
    // A separate utterance, so that repeating single steps leaves the shared attempt's analysed
    // learner alone for the other benchmarks.
    CUtterance utterance;
    // Run once off the clock, because the formant step is given the number of frames this makes.
    if (utterance.GenerateFrames(def, samples, count, a.db) != 0) {
        state.SkipWithError("no frames");
        return;
    }
    for (auto _ : state) {
        switch (piece) {
            case Piece::Formants:
                benchmark::DoNotOptimize(utterance.ComputeFormants(def, samples, count, utterance.GetNumFrames()));
                break;
            // Makes the same frames again from the same samples, so each pass does equal work.
            case Piece::Mfcc: benchmark::DoNotOptimize(utterance.GenerateFrames(def, samples, count, a.db)); break;
            case Piece::Pitch: benchmark::DoNotOptimize(utterance.TrackPitch(samples, count, true)); break;
        }
    }
    Report(state, a.seconds);
}

void BM_FormantChainEnglish5s(benchmark::State& state) { AnalysisPiece(state, Piece::Formants); }
BENCHMARK(BM_FormantChainEnglish5s)->Unit(benchmark::kMillisecond);

void BM_MfccFramesEnglish5s(benchmark::State& state) { AnalysisPiece(state, Piece::Mfcc); }
BENCHMARK(BM_MfccFramesEnglish5s)->Unit(benchmark::kMillisecond);

void BM_PitchTrackEnglish5s(benchmark::State& state) { AnalysisPiece(state, Piece::Pitch); }
BENCHMARK(BM_PitchTrackEnglish5s)->Unit(benchmark::kMillisecond);

}  // namespace
