// The multi-sentence analyses: the joint alignment cut into sentences (PartC), the caller's
// segments (PartA), the trailing-silence trim and the plausibility check of a piece.
#include "engine/grading/MultiSentence.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numeric>
#include <vector>

#include "audio/ErrorReport.h"
#include "audio/Wave.h"
#include "engine/VessaEngine.h"
#include "engine/frontend/StandardFrame.h"
#include "engine/grading/GraderBase.h"
#include "platform/Exceptions.h"
#include "platform/Paths.h"

namespace multisentence {
namespace {

constexpr DWORD kRate = kStandardRateHz;
constexpr unsigned kBits = kStandardBitsPerSample;
constexpr unsigned long kHalfSecondSamples = kStandardRateHz / 2;
constexpr unsigned long kSecondSamples = kStandardRateHz;
// This minimum also guarantees that the ten noise windows, which reach back ten seconds, stay
// inside the recording.
constexpr unsigned long kKeptWholeSamples = 30 * kStandardRateHz;
constexpr int kNoiseWindows = 10;
constexpr double kSpeechOverNoise = 4.0;
constexpr unsigned long kPieceTailSamples = kStandardFrameSamples;  // one frame past the last frame's start

using References = CArray<CUtterance*, CUtterance*>;
using ReferenceAlignments = CArray<CUtteranceAlignment*, CUtteranceAlignment*>;

unsigned long FrameShiftSamples(bool doubleShift) {
    return doubleShift ? 2 * kStandardFrameShiftSamples : kStandardFrameShiftSamples;
}

// Mean absolute deviation from the window's own mean.
double MeanAbsoluteDeviation(const short* samples, unsigned long n) {
    // The mean is removed first so that a constant offset in the recording does not count as
    // loudness: samples 10 and 14 have mean 12 and deviation 2. n must not be 0.
    double sum = 0.0;
    for (unsigned long i = 0; i < n; ++i) sum += samples[i];
    const double mean = sum / static_cast<double>(n);
    double deviation = 0.0;
    for (unsigned long i = 0; i < n; ++i) deviation += std::fabs(samples[i] - mean);
    return deviation / static_cast<double>(n);
}

// The low 32 bits of the sample buffer's address, which name the debug waves of one recording.
unsigned BufferTag(const short* samples) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(samples) & 0xFFFFFFFFu);
}

// A mono 22,050 Hz 16-bit wave in the temporary folder; a file that cannot be written is logged
// and skipped, never a failure of the analysis.
void SaveDebugWave(const CString& name, const short* samples, unsigned long count) {
    const CString path = platform::TempFolder() + name;
    try {
        CWave wave;
        wave.BuildFormat(1, kRate, kBits);
        wave.SetBufferFrames(reinterpret_cast<BYTE*>(const_cast<short*>(samples)), static_cast<DWORD>(count), true);
        wave.Save(path.GetString());
        dLog(CErrorReport::LOG_DEBUG, "Multi-sentence debug wave: %s", path.GetString());
    } catch (const CException&) {
        dLog(CErrorReport::LOG_DEBUG, "Multi-sentence debug wave could not be written: %s", path.GetString());
    }
}

struct SentenceScores {
    int overall = 0, pronunciation = 0, pitch = 0, timing = 0, intensity = 0;
};

// Each sentence adds exactly five values, failed ones included, so sentence i starts at scores[5 *
// i].
void AppendScores(CArray<int, int>& scores, const SentenceScores& s) {
    for (int v : {s.overall, s.pronunciation, s.pitch, s.timing, s.intensity}) scores.Add(v);
}

// The piece analysed as a learner recording against its reference and graded. False (scores
// untouched) when the analysis or the grading fails; `numWords` receives the piece's word count.
bool AnalyseAndGrade(const short* samples, unsigned long count, CUtterance& reference,
                     const CUtteranceAlignment& referenceAlignment, CGraderBase& grader, CUtterance& piece,
                     SentenceScores& scores, DWORD& numWords) {
    if (piece.AnalyzeUtterance(samples, static_cast<DWORD>(count), kRate, kBits, reference, false, false, false) != 0)
        return false;
    CUtteranceAlignment alignment;
    piece.GetAlignment(alignment);
    // Set before grading, so the count can be filled in even when the function then returns false.
    numWords = alignment.GetNumWordAlignments();
    if (!grader.ComputeGrades(reference, referenceAlignment, piece, alignment)) return false;
    // ComputeGrades leaves its result in the piece's alignment, so the grade can be read only
    // after it has succeeded.
    const CUtteranceGrade& grade = alignment.GetUtteranceGrade();
    scores = {grade.GetOverallGrade(), grade.GetPronunciationGrade(), grade.GetPitchGrade(), grade.GetTimingGrade(),
              grade.GetIntensityGrade()};
    return true;
}

// The lists are usable: at least one reference, as many alignments, no null entry.
bool UsableReferences(const References& references, const ReferenceAlignments& alignments) {
    // Callers take the dictionary and the database from entry 0, so an empty list is refused. The
    // sizes are compared first because the loop indexes both lists with one counter.
    if (references.IsEmpty() || references.GetSize() != alignments.GetSize()) return false;
    for (long i = 0; i < references.GetSize(); ++i)
        if (references[i] == nullptr || alignments[i] == nullptr) return false;
    return true;
}

}  // namespace

unsigned long TrimTrailingSilence(const short* samples, unsigned long count) {
    if (count < kKeptWholeSamples) return count;
    double noise = -1.0;
    for (int k = 0; k < kNoiseWindows; ++k) {
        // Windows start at whole seconds before the end, from count - 22,050 back to count -
        // 220,500, and each covers the first half of its second.
        const unsigned long start = count - kSecondSamples - k * kSecondSamples;
        const double level = MeanAbsoluteDeviation(samples + start, kHalfSecondSamples);
        // The starting value of -1 means no level yet, since a deviation is never negative.
        if (noise < 0.0 || level < noise) noise = level;
    }
    const double threshold = kSpeechOverNoise * noise;
    // Walks back in half-second steps and returns the end of the first loud window. If the last
    // two windows of 700,000 samples are quiet, 677,950 are kept. The loop condition keeps `start`
    // from wrapping below 0.
    for (unsigned long end = count; end >= kHalfSecondSamples; end -= kHalfSecondSamples) {
        const unsigned long start = end - kHalfSecondSamples;
        if (MeanAbsoluteDeviation(samples + start, kHalfSecondSamples) > threshold) return end;
    }
    // No window stands out from the noise, so there is no speech end to cut at and the length
    // stays unchanged.
    return count;
}

std::vector<SentencePiece> CutAtSentences(const CUtteranceAlignment& joint,
                                          const CArray<CUtteranceAlignment*, CUtteranceAlignment*>& references,
                                          unsigned long shiftSamples, unsigned long count) {
    // Pieces start as not found, so leaving the loop early marks the current sentence and the
    // later ones as missing.
    std::vector<SentencePiece> pieces(static_cast<size_t>(references.GetSize()));
    const DWORD jointWords = joint.GetNumWordAlignments();
    DWORD w = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const CUtteranceAlignment* reference = references[static_cast<long>(i)];
        // A null reference counts as 0 words and stops the cutting, because the position of the
        // following sentences is then unknown.
        const DWORD words = reference != nullptr ? reference->GetNumWordAlignments() : 0;
        // Words missing from the joint alignment: this sentence and the rest are not found.
        if (words == 0 || words > jointWords - w) break;
        const unsigned long first = shiftSamples * joint[w].GetWordStartFrame();
        // Advances only by a number of words known to be left, so w never exceeds jointWords and
        // the subtraction above cannot wrap.
        w += words;
        // The next sentence's first word ends this one; the last sentence ends with its last word.
        const bool last = i + 1 == pieces.size() || w == jointWords;
        // With sentences of 3 and 4 words, the first piece ends where joint[3] starts and the
        // second where joint[6] ends. The test for w == jointWords in `last` keeps joint[w] within
        // the alignment.
        const DWORD endFrame = last ? joint[w - 1].GetWordEndFrame() : joint[w].GetWordStartFrame();
        const unsigned long end = std::min(shiftSamples * endFrame, count);
        if (end <= first) break;
        pieces[i] = {first, end, true};
    }
    return pieces;
}

bool IsPlausiblePiece(const CUtterance& piece, DWORD numWords) {
    constexpr DWORD kFewestCheckedWords = 5;
    constexpr DWORD kFewestFrames = 100;
    // Pieces of fewer than five words pass without being checked.
    if (numWords < kFewestCheckedWords) return true;
    const DWORD frames = piece.GetNumFrames();
    if (frames < kFewestFrames) return false;
    const CPhonemeLabeling& labels = piece.GetPhonemeLabeling();
    const DWORD n = labels.GetNumPhonemes();
    if (n == 0 || !labels.HasPhonemeStartFrames()) return true;
    const CString& phonemes = labels.GetPhonemes();
    // For the last phoneme this asks for start frame n, which has to stand for the end of the
    // labeling.
    auto length = [&labels](DWORD i) { return labels.GetPhonemeStartFrame(i + 1) - labels.GetPhonemeStartFrame(i); };
    DWORD first = 0, end = n;
    if (phonemes[0] == '_') {
        // Multiplying avoids the rounding of an integer division: in 200 frames a silence of 100
        // passes and one of 101 fails.
        if (2 * length(0) > frames) return false;
        first = 1;
    }
    // The first condition keeps a labeling that is a single '_' from being tested a second time as
    // trailing silence.
    if (end > first && phonemes[static_cast<int>(end - 1)] == '_') {
        if (2 * length(end - 1) > frames) return false;
        --end;
    }
    // Silences between the words are exempt. In 200 frames a phoneme of 50 passes and one of 51
    // fails.
    for (DWORD i = first; i < end; ++i)
        if (phonemes[static_cast<int>(i)] != '_' && 4 * length(i) > frames) return false;
    return true;
}

// `score`, `scores` and `flag` are written only after the last sentence is done, so a failure code
// leaves the caller's values untouched.
int PartC(const References& references, const ReferenceAlignments& referenceAlignments, const short* samples,
          unsigned long count, int partA, int& score, CArray<int, int>& scores, bool& flag, bool doubleShift,
          bool saveDebugWaves, CGraderBase& grader) {
    // Held until the function returns, early returns included, so the shared engine is not used by
    // another holder of this lock between the joint alignment and the grading of the pieces.
    std::lock_guard<platform::Mutex> engine(VessaEngineLock());
    // Limits and models, before any analysis.
    if (!UsableReferences(references, referenceAlignments)) return 1001;
    const long sentences = references.GetSize();
    unsigned long referenceWords = 0;
    for (long i = 0; i < sentences; ++i) referenceWords += referenceAlignments[i]->GetNumWordAlignments();
    if (referenceWords > kMaxReferenceWords) return 1000;
    // Limited before the trim, so the noise windows are taken from the end of the part that is
    // kept.
    count = std::min(count, kMaxSamples);
    CString joined;
    // The leading space keeps the last word of one sentence apart from the first word of the next.
    for (long i = 0; i < sentences; ++i) joined += " " + references[i]->GetSentence();
    CDictionary* dictionary = references[0]->GetDictionary();
    if (dictionary == nullptr) return 1001;
    CPhonemeDB* database = references[0]->GetPhonemeDB();
    if (database == nullptr) return 1002;

    // Reset only after the list, dictionary and database checks, so those failures leave the
    // earlier progress value in place.
    _progress_of_part_c = 0.0;
    if (samples == nullptr) return -1000;
    count = TrimTrailingSilence(samples, count);
    // The three-second minimum applies to the trimmed length, so a long recording can still fail
    // here.
    if (count < kFewestSpeechSamples) return -1000;

    CUtterance joint;
    const int aligned = joint.AlignUtterance(samples, static_cast<DWORD>(count), kRate, kBits, *database,
                                             joined.GetString(), *dictionary, false, true, false, doubleShift);
    // Only negative codes are failures here, whereas PartA goes on only when the alignment returns
    // 0.
    if (aligned < 0) return aligned;
    CUtteranceAlignment jointAlignment;
    joint.GetAlignment(jointAlignment);

    // The frame shift has to match the one the joint alignment used, or every cut would land at
    // the wrong sample.
    const std::vector<SentencePiece> pieces =
        CutAtSentences(jointAlignment, referenceAlignments, FrameShiftSamples(doubleShift), count);
    const unsigned tag = BufferTag(samples);
    // Starts as zeros, so a sentence skipped or rejected in the loop needs no further handling.
    std::vector<SentenceScores> perSentence(static_cast<size_t>(sentences));
    for (long i = 0; i < sentences; ++i) {
        // Before the second of four sentences this gives 0.8 + 0.2 x 1 / 4 = 0.85.
        _progress_of_part_c = 0.8 + 0.2 * static_cast<double>(i) / static_cast<double>(sentences);
        const SentencePiece& cut = pieces[static_cast<size_t>(i)];
        if (!cut.found) continue;
        const unsigned long start = cut.firstSample;
        const unsigned long length = cut.endSample - start;
        // 10,240 samples are about 0.46 s. Shorter pieces are not analysed and keep their zeros;
        // their debug wave ends in "_s".
        if (length < kFewestPieceSamples) {
            if (saveDebugWaves) {
                CString name;
                name.Format("PartC_%08x_%ld_s.wav", tag, i);
                SaveDebugWave(name, samples + start, length);
            }
            continue;
        }
        CUtterance piece;
        SentenceScores graded;
        DWORD pieceWords = 0;
        const bool ok = AnalyseAndGrade(samples + start, length, *references[i], *referenceAlignments[i], grader,
                                        piece, graded, pieceWords);
        // Scores are kept only if the piece also passes the plausibility check.
        if (ok && IsPlausiblePiece(piece, pieceWords)) perSentence[static_cast<size_t>(i)] = graded;
        if (saveDebugWaves) {
            const SentenceScores& s = perSentence[static_cast<size_t>(i)];
            CString name;
            // A graded but implausible piece is named with five zeros, while one whose analysis or
            // grading failed ends in "_r".
            if (ok)
                name.Format("PartC_%08x_%ld_%d_%d_%d_%d_%d.wav", tag, i, s.overall, s.pronunciation, s.pitch,
                            s.timing, s.intensity);
            else
                name.Format("PartC_%08x_%ld_r.wav", tag, i);
            SaveDebugWave(name, samples + start, length);
        }
    }

    scores.RemoveAll();
    double overallSum = 0.0, pronunciationSum = 0.0;
    for (const SentenceScores& s : perSentence) {
        AppendScores(scores, s);
        overallSum += s.overall;
        pronunciationSum += s.pronunciation;
    }
    // Divides by the number of all sentences, so a missing one lowers the result. Overall scores
    // of 60, 50 and 40 give 1.5 x 150 / 3 = 75. The reference check guarantees at least one
    // sentence.
    const double overall = 1.5 * overallSum / static_cast<double>(sentences);
    const double pronunciation = 1.5 * pronunciationSum / static_cast<double>(sentences);
    // The cap comes first and the cast then drops the fraction, so 75.75 becomes 75.
    score = static_cast<int>(std::min(100.0, overall));
    // 5 x partA / min(100, P) < 1.1, without dividing by a pronunciation score of 0.
    flag = 5.0 * partA < 1.1 * std::min(100.0, pronunciation);
    return 0;
}

// Unusable references or samples are not reported as a failure. They lead to zeros for the
// sentences, so the caller has to judge by the scores.
int PartA(const References& references, const ReferenceAlignments& referenceAlignments, const short* samples,
          unsigned long count, CArray<break_point, break_point>& breakPoints, CArray<int, int>& scores,
          bool doubleShift, bool saveDebugWaves, CGraderBase& grader) {
    std::lock_guard<platform::Mutex> engine(VessaEngineLock());
    const unsigned long shift = FrameShiftSamples(doubleShift);
    scores.RemoveAll();
    if (breakPoints.IsEmpty()) return 0;
    // The list check comes first, so references[0] is read only when it exists and is not null.
    const bool usable = UsableReferences(references, referenceAlignments) && samples != nullptr &&
                        references[0]->GetDictionary() != nullptr && references[0]->GetPhonemeDB() != nullptr;
    const long totalSentences = references.GetSize();
    const unsigned tag = BufferTag(samples);
    // Index of the segment's first sentence among all references; it carries over from segment to
    // segment.
    long g = 0;
    for (long b = 0; b < breakPoints.GetSize(); ++b) {
        break_point& segment = breakPoints[b];
        // The end is compared as unsigned, so a negative end is clamped too.
        if (count > 0 && static_cast<std::uint32_t>(segment.m_nEndSample) >= count)
            segment.m_nEndSample = static_cast<std::int32_t>(std::min<unsigned long>(count - 1, INT32_MAX));
        // Sentences past the references have nothing to be graded against.
        const long sentences = std::clamp<long>(segment.m_nNumSentences, 0, totalSentences - g);
        std::vector<SentenceScores> segmentScores(static_cast<size_t>(sentences));
        // Rejects empty and reversed ranges before the subtraction below, whose result would wrap
        // to a huge length when converted to DWORD.
        const bool cuttable = usable && count > 0 && segment.m_nFirstSample >= 0 &&
                              segment.m_nFirstSample < segment.m_nEndSample;
        CUtterance aligned;
        if (cuttable && sentences > 0 &&
            aligned.AlignUtterance(samples + segment.m_nFirstSample,
                                   static_cast<DWORD>(segment.m_nEndSample - segment.m_nFirstSample), kRate, kBits,
                                   *references[0]->GetPhonemeDB(), segment.m_strText.GetString(),
                                   *references[0]->GetDictionary(), false, false, false, doubleShift) == 0) {
            CUtteranceAlignment alignment;
            aligned.GetAlignment(alignment);
            const DWORD segmentWords = alignment.GetNumWordAlignments();
            DWORD w = 0;
            for (long k = 0; k < sentences; ++k) {
                const long index = g + k;
                const DWORD words = referenceAlignments[index]->GetNumWordAlignments();
                // Words missing from the segment's alignment: this and the later sentences score zeros.
                if (words == 0 || words > segmentWords - w) break;
                // Unlike CutAtSentences, a sentence here ends with its own last word, so a pause
                // before the next sentence is left out except for the short tail.
                const DWORD startFrame = alignment[w].GetPhonemeStartFrame(0);
                const DWORD endFrame = alignment[w + words - 1].GetWordEndFrame();
                // Advanced before the checks that may skip this sentence, so the next one still
                // starts at its own first word.
                w += words;
                // Frames count from the segment's start: with first sample 44,100 and a shift of
                // 220, frame 100 lies at sample 66,100.
                const unsigned long first = static_cast<unsigned long>(segment.m_nFirstSample) + shift * startFrame;
                if (endFrame < startFrame || first >= count) continue;
                // The test above guarantees that first is below count, so the remaining length
                // cannot wrap.
                const unsigned long length =
                    std::min(shift * (endFrame - startFrame) + kPieceTailSamples, count - first);
                if (saveDebugWaves) {
                    CString name;
                    name.Format("PartA_%08x_%ld.wav", tag, index);
                    SaveDebugWave(name, samples + first, length);
                }
                CUtterance piece;
                DWORD pieceWords = 0;
                // The result can be ignored because scores are written only on success, so a
                // failed piece keeps its zeros. PartC's minimum length and plausibility check are
                // not applied here.
                AnalyseAndGrade(samples + first, length, *references[index], *referenceAlignments[index], grader,
                                piece, segmentScores[static_cast<size_t>(k)], pieceWords);
            }
        }
        // Runs even when the segment was not aligned, so later segments keep their place in the
        // list.
        for (const SentenceScores& s : segmentScores) AppendScores(scores, s);
        g += sentences;
    }
    return 0;
}

}  // namespace multisentence
