/*
 * Sets up the server prompt, paints it and judges what the learner types. Initialisation places
 * the template's controls, fills the field from m_strServerName and binds the events; DrawOver
 * then paints either the prompt or the last refusal into the same rectangle. The OK button and
 * both Return keys meet in TakeServer, which parses the text, asks the optional check and either
 * ends the dialog or stores the problem and repaints.
 */
#include "app/dialogs/ServerDlg.h"

#include <wx/textctrl.h>

#include <algorithm>

#include "app/dialogs/MessageCode.h"
#include "app/dialogs/ServerAddress.h"
#include "platform/CodePage.h"
#include "platform/MessageBox.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/DialogBuilder.h"
#include "platform/gui/RasterPainter.h"
#include "platform/gui/ResourceBundle.h"

namespace {
constexpr int kCloseButton = 1053, kEdit = 1061, kGroupBox = 1028;
constexpr UINT kPromptString = 5004;
}  // namespace

CServerDlg::CServerDlg(HBITMAP bitmap, int width, int height, bool bCanMove, void* pUserData, wxWindow* pParent)
    : CSkinTextDialog(bitmap, width, height, bCanMove, pUserData, 487, pParent) {}

void CServerDlg::OnInitDialog() {
    BindPainting();
    MoveControl(kGroupBox, 10, 25, 280, 105);
    m_strPrompt = BundleString(kPromptString);
    if (m_nCode != 0) m_strPrompt = WithCode(m_strPrompt, m_nCode);
    MoveControl(kEdit, 10, 120, 280, 32);
    if (auto* edit = dynamic_cast<wxTextCtrl*>(FindWindow(kEdit))) {
        edit->SetValue(ToWx(m_strServerName));
        FocusField(*edit);
    }
    // Record 75 is kCloseLook, so SkinButton also registers this control as the dialog's close
    // button.
    SkinButton(kCloseButton, 75, 261, 2);
    SkinButton(IDOK, 49, 125, 156);
    SkinButton(IDCANCEL, 50, 200, 156);
    Bind(wxEVT_BUTTON, &CServerDlg::OnOK, this, IDOK);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(IDCANCEL); }, kCloseButton);
    Bind(wxEVT_CHAR_HOOK, &CServerDlg::OnCharHook, this);
}

void CServerDlg::DrawOver(platform::RasterPainter& dc) {
    const bool refused = !m_strProblem.IsEmpty();
    const CString& text = refused ? m_strProblem : m_strPrompt;
    // Vertically centred: the painter centres a single line only.
    RECT place = kPromptRect;
    // The place is 80 high (38 to 118): a text 28 high moves the top by (80 - 28) / 2 = 26 to 64,
    // and one taller than 80 keeps the top at 38.
    place.top += std::max(0, static_cast<int>(place.bottom - place.top) - TextHeight(text)) / 2;
    DrawColorText(dc, place, text, DT_VCENTER | DT_WORDBREAK, 0, kTextHeight, DialogFace(), kTextWeight, false,
                  refused ? kProblemColour : kPromptColour);
}

// The font arguments must stay those DrawOver passes to DrawColorText, or the centring is worked
// out for another text height.
int CServerDlg::TextHeight(const CString& text) {
    platform::Bitmap scratch(1, 1);  // measured only, nothing drawn
    platform::RasterPainter painter(scratch);
    RECT place = kPromptRect;
    return painter.DrawText(text.GetString(), place, DT_WORDBREAK | DT_CALCRECT,
                            TextFont(0, kTextHeight, DialogFace(), kTextWeight), 0);
}

void CServerDlg::FocusField(wxTextCtrl& edit) {
    edit.SetFocus();
    // Unselected (dark on light, as the text around it), for the learner to read or correct:
    // the toolkit selects a field's whole text when it takes the focus.
    CallAfter([&edit] { edit.SetInsertionPointEnd(); });
}

void CServerDlg::OnOK(wxCommandEvent&) { TakeServer(); }

void CServerDlg::OnCharHook(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
        case WXK_ESCAPE:
            EndModal(IDCANCEL);
            return;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            TakeServer();
            return;
        default:
            // Without Skip the other keys would never reach the field.
            event.Skip();
    }
}

void CServerDlg::TakeServer() {
    auto* edit = dynamic_cast<wxTextCtrl*>(FindWindow(kEdit));
    // Without an edit field the stored name is judged instead. Otherwise the text goes back to the
    // bundle's code page, the reverse of ToWx in OnInitDialog.
    const CString typed =
        edit ? platform::Utf8ToCodePage(BundleCodePage(), edit->GetValue().utf8_string().c_str()) : m_strServerName;
    const serveraddress::Parsed parsed = serveraddress::Parse(typed);
    CString problem = parsed.problem;
    // The check sees accepted addresses only, and an empty problem is what lets the address
    // through.
    if (parsed.ok && m_checkServer) problem = m_checkServer(parsed.address);
    if (!problem.IsEmpty()) {
        // Nothing is taken: the learner reads why and corrects the text.
        m_strProblem = problem;
        Refresh();
        if (edit) FocusField(*edit);
        return;
    }
    m_strServerName = parsed.address;
    EndModal(IDOK);
}
