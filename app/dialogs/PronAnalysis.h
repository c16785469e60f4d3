// CPronAnalysis: the pronunciation tips dialog (template 218) that the
// pronunciation result dialog opens for a weak phoneme or, in a Japanese
// lesson, a weak word. A web view over the skin's page area shows the tips
// page of the sound from the learning server (prontips::TipsAddress); for an
// English lesson the phoneme symbol is also drawn twice on the skin. The
// close button ends the dialog with OK.
//
// The caller sets m_strServer (the settings' server name, "host[:port]")
// before running it; the language code and interface language are taken from
// the application object given as user data at construction. The dialog's own practice clip is
// never opened (its device stays none) and its button stays hidden.
// UI thread only.
#pragma once

#include "app/dialogs/DialogHost.h"
#include "app/dialogs/SkinTextDialog.h"
#include "app/dialogs/TipsBrowser.h"

class CLanguageOption;
struct PronTipsRequest;

class CPronAnalysis : public CSkinTextDialog {
public:
    enum : int { kClose = 1051, kPractice = 1090, kBrowser = 1058 };
    // The skin's records: the close button's place, the page area, the close image.
    static constexpr BYTE kCloseItem = 86, kBrowserItem = 84, kCloseImage = 75;

    CPronAnalysis(HBITMAP bitmap, int width, int height, bool bCanMove, void* pUserData, bool bCenter, int nX, int nY,
                  char cPhoneme, char cStress, int* pbVowel, wxWindow* pParent, int nL2Type, int nSubL2Type,
                  CLanguageOption* LanguageOption, const char* kana);
    ~CPronAnalysis() override;

    CString m_strServer;
    CString m_strLangCode;  // "enUS", "zhTW", ...
    SHORT m_nLangType = 1;  // the interface language

    // The page address of this dialog's sound.
    CString TipsAddress() const;
    // The phoneme font's face and weight of a display value.
    static const char* PhonemeFace(int displayValue);
    static int PhonemeWeight(int displayValue);

    CTipsBrowser& Browser() { return m_browser; }
    int GetDisplayValue() const { return m_nDisplayValue; }

protected:
    void OnInitDialog() override;
    void DrawOver(platform::RasterPainter& dc) override;

private:
    void OnPractice(wxCommandEvent& event);

    CTipsBrowser m_browser;
    RECT m_rcBrowser{};
    UINT m_nClipDevice = UINT(-1);  // none
    char m_cPhoneme;
    char m_cTone;
    int* m_pbVowel;
    CLanguageOption* m_pLanguageOption;
    int m_nL2Type;
    int m_nSubL2Type;
    int m_nDisplayValue = -1;
    CString m_strKana;
    bool m_bHasKana;
};

// Runs the tips dialog for a request of the pronunciation dialog over
// parent, with the host skin's image 45 at its place (relative to the
// screen point origin, the main window's), movable; the dialog's end code.
int RunPronAnalysis(wxWindow& parent, const PronTipsRequest& request, IDialogHost* host, const CString& server,
                    const wxPoint& origin);
