/*
 * Filters typed characters first and checks the resulting text second. OnChar refuses a key or
 * notes whether it was Backspace. OnChange then hands that note and the whole text to m_rules,
 * which decides whether the text stays, is replaced, or is replaced with a warning.
 */
#include "controls/VCNumberEdit.h"

#include <wx/utils.h>

#include <algorithm>
#include <atomic>
#include <limits>

#include "platform/MessageBox.h"

namespace {
// Whether the last accepted key, in any number edit, was Backspace.
std::atomic<bool> g_lastKeyWasBackspace{false};
}  // namespace

CVCNumberEdit::CVCNumberEdit(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxTextCtrl(parent, id, wxEmptyString, pos, size) {
    Bind(wxEVT_CHAR, &CVCNumberEdit::OnChar, this);
    Bind(wxEVT_TEXT, &CVCNumberEdit::OnChange, this);
}

CVCNumberEdit::operator INT() const {
    const std::int64_t value = NumberEditRules::Value(GetValue().ToStdString());
    return static_cast<INT>(std::clamp<std::int64_t>(value, std::numeric_limits<INT>::min(),
                                                     std::numeric_limits<INT>::max()));
}

void CVCNumberEdit::OnChar(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if (!NumberEditRules::Accepts(key)) {
        wxBell();
        // Returning without Skip consumes the key, so the text control never inserts it.
        return;
    }
    g_lastKeyWasBackspace = key == NumberEditRules::kBackspace;
    event.Skip();
}

void CVCNumberEdit::OnChange(wxCommandEvent& event) {
    event.Skip();
    const auto change = m_rules.OnChange(GetValue().ToStdString(), g_lastKeyWasBackspace);
    if (change == NumberEditRules::Change::None) return;
    if (change == NumberEditRules::Change::ReplaceAndWarn) {
        CString text;
        text.Format("The value must be within the range (%d..%d).", m_rules.Min(), m_rules.Max());
        platform::MessageBox(text, CString(), MB_OK);
    }
    // ChangeValue sends no wxEVT_TEXT, so this replacement does not enter OnChange again as
    // SetValue would.
    ChangeValue(wxString::Format("%d", m_rules.Min()));
    if (change == NumberEditRules::Change::ReplaceAndWarn) SetFocus();
    // With a minimum of 100 and a MinLength of 1, "00" is selected and the next digit typed
    // replaces it.
    SetSelection(m_rules.MinLength(), GetLastPosition());
    ShowPosition(GetInsertionPoint());
}
