// The main window's keyboard route: Tab and Shift+Tab move a visible focus
// through the File, Tools and Help buttons, the practice buttons, the score
// buttons and the teacher choice; Return presses the focused button. Space
// stays the lesson's Record/Stop key everywhere in the window (OnKey), so it
// presses no focused button; the teacher choice opens its list on Return or
// Alt+Down, as the toolkit's choice does.
#include <wx/choice.h>

#include "app/dialogs/VCBmpButton.h"
#include "app/shell/KeyRoute.h"
#include "app/shell/ZorvanDlg.h"
#include "platform/gui/QuitRequest.h"

bool CZorvanDlg::OnRouteKey(const wxKeyEvent& event) {
    if (!m_pKeyRoute) return false;
    const int key = event.GetKeyCode();
    const int modifiers = event.GetModifiers();
    if (key == WXK_TAB && (modifiers == wxMOD_NONE || modifiers == wxMOD_SHIFT)) {
        m_pKeyRoute->Step(modifiers == wxMOD_NONE);
        return true;
    }
    if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && modifiers == wxMOD_NONE) {
        auto* button = dynamic_cast<CVCBmpButton*>(m_pKeyRoute->Focused());
        if (!button) return false;  // the teacher choice takes its own Return
        button->Press();
        return true;
    }
    return false;
}

void CZorvanDlg::TakeLostKeyboard() {
    // Under a window manager the window can be active (at start, after a dialog or message
    // box over it closed) with none of its own windows focused, or left without the keyboard
    // though no other window has it: keys then reach nothing, not even the char hook, until a
    // click. The window takes the keyboard as a click on it does, once no dialog runs over it
    // (one closing may have let the window be activated already).
    const wxDialog* over = platform::InnermostModalDialog();
    if (over && over != this) return;
    const bool afterWindowOver = m_keyboardAfterWindowOver;
    m_keyboardToCheck = m_keyboardAfterWindowOver = false;
    if (!IsActive()) {
        // A window of the program closed over this one and none of the program's windows has the
        // keyboard: the window manager is asked to give it to this window (its activation then
        // looks again).
        if (!afterWindowOver) return;
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* top = dynamic_cast<wxTopLevelWindow*>(window); top && top->IsActive()) return;
        Raise();
        return;
    }
    wxWindow* focus = wxWindow::FindFocus();
    if (focus && wxGetTopLevelParent(focus) == this) return;
    SetFocus();
}

void CZorvanDlg::SetFocus() {
    CVCBmpDialog::SetFocus();
    // After a pop-up menu or a dialog the toolkit settles the focus once its grab ends: the
    // route's control takes it back after that.
    if (m_pKeyRoute) CallAfter([this] { m_pKeyRoute->Restore(); });
}
