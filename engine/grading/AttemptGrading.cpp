/*
 * Takes one attempt through learner analysis, alignment, an optional second analysis and grading,
 * and stops at the first step that fails. GradeAttempt resets the outcome and takes the engine
 * lock; Grade then does the work and records a failure through Fail as a step and a code. Analyses
 * and grades land in the caller's own records, which the result refers to. A single-word attempt
 * in vocabulary mode can share one set of frames between its two analyses.
 */
#include "engine/grading/AttemptGrading.h"

#include <mutex>

#include "engine/VessaEngine.h"
#include "engine/records/AlignmentResult.h"
#include "engine/analysis/Utterance.h"

namespace grading {

GradedLanguage GradedLanguageOf(int subL2Type) {
    switch (subL2Type) {
    case 1:
    case 2: return GradedLanguage::Mandarin;
    case 3: return GradedLanguage::Japanese;
    default: return GradedLanguage::English;
    }
}

// Returns a reference to a member, valid only while the set lives. Repeated calls for a language
// give the same grader, with whatever state it kept.
CGraderBase& GraderSet::For(GradedLanguage language) {
    switch (language) {
    case GradedLanguage::Mandarin: return m_mandarin;
    case GradedLanguage::Japanese: return m_japanese;
    default: return m_english;
    }
}

std::string AttemptResult::Error() const {
    switch (step) {
    case AttemptStep::LearnerAnalysis: return "learner analysis " + std::to_string(code);
    case AttemptStep::Alignment: return "no alignment";
    case AttemptStep::FreeAnalysis: return "free learner analysis " + std::to_string(code);
    case AttemptStep::Grading: return "grading failed";
    default: return {};
    }
}

namespace {

// Records the failing step; false so that callers can return it.
bool Fail(AttemptResult& result, AttemptStep step, int code) {
    result.step = step;
    result.code = code;
    return false;
}

// The learner's analysis against the teacher; `frontEnd` receives the learner's frames when the
// attempt may be graded as a single word, whose analysis on its own then starts from them.
int AnalyseLearner(const AttemptInput& in, CUtterance& learner, CUtterance& frontEnd, bool& framed) {
    const LearnerSamples& samples = in.learner;
    CUtterance& teacher = *in.teacher.utterance;
    CUtterance::CAnalyzeUttOptions options;
    CUtterance::SetStudentDefaultUttOptions(options);
    // Framing is split off only when a second analysis may follow; with ownAnalysis there is none,
    // so the samples go straight into one call.
    framed = in.vocabulary.enabled && !in.vocabulary.ownAnalysis;
    if (!framed)
        return learner.AnalyzeUtterance(samples.samples, samples.frameCount, samples.samplesPerSec,
                                        samples.bitsPerSample, teacher, options, false);
    const int code = frontEnd.AnalyzeFrontEnd(samples.samples, samples.frameCount, samples.samplesPerSec,
                                              samples.bitsPerSample, teacher);
    // A front-end failure returns its own code and leaves the learner's record unanalysed.
    return code != 0 ? code : learner.AnalyzeUtterance(frontEnd, teacher, options, false);
}

// The learner's recording analysed on its own, from the learner's frames where they serve.
int AnalyseOnItsOwn(const AttemptInput& in, const CUtterance* frontEnd, CUtterance& free) {
    const VocabularyMode& vocab = in.vocabulary;
    CUtterance::CAnalyzeUttOptions options;
    CUtterance::SetTeacherDefaultUttOptions(options);
    if (frontEnd != nullptr) {
        const int code = free.AnalyzeUtterance(*frontEnd, *vocab.db, vocab.sentence, *vocab.dictionary, options);
        // Success and other failures end here; only -4 falls through to the raw samples, which are
        // then framed afresh.
        if (code != -4) return code;  // -4: the frames do not serve (another database)
    }
    const LearnerSamples& learner = in.learner;
    return free.AnalyzeUtterance(learner.samples, learner.frameCount, learner.samplesPerSec, learner.bitsPerSample,
                                 *vocab.db, vocab.sentence, *vocab.dictionary, options);
}

bool Grade(const AttemptInput& in, AttemptResult& result) {
    const TeacherSide& teacher = in.teacher;
    const LearnerSamples& learner = in.learner;
    // Must come first, because AnalyseLearner dereferences the teacher's utterance.
    if (teacher.utterance == nullptr) return Fail(result, AttemptStep::LearnerAnalysis, 0);
    CUtterance frontEnd;
    bool framed = false;
    // A learner analysed beforehand leaves framed false, so a later analysis on its own starts
    // from the samples.
    if (!learner.analysed) {
        const int code = AnalyseLearner(in, result.learner, frontEnd, framed);
        if (code != 0) return Fail(result, AttemptStep::LearnerAnalysis, code);
    }
    if (!result.learner.GetAlignment(result.alignment)) return Fail(result, AttemptStep::Alignment, 0);
    // Both recordings for the grader's wave form, or neither for its plain form.
    const bool waves = teacher.wave != nullptr && learner.wave != nullptr;
    // With waves false, either pointer being set means exactly one recording is present, which is
    // refused. The grader is required even where the single-word path below does not use it.
    if (teacher.alignment == nullptr || in.grader == nullptr || (!waves && (teacher.wave || learner.wave)))
        return Fail(result, AttemptStep::Grading, 0);
    // The aligned word count decides, not the request alone: a two-word alignment goes to the
    // language's grader even with vocabulary mode enabled.
    result.vocabularyMode = in.vocabulary.enabled && result.alignment.GetNumWordAlignments() == 1;
    if (!result.vocabularyMode) {
        const bool graded = waves ? in.grader->ComputeGrades(*teacher.wave, *teacher.utterance, *teacher.alignment,
                                                             *learner.wave, result.learner, result.alignment)
                                  : in.grader->ComputeGrades(*teacher.utterance, *teacher.alignment, result.learner,
                                                             result.alignment);
        return graded || Fail(result, AttemptStep::Grading, 0);
    }
    const VocabularyMode& vocab = in.vocabulary;
    CUtterance analysedAlone;
    // With ownAnalysis this aliases the learner's record, so the grader receives the same object
    // twice.
    CUtterance& free = vocab.ownAnalysis ? result.learner : analysedAlone;
    if (!vocab.ownAnalysis) {
        // Checked only on this path, since AnalyseOnItsOwn dereferences the database and
        // dictionary.
        if (vocab.db == nullptr || vocab.dictionary == nullptr || vocab.sentence == nullptr)
            return Fail(result, AttemptStep::FreeAnalysis, 0);
        const int code = AnalyseOnItsOwn(in, framed ? &frontEnd : nullptr, free);
        if (code != 0) return Fail(result, AttemptStep::FreeAnalysis, code);
    }
    CGrader english;  // a fresh grader per single-word attempt
    const bool graded =
        waves ? english.ComputeVocabGrades(*teacher.wave, *teacher.utterance, *teacher.alignment, *learner.wave,
                                           result.learner, result.alignment, free)
              : english.ComputeVocabGrades(*teacher.utterance, *teacher.alignment, result.learner, result.alignment,
                                           free);
    // Copied before the local grader goes out of scope, and also when grading failed.
    const CPronunciationGrader& penalties = english.GetPronunciationGrader();
    result.penalties = {penalties.GetVocabFormantPenalty(), penalties.GetVocabFormantStatePenalty(),
                        penalties.GetVocabStateScorePenalty(), penalties.GetVocabLogProbPenalty()};
    return graded || Fail(result, AttemptStep::Grading, 0);
}

}  // namespace

void GradeAttempt(const AttemptInput& input, AttemptResult& result) {
    // Clears what an earlier attempt may have left, so a reused result reports only this one.
    result.step = AttemptStep::Graded;
    result.code = 0;
    result.vocabularyMode = false;
    result.penalties = {};
    std::lock_guard<platform::Mutex> engine(VessaEngineLock());
    Grade(input, result);
}

}  // namespace grading
