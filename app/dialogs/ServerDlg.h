// CServerDlg: asks for the learning server's name (template 487). The caller
// sets m_strServerName (and, when the server answered with an error status,
// m_nCode, shown after the prompt) before the run; OK copies the edited name
// back and ends with OK, Cancel and the close button end with Cancel.
#pragma once

#include "app/dialogs/SkinTextDialog.h"

class CServerDlg : public CSkinTextDialog {
public:
    CServerDlg(HBITMAP bitmap, int width, int height, bool bCanMove, void* pUserData, wxWindow* pParent);

    CString m_strServerName;
    int m_nCode = 0;  // 0: none
    // The prompt as shown (after initialisation).
    const CString& Prompt() const { return m_strPrompt; }

protected:
    void OnInitDialog() override;
    void DrawOver(platform::RasterPainter& dc) override;

private:
    void OnOK(wxCommandEvent& event);

    CString m_strPrompt;
    RECT m_rcPrompt{20, 45, 280, 110};
};
