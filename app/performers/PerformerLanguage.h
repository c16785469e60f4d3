// What the waveform panels use of the language option: per language the
// dictionary and model database, the grader, the phoneme display setting and
// the sentence and phoneme fonts.
//
// The program's language option answers through CLanguageOptionAdapter;
// tests give their own. The objects returned are owned by the implementation
// and outlive the panels' use of them.
#pragma once

#include "platform/gui/Bitmap.h"

class CDictionary;
class CPhonemeDB;
class CGraderBase;

class CPerformerLanguage {
public:
    // Sub-classes of a recording (COAudioWave::GetSubL2Type) and language
    // classes (GetL2Type).
    enum SubL2 : int { SUB_ENGLISH = 0, SUB_TAIWAN = 1, SUB_MAINLAND = 2, SUB_JAPANESE = 3 };
    enum L2 : int { L2_ENGLISH = 0, L2_CHINESE = 1, L2_JAPANESE = 3 };
    // Phoneme display settings.
    enum Display : int { DISPLAY_KK = 0, DISPLAY_DJ = 1, DISPLAY_BPMF = 2, DISPLAY_PINYIN = 3, DISPLAY_ROMAJI = 4 };

    virtual ~CPerformerLanguage() = default;
    // The pair of a sub-class 0 to 3; null for any other value.
    virtual CDictionary* GetDictionary(int subL2Type) = 0;
    virtual CPhonemeDB* GetPhonemeDB(int subL2Type) = 0;
    // The English, Chinese and Japanese graders (L2 class 0, 1, 3).
    virtual CGraderBase* GetGrader(int l2Type) = 0;
    // The grader of a recording's sub-class (grading::GradedLanguageOf decides
    // the language).
    CGraderBase* GetGraderOfSub(int subL2Type);
    // The display setting of a language class.
    virtual int GetPhonemeDisplay(int l2Type) = 0;
    // 2 when Chinese text is shown in simplified characters.
    virtual int GetChineseScript() = 0;
    virtual LOGFONT GetSentenceFont(int l2Type) = 0;
    virtual LOGFONT GetPhonemeFont(int l2Type) = 0;
};
