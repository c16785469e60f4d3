/*
 * Creates a fixed set of fonts and picks among them by the current display settings. The two Load
 * methods fill the CFont members and may run in either order, but before the fonts are used. The
 * getters hand out pointers to those members and read the settings at each call, so a caller must
 * ask again after a setting changes. Grader and grader index both come from
 * grading::GradedLanguageOf, which keeps them in agreement.
 */
#include "app/dialogs/LanguageOption.h"

#include "audio/ErrorReport.h"

const char* const CLanguageOption::kKKFace = "Vamlo's KK Phonetic Symbol";
const char* const CLanguageOption::kDJFace = "Vamlo's DJ Phonetic Symbol";
const char* const CLanguageOption::kPinyinFace = "Vamlo Pinyin Phonetic Symbol";
// The question mark also ends the last hex escape; an E directly after \xFA would be read as one
// more hex digit.
const char* const CLanguageOption::kBPMFFace = "\xB7\x73\xB2\xD3\xA9\xFA?E";

namespace {

// CreateFont reads a negative height as character height and a positive one as cell height, which
// includes internal leading, so -15 and 18 are not on one scale.
constexpr LONG kPanelHeight = -15;      // character height, pixels
constexpr LONG kDialogHeight = 18;      // cell height, pixels
constexpr LONG kJapaneseHeight = -12;   // character height of the panels' Japanese sentences
// Semi-bold on the Windows scale, where FW_BOLD is 700.
constexpr LONG kBoldWeight = 600;
constexpr BYTE kPitchAndFamily = 32;    // variable pitch, Swiss family

// One font of the table: no width, slant, underline or strike-out; default
// precision and quality.
void Make(CFont& font, LONG height, LONG weight, BYTE charSet, const char* face, const char* step, const char* what) {
    // Dropping the old font first lets a Load method run again. The CFont object stays the same,
    // so pointers already handed out remain valid and refer to the new font.
    font.DeleteObject();
    font.CreateFont(height, 0, 0, 0, weight, 0, 0, 0, charSet, 0, 0, 0, kPitchAndFamily, face);
    dLog(CErrorReport::LOG_DEBUG, "<%s> Created the %s font.", step, what);
}

}  // namespace

CLanguageOption::CLanguageOption() = default;

CLanguageOption::~CLanguageOption() {
    // The list is kept by hand: a font member added to the class must be added here as well as to
    // a Load method.
    for (CFont* font : {&m_fontKK, &m_fontDJ, &m_fontPinyin, &m_fontBPMF, &m_fontKKBold, &m_fontDJBold,
                        &m_fontPinyinBold, &m_fontBPMFBold, &m_fontSentenceEN, &m_fontSentenceBig5, &m_fontSentenceGB,
                        &m_fontDlgSentenceEN, &m_fontDlgSentenceBig5, &m_fontDlgSentenceGB, &m_fontSentenceJP,
                        &m_fontDlgSentenceJP, &m_fontPhonemeJP})
        font->DeleteObject();
}

void CLanguageOption::LoadPhonemeFont() {
    const char* step = "LoadPhonemeFont";
    Make(m_fontKK, kPanelHeight, FW_NORMAL, ANSI_CHARSET, kKKFace, step, "KK phoneme");
    Make(m_fontDJ, kPanelHeight, FW_NORMAL, ANSI_CHARSET, kDJFace, step, "DJ phoneme");
    Make(m_fontPinyin, kPanelHeight, FW_NORMAL, ANSI_CHARSET, kPinyinFace, step, "Pinyin phoneme");
    // The BPMF face needs the Big5 character set, in which its name is written too; the other
    // phonetic faces use the ANSI set.
    Make(m_fontBPMF, kPanelHeight, FW_NORMAL, CHINESEBIG5_CHARSET, kBPMFFace, step, "BPMF phoneme");
    Make(m_fontKKBold, kPanelHeight, kBoldWeight, ANSI_CHARSET, kKKFace, step, "bold KK phoneme");
    Make(m_fontDJBold, kPanelHeight, kBoldWeight, ANSI_CHARSET, kDJFace, step, "bold DJ phoneme");
    Make(m_fontPinyinBold, kPanelHeight, kBoldWeight, ANSI_CHARSET, kPinyinFace, step, "bold Pinyin phoneme");
    Make(m_fontBPMFBold, kPanelHeight, kBoldWeight, CHINESEBIG5_CHARSET, kBPMFFace, step, "bold BPMF phoneme");
    // Japanese phonemes have this one font, already bold, and both the panel and the dialog getter
    // return it.
    Make(m_fontPhonemeJP, kPanelHeight, kBoldWeight, ANSI_CHARSET, "Arial", step, "Japanese phoneme");
}

void CLanguageOption::LoadSentenceFont() {
    const char* step = "LoadSentenceFont";
    // A null face name leaves the choice of typeface to the font mapper, guided by the other
    // attributes.
    Make(m_fontSentenceEN, kPanelHeight, FW_NORMAL, ANSI_CHARSET, nullptr, step, "English sentence");
    Make(m_fontSentenceBig5, kPanelHeight, FW_NORMAL, CHINESEBIG5_CHARSET, "MingLiu", step, "Big5 sentence");
    Make(m_fontSentenceGB, kPanelHeight, FW_NORMAL, GB2312_CHARSET, "SimSun", step, "GB sentence");
    Make(m_fontDlgSentenceEN, kDialogHeight, FW_NORMAL, ANSI_CHARSET, nullptr, step, "English dialog sentence");
    Make(m_fontDlgSentenceBig5, kDialogHeight, FW_NORMAL, CHINESEBIG5_CHARSET, "MingLiu", step,
         "Big5 dialog sentence");
    Make(m_fontDlgSentenceGB, kDialogHeight, FW_NORMAL, GB2312_CHARSET, "SimSun", step, "GB dialog sentence");
    // Japanese has its own sizes: -12 in the panels and -15 in the dialogs, where the other
    // languages use 18.
    Make(m_fontSentenceJP, kJapaneseHeight, FW_NORMAL, SHIFTJIS_CHARSET, "MS UI Gothic", step, "Japanese sentence");
    Make(m_fontDlgSentenceJP, kPanelHeight, FW_NORMAL, SHIFTJIS_CHARSET, "MS UI Gothic", step,
         "Japanese dialog sentence");
}

// Any code other than KK selects DJ; likewise any Chinese code other than BPMF selects Pinyin.
CFont* CLanguageOption::GetPhonemeFontEN() { return m_nEnPhonemeSystem == DISPLAY_KK ? &m_fontKK : &m_fontDJ; }
CFont* CLanguageOption::GetPhonemeFontZH() { return m_nZhPhonemeSystem == DISPLAY_BPMF ? &m_fontBPMF : &m_fontPinyin; }
CFont* CLanguageOption::GetPhonemeDlgFontEN() {
    // The dialog variants differ from the panel ones in weight alone; both are created at
    // kPanelHeight.
    return m_nEnPhonemeSystem == DISPLAY_KK ? &m_fontKKBold : &m_fontDJBold;
}
CFont* CLanguageOption::GetPhonemeDlgFontZH() {
    return m_nZhPhonemeSystem == DISPLAY_BPMF ? &m_fontBPMFBold : &m_fontPinyinBold;
}
CFont* CLanguageOption::GetSetenceFontZH() {
    // The script setting alone decides here, so traditional text can go with Pinyin phonemes. Any
    // value other than traditional gives the GB font.
    return m_nZhScript == SCRIPT_TRADITIONAL ? &m_fontSentenceBig5 : &m_fontSentenceGB;
}
CFont* CLanguageOption::GetSetenceDlgFontZH() {
    return m_nZhScript == SCRIPT_TRADITIONAL ? &m_fontDlgSentenceBig5 : &m_fontDlgSentenceGB;
}

int CLanguageOption::GraderIndexOf(int nSubL2Type) {
    // The cast makes the enumerators' numeric values part of this method's contract, so
    // renumbering them changes the index callers get.
    return static_cast<int>(grading::GradedLanguageOf(nSubL2Type));
}

// For returns a reference, so the pointer is not null.
CGraderBase* CLanguageOption::GetGrader(int nSubL2Type) { return &m_graders.For(grading::GradedLanguageOf(nSubL2Type)); }

CPhonemeSet::PhonemeSetType CLanguageOption::PhonemeSetOfDisplay(int display) {
    // A new display code needs its own case, or it falls to KK with the unknown ones.
    switch (display) {
        case DISPLAY_DJ: return CPhonemeSet::PS_DJ;
        case DISPLAY_BPMF: return CPhonemeSet::PS_BPMF;
        case DISPLAY_PINYIN: return CPhonemeSet::PS_PINYIN;
        case DISPLAY_ROMAJI: return CPhonemeSet::PS_ROMAJI;
        default: return CPhonemeSet::PS_KK;
    }
}
