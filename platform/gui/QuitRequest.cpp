#include "platform/gui/QuitRequest.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include <atomic>
#include <csignal>
#include <map>

#include "platform/gui/PopupMenu.h"

namespace platform {

namespace {

constexpr int kPumpMs = 50;
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<bool> g_requested{false};
QuitOnRequest* g_installed = nullptr;  // UI thread

struct Steps {
    std::function<void()> run;
    bool done = false;
};
std::map<wxDialog*, Steps> g_steps;  // UI thread

void onSignal(int) {
    if (g_installed) g_installed->Request();
}

// Runs a dialog's own steps once; false when it has none.
bool RunSteps(wxDialog* dialog) {
    const auto it = g_steps.find(dialog);
    if (it == g_steps.end()) return false;
    if (!it->second.done) {
        it->second.done = true;
        const std::function<void()> run = it->second.run;  // the steps may end the registration
        run();
    }
    return true;
}

}  // namespace

bool QuitRequested() { return g_requested.load(); }

wxDialog* InnermostModalDialog() {
    for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it) {
        auto* dialog = dynamic_cast<wxDialog*>(*it);
        if (dialog && dialog->IsModal()) return dialog;
    }
    return nullptr;
}

QuitOnRequest::QuitOnRequest() : m_pump(std::make_unique<wxTimer>()) {
    m_pump->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { EndModalDialogs(); });
    g_installed = this;
    if (wxTheApp)
        for (const int signal : kSignals) wxTheApp->SetSignalHandler(signal, onSignal);
}

QuitOnRequest::~QuitOnRequest() {
    m_pump->Stop();
    if (wxTheApp)
        for (const int signal : kSignals) wxTheApp->SetSignalHandler(signal, SIG_DFL);
    g_installed = nullptr;
    g_requested = false;
}

void RequestQuit() {
    if (g_installed) g_installed->Request();
}

void QuitOnRequest::Request() {
    g_requested = true;
    EndModalDialogs();
    if (!m_pump->IsRunning()) m_pump->Start(kPumpMs);
}

void QuitOnRequest::EndModalDialogs() {
    // A pop-up menu's loop is the innermost of all: the dialogs' turn comes at the next tick.
    if (DismissPopupMenu()) return;
    // Only the innermost: the toolkit's loops nest, and the end of an outer
    // dialog's loop would be taken by the inner one's.
    if (wxDialog* dialog = InnermostModalDialog()) {
        if (!RunSteps(dialog)) dialog->EndModal(wxID_CANCEL);
        return;
    }
    // No modal loop left: a dialog shown modeless still takes its steps.
    for (auto it = g_steps.begin(); it != g_steps.end(); ++it)
        if (!it->second.done) {
            RunSteps(it->first);
            return;  // the steps may have changed the table
        }
}

QuitSteps::QuitSteps(wxDialog& dialog, std::function<void()> steps) : m_dialog(&dialog) {
    g_steps[&dialog] = Steps{std::move(steps), false};
}

QuitSteps::~QuitSteps() { g_steps.erase(m_dialog); }

}  // namespace platform
