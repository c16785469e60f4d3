// CVCNumberEdit: an edit control that takes only digits and keeps its number
// within a range. A refused key beeps; a number outside the range shows "The
// value must be within the range (%d..%d)." through the message-box hook
// (platform/MessageBox.h) and puts the minimum in its place. Runs on the UI
// thread. The rules live in NumberEditRules.
#pragma once

#include <wx/textctrl.h>

#include "controls/NumberEditRules.h"
#include "platform/Types.h"

class CVCNumberEdit : public wxTextCtrl {
public:
    CVCNumberEdit(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize);

    // 0 (nothing stored) when max < min, else 1.
    INT SetMaxMinRange(INT max, INT min, INT minLength) { return m_rules.SetMaxMinRange(max, min, minLength); }
    // The number in the text (saturated to the 32-bit range).
    operator INT() const;

private:
    void OnChar(wxKeyEvent& event);
    void OnChange(wxCommandEvent& event);

    NumberEditRules m_rules;
};
