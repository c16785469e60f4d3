// CSkinTextDialog: a skinned dialog (CVCBmpDialog) that writes texts and
// simple figures over its skin image. Painting composes the skin image and
// whatever DrawOver adds into one picture and shows it, so derived dialogs
// draw with the raster painter and never with the toolkit's device context.
//
// DrawColorText writes one text as the program's dialogs write theirs: a font
// of the given character size, face and weight on a transparent background;
// with the shadow flag first in white, vertically centred, then in the colour.
//
// UI thread only.
#pragma once

#include "app/dialogs/VCBmpDialog.h"
#include "platform/CString.h"
#include "platform/gui/RasterPainter.h"

class CVamloSkin;
class CVCBmpButton;

class CSkinTextDialog : public CVCBmpDialog {
public:
    using CVCBmpDialog::CVCBmpDialog;

    static void DrawColorText(platform::RasterPainter& dc, const RECT& rect, const CString& text, UINT format,
                              int charWidth, int charHeight, const CString& face, int weight, bool shadow,
                              COLORREF colour, BYTE charSet = 1);
    // The font DrawColorText writes with.
    static LOGFONT TextFont(int charWidth, int charHeight, const CString& face, int weight, BYTE charSet = 1);

    // A string of the dialog bundle; empty when it cannot be loaded.
    // The dialogs' face (the program's dialog font, "Arial" before start-up set one).
    static CString DialogFace();
    static CString BundleString(UINT id, bool* loaded = nullptr);

    // The code page of the dialog bundle's texts (CP1252 without a bundle), and
    // a text of that code page for the toolkit.
    static UINT BundleCodePage();
    static wxString ToWx(const CString& text);

    // The picture the dialog shows now: the skin image with DrawOver's texts.
    platform::Bitmap Compose();

protected:
    // Called from OnInitDialog of derived dialogs: binds painting.
    void BindPainting();
    // Adds texts and figures over the skin image.
    virtual void DrawOver(platform::RasterPainter&) {}

    // The skin of the host given as user data (IDialogHost; null without one).
    CVamloSkin* ApplicationSkin() const;
    // The skin record of the close box's look.
    static constexpr BYTE kCloseLook = 75;
    // A template button made a skinned button from a record of the
    // application's skin, at the record's place or at (x, y) when x >= 0;
    // the close box's look makes it the dialog's close button (Escape).
    // Null when the template has no such button.
    CVCBmpButton* SkinButton(int id, BYTE record, int x = -1, int y = -1);
    // Places a template control, when the template has it.
    void MoveControl(int id, int x, int y, int width, int height);
    void ShowControl(int id, bool show);

private:
    void OnPaint(wxPaintEvent& event);
};
