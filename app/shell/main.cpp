// The program Kelo: runs start-up inside the toolkit. Exit code 0 when the
// main dialog ran, 1 when start-up stopped, 2 when there is no display to show
// windows on. SIGTERM and SIGINT end every dialog (message boxes included), so
// the program ends cleanly and releases its one-copy lock.
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>

#include "app/shell/WindowedMessageBox.h"
#include "app/shell/ZorvanApp.h"
#include "app/shell/ZorvanDlg.h"
#include "audio/ErrorReport.h"
#include "platform/HttpClient.h"
#include "platform/Paths.h"
#include "platform/gui/QuitRequest.h"
#include "platform/gui/Screen.h"

namespace {

constexpr int kExitNoDisplay = 2;

class KeloProgram : public wxApp {
public:
    bool OnInit() override { return true; }

    int OnRun() override {
        CString commandLine;
        for (int i = 1; i < argc; ++i) {
            if (i > 1) commandLine += ' ';
            commandLine += static_cast<const char*>(argv[i].utf8_str());
        }
        platform::QuitOnRequest quit;
        CZorvanApp app;
        app.SetCommandLine(commandLine);
        CWindowedMessageBox boxes([&app] { return app.GetCodePage(); });
        CZorvanDlgRunner runner(platform::ProgramFolder());  // the engine data lies beside the program
        app.InitInstance(runner);
        app.ExitInstance();
        return app.DialogRan() ? 0 : 1;
    }

    // A toolkit assertion is the program's fault, never the learner's: it goes
    // to the log, and the program goes on (no box, no stop).
    void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                         const wxChar* msg) override {
        CErrorReport::LogInformation(1, "<KeloProgram::OnAssertFailure> toolkit assertion \"%s\" failed in %s (%s:%d): %s",
                                     wxString(cond).utf8_str().data(), wxString(func).utf8_str().data(),
                                     wxString(file).utf8_str().data(), line, wxString(msg).utf8_str().data());
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Skinned windows place and move themselves, which only the X11 backend allows.
    setenv("GDK_BACKEND", "x11", 0);
    if (!platform::HasDisplay()) {
        const char* display = std::getenv("DISPLAY");
        if (display && *display)
            std::fprintf(stderr, "Kelo needs a display to show its windows and cannot open display %s.\n", display);
        else
            std::fprintf(stderr, "Kelo needs a display to show its windows: DISPLAY is not set.\n");
        return kExitNoDisplay;
    }
    // The HTTP library is set up once, before any thread can send a request.
    platform::HttpGlobalInit();
    // Test runs make a transfer on the window's thread (this one) stop the program loudly.
    if (const char* refuse = std::getenv("KELO_REFUSE_WINDOW_THREAD_TRANSFERS"); refuse && *refuse == '1')
        platform::RefuseTransfersOnThisThread();
    wxApp::SetInstance(new KeloProgram);
    return wxEntry(argc, argv);
}
