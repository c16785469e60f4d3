// CVCBmpButton: a button that draws itself from one skin image strip holding
// four looks one below the other, each m_nWidth x m_nHeight: normal at 0,
// pressed at m_nHeight, hovered at 2 x m_nHeight, disabled at 3 x m_nHeight.
// A caption, when the button has a label, is written in a band at the bottom.
// The button tracks the pointer (hover while over it; while the left button is
// held the pushed look follows whether the pointer is over it), emits its
// wxEVT_BUTTON command when released over itself, and on every release first
// sends command 507 (a wxEVT_MENU command event with that id, processed at
// once) to the command target, when one is registered.
//
// A button that the keyboard focused (SetKeyboardFocus) shows a focus ring,
// dark outside and light inside so that it shows on any skin, until it loses
// the focus (and again when the focus comes back to it, until a mouse press
// on it); Press() does from the keyboard what a click does.
//
// TransparentStretchBlt: the keyed stretch that transparent buttons draw with.
//
// UI thread only. The image strip stays its owner's (the skin's): the button
// never deletes it, and the owner keeps it alive while the button shows it.
#pragma once

#include <wx/control.h>

#include "controls/VamloSkin.h"
#include "platform/CString.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/RasterPainter.h"

// Draws the source rectangle (xOrg, yOrg, cxSrc, cySrc) of hBmp stretched into
// (x, y, cx, cy) of the painter's bitmap, source pixels of colour cr becoming
// the painter's background colour (not the pixels under them). Nothing for a
// null bitmap.
void TransparentStretchBlt(platform::RasterPainter& hDC, int x, int y, int cx, int cy, HBITMAP hBmp, int xOrg,
                           int yOrg, int cxSrc, int cySrc, COLORREF cr);

class CVCBmpButton : public wxControl {
public:
    // The command the main window gets on every release of a skinned button.
    static constexpr int kReleaseCommand = 507;

    enum class Look { Normal = 0, Pressed = 1, Hovered = 2, Disabled = 3 };

    CVCBmpButton(wxWindow* parent, wxWindowID id, const wxString& label = wxString(),
                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    // The window that gets command 507 (null: none). The program registers its
    // main window; the registration is process-wide.
    static void SetCommandTarget(wxEvtHandler* target);
    static wxEvtHandler* GetCommandTarget();

    // The image strip, the size of one look and the position in the parent. A
    // null bitmap keeps the current image but takes the size and position.
    void SetInfo(HBITMAP bitmap, int width, int height, int x, int y);
    // The same from a skin record; nothing when info is null.
    void SetInfo(const SkinButtonInfo* info);
    // Places and sizes the button at its position and shows it.
    void ShowButton();
    // The tooltip's text (the first call creates the tooltip).
    void SetToolTipText(const CString& s);

    // The look shown now, and the rule that picks it: disabled first, then
    // pressed (pushed), then hovered, else normal.
    Look CurrentLook() const { return PickLook(!IsEnabled(), m_bPushed, m_bHover); }
    static Look PickLook(bool disabled, bool selected, bool hover);
    // The button's picture of the current look (without the caption) at its
    // client size, drawn over the background colour.
    platform::Bitmap Render() const;

    bool Enable(bool enable = true) override;

    // Takes the keyboard focus with the focus ring on show.
    void SetKeyboardFocus();
    bool HasKeyboardFocus() const { return m_bKeyboardFocus && HasFocus(); }
    // A click from the keyboard: command 507 to the command target, then the
    // button's command. Nothing while the button is disabled or hidden.
    void Press();
    // The ring's colours and width in pixels (each of its two lines).
    static constexpr COLORREF kFocusOuterColour = 0x000000, kFocusInnerColour = 0xFFFFFF;
    static constexpr int kFocusLinePixels = 2;

    bool m_bTransparent = false;
    COLORREF m_crTransparent = 0xC0C0C0;
    int m_nTextLeft = 0;
    int m_nTextMargin = 10;
    int m_nTextLines = 1;

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnPaint(wxPaintEvent& event);
    void OnEnter(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void SetPushed(bool pushed);
    void SendReleaseCommand();
    void DrawFocusRing(wxDC& dc) const;

    HBITMAP m_hBitmap = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
    bool m_bHover = false;
    bool m_bPressed = false;
    bool m_bPushed = false;  // the pressed look: held and over the button
    bool m_bKeyboardFocus = false;  // focused by the keyboard: the ring shows
    int m_nPosX = 0;
    int m_nPosY = 0;
};
