#include "app/shell/MainDialogSeam.h"

#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/gdicmn.h>
#include <wx/image.h>

#include "platform/CodePage.h"

namespace {

wxBitmap toWxBitmap(const platform::Bitmap& bitmap) {
    wxImage image(bitmap.Width(), bitmap.Height());
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const std::uint32_t p = bitmap.Pixel(x, y);
            image.SetRGB(x, y, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
        }
    return wxBitmap(image);
}

}  // namespace

void CBackgroundDialogRunner::RunMainDialog(const MainDialogLaunch& launch) {
    const wxString title = launch.app ? wxString::FromUTF8(platform::CodePageToUtf8(
                                            launch.app->GetCodePage(), launch.app->GetMsgTitle().str()).str())
                                      : wxString("Kelo");
    wxDialog dialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(launch.width, launch.height),
                    wxBORDER_NONE);
    const wxBitmap background = launch.background ? toWxBitmap(*launch.background) : wxBitmap();
    dialog.Bind(wxEVT_PAINT, [&dialog, &background](wxPaintEvent&) {
        wxPaintDC dc(&dialog);
        if (background.IsOk()) dc.DrawBitmap(background, 0, 0);
    });
    dialog.Bind(wxEVT_CHAR_HOOK, [&dialog](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE)
            dialog.EndModal(wxID_CANCEL);
        else
            event.Skip();
    });
    if (launch.center) {
        const wxSize screen = wxGetDisplaySize();
        dialog.Move((screen.x - launch.width) / 2, (screen.y - launch.height) / 2);
    }
    // The skin's close button (item 1) ends the dialog.
    RECT close{0, 0, 0, 0};
    if (launch.app) launch.app->GetSkin().GetItemRect(1, &close);
    dialog.Bind(wxEVT_LEFT_UP, [&dialog, close](wxMouseEvent& event) {
        const wxPoint at = event.GetPosition();
        if (at.x >= close.left && at.x < close.right && at.y >= close.top && at.y < close.bottom)
            dialog.EndModal(wxID_CANCEL);
    });
    m_pDialog = &dialog;
    dialog.ShowModal();
    m_pDialog = nullptr;
}

void CBackgroundDialogRunner::End() {
    if (m_pDialog && m_pDialog->IsModal()) m_pDialog->EndModal(wxID_CANCEL);
}
