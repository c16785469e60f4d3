/*
 * Turns the word alignments of an utterance into an RTF document that shows each word with its
 * phonemes, and provides a window for such text. GetWordnPhonemeRTF wraps the body from
 * GetWordnPhonemeString, which converts the phoneme set, writes one entry per word through
 * GetSyllablePhonemes and breaks the entries into lines. Unsupported input gives a message as the
 * body, not an error code. The window does not build the text: it keeps and shows what
 * SetTextToRichEditCtrl was given.
 */
#include "app/dialogs/WordnPhoneme.h"

#include <cstdio>
#include <string>

#include <wx/textctrl.h>

#include "platform/CodePage.h"
#include "platform/gui/DialogBuilder.h"
#include "platform/gui/ResourceBundle.h"

namespace {

// The document's red and green stand out from the white ground at 4.5:1 and more, as small text needs.
const char* const kHeader =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang2057{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Times New Roman;}"
    "{\\f1\\fswiss\\fprq2\\fcharset0 System;}{\\f60\\fswiss\\fcharset0\\fprq2{\\*\\panose "
    "020b0500000000000000}Vamlo's KK Phonetic Symbol;}{\\f61\\fswiss\\fcharset0\\fprq2{\\*\\panose "
    "020b0500000000000000}Vamlo's DJ Phonetic Symbol;}}{\\colortbl ;\\red192\\green0\\blue0;\\red31\\green122\\blue77;"
    "\\red0\\green0\\blue255;}\\viewkind4\\uc1\\pard\\b";
const char* const kNotChinese = "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}\\f0 (does not support Chinese)}";
constexpr int kLineBudget = 115;  // visible characters of a line
constexpr int kEntryMarkup = 14;  // allowance for the markup of one entry

CString ErrorBody(const std::string& text) {
    return CString(("{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}\\f0 {\\b Error:} " + text + "}").c_str());
}

// Entries end in three spaces, which a line break leaves at the start of the next line; this
// removes them.
std::string LeftTrimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first);
}

// For other sets GetWordnPhonemeString returns kNotChinese and GetSyllablePhonemes leaves out the
// stress marks.
bool IsEnglishSource(PhonemeSetType type) { return type >= 1 && type <= 6; }

}  // namespace

CString EscapeRtfText(const CString& text) {
    std::string out;
    // Read as unsigned, since as negative values the bytes from 0x80 up would fail the range test
    // below. Byte 0xE9 is written as \'e9, to be read in the code page that the document's header
    // names.
    for (unsigned char c : text.str()) {
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x80) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\'%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return CString(out.c_str());
}

// Stresses 0, 1, 0 over three syllables give nothing, ' and #: an unstressed syllable is marked
// only when another comes before it. The 0 byte that GetSyllablePhonemes passes when the stress
// string is too short gives nothing.
CString GetEnglishStressMarker(char cStress, int nTotNumOfSyllables, int nCurSyllableIndex, const CPhonemeSet*) {
    if (nTotNumOfSyllables <= 1) return CString();
    switch (cStress) {
        case '1': return CString("'");
        case '2': return CString("`");
        case '0': return nCurSyllableIndex == 0 ? CString() : CString("#");
        default: return CString();
    }
}

// Each syllable is its stress mark followed by its slice of the phoneme string. Phonemes "abcde",
// syllable starts 0 and 2, end 5, stress "01" and delimiter "-" give "ab-'cde" for an English set.
CString GetSyllablePhonemes(const CWordAlignment& WordAlign, const CString& strSyllableDelimiter,
                            const CPhonemeSet* pPSSet) {
    const int syllables = static_cast<int>(WordAlign.GetNumSyllables());
    const CString& stress = WordAlign.GetStress();
    const std::string& phonemes = WordAlign.GetPhonemes().str();
    std::string joined;
    for (int s = 0; s < syllables; ++s) {
        std::string piece;
        if (pPSSet && IsEnglishSource(pPSSet->GetPhonemeSetType()))
            piece = GetEnglishStressMarker(s < stress.GetLength() ? stress[s] : 0, syllables, s, pPSSet).str();
        const DWORD first = WordAlign.GetSyllableStartPhoneme(static_cast<DWORD>(s));
        // A syllable ends where the next one starts; for the last one this asks for the index
        // equal to the syllable count. A slice that is unknown, empty or past the string is left
        // out, and only the mark remains.
        const DWORD end = WordAlign.GetSyllableStartPhoneme(static_cast<DWORD>(s + 1));
        if (first != CWordAlignment::kNoIndex && end != CWordAlignment::kNoIndex && first < end &&
            end <= phonemes.size())
            piece += EscapeRtfText(CString(phonemes.substr(first, end - first).c_str())).str();
        if (!joined.empty() && !piece.empty()) joined += strSyllableDelimiter.str();
        joined += piece;
    }
    return CString(joined.c_str());
}

CString GetWordnPhonemeString(const CUtteranceAlignment& UttAlignment, PhonemeSetType TargetPSetType) {
    const PhonemeSetType source = UttAlignment.GetPhonemeSetType();
    if (!UttAlignment.GetPhonemeSet() || !IsEnglishSource(source)) return CString(kNotChinese);
    if (TargetPSetType != CPhonemeSet::PS_KK && TargetPSetType != CPhonemeSet::PS_DJ) {
        char text[96];
        std::snprintf(text, sizeof text, "Cannot convert from phoneme set %d to target phoneme set %d!",
                      static_cast<int>(source), static_cast<int>(TargetPSetType));
        return ErrorBody(text);
    }
    CUtteranceAlignment converted;
    if (!UttAlignment.ConvertPhonemeSet(TargetPSetType, converted)) return ErrorBody("ConvertPhonemeSet failed!");

    // These are the \f60 and \f61 entries of kHeader's font table, so the two must change
    // together.
    const int phonemeFont = TargetPSetType == CPhonemeSet::PS_KK ? 60 : 61;
    std::string entries;
    for (DWORD w = 0; w < converted.GetNumWordAlignments(); ++w) {
        const CWordAlignment& word = converted[w];
        // w % 3 cycles through the default colour, red and green of kHeader's colour table. The
        // closing \f0/ is the marker that the line breaking below searches for.
        entries += "\\cf" + std::to_string(w % 3) + "\\f0 " + EscapeRtfText(word.GetWord()).str() + " /\\f" +
                   std::to_string(phonemeFont) + " " +
                   GetSyllablePhonemes(word, CString(), converted.GetPhonemeSet()).str() + "\\f0/   ";
    }

    // Lines of about kLineBudget visible characters, broken after whole entries.
    const std::string marker = "\\f0/";
    std::string body;
    size_t lineStart = 0, lastFit = 0, budget = kLineBudget;
    // e is an entry's end in raw characters, and each entry examined raises the limit by 14. With
    // ends at 60, 125 and 190 the limits are 129, 143 and 157: the third does not fit, so the line
    // takes 0 to 125 and the budget becomes 240. The search restarts at lastFit, so the third
    // entry is measured again, now against 254.
    for (size_t p = entries.find(marker, lastFit); p != std::string::npos; p = entries.find(marker, lastFit)) {
        budget += kEntryMarkup;
        const size_t e = p + marker.size();
        if (e <= budget) {
            lastFit = e;
            continue;
        }
        if (lineStart > 0) body += "\\par";
        if (lastFit == lineStart) {  // not even one entry fitted: it goes out alone
            body += LeftTrimmed(entries.substr(lineStart, e - lineStart));
            lineStart = lastFit = e;
            budget = e + kLineBudget;
        } else {  // the entry that did not fit starts the next line
            body += LeftTrimmed(entries.substr(lineStart, lastFit - lineStart));
            lineStart = lastFit;
            budget = lastFit + kLineBudget;
        }
    }
    // Writes the entries that fitted but were still waiting for a line break, with the spaces
    // after the last marker.
    if (lineStart < entries.size()) {
        if (lineStart > 0) body += "\\par";
        body += LeftTrimmed(entries.substr(lineStart));
    }
    return CString(body.c_str());
}

CString GetWordnPhonemeRTF(const CUtteranceAlignment& UttAlignment, PhonemeSetType TargetPSetType) {
    // The space ends the header's last control word, and the brace closes the group that kHeader
    // opens.
    return CString((std::string(kHeader) + " " + GetWordnPhonemeString(UttAlignment, TargetPSetType).str() + " }")
                       .c_str());
}

// ---- the window ----

CWordnPhonemeDlg::CWordnPhonemeDlg(wxWindow* pParent) : m_pParent(pParent) {}

bool CWordnPhonemeDlg::Create() {
    const platform::ResourceBundle* bundle = platform::DialogBundle();
    platform::DialogTemplate dialogTemplate;
    const platform::DialogTemplate* dialog =
        bundle && bundle->LoadDialog(162, dialogTemplate) ? &dialogTemplate : nullptr;
    const wxString caption =
        dialog ? wxString::FromUTF8(platform::CodePageToUtf8(bundle->CodePage(), dialog->caption.str()).str())
               : wxString("Kelo Words and Phonemes");
    if (!wxDialog::Create(m_pParent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize,
                          wxCAPTION | wxCLOSE_BOX | wxRESIZE_BORDER))
        return false;
    wxSize size(600, 120);
    if (dialog) {
        platform::BuildDialogControls(this, *dialog, bundle);
        size = platform::DialogUnitsToPixels(wxSize(dialog->width, dialog->height),
                                             platform::DialogBaseUnits(platform::TemplateFont(*dialog)));
    }
    SetClientSize(size);
    wxWindow* control = FindWindow(kRichEdit);
    if (!control) control = new wxTextCtrl(this, kRichEdit, wxString(), wxDefaultPosition, wxDefaultSize,
                                           wxTE_MULTILINE | wxTE_RICH2 | wxTE_READONLY);
    control->SetSize(GetClientSize());
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        if (wxWindow* c = FindWindow(kRichEdit)) c->SetSize(GetClientSize());
        e.Skip();
    });
    // Must come before OnInitDialog, which writes m_strText through m_ctrlRichEdit.
    m_ctrlRichEdit.Attach(dynamic_cast<wxTextCtrl*>(control));
    // Closing only hides the window, so it can be shown again with its text; a close that cannot
    // be vetoed destroys it.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
        if (e.CanVeto()) {
            e.Veto();
            OnCancel();
        } else {
            Destroy();
        }
    });
    // The hook sees Escape before the focused text control does; other keys must be skipped to
    // reach that control.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_ESCAPE)
            OnCancel();
        else
            e.Skip();
    });
    OnInitDialog();
    Hide();
    return true;
}

void CWordnPhonemeDlg::OnInitDialog() { m_ctrlRichEdit.SetText(m_strText); }

void CWordnPhonemeDlg::OnCancel() { Hide(); }

void CWordnPhonemeDlg::SetTextToRichEditCtrl(const CString& str) {
    m_strText = str;
    m_ctrlRichEdit.SetText(m_strText);
}
