// The exported multi-sentence entry points: each grades its pieces with its own English grader.
#include "engine/grading/Grader.h"
#include "engine/grading/MultiSentence.h"

// Returns PartC's own result. The score, score list and flag are handed on by reference, so the
// caller's objects must outlive the call.
int part_c(const CArray<CUtterance*, CUtterance*>& references,
           const CArray<CUtteranceAlignment*, CUtteranceAlignment*>& referenceAlignments, const short* samples,
           unsigned long count, int partA, int& score, CArray<int, int>& scores, bool& flag, bool doubleShift,
           bool saveDebugWaves) {
    // A local grader lives for this one call, so nothing stored in it reaches the next call.
    CGrader grader;
    return multisentence::PartC(references, referenceAlignments, samples, count, partA, score, scores, flag,
                                doubleShift, saveDebugWaves, grader);
}

// Works like part_c, but hands PartA the caller's break point list in place of a part number and
// flag.
int part_a(const CArray<CUtterance*, CUtterance*>& references,
           const CArray<CUtteranceAlignment*, CUtteranceAlignment*>& referenceAlignments, const short* samples,
           unsigned long count, CArray<break_point, break_point>& breakPoints, CArray<int, int>& scores,
           bool doubleShift, bool saveDebugWaves) {
    CGrader grader;
    return multisentence::PartA(references, referenceAlignments, samples, count, breakPoints, scores, doubleShift,
                                saveDebugWaves, grader);
}
