/*
 * Keeps a position inside a range and paints its share of the client width as a gradient; the
 * setters store and request a repaint, and OnPaint works out the width anew.
 */
#include "controls/ProgressCtrlX.h"

#include <wx/dcbuffer.h>

#include <algorithm>

#include "platform/gui/WxBitmap.h"

CProgressCtrlX::CProgressCtrlX(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxControl(parent, id, pos, size, wxBORDER_NONE) {
    // wxAutoBufferedPaintDC requires this style; OnPaint then has to clear the background itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CProgressCtrlX::OnPaint, this);
}

void CProgressCtrlX::SetRange(int lower, int upper) {
    m_nLower = std::min(lower, upper);
    m_nUpper = std::max(lower, upper);
    // Clamps the old position to the new bounds. Refresh still follows, since SetPos returns early
    // on an unchanged position although its width may differ.
    SetPos(m_nPos);
    Refresh();
}

void CProgressCtrlX::SetPos(int pos) {
    pos = std::clamp(pos, m_nLower, m_nUpper);
    if (pos == m_nPos) return;
    m_nPos = pos;
    Refresh();
}

void CProgressCtrlX::SetBarColor(COLORREF colour) {
    m_crBar = colour;
    Refresh();
}

void CProgressCtrlX::SetBkColor(COLORREF colour) {
    m_crBackground = colour;
    Refresh();
}

void CProgressCtrlX::SetGradientEndColor(COLORREF colour) {
    m_crEnd = colour;
    Refresh();
}

int CProgressCtrlX::GetDoneWidth() const {
    const int span = m_nUpper - m_nLower;
    if (span <= 0) return 0;
    // Multiplied before dividing, in 64 bits: 300 pixels at 25 of 0..100 give 300 * 25 / 100 = 75.
    return static_cast<int>(static_cast<long long>(GetClientSize().x) * (m_nPos - m_nLower) / span);
}

void CProgressCtrlX::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetBackground(wxBrush(platform::ToWxColour(m_crBackground)));
    dc.Clear();
    const int done = GetDoneWidth();
    if (done > 0) dc.GradientFillLinear(wxRect(0, 0, done, size.y), platform::ToWxColour(m_crBar), platform::ToWxColour(m_crEnd), wxEAST);
}
