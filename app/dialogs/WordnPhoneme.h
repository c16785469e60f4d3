// The word-and-phoneme view: the words of the current teacher sentence with
// their phonemes in the KK or DJ notation, syllable by syllable with stress
// marks, as rich text in three alternating colours, shown in a hidden window
// that the main window makes visible on request.
//
// Word texts and phonemes are escaped for the rich text ("\", "{", "}" and
// bytes from 0x80 as \'hh), so any word shows as text.
//
// UI thread for the window; the text functions are pure.
#pragma once

#include <wx/dialog.h>

#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/records/AlignmentResult.h"
#include "platform/CString.h"
#include "platform/gui/StreamRichEditCtrl.h"

// The whole document: the header, the body, and the closing brace.
CString GetWordnPhonemeRTF(const CUtteranceAlignment& UttAlignment, PhonemeSetType TargetPSetType);
// The body: one coloured entry per word ("word /phonemes/"), lines of about
// 115 visible characters, or a notice for a Mandarin or Japanese alignment or
// an error.
CString GetWordnPhonemeString(const CUtteranceAlignment& UttAlignment, PhonemeSetType TargetPSetType);
// A word's phonemes syllable by syllable (stress marks first when a set of
// the English source types is given), joined with the delimiter.
CString GetSyllablePhonemes(const CWordAlignment& WordAlign, const CString& strSyllableDelimiter,
                            const CPhonemeSet* pPSSet);
// "'" for primary stress, "`" for secondary, "#" for an unstressed syllable
// after the first; nothing for words of one syllable or none.
CString GetEnglishStressMarker(char cStress, int nTotNumOfSyllables, int nCurSyllableIndex, const CPhonemeSet* PSet);
// Text escaped for rich text.
CString EscapeRtfText(const CString& text);

// The hidden window of the view (template 162): Escape and the close box
// only hide it; the text stays.
class CWordnPhonemeDlg : public wxDialog {
public:
    static constexpr int kRichEdit = 1063;
    explicit CWordnPhonemeDlg(wxWindow* pParent);
    // Makes the window and its control (hidden). False when it cannot.
    bool Create();
    // Stores the text and streams it into the control.
    void SetTextToRichEditCtrl(const CString& str);
    const CString& GetText() const { return m_strText; }
    CStreamRichEditCtrl& GetRichEdit() { return m_ctrlRichEdit; }

private:
    void OnInitDialog();
    void OnCancel();

    wxWindow* m_pParent;
    CString m_strText;
    CStreamRichEditCtrl m_ctrlRichEdit;
};
