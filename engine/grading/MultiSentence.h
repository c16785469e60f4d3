// Analysis of recordings that hold more than one sentence.
//
// part_c takes one continuous recording in which the learner read the reference sentences in
// order, aligns it against all of them joined, cuts it at the aligned sentence boundaries and
// analyses and grades every piece against its own reference with its own English grader
// (CGrader, MultiSentenceEntry.cpp); it returns five scores per sentence (overall, pronunciation,
// pitch, timing, intensity) and an overall score. The free part_a grades a recording that the
// caller has already cut into segments (break_point) of one or more sentences each.
//
// Input: the references are analysed reference utterances with their alignment results, in
// reading order (pointers the caller owns; the dictionary and model database of the first serve
// the joint alignment); the samples are 22,050 Hz, 16-bit mono.
// Threads: both hold the engine lock (engine/VessaEngine.h) for their whole run; only one part_c
// runs at a time. Its progress is the atomic _progress_of_part_c (engine/analysis/Network.h): 0 at
// the start, 0.8 x frame / frames during the joint alignment, 0.8 + 0.2 x i / sentences before
// sentence i is analysed; another thread may read it (and reset it) at any time.
// Failures of part_c: 1000 more than 1,000 reference words; 1001 no reference, reference and
// alignment lists of different sizes, a null entry, or no dictionary; 1002 no model database;
// -1000 less than 3 s (66,150 samples) of speech after the trailing silence is cut; the joint
// alignment's negative code. A sentence that cannot be cut, analysed or graded, or whose piece
// fails the plausibility check, scores five zeros and the others go on.
// Debug waves (on request) are written into the temporary folder and logged at level 5.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/analysis/Network.h"
#include "engine/analysis/Utterance.h"
#include "engine/records/AlignmentResult.h"
#include "platform/Array.h"
#include "platform/CString.h"

class CGraderBase;

// One segment of a recording: the number of sentences read in it, a field part_a does not read,
// its first sample and its end sample (exclusive), and the joined text of its sentences. Copy
// and move both copy, so a moved-from segment keeps its values.
class break_point {
public:
    break_point() = default;
    break_point(int first, int end, int numSentences)
        : m_nNumSentences(numSentences), m_nFirstSample(first), m_nEndSample(end) {}
    break_point(const break_point& other) = default;
    break_point(break_point&& other) : break_point(static_cast<const break_point&>(other)) {}
    break_point& operator=(const break_point& other) = default;
    break_point& operator=(break_point&& other) { return *this = static_cast<const break_point&>(other); }
    ~break_point() = default;

    std::int32_t m_nNumSentences = 0;
    std::int32_t m_nReserved = 0;
    std::int32_t m_nFirstSample = 0;
    std::int32_t m_nEndSample = 0;
    CString m_strText;
};

// 0 with `score`, `scores` (5 per sentence) and `flag` (true when 5 x partA falls below 1.1 x the
// pronunciation score), or a failure above. doubleShift aligns with a 440-sample frame shift.
int part_c(const CArray<CUtterance*, CUtterance*>& references,
           const CArray<CUtteranceAlignment*, CUtteranceAlignment*>& referenceAlignments, const short* samples,
           unsigned long count, int partA, int& score, CArray<int, int>& scores, bool& flag, bool doubleShift,
           bool saveDebugWaves);

// Always 0; `scores` receives five scores per sentence over all segments in order. An end sample
// at or past count becomes count - 1 in the caller's segment.
int part_a(const CArray<CUtterance*, CUtterance*>& references,
           const CArray<CUtteranceAlignment*, CUtteranceAlignment*>& referenceAlignments, const short* samples,
           unsigned long count, CArray<break_point, break_point>& breakPoints, CArray<int, int>& scores,
           bool doubleShift, bool saveDebugWaves);

namespace multisentence {

constexpr unsigned long kMaxSamples = 2646000;     // 120 s at 22,050 Hz
constexpr unsigned long kFewestSpeechSamples = 66150;  // 3 s
constexpr unsigned long kFewestPieceSamples = 10240;
constexpr unsigned long kMaxReferenceWords = 1000;

// The workers of part_c and part_a with the grader that grades each piece.
int PartC(const CArray<CUtterance*, CUtterance*>& references,
          const CArray<CUtteranceAlignment*, CUtteranceAlignment*>& referenceAlignments, const short* samples,
          unsigned long count, int partA, int& score, CArray<int, int>& scores, bool& flag, bool doubleShift,
          bool saveDebugWaves, CGraderBase& grader);
int PartA(const CArray<CUtterance*, CUtterance*>& references,
          const CArray<CUtteranceAlignment*, CUtteranceAlignment*>& referenceAlignments, const short* samples,
          unsigned long count, CArray<break_point, break_point>& breakPoints, CArray<int, int>& scores,
          bool doubleShift, bool saveDebugWaves, CGraderBase& grader);

// The length to keep of a recording without its trailing silence: recordings under 30 s are kept
// whole; otherwise the end of the last half-second that is louder than 4 x the quietest of ten
// half-second windows near the end.
unsigned long TrimTrailingSilence(const short* samples, unsigned long count);

// One sentence's samples [firstSample, endSample) in the joint recording; found false when its
// words are not all in the joint alignment or it would be empty (and then for all after it).
struct SentencePiece {
    unsigned long firstSample = 0;
    unsigned long endSample = 0;
    bool found = false;
};
// Cuts the joint alignment into the reference sentences in order: a sentence runs from its first
// word's start to the next sentence's first word's start, the last one to its last word's end
// (bounded by count). shiftSamples is the frame shift of the joint alignment.
std::vector<SentencePiece> CutAtSentences(const CUtteranceAlignment& joint,
                                          const CArray<CUtteranceAlignment*, CUtteranceAlignment*>& references,
                                          unsigned long shiftSamples, unsigned long count);

// False when a graded piece of 5 or more words is implausible: under 100 frames, a leading or a
// trailing silence over half its frames, or a phoneme between them over a quarter.
bool IsPlausiblePiece(const CUtterance& piece, DWORD numWords);

}  // namespace multisentence
