// CLanguageOption: what depends on a sentence's language and on the learner's
// display choices, in one object the main dialog owns: the phoneme display
// set of English, Chinese and Japanese, the Chinese script, each language's
// dictionary and acoustic models, the fonts that draw sentences and phonemes
// in the panels and the result dialogs, and the engine's three graders.
//
// Display codes, one space across the languages: 0 KK, 1 DJ, 2 BPMF,
// 3 Pinyin, 4 Romaji (PhonemeSetOfDisplay gives the engine's set).
//
// Threads: the display settings and the script are atomics, written by the
// movie's command worker and the main dialog and read by the UI and the
// aligner. The dictionary and model pointers are plain: the main dialog sets
// them once the engine data is loaded, before it starts any worker that reads
// them; the option does not own them. Fonts are made and read on the UI
// thread (their LOGFONT may be copied anywhere). Graders grade under the
// engine lock (one grading at a time).
#pragma once

#include <atomic>

#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/grading/AttemptGrading.h"
#include "platform/gui/Font.h"

class CDictionary;
class CPhonemeDB;

class CLanguageOption {
public:
    enum : int { DISPLAY_KK = 0, DISPLAY_DJ = 1, DISPLAY_BPMF = 2, DISPLAY_PINYIN = 3, DISPLAY_ROMAJI = 4 };
    enum : int { SCRIPT_TRADITIONAL = 1, SCRIPT_SIMPLIFIED = 2 };

    // The face names of the table, bytes as the fonts take them. The BPMF face
    // is kept as written (its last character is the two bytes "?E").
    static const char* const kKKFace;
    static const char* const kDJFace;
    static const char* const kPinyinFace;
    static const char* const kBPMFFace;  // Big5 bytes
    // The font files that hold the KK, DJ and Pinyin faces (regular and bold),
    // in the program's fonts folder; start-up adds them (platform::AddPrivateFont).
    static constexpr const char* kPhoneticFontFiles[] = {"Vamlo-kk.ttf",     "Vamlo-kk-bold.ttf", "Vamlo-dj.ttf",
                                                         "Vamlo-dj-bold.ttf", "Vamlo-pinyin.ttf", "Vamlo-pinyin-bold.ttf"};

    CLanguageOption();
    virtual ~CLanguageOption();
    CLanguageOption(const CLanguageOption&) = delete;
    CLanguageOption& operator=(const CLanguageOption&) = delete;

    // Create the fonts of the table (phoneme fonts first, then sentence fonts).
    void LoadPhonemeFont();
    void LoadSentenceFont();

    // The font of the current settings, owned by the option.
    CFont* GetPhonemeFontEN();
    CFont* GetPhonemeFontZH();
    CFont* GetPhonemeDlgFontEN();
    CFont* GetPhonemeDlgFontZH();
    CFont* GetSetenceFontEN() { return &m_fontSentenceEN; }
    CFont* GetSetenceFontZH();
    CFont* GetSetenceDlgFontEN() { return &m_fontDlgSentenceEN; }
    CFont* GetSetenceDlgFontZH();
    CFont* GetSetenceFontJP() { return &m_fontSentenceJP; }
    CFont* GetSetenceDlgFontJP() { return &m_fontDlgSentenceJP; }
    CFont* GetPhonemeFontJP() { return &m_fontPhonemeJP; }
    CFont* GetPhonemeDlgFontJP() { return &m_fontPhonemeJP; }

    // The grader of a recording's language subtype (0 English, 1 Taiwan and
    // 2 mainland Mandarin, 3 Japanese; any other English), owned by the option.
    CGraderBase* GetGrader(int nSubL2Type);
    // Which grader a subtype takes: 0 English, 1 Chinese, 2 Japanese (grading::GradedLanguageOf).
    static int GraderIndexOf(int nSubL2Type);

    // The engine's phoneme set of a display code: 1 DJ, 2 BPMF, 3 Pinyin,
    // 4 Romaji, any other KK.
    static CPhonemeSet::PhonemeSetType PhonemeSetOfDisplay(int display);

    std::atomic<int> m_nEnPhonemeSystem{DISPLAY_KK};
    std::atomic<int> m_nZhPhonemeSystem{DISPLAY_BPMF};
    std::atomic<int> m_nEnSentenceFormat{0};  // stored only
    std::atomic<int> m_nZhScript{SCRIPT_TRADITIONAL};
    CDictionary* m_pDictEN = nullptr;
    CPhonemeDB* m_pDbEN = nullptr;
    CDictionary* m_pDictTW = nullptr;
    CPhonemeDB* m_pDbTW = nullptr;
    CDictionary* m_pDictCN = nullptr;
    CPhonemeDB* m_pDbCN = nullptr;
    std::atomic<int> m_nJpPhonemeSystem{DISPLAY_ROMAJI};
    CDictionary* m_pDictJP = nullptr;
    CPhonemeDB* m_pDbJP = nullptr;

private:
    CFont m_fontKK;
    CFont m_fontDJ;
    CFont m_fontPinyin;
    CFont m_fontBPMF;
    CFont m_fontKKBold;
    CFont m_fontDJBold;
    CFont m_fontPinyinBold;
    CFont m_fontBPMFBold;
    CFont m_fontSentenceEN;
    CFont m_fontSentenceBig5;
    CFont m_fontSentenceGB;
    CFont m_fontDlgSentenceEN;
    CFont m_fontDlgSentenceBig5;
    CFont m_fontDlgSentenceGB;
    CFont m_fontSentenceJP;
    CFont m_fontDlgSentenceJP;
    CFont m_fontPhonemeJP;
    grading::GraderSet m_graders;
};
