// The engine's language graders that the language option owns: index 0 the
// English grader, 1 the Chinese, 2 the Japanese. Null while the engine has no
// grader of that language. UI thread (called by the option's constructor).
#pragma once

#include <memory>

class CGraderBase;

std::unique_ptr<CGraderBase> MakeLanguageGrader(int index);
