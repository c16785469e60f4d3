/*
 * A button drawn from one bitmap that holds its looks stacked from top to bottom. Mouse, focus and
 * keyboard handlers change only the flags for pressed, pushed, hovered and ring and ask for a
 * repaint; Render then picks the strip and OnPaint adds ring and caption. A click, by mouse or
 * through Press, first sends the release command to a target shared by the buttons, then a
 * wxEVT_BUTTON from the button itself. SetInfo must supply bitmap and size before ShowButton
 * places the button.
 */
#include "app/dialogs/VCBmpButton.h"

#include <wx/dcclient.h>
#include <wx/tooltip.h>

#include <algorithm>

#include "platform/CodePage.h"
#include "platform/gui/WxBitmap.h"

namespace {

// Not owned: whoever sets it must set it back to null before the handler is destroyed.
wxEvtHandler* g_commandTarget = nullptr;

constexpr COLORREF kCaptionColour = 0x000000;
constexpr COLORREF kDisabledCaptionColour = 0x606060;

COLORREF ToColorRef(const wxColour& c) { return RGB(c.Red(), c.Green(), c.Blue()); }
}  // namespace

void TransparentStretchBlt(platform::RasterPainter& hDC, int x, int y, int cx, int cy, HBITMAP hBmp, int xOrg,
                           int yOrg, int cxSrc, int cySrc, COLORREF cr) {
    // Pixels of the colour cr count as see-through; the painter's background colour is handed on
    // with them, so set it before the call.
    if (!hBmp) return;
    const RECT target{x, y, x + cx, y + cy};
    const RECT source{xOrg, yOrg, xOrg + cxSrc, yOrg + cySrc};
    hDC.StretchKeyed(target, *hBmp, source, cr, hDC.GetBkColor());
}

CVCBmpButton::CVCBmpButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                           const wxSize& size)
    : wxControl(parent, id, pos, size, wxBORDER_NONE) {
    SetLabel(label);
    // The drawing covers the whole button: nothing is erased first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CVCBmpButton::OnPaint, this);
    Bind(wxEVT_ENTER_WINDOW, &CVCBmpButton::OnEnter, this);
    Bind(wxEVT_LEAVE_WINDOW, &CVCBmpButton::OnLeave, this);
    Bind(wxEVT_LEFT_DOWN, &CVCBmpButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_DCLICK, &CVCBmpButton::OnLeftDown, this);  // a second press
    Bind(wxEVT_MOTION, &CVCBmpButton::OnMotion, this);
    Bind(wxEVT_LEFT_UP, &CVCBmpButton::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CVCBmpButton::OnCaptureLost, this);
    Bind(wxEVT_KILL_FOCUS, &CVCBmpButton::OnKillFocus, this);
    // The focus given back after a menu or a dialog shows the ring again.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        if (m_bKeyboardFocus) Refresh();
        event.Skip();
    });
}

void CVCBmpButton::SetCommandTarget(wxEvtHandler* target) { g_commandTarget = target; }
wxEvtHandler* CVCBmpButton::GetCommandTarget() { return g_commandTarget; }

void CVCBmpButton::SetInfo(HBITMAP bitmap, int width, int height, int x, int y) {
    // A null bitmap keeps the one already set, while size and position are still replaced; the
    // window itself moves only in ShowButton.
    if (bitmap) m_hBitmap = bitmap;
    m_nWidth = width;
    m_nHeight = height;
    m_nPosX = x;
    m_nPosY = y;
    Refresh();
}

void CVCBmpButton::SetInfo(const SkinButtonInfo* info) {
    if (info) SetInfo(info->bitmap, info->width, info->height, info->x, info->y);
}

void CVCBmpButton::ShowButton() {
    SetSize(m_nPosX, m_nPosY, m_nWidth, m_nHeight);
    Show();
    Refresh();
}

void CVCBmpButton::SetToolTipText(const CString& s) {
    // The text arrives as Windows-1252 bytes, so it goes through UTF-8 to keep accented letters
    // right.
    SetToolTip(wxString::FromUTF8(platform::CodePageToUtf8(platform::CP_WINDOWS_1252, s.str()).str()));
}

CVCBmpButton::Look CVCBmpButton::PickLook(bool disabled, bool selected, bool hover) {
    // Disabled wins over pressed, and pressed over hovered.
    if (disabled) return Look::Disabled;
    if (selected) return Look::Pressed;
    return hover ? Look::Hovered : Look::Normal;
}

bool CVCBmpButton::Enable(bool enable) {
    const bool changed = wxControl::Enable(enable);
    Refresh();
    return changed;
}

wxSize CVCBmpButton::DoGetBestSize() const { return wxSize(m_nWidth > 0 ? m_nWidth : 1, m_nHeight > 0 ? m_nHeight : 1); }

platform::Bitmap CVCBmpButton::Render() const {
    const wxSize client = GetClientSize();
    const COLORREF background = ToColorRef(GetBackgroundColour());
    // At least 1 x 1, since the client area can be empty; the background fill is also the whole
    // result when there is no bitmap.
    platform::Bitmap picture(std::max(client.x, 1), std::max(client.y, 1), platform::ColorRefToPixel(background));
    if (!m_hBitmap) return picture;
    platform::RasterPainter painter(picture);
    painter.SetBkColor(background);
    // The look's number selects the strip: look 2 of a bitmap with 30-pixel strips starts at row
    // 60.
    const int top = static_cast<int>(CurrentLook()) * m_nHeight;
    if (m_bTransparent) {
        TransparentStretchBlt(painter, 0, 0, client.x, client.y - 1, m_hBitmap, 0, top, m_nWidth, m_nHeight,
                              m_crTransparent);
    } else {
        painter.Stretch(RECT{0, 0, client.x, client.y}, *m_hBitmap, RECT{0, top, m_nWidth, top + m_nHeight});
    }
    return picture;
}

void CVCBmpButton::OnPaint(wxPaintEvent&) {
    // A paint handler must create its wxPaintDC even when it draws nothing, or the window stays
    // marked for painting on some platforms.
    wxPaintDC dc(this);
    if (!m_hBitmap) return;
    dc.DrawBitmap(platform::ToWxBitmap(Render()), 0, 0);
    if (HasKeyboardFocus()) DrawFocusRing(dc);
    const wxString caption = GetLabel();
    if (caption.empty()) return;
    dc.SetFont(GetFont());
    dc.SetTextForeground(platform::ToWxColour(IsEnabled() ? kCaptionColour : kDisabledCaptionColour));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const wxSize client = GetClientSize();
    // The caption is centred in a band at the bottom: 2 lines of 16 pixels and a margin of 4 make
    // 36, so in a button 100 high it starts at 64.
    const int bandHeight = m_nTextLines * dc.GetCharHeight() + m_nTextMargin;
    const wxRect band(m_nTextLeft, client.y - bandHeight, client.x - m_nTextLeft, bandHeight);
    dc.DrawLabel(caption, band, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL);
}

void CVCBmpButton::SetPushed(bool pushed) {
    // Motion events call this constantly during a press; only a real change repaints.
    if (pushed == m_bPushed) return;
    m_bPushed = pushed;
    Refresh();
}

void CVCBmpButton::OnEnter(wxMouseEvent& event) {
    if (!m_bPressed && !m_bHover) {
        m_bHover = true;
        Refresh();
    }
    event.Skip();
}

void CVCBmpButton::OnLeave(wxMouseEvent& event) {
    if (m_bHover) {
        m_bHover = false;
        Refresh();
    }
    event.Skip();
}

void CVCBmpButton::OnLeftDown(wxMouseEvent& event) {
    m_bHover = false;
    m_bKeyboardFocus = false;  // the mouse took over: no ring
    if (!IsEnabled()) return;
    // The capture brings motion and release here even when the pointer has left the button.
    if (!HasCapture()) CaptureMouse();
    m_bPressed = true;
    SetPushed(true);
    event.Skip();
}

void CVCBmpButton::OnMotion(wxMouseEvent& event) {
    if (m_bPressed && HasCapture()) {
        // Dragging off the button lifts it and dragging back pushes it again; OnLeftUp reads this
        // flag, so a release outside is no click.
        SetPushed(wxRect(GetClientSize()).Contains(event.GetPosition()));
    } else if (!m_bPressed && !m_bHover && wxRect(GetClientSize()).Contains(event.GetPosition())) {
        m_bHover = true;
        Refresh();
    }
    event.Skip();
}

void CVCBmpButton::OnLeftUp(wxMouseEvent& event) {
    // Both flags are copied first because the lines below clear them before the click is decided.
    const bool wasPressed = m_bPressed;
    const bool clicked = m_bPushed;
    m_bPressed = false;
    if (HasCapture()) ReleaseMouse();
    SetPushed(false);
    // Sent on every release that arrives here, also one outside the button that makes no click.
    SendReleaseCommand();
    if (wasPressed && clicked) {
        // Over the button again: hovered.
        m_bHover = wxRect(GetClientSize()).Contains(event.GetPosition());
        wxCommandEvent click(wxEVT_BUTTON, GetId());
        click.SetEventObject(this);
        // The handler runs to its end before this returns, and members are used afterwards, so it
        // must not delete the button directly.
        ProcessWindowEvent(click);
        // A click that opened a pop-up menu or a dialog returns once it closed; the pointer
        // left meanwhile without a leave event reaching the button.
        const bool over = wxRect(GetClientSize()).Contains(ScreenToClient(wxGetMousePosition()));
        if (m_bHover != over) {
            m_bHover = over;
            Refresh();
        }
    }
    event.Skip();
}

void CVCBmpButton::OnCaptureLost(wxMouseCaptureLostEvent&) {
    // wxWidgets demands a handler for this event from a window that captures the mouse. With the
    // flag cleared, a later release makes no click.
    m_bPressed = false;
    SetPushed(false);
}

void CVCBmpButton::OnKillFocus(wxFocusEvent& event) {
    // Losing the focus abandons a press under way, but m_bKeyboardFocus stays set for the focus's
    // return.
    if (HasCapture()) ReleaseMouse();
    m_bPressed = false;
    SetPushed(false);
    if (m_bKeyboardFocus) Refresh();  // the ring goes; it comes back with the focus
    event.Skip();
}

void CVCBmpButton::SendReleaseCommand() {
    if (wxEvtHandler* target = g_commandTarget) {
        wxCommandEvent release(wxEVT_MENU, kReleaseCommand);
        target->SafelyProcessEvent(release);
    }
}

void CVCBmpButton::SetKeyboardFocus() {
    // Set before SetFocus so that the focus handler already finds it; the Refresh below covers a
    // button that had the focus and gets no event.
    m_bKeyboardFocus = true;
    SetFocus();
    Refresh();
}

void CVCBmpButton::Press() {
    if (!IsEnabled() || !IsShown()) return;
    // Same order as a mouse click: release command first, then the button event. A disabled or
    // hidden button sends neither.
    SendReleaseCommand();
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    ProcessWindowEvent(click);
}

void CVCBmpButton::DrawFocusRing(wxDC& dc) const {
    const wxSize size = GetClientSize();
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    const COLORREF colours[2] = {kFocusOuterColour, kFocusInnerColour};
    for (int line = 0; line < 2; ++line) {
        dc.SetPen(wxPen(platform::ToWxColour(colours[line]), kFocusLinePixels));
        // A pen is centred on its line, so half its width keeps the outer frame inside the button.
        // With 2-pixel lines the insets are 1 and 3, and a 40-pixel width gives frames 39 and 35
        // wide.
        const int inset = line * kFocusLinePixels + kFocusLinePixels / 2;
        dc.DrawRectangle(inset, inset, size.x - 2 * inset + 1, size.y - 2 * inset + 1);
    }
}
