// CVCStatic: a label with its own text and background colours, transparency
// (the parent's background shows through, and a changed text leaves no trace
// on it), font attributes, rotation and a tooltip. Texts are in the ANSI code
// page (CP1252) and shown in UTF-8. Runs on the UI thread. All setters return
// true.
#pragma once

#include <wx/stattext.h>

#include "platform/CString.h"
#include "platform/Types.h"
#include "platform/gui/Bitmap.h"

class CVCStatic : public wxStaticText {
public:
    CVCStatic(wxWindow* parent, wxWindowID id, const CString& text = CString(),
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0);

    // Sets the text and repaints the label and the parent under it.
    virtual bool SetText(const CString& text);
    bool SetTextClr(COLORREF colour);
    COLORREF GetTextClr() const { return m_crText; }
    bool SetBkClr(COLORREF colour);
    COLORREF GetBkClr() const { return m_crBackground; }
    // The parent's background shows through (true) or the background colour fills the label.
    bool SetTransparent(bool transparent);
    using wxStaticText::SetTransparent;  // the window's alpha, a different thing
    bool GetTransparent() const { return m_bTransparent; }

    bool SetTextFont(const LOGFONT& font);
    // height = -(points x pixels per inch / 72), weight 700 or 0, the default
    // character set, face at most 31 characters.
    bool SetTextFont(LONG points, bool bold, bool italic, const CString& faceName);
    bool GetTextFont(LOGFONT* font) const;
    bool SetFontBold(bool bold);
    bool SetFontItalic(bool italic);
    bool SetFontHeight(int points);
    // Escapement and orientation = degrees x 10; the label is drawn turned.
    bool SetFontRotation(int degrees);
    bool SetFontFaceName(const CString& faceName);

    bool SetToolTipText(const CString& text, bool activate = true);
    // False when no tooltip text was ever set.
    bool ActivateToolTip(bool activate);

private:
    void ApplyFont();
    void Surface();
    static LONG PointsToHeight(int points);

    COLORREF m_crText;
    COLORREF m_crBackground;
    bool m_bTransparent = true;
    LOGFONT m_font{};
    CString m_toolTip;
    bool m_hasToolTip = false;
};
