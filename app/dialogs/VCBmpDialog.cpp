#include "app/dialogs/VCBmpDialog.h"

#include <wx/dcclient.h>
#include <wx/region.h>
#include <wx/utils.h>

#include <cstdlib>
#include <ctime>

#include "app/dialogs/VCBmpButton.h"
#include "platform/CodePage.h"
#include "platform/MessageBox.h"
#include "platform/gui/DialogBuilder.h"
#include "platform/gui/QuitRequest.h"
#include "platform/gui/Screen.h"
#include "platform/gui/WxBitmap.h"

CVCBmpDialog::CVCBmpDialog(HBITMAP bitmap, int width, int height, bool bCanMoveWindow, void* pUserData,
                           UINT nDlgID, wxWindow* pParent)
    : CVCBmpDialog(bitmap, width, height, bCanMoveWindow, true, 0, 0, pUserData, nDlgID, pParent) {}

CVCBmpDialog::CVCBmpDialog(HBITMAP bitmap, int width, int height, bool bCanMoveWindow, bool bDlgCenter,
                           void* pUserData, UINT nDlgID, wxWindow* pParent)
    : CVCBmpDialog(bitmap, width, height, bCanMoveWindow, bDlgCenter, 0, 0, pUserData, nDlgID, pParent) {}

CVCBmpDialog::CVCBmpDialog(HBITMAP bitmap, int width, int height, bool bCanMoveWindow, bool bDlgCenter, int nX,
                           int nY, void* pUserData, UINT nDlgID, wxWindow* pParent)
    : m_pParent(pParent),
      m_hBitmap(bitmap),
      m_nWidth(width),
      m_nHeight(height),
      m_bCanMoveWindow(bCanMoveWindow),
      m_nX(nX),
      m_nY(nY),
      m_pUserData(pUserData),
      m_bDlgCenter(bDlgCenter),
      m_nDlgID(nDlgID) {}

bool CVCBmpDialog::CreateWindow() {
    if (m_bCreated) return true;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    platform::DialogTemplate dialogTemplate;
    const platform::ResourceBundle* bundle = platform::DialogBundle();
    const bool haveTemplate = bundle && bundle->LoadDialog(m_nDlgID, dialogTemplate);
    const UINT codePage = bundle ? bundle->CodePage() : platform::CP_WINDOWS_1252;
    const wxString caption =
        wxString::FromUTF8(platform::CodePageToUtf8(codePage, dialogTemplate.caption.str()).str());
    if (!wxDialog::Create(m_pParent, wxID_ANY, caption, wxPoint(m_nX, m_nY), wxSize(m_nWidth, m_nHeight),
                          wxBORDER_NONE | wxFRAME_SHAPED))
        return false;
    m_bCreated = true;
    // Buttons 1 and 2 of a template end the dialog with their ids, as Enter and Escape do.
    SetAffirmativeId(IDOK);
    SetEscapeId(IDCANCEL);
    // The toolkit would end the run with its own cancel id; the program's is 2.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (IsModal())
            EndModal(IDCANCEL);
        else
            Hide();
    }, IDCANCEL);
    if (m_hBitmap) m_background = platform::ToWxBitmap(*m_hBitmap);
    SetBackgroundStyle(wxBG_STYLE_ERASE);
    Bind(wxEVT_ERASE_BACKGROUND, &CVCBmpDialog::OnEraseBackground, this);
    Bind(wxEVT_LEFT_DOWN, &CVCBmpDialog::OnLeftDown, this);
    Bind(wxEVT_MOTION, &CVCBmpDialog::OnMotion, this);
    Bind(wxEVT_LEFT_UP, &CVCBmpDialog::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CVCBmpDialog::OnCaptureLost, this);
    if (haveTemplate) {
        platform::BuildDialogControls(this, dialogTemplate, bundle,
                                      [](wxWindow* parent, const platform::DialogControl& control, const wxSize& size) {
                                          return new CVCBmpButton(parent, static_cast<wxWindowID>(control.id),
                                                                  wxString(), wxDefaultPosition, size);
                                      });
    }
    OnInitDialog();
    Place();
    return true;
}

void CVCBmpDialog::Place() {
    if (!m_bRgnMade) {
        SetShape(wxRegion(0, 0, m_nWidth, m_nHeight));
        m_bRgnMade = true;
    }
    if (m_bDlgCenter) {
        const platform::ScreenSize screen = platform::PrimaryScreenSize();
        m_nX = (screen.width - m_nWidth) / 2;
        m_nY = (screen.height - m_nHeight) / 2;
    }
    SetSize(m_nX, m_nY, m_nWidth, m_nHeight);
}

bool CVCBmpDialog::Create() {
    if (m_bCreated) return true;
    if (!CreateWindow()) return false;
    Show();
    return true;
}

int CVCBmpDialog::ShowModal() {
    if (platform::QuitRequested()) return wxID_CANCEL;  // the program is ending: no new dialog
    if (!CreateWindow()) return -1;
    return wxDialog::ShowModal();
}

void EraseWithBitmap(wxWindow& window, wxEraseEvent& event, const wxBitmap& bitmap) {
    if (!bitmap.IsOk()) {
        event.Skip();
        return;
    }
    if (wxDC* dc = event.GetDC()) {
        dc->DrawBitmap(bitmap, 0, 0);
    } else {
        wxClientDC client(&window);
        client.DrawBitmap(bitmap, 0, 0);
    }
}

void CVCBmpDialog::OnEraseBackground(wxEraseEvent& event) {
    if (!m_bBmpBackground) {
        event.Skip();
        return;
    }
    EraseWithBitmap(*this, event, m_background);
}

namespace {

// The key state of a drag: the left button alone, no other button, no Ctrl or Shift.
bool OnlyLeftButton(const wxMouseEvent& event) {
    return event.LeftIsDown() && !event.MiddleIsDown() && !event.RightIsDown() && !event.Aux1IsDown() &&
           !event.Aux2IsDown() && !event.ControlDown() && !event.ShiftDown();
}

}  // namespace

// The window system may not move windows itself (no window manager runs under
// a bare X server): the dialog holds the mouse and follows the pointer.
void CVCBmpDialog::OnLeftDown(wxMouseEvent& event) {
    if (m_bCanMoveWindow) {
        if (!HasCapture()) CaptureMouse();
        m_bDragging = true;
        m_dragPointerStart = wxGetMousePosition();
        m_dragWindowStart = GetPosition();
    }
    event.Skip();
}

void CVCBmpDialog::OnMotion(wxMouseEvent& event) {
    if (m_bDragging && m_bCanMoveWindow) {
        const wxPoint pointer = wxGetMousePosition();
        if (OnlyLeftButton(event)) {
            const wxPoint to = m_dragWindowStart + (pointer - m_dragPointerStart);
            m_nX = to.x;
            m_nY = to.y;
            Move(to);
        } else {
            // Another button or key: the window stays, and the drag goes on from here.
            m_dragPointerStart = pointer;
            m_dragWindowStart = GetPosition();
        }
    }
    event.Skip();
}

void CVCBmpDialog::OnLeftUp(wxMouseEvent& event) {
    m_bDragging = false;
    if (HasCapture()) ReleaseMouse();
    event.Skip();
}

void CVCBmpDialog::OnCaptureLost(wxMouseCaptureLostEvent&) { m_bDragging = false; }
