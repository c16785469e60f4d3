/*
 * Paints a skinned dialog by composing each frame in memory: a white ground, the skin image, then
 * the derived class's DrawOver. Only the finished bitmap goes to the window, and only once
 * BindPainting has connected the paint event. The other helpers look up template controls by id,
 * doing nothing when one is absent, and fetch the bundle's texts and convert them for the toolkit.
 */
#include "app/dialogs/SkinTextDialog.h"

#include <wx/dcclient.h>

#include <algorithm>
#include <cstdio>

#include "app/dialogs/VCBmpButton.h"
#include "app/dialogs/DialogHost.h"
#include "controls/VamloSkin.h"
#include "platform/CodePage.h"
#include "platform/gui/DialogBuilder.h"
#include "platform/gui/ResourceBundle.h"
#include "platform/gui/WxBitmap.h"

void CSkinTextDialog::DrawColorText(platform::RasterPainter& dc, const RECT& rect, const CString& text, UINT format,
                                    int charWidth, int charHeight, const CString& face, int weight, bool shadow,
                                    COLORREF colour, BYTE charSet) {
    const LOGFONT font = TextFont(charWidth, charHeight, face, weight, charSet);
    // Each pass draws in its own copy of the rectangle, so a change DrawText makes to one cannot
    // shift the other.
    RECT r = rect;
    if (shadow) {
        RECT s = rect;
        dc.DrawText(text.GetString(), s, DT_VCENTER, font, RGB(255, 255, 255));
    }
    dc.DrawText(text.GetString(), r, format, font, colour);
}

LOGFONT CSkinTextDialog::TextFont(int charWidth, int charHeight, const CString& face, int weight, BYTE charSet) {
    LOGFONT font{};
    font.lfHeight = charHeight;
    font.lfWidth = charWidth;
    font.lfWeight = weight;
    font.lfCharSet = charSet;
    font.lfOutPrecision = 2;
    font.lfClipPrecision = 1;
    // A face name too long for the array is cut and still ends in a null.
    std::snprintf(font.lfFaceName, sizeof font.lfFaceName, "%s", face.GetString());
    return font;
}

platform::Bitmap CSkinTextDialog::Compose() {
    const wxSize size = GetClientSize();
    // At least 1 by 1, so that a window without a client area still gives a valid bitmap.
    platform::Bitmap canvas(std::max(1, size.x), std::max(1, size.y), 0xFFFFFFFFu);
    platform::RasterPainter painter(canvas);
    if (m_hBitmap && m_bBmpBackground) painter.Copy(0, 0, canvas.Width(), canvas.Height(), *m_hBitmap, 0, 0);
    DrawOver(painter);
    return canvas;
}

void CSkinTextDialog::BindPainting() { Bind(wxEVT_PAINT, &CSkinTextDialog::OnPaint, this); }

void CSkinTextDialog::OnPaint(wxPaintEvent&) {
    // wxWidgets requires a wxPaintDC in a paint handler, even if nothing is drawn; without it the
    // area can stay marked for repainting.
    wxPaintDC dc(this);
    dc.DrawBitmap(platform::ToWxBitmap(Compose()), 0, 0);
}

CVamloSkin* CSkinTextDialog::ApplicationSkin() const {
    IDialogHost* host = IDialogHost::Of(m_pUserData);
    return host ? &host->GetSkin() : nullptr;
}

CVCBmpButton* CSkinTextDialog::SkinButton(int id, BYTE record, int x, int y) {
    auto* button = dynamic_cast<CVCBmpButton*>(FindWindow(id));
    if (!button) return nullptr;
    SkinButtonInfo info{};
    // Without a host skin or this record no info is set and x and y go unused, but the button is
    // still shown and returned.
    if (CVamloSkin* skin = ApplicationSkin(); skin && skin->GetBtnInfo(record, &info)) {
        if (x >= 0) {
            info.x = x;
            info.y = y;
        }
        button->SetInfo(&info);
    }
    button->ShowButton();
    if (record == kCloseLook) SetCloseButton(id);
    return button;
}

CString CSkinTextDialog::BundleString(UINT id, bool* loaded) {
    CString text;
    // The dialog bundle is handed out read-only; reading a string changes nothing in it.
    auto* bundle = const_cast<platform::ResourceBundle*>(platform::DialogBundle());
    // The flag lets a caller tell a string that is empty from one that failed to load, as both
    // come back empty.
    const bool ok = bundle && bundle->LoadString(id, text);
    if (loaded) *loaded = ok;
    return ok ? text : CString();
}

UINT CSkinTextDialog::BundleCodePage() {
    const platform::ResourceBundle* bundle = platform::DialogBundle();
    return bundle ? bundle->CodePage() : platform::CP_WINDOWS_1252;
}

wxString CSkinTextDialog::ToWx(const CString& text) {
    // FromUTF8 gives an empty string for invalid UTF-8, so code page text must be converted first.
    return wxString::FromUTF8(platform::CodePageToUtf8(BundleCodePage(), text.str()).str());
}

CString CSkinTextDialog::DialogFace() { return g_strDlgFont.IsEmpty() ? CString("Arial") : g_strDlgFont; }

void CSkinTextDialog::MoveControl(int id, int x, int y, int width, int height) {
    if (wxWindow* control = FindWindow(id)) control->SetSize(x, y, width, height);
}

void CSkinTextDialog::ShowControl(int id, bool show) {
    if (wxWindow* control = FindWindow(id)) control->Show(show);
}
