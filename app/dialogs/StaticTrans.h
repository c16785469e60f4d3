// CStaticTrans: a label of the skinned dialogs, its text in m_crText (black at
// first) on the dialog's picture (m_crBack -1, at first) or on a solid colour.
// UI thread only.
#pragma once

#include "controls/VCStatic.h"

class CStaticTrans : public CVCStatic {
public:
    static constexpr COLORREF kTransparentBack = static_cast<COLORREF>(-1);

    CStaticTrans(wxWindow* parent, wxWindowID id, const CString& text = CString(),
                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0);

    // The text colour.
    void SetTextColour(COLORREF colour);
    // The background colour; kTransparentBack lets the dialog's picture show.
    void SetBackColour(COLORREF colour);
    COLORREF GetTextColour() const { return m_crText; }
    COLORREF GetBackColour() const { return m_crBack; }

private:
    COLORREF m_crText = 0;
    COLORREF m_crBack = kTransparentBack;
};
