/*
 * Answers a panel's questions about language by switching on a code and reading the matching
 * member of the referenced CLanguageOption. Dictionary and phoneme database go by sub-class and
 * are null for an unknown code, while grader, display setting and fonts go by class and fall back
 * to English. The adapter stores no answer, so a changed option shows at the next call.
 */
#include "app/performers/LanguageOptionAdapter.h"

CDictionary* CLanguageOptionAdapter::GetDictionary(int subL2Type) {
    switch (subL2Type) {
    case SUB_ENGLISH: return m_option.m_pDictEN;
    case SUB_TAIWAN: return m_option.m_pDictTW;
    case SUB_MAINLAND: return m_option.m_pDictCN;
    case SUB_JAPANESE: return m_option.m_pDictJP;
    default: return nullptr;
    }
}

// Must know the same sub-classes as GetDictionary: CPerformer::ChooseEngineData takes the two as a
// pair and keeps its earlier pair when either is null.
CPhonemeDB* CLanguageOptionAdapter::GetPhonemeDB(int subL2Type) {
    switch (subL2Type) {
    case SUB_ENGLISH: return m_option.m_pDbEN;
    case SUB_TAIWAN: return m_option.m_pDbTW;
    case SUB_MAINLAND: return m_option.m_pDbCN;
    case SUB_JAPANESE: return m_option.m_pDbJP;
    default: return nullptr;
    }
}

CGraderBase* CLanguageOptionAdapter::GetGrader(int l2Type) {
    // The option chooses by sub-class; both Mandarin sub-classes share one grader.
    return m_option.GetGrader(l2Type == L2_CHINESE ? SUB_TAIWAN : l2Type == L2_JAPANESE ? SUB_JAPANESE : SUB_ENGLISH);
}

int CLanguageOptionAdapter::GetPhonemeDisplay(int l2Type) {
    switch (l2Type) {
    case L2_CHINESE: return m_option.m_nZhPhonemeSystem.load();
    case L2_JAPANESE: return m_option.m_nJpPhonemeSystem.load();
    default: return m_option.m_nEnPhonemeSystem.load();
    }
}

LOGFONT CLanguageOptionAdapter::GetSentenceFont(int l2Type) {
    switch (l2Type) {
    case L2_CHINESE: return m_option.GetSetenceFontZH()->LogFont();
    case L2_JAPANESE: return m_option.GetSetenceFontJP()->LogFont();
    default: return m_option.GetSetenceFontEN()->LogFont();
    }
}

LOGFONT CLanguageOptionAdapter::GetPhonemeFont(int l2Type) {
    switch (l2Type) {
    case L2_CHINESE: return m_option.GetPhonemeFontZH()->LogFont();
    case L2_JAPANESE: return m_option.GetPhonemeFontJP()->LogFont();
    default: return m_option.GetPhonemeFontEN()->LogFont();
    }
}
