// The program Kelo: runs start-up inside the toolkit. Exit code 0 when the
// main dialog ran, 1 when start-up stopped. SIGTERM and SIGINT end the main
// dialog, so the program ends cleanly.
#include <wx/app.h>
#include <wx/init.h>

#include <csignal>
#include <cstdlib>

#include "app/shell/WindowedMessageBox.h"
#include "app/shell/ZorvanApp.h"
#include "app/shell/ZorvanDlg.h"
#include "platform/HttpClient.h"
#include "platform/Paths.h"

namespace {

CZorvanDlgRunner* g_runner = nullptr;

void endMainDialog(int) {
    if (g_runner) g_runner->End();
}

class KeloProgram : public wxApp {
public:
    bool OnInit() override { return true; }

    int OnRun() override {
        CString commandLine;
        for (int i = 1; i < argc; ++i) {
            if (i > 1) commandLine += ' ';
            commandLine += static_cast<const char*>(argv[i].utf8_str());
        }
        CZorvanApp app;
        app.SetCommandLine(commandLine);
        CWindowedMessageBox boxes([&app] { return app.GetCodePage(); });
        CZorvanDlgRunner runner(platform::ProgramFolder());  // the engine data lies beside the program
        g_runner = &runner;
        SetSignalHandler(SIGTERM, endMainDialog);
        SetSignalHandler(SIGINT, endMainDialog);
        app.InitInstance(runner);
        app.ExitInstance();
        g_runner = nullptr;
        return app.DialogRan() ? 0 : 1;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Skinned windows place and move themselves, which only the X11 backend allows.
    setenv("GDK_BACKEND", "x11", 0);
    // The HTTP library is set up once, before any thread can send a request.
    platform::HttpGlobalInit();
    wxApp::SetInstance(new KeloProgram);
    return wxEntry(argc, argv);
}
