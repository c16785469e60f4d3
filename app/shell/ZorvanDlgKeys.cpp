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

void CZorvanDlg::SetFocus() {
    CVCBmpDialog::SetFocus();
    // After a pop-up menu or a dialog the toolkit settles the focus once its grab ends: the
    // route's control takes it back after that.
    if (m_pKeyRoute) CallAfter([this] { m_pKeyRoute->Restore(); });
}
