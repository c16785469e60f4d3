// CVCBmpDialog: the base of the program's skinned dialogs. A borderless dialog
// shaped to its rectangle that shows a skin image unscaled as its whole look,
// takes its controls from the dialog template nDlgID of the dialog bundle
// (platform::SetDialogBundle; owner-drawn controls become CVCBmpButton), sits
// centred on the screen or at a given point, and can be dragged by any point
// of its background with the left button.
//
// Keys, as a dialog takes them: Escape clicks button 2 (Cancel), else the
// dialog's close button, else its only button; Return clicks button 1 (OK),
// else the dialog's only button. Only a shown, enabled button is clicked;
// with none, the key goes on as usual.
//
// Use: construct, then ShowModal() (modal; ends with the id of button 1 or 2,
// or EndModal's value) or Create() (shown at once, modeless). Derived dialogs
// override OnInitDialog to fill their controls; it runs once the controls
// exist, before the dialog is placed and shown.
//
// The skin image stays the skin's (CVamloSkin); the dialog never deletes it.
// pUserData is the caller's and only kept; the program's dialogs read it as
// their host (IDialogHost, app/dialogs/DialogHost.h). UI thread only.
#pragma once

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/region.h>

#include "platform/Types.h"
#include "platform/gui/Bitmap.h"

// Erases a window's background with a bitmap drawn unscaled at (0, 0); the
// default erasing when the bitmap is empty.
void EraseWithBitmap(wxWindow& window, wxEraseEvent& event, const wxBitmap& bitmap);
// The window title of the dialog made from template nDlgID: the template's
// caption, else the program's name (string 100) and what the dialog is for;
// the About box's is string 101.
wxString DialogTitle(UINT nDlgID);
// The rounded rectangle (0, 0, width, height) whose corners are quarter
// circles of the radius, as row spans: the shape of a window.
wxRegion RoundedRegion(int width, int height, int cornerRadius);

class CVCBmpDialog : public wxDialog {
public:
    // Centred on the screen.
    CVCBmpDialog(HBITMAP bitmap, int width, int height, bool bCanMoveWindow, void* pUserData, UINT nDlgID,
                 wxWindow* pParent);
    // Centred when bDlgCenter, else at (0, 0).
    CVCBmpDialog(HBITMAP bitmap, int width, int height, bool bCanMoveWindow, bool bDlgCenter, void* pUserData,
                 UINT nDlgID, wxWindow* pParent);
    // Centred when bDlgCenter, else at (nX, nY) on the screen.
    CVCBmpDialog(HBITMAP bitmap, int width, int height, bool bCanMoveWindow, bool bDlgCenter, int nX, int nY,
                 void* pUserData, UINT nDlgID, wxWindow* pParent);

    // Creates the window and its controls, places it and shows it (modeless).
    // False when the window cannot be created. Creating twice does nothing.
    bool Create();
    // Creates the dialog when needed and runs it modally; the end code.
    int ShowModal() override;

    void* GetUserData() const { return m_pUserData; }
    UINT GetDialogId() const { return m_nDlgID; }
    // The position the dialog takes on the screen (the centre when centred),
    // known once created.
    int GetPosX() const { return m_nX; }
    int GetPosY() const { return m_nY; }

protected:
    // Runs once the window and its controls exist.
    virtual void OnInitDialog() {}
    // The button that closes the dialog as its title bar's close box would:
    // what Escape clicks when the dialog has no Cancel.
    void SetCloseButton(int id) { m_nCloseId = id; }

    wxWindow* m_pParent;
    bool m_bBmpBackground = true;
    HBITMAP m_hBitmap;
    int m_nWidth;
    int m_nHeight;
    bool m_bCanMoveWindow;
    bool m_bRgnMade = false;
    int m_nX;
    int m_nY;
    void* m_pUserData;
    bool m_bDlgCenter;

private:
    bool CreateWindow();
    void Place();
    void OnEraseBackground(wxEraseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnCharHook(wxKeyEvent& event);
    // The shown, enabled button of this id, or null.
    wxWindow* UsableButton(int id) const;
    // The dialog's one shown, enabled button, or null when it has none or several.
    wxWindow* OnlyButton() const;

    UINT m_nDlgID;
    int m_nCloseId = 0;
    bool m_bCreated = false;
    wxBitmap m_background;  // the skin image as the toolkit draws it
    bool m_bDragging = false;
    wxPoint m_dragPointerStart;
    wxPoint m_dragWindowStart;
};
