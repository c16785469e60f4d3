/*
 * Keeps the label's font as a LOGFONT in m_font and its colours in two members, and carries them
 * over to the wxWidgets control. The font setters change m_font and then call ApplyFont, which
 * rebuilds the wxFont, sets the GTK angle and repaints through Surface. Texts pass through
 * FromAnsi on their way to the toolkit.
 */
#include "controls/VCStatic.h"

#include <gtk/gtk.h>
#include <wx/dcscreen.h>
#include <wx/font.h>
#include <wx/settings.h>
#include <wx/tooltip.h>

#include <cstring>

#include "controls/TextBuffers.h"
#include "platform/CodePage.h"
#include "platform/gui/WxBitmap.h"

namespace {

COLORREF ToColorRef(const wxColour& c) { return RGB(c.Red(), c.Green(), c.Blue()); }
wxString FromAnsi(const CString& text) {
    return wxString::FromUTF8(platform::CodePageToUtf8(platform::CP_WINDOWS_1252, text.str()).str());
}

}  // namespace

CVCStatic::CVCStatic(wxWindow* parent, wxWindowID id, const CString& text, const wxPoint& pos, const wxSize& size,
                     long style)
    : wxStaticText(parent, id, FromAnsi(text), pos, size, style | wxST_NO_AUTORESIZE),
      m_crText(ToColorRef(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT))),
      m_crBackground(ToColorRef(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW))) {
    const wxFont font = GetFont();
    // A negative LOGFONT height means character height, the same sign PointsToHeight gives.
    m_font.lfHeight = -font.GetPixelSize().GetHeight();
    m_font.lfWeight = font.GetWeight() >= wxFONTWEIGHT_BOLD ? FW_BOLD : 0;
    m_font.lfItalic = font.GetStyle() == wxFONTSTYLE_ITALIC;
    m_font.lfCharSet = DEFAULT_CHARSET;
    vamlocom::CopyToBuffer(m_font.lfFaceName, sizeof m_font.lfFaceName, font.GetFaceName().utf8_string(),
                           platform::CP_UTF_8);
    SetForegroundColour(platform::ToWxColour(m_crText));
}

// The parent is repainted too, because a transparent label does not paint over the old text
// itself. GetRect is already in the parent's coordinates, as RefreshRect needs. Update paints the
// label now instead of at the next idle moment.
void CVCStatic::Surface() {
    Refresh();
    if (GetParent()) GetParent()->RefreshRect(GetRect());
    Update();
}

bool CVCStatic::SetText(const CString& text) {
    SetLabelText(FromAnsi(text));
    Surface();
    return true;
}

bool CVCStatic::SetTextClr(COLORREF colour) {
    m_crText = colour;
    SetForegroundColour(platform::ToWxColour(colour));
    Refresh();
    return true;
}

bool CVCStatic::SetBkClr(COLORREF colour) {
    m_crBackground = colour;
    // While the label is transparent the colour is only stored; SetTransparent(false) applies it
    // later.
    if (!m_bTransparent) SetBackgroundColour(platform::ToWxColour(colour));
    Refresh();
    return true;
}

bool CVCStatic::SetTransparent(bool transparent) {
    m_bTransparent = transparent;
    SetBackgroundColour(transparent ? wxNullColour : platform::ToWxColour(m_crBackground));
    Surface();
    return true;
}

// Multiplies before dividing, so the fraction is lost only once: at 96 pixels per inch, 12 points
// give -16 and 10 points give -13. A screen that reports no resolution counts as 96.
LONG CVCStatic::PointsToHeight(int points) {
    const int pixelsPerInch = wxScreenDC().GetPPI().GetHeight();
    return -(points * (pixelsPerInch > 0 ? pixelsPerInch : 96) / 72);
}

void CVCStatic::ApplyFont() {
    wxFont font = GetFont();
    // A height of 0 keeps the current size. The sign is dropped, so -16 and 16 both give 16
    // pixels, and the width of 0 leaves the toolkit to choose it.
    if (m_font.lfHeight != 0) font.SetPixelSize(wxSize(0, m_font.lfHeight < 0 ? -m_font.lfHeight : m_font.lfHeight));
    // Only two weights come out: anything below FW_BOLD, such as 600, is shown as normal.
    font.SetWeight(m_font.lfWeight >= FW_BOLD ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
    font.SetStyle(m_font.lfItalic ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL);
    if (m_font.lfFaceName[0]) font.SetFaceName(wxString::FromUTF8(m_font.lfFaceName));
    SetFont(font);
    // The label is turned as a whole (GTK labels take an angle).
    gtk_label_set_angle(GTK_LABEL(GetHandle()), m_font.lfEscapement / 10.0);
    Surface();
}

bool CVCStatic::SetTextFont(const LOGFONT& font) {
    m_font = font;
    // The caller's array may be full to its last byte; ApplyFont reads the face name up to a
    // terminator.
    m_font.lfFaceName[sizeof m_font.lfFaceName - 1] = '\0';
    ApplyFont();
    return true;
}

bool CVCStatic::SetTextFont(LONG points, bool bold, bool italic, const CString& faceName) {
    LOGFONT font{};
    font.lfHeight = PointsToHeight(points);
    font.lfWeight = bold ? FW_BOLD : 0;
    font.lfItalic = italic ? 1 : 0;
    font.lfCharSet = DEFAULT_CHARSET;
    vamlocom::CopyToBuffer(font.lfFaceName, sizeof font.lfFaceName, faceName.str(), platform::CP_WINDOWS_1252);
    return SetTextFont(font);
}

bool CVCStatic::GetTextFont(LOGFONT* font) const {
    if (font) *font = m_font;
    return true;
}

bool CVCStatic::SetFontBold(bool bold) {
    m_font.lfWeight = bold ? FW_BOLD : 0;
    ApplyFont();
    return true;
}

bool CVCStatic::SetFontItalic(bool italic) {
    m_font.lfItalic = italic ? 1 : 0;
    ApplyFont();
    return true;
}

bool CVCStatic::SetFontHeight(int points) {
    m_font.lfHeight = PointsToHeight(points);
    m_font.lfWidth = 0;
    ApplyFont();
    return true;
}

bool CVCStatic::SetFontRotation(int degrees) {
    // LOGFONT angles are tenths of a degree: 45 is stored as 450, and ApplyFont divides it back to
    // 45.0.
    m_font.lfEscapement = m_font.lfOrientation = degrees * 10;
    ApplyFont();
    return true;
}

bool CVCStatic::SetFontFaceName(const CString& faceName) {
    vamlocom::CopyToBuffer(m_font.lfFaceName, sizeof m_font.lfFaceName, faceName.str(), platform::CP_WINDOWS_1252);
    ApplyFont();
    return true;
}

bool CVCStatic::SetToolTipText(const CString& text, bool activate) {
    m_toolTip = text;
    m_hasToolTip = true;
    // The text is stored even when activate is false, so a later ActivateToolTip(true) can show
    // it.
    return ActivateToolTip(activate);
}

bool CVCStatic::ActivateToolTip(bool activate) {
    if (!m_hasToolTip) return false;
    if (activate) {
        SetToolTip(FromAnsi(m_toolTip));  // the toolkit wraps long tips itself
    } else {
        // Only the window's tip goes; m_toolTip stays for the next activation.
        UnsetToolTip();
    }
    return true;
}
