/*
 * Builds a borderless window from a skin image and a dialog template, and handles its title,
 * position, dragging and keyboard clicks. Create and ShowModal both go through CreateWindow, which
 * makes the native window, binds the handlers, adds the template's controls, runs OnInitDialog and
 * last calls Place. The constructors only store values, so the window cannot be used before one of
 * those two calls. The mouse handlers share m_bDragging and two start points: a press sets them,
 * motion reads them, and a release or a lost capture ends the drag.
 */
#include "app/dialogs/VCBmpDialog.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/region.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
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
    // The controls are built and OnInitDialog runs once, however often Create and ShowModal are
    // called. After a failed wxDialog::Create m_bCreated is still false, so a later call tries
    // again.
    if (m_bCreated) return true;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    platform::DialogTemplate dialogTemplate;
    const platform::ResourceBundle* bundle = platform::DialogBundle();
    const bool haveTemplate = bundle && bundle->LoadDialog(m_nDlgID, dialogTemplate);
    if (!wxDialog::Create(m_pParent, wxID_ANY, DialogTitle(m_nDlgID), wxPoint(m_nX, m_nY),
                          wxSize(m_nWidth, m_nHeight), wxBORDER_NONE | wxFRAME_SHAPED))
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
    // OnEraseBackground draws the skin from erase events, which this style lets through and
    // wxBG_STYLE_PAINT would suppress.
    SetBackgroundStyle(wxBG_STYLE_ERASE);
    Bind(wxEVT_ERASE_BACKGROUND, &CVCBmpDialog::OnEraseBackground, this);
    Bind(wxEVT_LEFT_DOWN, &CVCBmpDialog::OnLeftDown, this);
    Bind(wxEVT_MOTION, &CVCBmpDialog::OnMotion, this);
    Bind(wxEVT_LEFT_UP, &CVCBmpDialog::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CVCBmpDialog::OnCaptureLost, this);
    Bind(wxEVT_CHAR_HOOK, &CVCBmpDialog::OnCharHook, this);
    if (haveTemplate) {
        platform::BuildDialogControls(this, dialogTemplate, bundle,
                                      [](wxWindow* parent, const platform::DialogControl& control, const wxSize& size) {
                                          // The template's id becomes the window id, because
                                          // UsableButton and the IDCANCEL handler above go by it.
                                          // The picture comes later, through SetInfo.
                                          return new CVCBmpButton(parent, static_cast<wxWindowID>(control.id),
                                                                  wxString(), wxDefaultPosition, size);
                                      });
    }
    // The controls exist by now, and Place reads m_nX, m_nY, m_nWidth and m_nHeight only
    // afterwards, so an override may still change them.
    OnInitDialog();
    Place();
    return true;
}

wxString DialogTitle(UINT nDlgID) {
    // What each dialog without a caption of its own is for.
    static constexpr struct {
        UINT id;
        const char* purpose;
    } kPurposes[] = {
        {131, "Message"}, {163, "Noisy Recording"}, {164, "Unclear Recording"},  {165, "Pop Sound"},
        {166, "Upload"},  {215, "Pronunciation"},   {218, "Pronunciation Tips"}, {231, "Overall Result"},
        {240, "Timing"},  {241, "Pitch"},           {242, "Intensity"},          {487, "Server"}};
    constexpr UINT kProgramName = 100, kAboutTitle = 101, kAboutTemplate = 486;
    // The dialog bundle is handed out read-only; reading a string changes nothing in it.
    auto* bundle = const_cast<platform::ResourceBundle*>(platform::DialogBundle());
    CString title;
    platform::DialogTemplate dialogTemplate;
    if (bundle && bundle->LoadDialog(nDlgID, dialogTemplate)) title = dialogTemplate.caption;
    if (title.IsEmpty() && nDlgID == kAboutTemplate && bundle) bundle->LoadString(kAboutTitle, title);
    // Template 166 without a caption, with string 100 reading "Kelo", gives "Kelo Upload". An id
    // that kPurposes lacks gets the program's name alone.
    if (title.IsEmpty()) {
        if (!bundle || !bundle->LoadString(kProgramName, title) || title.IsEmpty()) title = "Kelo";
        for (const auto& p : kPurposes)
            if (p.id == nDlgID) title = title + " " + p.purpose;
    }
    const UINT codePage = bundle ? bundle->CodePage() : platform::CP_WINDOWS_1252;
    return wxString::FromUTF8(platform::CodePageToUtf8(codePage, title.str()).str());
}

wxRegion RoundedRegion(int width, int height, int cornerRadius) {
    wxRegion region;
    const double r = cornerRadius;
    for (int y = 0; y < height; ++y) {
        int inset = 0;
        // The distance from the middle of row y to the line through the corner circles' centres,
        // or -1 between the corners. With height 100 and radius 10, row 0 gives 9.5 and the inset
        // 10 - sqrt(100 - 90.25) = 6.88, rounded to 7; row 99 gives the same, and row 9 gives 0.5
        // and inset 0.
        const double fromEdge = y < r ? r - y - 0.5 : y >= height - r ? y - (height - r) + 0.5 : -1;
        if (fromEdge >= 0) inset = static_cast<int>(std::lround(r - std::sqrt(std::max(0.0, r * r - fromEdge * fromEdge))));
        if (width - 2 * inset > 0) region.Union(wxRect(inset, y, width - 2 * inset, 1));
    }
    return region;
}

void CVCBmpDialog::Place() {
    // A derived class that sets its own shape and m_bRgnMade in OnInitDialog keeps that shape.
    if (!m_bRgnMade) {
        SetShape(wxRegion(0, 0, m_nWidth, m_nHeight));
        m_bRgnMade = true;
    }
    // Centring overwrites the given position: a 400 x 300 dialog on a 1024 x 768 screen goes to
    // (312, 234), which GetPosX and GetPosY then report.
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
        // Skipping asks for the default erasing. Once the bitmap is drawn the event must not be
        // skipped, or that erasing could cover it.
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
        // The capture keeps motion and the release coming while the pointer is outside the dialog.
        // A window that already has the capture must not take it again, hence the test.
        if (!HasCapture()) CaptureMouse();
        m_bDragging = true;
        // Screen coordinates, because client coordinates would shift as the window moves under the
        // pointer.
        m_dragPointerStart = wxGetMousePosition();
        m_dragWindowStart = GetPosition();
    }
    event.Skip();
}

void CVCBmpDialog::OnMotion(wxMouseEvent& event) {
    if (m_bDragging && m_bCanMoveWindow) {
        const wxPoint pointer = wxGetMousePosition();
        if (OnlyLeftButton(event)) {
            // Reckoned from the start of the drag, so skipped motion events leave no error. Window
            // at (100, 50), pressed at (120, 60), pointer now at (150, 55): the window goes to
            // (130, 45).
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

// The capture is already gone, so there is nothing to release; clearing the flag keeps later
// motion from moving the window.
void CVCBmpDialog::OnCaptureLost(wxMouseCaptureLostEvent&) { m_bDragging = false; }

namespace {

bool IsButton(const wxWindow* window) {
    return dynamic_cast<const wxButton*>(window) || dynamic_cast<const CVCBmpButton*>(window);
}

bool IsUsable(const wxWindow* window) { return window && window->IsShown() && window->IsEnabled(); }

}  // namespace

wxWindow* CVCBmpDialog::UsableButton(int id) const {
    if (id == 0) return nullptr;
    wxWindow* window = FindWindow(id);
    // FindWindow also searches nested windows; the parent test keeps to the dialog's own children.
    return window && window->GetParent() == this && IsButton(window) && IsUsable(window) ? window : nullptr;
}

wxWindow* CVCBmpDialog::OnlyButton() const {
    wxWindow* only = nullptr;
    for (wxWindow* child : GetChildren()) {
        if (!IsButton(child) || !IsUsable(child)) continue;
        // A second usable button makes the choice ambiguous: with OK and Cancel both usable the
        // answer is null, with Cancel disabled it is OK.
        if (only) return nullptr;
        only = child;
    }
    return only;
}

// Escape and Return reach the dialog whichever of its controls has the focus;
// the toolkit's own handling finds only its plain buttons of its own ids.
void CVCBmpDialog::OnCharHook(wxKeyEvent& event) {
    wxWindow* target = nullptr;
    if (event.GetModifiers() == wxMOD_NONE) {
        switch (event.GetKeyCode()) {
            case WXK_ESCAPE:
                target = UsableButton(IDCANCEL);
                if (!target) target = UsableButton(m_nCloseId);
                if (!target) target = OnlyButton();
                break;
            case WXK_RETURN:
            case WXK_NUMPAD_ENTER:
                target = UsableButton(IDOK);
                if (!target) target = OnlyButton();
                break;
            default: break;
        }
    }
    if (!target) {
        event.Skip();
        return;
    }
    // The command is sent as if the button had made it, so it can travel up to handlers bound on
    // the dialog, such as the IDCANCEL one in CreateWindow. Command 507, which a mouse release or
    // Press() sends first, is not sent here.
    wxCommandEvent click(wxEVT_BUTTON, target->GetId());
    click.SetEventObject(target);
    target->ProcessWindowEvent(click);
}
