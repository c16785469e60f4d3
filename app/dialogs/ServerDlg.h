// CServerDlg: asks for the learning server's name (template 487). The caller
// sets m_strServerName (and, when the server answered with an error status,
// m_nCode, shown after the prompt) before the run, and may set m_checkServer.
//
// OK (the button or Return) takes the edited text only when it is a host name
// or IPv4 address with an optional port (serveraddress::Parse) and the check,
// when set, finds nothing wrong with it: then m_strServerName becomes the
// text (spaces around it removed) and the dialog ends with OK. Otherwise the
// dialog stays open, shows what is wrong in place of the prompt and keeps
// m_strServerName as it was. Cancel, the close button and Escape end with
// Cancel. The field's text shows unselected, the caret at its end.
#pragma once

#include <functional>

#include "app/dialogs/SkinTextDialog.h"
#include "platform/CString.h"
#include "platform/gui/Bitmap.h"

class wxTextCtrl;

class CServerDlg : public CSkinTextDialog {
public:
    CServerDlg(HBITMAP bitmap, int width, int height, bool bCanMove, void* pUserData, wxWindow* pParent);

    // The prompt's colour: dark blue, 4.5:1 at least on the dialog's ground.
    static constexpr COLORREF kPromptColour = 0x933A1F;  // RGB(0x1F, 0x3A, 0x93)
    // The colour of a refusal: dark red.
    static constexpr COLORREF kProblemColour = 0x10108B;  // RGB(0x8B, 0x10, 0x10)
    // The place of the prompt and of a refusal, between the group box's top line and the
    // field, and their font: bold and a little larger than the message dialog's, so that
    // their coloured strokes read clearly. Five lines fit; fewer stand centred in it.
    static constexpr RECT kPromptRect{20, 38, 280, 118};
    static constexpr int kTextHeight = 14, kTextWeight = FW_BOLD;
    // The height a text takes wrapped in the prompt's place: it shows whole when
    // that is at most the place's height.
    static int TextHeight(const CString& text);

    CString m_strServerName;
    int m_nCode = 0;  // 0: none
    // Given an accepted address, what is still wrong with it (empty: nothing).
    std::function<CString(const CString& address)> m_checkServer;
    // The prompt as shown (after initialisation).
    const CString& Prompt() const { return m_strPrompt; }
    // What is wrong with the text OK last refused; empty when none was refused.
    const CString& Problem() const { return m_strProblem; }

protected:
    void OnInitDialog() override;
    void DrawOver(platform::RasterPainter& dc) override;

private:
    void OnOK(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void TakeServer();
    void FocusField(wxTextCtrl& edit);

    CString m_strPrompt;
    CString m_strProblem;
};
