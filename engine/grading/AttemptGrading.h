// Grading one attempt: the learner's samples analysed against the teacher's analysis, aligned and
// graded by the language's grader, in one call that holds the engine lock throughout. The learner
// panel, the real-time aligner, the continuous-test analysis and kelo-eval grade all grade through
// here, so an attempt is graded the same way wherever it comes from.
//
// GradedLanguageOf is the one map from a recording's sub-language code (0 English, 1 Taiwan
// Mandarin, 2 Mainland Mandarin, 3 Japanese) to the language whose grader grades it; GraderSet
// holds one grader per language.
//
// GradeAttempt may run on any thread (it touches no window); the caller keeps the teacher's
// records and the grader alive and unchanged until it returns.
#pragma once

#include <string>

#include "engine/grading/Grader.h"
#include "engine/grading/GraderJP.h"
#include "engine/grading/GraderTW.h"

class CDictionary;
class CPhonemeDB;
class COAudioWave;
class CUtterance;
class CUtteranceAlignment;

namespace grading {

enum class GradedLanguage { English = 0, Mandarin = 1, Japanese = 2 };

// 1 and 2 Mandarin, 3 Japanese, any other code English.
GradedLanguage GradedLanguageOf(int subL2Type);

// One grader per language; a grader keeps state between attempts (see CGraderBase).
class GraderSet {
public:
    CGraderBase& For(GradedLanguage language);

private:
    CGrader m_english;
    CGraderTW m_mandarin;
    CGraderJP m_japanese;
};

// The teacher's side of an attempt: its recording, analysis and alignment.
struct TeacherSide {
    COAudioWave* wave = nullptr;
    CUtterance* utterance = nullptr;  // analysed; the learner is analysed against it
    const CUtteranceAlignment* alignment = nullptr;
};

// The learner's recording: 16-bit samples at the models' rate, and the wave they came from. Without
// the two waves (teacher's and learner's) the grader's plain form grades.
struct LearnerSamples {
    const short* samples = nullptr;
    DWORD frameCount = 0;  // sample frames (mono)
    DWORD samplesPerSec = 0;
    unsigned bitsPerSample = 16;
    COAudioWave* wave = nullptr;
    // The result's learner record already holds the analysis against the teacher (the real-time
    // aligner matched the recording against several teachers): the attempt starts at its alignment.
    bool analysed = false;
};

// What a single English word is graded with in vocabulary mode: a fresh English grader, which also
// reads the learner's recording analysed on its own, as a reference of the sentence is. That analysis
// starts from the frames of the learner's analysis (the samples are framed once), or, with
// ownAnalysis, is the learner's analysis against the teacher itself (the real-time aligner's way).
struct VocabularyMode {
    bool enabled = false;  // and the teacher's language is English
    CPhonemeDB* db = nullptr;
    CDictionary* dictionary = nullptr;
    const char* sentence = nullptr;  // in the language's code page
    bool ownAnalysis = false;        // no database, dictionary or sentence needed then
};

struct AttemptInput {
    TeacherSide teacher;
    LearnerSamples learner;
    CGraderBase* grader = nullptr;  // the language's grader
    VocabularyMode vocabulary;
};

// The step an attempt stopped at.
enum class AttemptStep { Graded, LearnerAnalysis, Alignment, FreeAnalysis, Grading };

// The vocabulary-mode penalties the English grader kept (diagnostics for the log).
struct VocabularyPenalties {
    int formant = 0, formantState = 0, stateScore = 0, logProb = 0;
};

// The outcome of an attempt. The learner's analysis and alignment (which holds the utterance and
// word grade records) go to the caller's records, so that a panel grades into the records it
// draws from.
struct AttemptResult {
    AttemptResult(CUtterance& learnerUtterance, CUtteranceAlignment& learnerAlignment)
        : learner(learnerUtterance), alignment(learnerAlignment) {}

    CUtterance& learner;             // the learner's analysis
    CUtteranceAlignment& alignment;  // its alignment and grade records
    AttemptStep step = AttemptStep::Graded;
    int code = 0;                    // the failing analysis's code (0 when graded)
    bool vocabularyMode = false;     // graded as a single English word
    VocabularyPenalties penalties;   // when vocabularyMode

    bool Graded() const { return step == AttemptStep::Graded; }
    // "learner analysis -4" and the like; empty when graded.
    std::string Error() const;
};

// Analyses, aligns and grades one attempt under the engine lock; result.Graded() tells whether
// every step succeeded (the learner's analysis and alignment are kept up to the failing step).
void GradeAttempt(const AttemptInput& input, AttemptResult& result);

}  // namespace grading
