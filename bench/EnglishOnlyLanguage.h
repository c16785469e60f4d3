// The language option of the panel benchmarks: English only, with the shipped dictionary, models
// and grader loaded from the source tree.
#pragma once

#include <cstdio>

#include "app/performers/PerformerLanguage.h"
#include "engine/Dictionary/Dictionary.h"
#include "engine/frontend/PhonemeDB.h"
#include "engine/grading/Grader.h"
#include "tests/support/TestPaths.h"

namespace bench {

class EnglishOnly : public CPerformerLanguage {
public:
    EnglishOnly()
        : loaded(dict.LoadFromFile(testsupport::SourcePath("data/Vamlo-Dictionary.txt").c_str()) == 0 &&
                 db.LoadFromFile(testsupport::SourcePath("data/ORNU-db.hmm").c_str()) == 0) {}
    CDictionary* GetDictionary(int) override { return &dict; }
    CPhonemeDB* GetPhonemeDB(int) override { return &db; }
    CGraderBase* GetGrader(int) override { return &grader; }
    int GetPhonemeDisplay(int) override { return DISPLAY_KK; }
    int GetChineseScript() override { return 1; }
    LOGFONT GetSentenceFont(int) override { return Font(); }
    LOGFONT GetPhonemeFont(int) override { return Font(); }

    CDictionary dict;
    CPhonemeDB db;
    CGrader grader;
    const bool loaded;  // after the data it reports on

private:
    static LOGFONT Font() {
        LOGFONT font{};
        font.lfHeight = -14;
        std::snprintf(font.lfFaceName, sizeof font.lfFaceName, "%s", "DejaVu Sans");
        return font;
    }
};

}  // namespace bench
