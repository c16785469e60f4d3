// The hint pop-ups the main window shows after a noisy (CNoisyDlg), an
// unintelligible (CPardonDlg) or a popping (CPopSound) recording: modeless,
// borderless dialogs shaped to a rounded rectangle, drawn from a skin image
// and centred on the main window's hint area. Button 1162 hides the pop-up;
// 1163 hides it and posts command 32773 (the sound-check wizard) to the main
// window; CPopSound's 1164 opens its page (the deployment's, else string
// 5006) through the program's page opener. Escape and Return hide the pop-up, as its button
// does, when it has the keyboard; since a pop-up shows without taking the
// keyboard, the main window hides a shown one on those keys too.
//
// The pop-ups carry no shadow: the desktop has no shadow kit to draw one.
// UI thread only. The skin stays its owner's and outlives the pop-up.
#pragma once

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/event.h>

#include <functional>

#include "controls/VamloSkin.h"
#include "platform/CString.h"
#include "platform/Types.h"

// The main window's hint area, relative to the main window's screen rectangle.
struct HintArea {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t width = 0;
    std::int16_t height = 0;
};

class CHintDlg : public wxDialog {
public:
    enum : int { kHideButton = 1162, kWizardButton = 1163, kFaqButton = 1164, kSoundWizardCommand = 32773 };

    // Opens a web page address; false when refused. The program installs the
    // main window's opener; the default opens http(s) addresses only, in the
    // desktop's browser.
    using PageOpener = std::function<bool(const CString& address)>;
    static void SetPageOpener(PageOpener opener);
    static bool OpenPage(const CString& address);

    // Creates the pop-up hidden, from its template, sized and drawn from the
    // skin and centred on area of pParent's screen rectangle.
    bool Create(const CVamloSkin& skin, const HintArea& area);
    // Centres the pop-up on the area again (after the main window moved).
    void PlaceOnHintArea(const HintArea& area);

    // A key that closes a pop-up: Escape, Return or the keypad's Enter, without modifiers.
    static bool IsCloseKey(const wxKeyEvent& event);

    int GetBmpWidth() const { return m_nWidth; }
    int GetBmpHeight() const { return m_nHeight; }

protected:
    struct Look {
        UINT nTemplate;
        BYTE sizeItem;
        BYTE backgroundItem;
    };
    CHintDlg(wxWindow* pParent, Look look);

    void OnOKHideDlg(wxCommandEvent& event);
    void OnInvokeSoundWiz(wxCommandEvent& event);
    // Sets one button from a skin record; false when the template lacks it.
    bool SetSkinButton(const CVamloSkin& skin, int id, BYTE record);
    virtual void SetButtons(const CVamloSkin& skin);

    wxWindow* m_pParent;

private:
    void OnEraseBackground(wxEraseEvent& event);

    Look m_look;
    wxBitmap m_background;
    int m_nWidth = 0;
    int m_nHeight = 0;
};

class CNoisyDlg : public CHintDlg {
public:
    explicit CNoisyDlg(wxWindow* pParent) : CHintDlg(pParent, {163, 93, 92}) {}
};

class CPardonDlg : public CHintDlg {
public:
    explicit CPardonDlg(wxWindow* pParent) : CHintDlg(pParent, {164, 93, 93}) {}
};

class CPopSound : public CHintDlg {
public:
    explicit CPopSound(wxWindow* pParent) : CHintDlg(pParent, {165, 96, 96}) {}

    // The page "?" opens: the deployment's own; empty gives string 5006.
    void SetPageAddress(const CString& address) { m_strPage = address; }
    void OnFaqPopsound(wxCommandEvent& event);

protected:
    void SetButtons(const CVamloSkin& skin) override;

private:
    CString m_strPage;
};
