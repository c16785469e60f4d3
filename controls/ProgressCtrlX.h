// CProgressCtrlX: a progress bar drawn by itself, so that its colours are the
// skin's: the part done is a gradient from the bar colour at the left edge to
// the gradient's end colour at the right end of the part, the rest is the
// background colour. Runs on the UI thread.
#pragma once

#include <wx/control.h>

#include "platform/Types.h"
#include "platform/gui/Bitmap.h"

class CProgressCtrlX : public wxControl {
public:
    CProgressCtrlX(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize);

    // The range of positions (lower below upper; a reversed range is swapped).
    void SetRange(int lower, int upper);
    // The position, kept within the range; the bar repaints when it changes.
    void SetPos(int pos);
    int GetPos() const { return m_nPos; }
    // The colour at the left edge of the part done.
    void SetBarColor(COLORREF colour);
    COLORREF GetBarColor() const { return m_crBar; }
    void SetBkColor(COLORREF colour);
    // The gradient's end colour (at the right end of the part done).
    void SetGradientEndColor(COLORREF colour);
    // The width in pixels of the part done at the current position.
    int GetDoneWidth() const;

private:
    void OnPaint(wxPaintEvent& event);

    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nPos = 0;
    COLORREF m_crBar = 0x00FF0000;
    COLORREF m_crEnd = 0x00FFFFFF;
    COLORREF m_crBackground = 0x00FFFFFF;
};
