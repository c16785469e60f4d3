/*
 * Returns null whatever index it is given and builds nothing.
 */
#include "app/dialogs/LanguageGraders.h"

#include "engine/grading/GraderBase.h"

std::unique_ptr<CGraderBase> MakeLanguageGrader(int) { return nullptr; }
