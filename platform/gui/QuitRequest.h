// A request to quit the program, such as SIGTERM or SIGINT: the toolkit hands
// the signal to the UI thread, every modal dialog ends (a message box, the
// main dialog around it) and none starts any more, so the program's own flow
// unwinds: the main dialog returns, the one-copy lock is released and the
// program ends.
//
// One QuitOnRequest lives on the UI thread while the toolkit runs (the
// program's start-up makes it); it installs the signal handlers and takes them
// back when it goes. QuitRequested may be asked on any thread.
#pragma once

#include <memory>

class wxTimer;

namespace platform {

// Whether a request to quit has come (false again once the QuitOnRequest goes).
bool QuitRequested();

class QuitOnRequest {
public:
    // Handles SIGTERM and SIGINT through the toolkit (Request on the UI thread).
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

}  // namespace platform
