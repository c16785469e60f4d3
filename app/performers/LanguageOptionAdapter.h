// The panels' view of the program's language option: per language the
// dictionary and model pair, the grader, the phoneme display setting and the
// fonts, read from the CLanguageOption the main dialog owns (not owned here).
// The option must have its engine data set before a panel opens or grades,
// and its fonts loaded before a panel draws text (else the default face).
#pragma once

#include "app/dialogs/LanguageOption.h"
#include "app/performers/PerformerLanguage.h"

class CLanguageOptionAdapter : public CPerformerLanguage {
public:
    explicit CLanguageOptionAdapter(CLanguageOption& option) : m_option(option) {}

    CDictionary* GetDictionary(int subL2Type) override;
    CPhonemeDB* GetPhonemeDB(int subL2Type) override;
    CGraderBase* GetGrader(int l2Type) override;
    int GetPhonemeDisplay(int l2Type) override;
    int GetChineseScript() override { return m_option.m_nZhScript.load(); }
    LOGFONT GetSentenceFont(int l2Type) override;
    LOGFONT GetPhonemeFont(int l2Type) override;

private:
    CLanguageOption& m_option;
};
