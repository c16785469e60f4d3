/*
 * Runs a placeholder main window: the runner builds a dialog on its stack, blocks in its modal
 * loop, and keeps a pointer to it just for that time so that End can reach it. A click, Escape and
 * End all finish the loop with the same IDCANCEL.
 */
#include "app/shell/MainDialogSeam.h"

#include "app/dialogs/VCBmpDialog.h"
#include "platform/MessageBox.h"

namespace {

// The skinned dialog without controls: its background, dragged by any point,
// ended by a click on the skin's close button (item 1).
class CBackgroundDialog : public CVCBmpDialog {
public:
    explicit CBackgroundDialog(const MainDialogLaunch& launch)
        : CVCBmpDialog(launch.background, launch.width, launch.height, launch.canMove, launch.center, launch.app,
                       0, nullptr) {
        if (launch.app) launch.app->GetSkin().GetItemRect(1, &m_close);
    }

protected:
    void OnInitDialog() override {
        Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
            const wxPoint at = event.GetPosition();
            event.Skip();  // the drag ends too
            if (at.x >= m_close.left && at.x < m_close.right && at.y >= m_close.top && at.y < m_close.bottom)
                EndModal(IDCANCEL);
        });
        Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
            if (event.GetKeyCode() == WXK_ESCAPE)
                EndModal(IDCANCEL);
            else
                event.Skip();
        });
    }

private:
    // Empty unless an app supplies the skin: no x is both >= 0 and < 0, so without one no click
    // ends the dialog.
    RECT m_close{0, 0, 0, 0};
};

}  // namespace

void CBackgroundDialogRunner::RunMainDialog(const MainDialogLaunch& launch) {
    CBackgroundDialog dialog(launch);
    m_pDialog = &dialog;
    dialog.ShowModal();
    m_pDialog = nullptr;
}

void CBackgroundDialogRunner::End() {
    // The pointer is set before ShowModal starts, so IsModal keeps EndModal from being called on a
    // loop that is not running.
    if (m_pDialog && m_pDialog->IsModal()) m_pDialog->EndModal(IDCANCEL);
}
