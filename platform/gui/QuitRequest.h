// A request to quit the program: SIGTERM, SIGINT or SIGHUP (the end of the
// user's session), or the main window's end while dialogs run over it. The
// toolkit hands the signal to the UI thread; a pop-up menu on the screen goes,
// every modal dialog ends, innermost first, and none starts any more, so the
// program's own flow unwinds: the main window's run returns, the one-copy lock
// is released and the program ends.
//
// A dialog that has steps of its own to take when the program ends (the main
// window tells the server, saves the settings and ends its loop) registers
// them with a QuitSteps: once it is the innermost modal dialog (or, when no
// dialog is modal, as a modeless window in a loop of its own, while it
// exists), the request runs those steps instead of ending it, once; they must
// end or hide the dialog.
//
// One QuitOnRequest lives on the UI thread while the toolkit runs (the
// program's start-up makes it); it installs the signal handlers and takes them
// back when it goes. QuitRequested may be asked on any thread.
#pragma once

#include <functional>
#include <memory>

class wxDialog;
class wxTimer;

namespace platform {

// Whether a request to quit has come (false again once the QuitOnRequest goes).
bool QuitRequested();

// The program's own request to quit (UI thread): what a signal does; nothing
// while no QuitOnRequest lives.
void RequestQuit();

// The innermost dialog running modally (the last one shown: a dialog shown
// over another was created after it), or null when none runs. UI thread.
wxDialog* InnermostModalDialog();

class QuitOnRequest {
public:
    // Handles SIGTERM, SIGINT and SIGHUP through the toolkit (Request on the UI thread).
    QuitOnRequest();
    ~QuitOnRequest();
    QuitOnRequest(const QuitOnRequest&) = delete;
    QuitOnRequest& operator=(const QuitOnRequest&) = delete;

    // UI thread. Marks the request and ends the modal dialogs one by one,
    // innermost first, one every 50 ms: a dialog's loop can only return after
    // the loop of the dialog shown over it has.
    void Request();

private:
    void EndModalDialogs();

    std::unique_ptr<wxTimer> m_pump;
};

// The steps a dialog takes when the program is asked to quit (see above).
// Make and destroy on the UI thread; the dialog outlives it.
class QuitSteps {
public:
    QuitSteps(wxDialog& dialog, std::function<void()> steps);
    ~QuitSteps();
    QuitSteps(const QuitSteps&) = delete;
    QuitSteps& operator=(const QuitSteps&) = delete;

private:
    wxDialog* m_dialog;
};

}  // namespace platform
