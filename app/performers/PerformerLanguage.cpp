/*
 * Picks the grader for a recording's sub-class through its graded language; whatever is neither
 * Mandarin nor Japanese gets English.
 */
#include "app/performers/PerformerLanguage.h"

#include "engine/grading/AttemptGrading.h"

CGraderBase* CPerformerLanguage::GetGraderOfSub(int subL2Type) {
    switch (grading::GradedLanguageOf(subL2Type)) {
    case grading::GradedLanguage::Mandarin: return GetGrader(L2_CHINESE);
    case grading::GradedLanguage::Japanese: return GetGrader(L2_JAPANESE);
    default: return GetGrader(L2_ENGLISH);
    }
}
