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

bool Grade(const AttemptInput& in, AttemptResult& result) {
    const TeacherSide& teacher = in.teacher;
    const LearnerSamples& learner = in.learner;
    if (teacher.utterance == nullptr) return Fail(result, AttemptStep::LearnerAnalysis, 0);
    CUtterance::CAnalyzeUttOptions learnerOptions, freeOptions;
    CUtterance::SetStudentDefaultUttOptions(learnerOptions);
    CUtterance::SetTeacherDefaultUttOptions(freeOptions);
    int code = result.learner.AnalyzeUtterance(learner.samples, learner.frameCount, learner.samplesPerSec,
                                               learner.bitsPerSample, *teacher.utterance, learnerOptions, false);
    if (code != 0) return Fail(result, AttemptStep::LearnerAnalysis, code);
    if (!result.learner.GetAlignment(result.alignment)) return Fail(result, AttemptStep::Alignment, 0);
    if (teacher.wave == nullptr || teacher.alignment == nullptr || learner.wave == nullptr || in.grader == nullptr)
        return Fail(result, AttemptStep::Grading, 0);
    result.vocabularyMode = in.vocabulary.enabled && result.alignment.GetNumWordAlignments() == 1;
    if (!result.vocabularyMode)
        return in.grader->ComputeGrades(*teacher.wave, *teacher.utterance, *teacher.alignment, *learner.wave,
                                        result.learner, result.alignment) ||
               Fail(result, AttemptStep::Grading, 0);
    const VocabularyMode& vocab = in.vocabulary;
    if (vocab.db == nullptr || vocab.dictionary == nullptr || vocab.sentence == nullptr)
        return Fail(result, AttemptStep::FreeAnalysis, 0);
    CUtterance freeLearner;
    code = freeLearner.AnalyzeUtterance(learner.samples, learner.frameCount, learner.samplesPerSec,
                                        learner.bitsPerSample, *vocab.db, vocab.sentence, *vocab.dictionary,
                                        freeOptions);
    if (code != 0) return Fail(result, AttemptStep::FreeAnalysis, code);
    CGrader english;  // a fresh grader per single-word attempt
    const bool graded = english.ComputeVocabGrades(*teacher.wave, *teacher.utterance, *teacher.alignment,
                                                   *learner.wave, result.learner, result.alignment, freeLearner);
    const CPronunciationGrader& penalties = english.GetPronunciationGrader();
    result.penalties = {penalties.GetVocabFormantPenalty(), penalties.GetVocabFormantStatePenalty(),
                        penalties.GetVocabStateScorePenalty(), penalties.GetVocabLogProbPenalty()};
    return graded || Fail(result, AttemptStep::Grading, 0);
}

}  // namespace

void GradeAttempt(const AttemptInput& input, AttemptResult& result) {
    result.step = AttemptStep::Graded;
    result.code = 0;
    result.vocabularyMode = false;
    result.penalties = {};
    std::lock_guard<platform::Mutex> engine(VessaEngineLock());
    Grade(input, result);
}

}  // namespace grading
