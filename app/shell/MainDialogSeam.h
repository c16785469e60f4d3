// SEAM until the main dialog exists: the runner that start-up hands over to.
// It shows the skin's background (skin image 0) in a skinned dialog
// (CVCBmpDialog) of its size, centred and movable, and returns when the dialog
// ends (a click on the skin's close button, Escape, or End from a signal
// handler). The main dialog's own runner replaces this one.
// UI thread only.
#pragma once

#include "app/shell/ZorvanApp.h"

class wxDialog;

class CBackgroundDialogRunner : public IMainDialogRunner {
public:
    void RunMainDialog(const MainDialogLaunch& launch) override;
    // Ends the running dialog (nothing when none runs).
    void End();
    bool IsRunning() const { return m_pDialog != nullptr; }

private:
    wxDialog* m_pDialog = nullptr;
};
