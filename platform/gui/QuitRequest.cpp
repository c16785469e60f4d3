#include "platform/gui/QuitRequest.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include <atomic>
#include <csignal>

namespace platform {

namespace {

constexpr int kPumpMs = 50;

std::atomic<bool> g_requested{false};
QuitOnRequest* g_installed = nullptr;  // UI thread

void onSignal(int) {
    if (g_installed) g_installed->Request();
}

}  // namespace

bool QuitRequested() { return g_requested.load(); }

QuitOnRequest::QuitOnRequest() : m_pump(std::make_unique<wxTimer>()) {
    m_pump->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { EndModalDialogs(); });
    g_installed = this;
    if (wxTheApp) {
        wxTheApp->SetSignalHandler(SIGTERM, onSignal);
        wxTheApp->SetSignalHandler(SIGINT, onSignal);
    }
}

QuitOnRequest::~QuitOnRequest() {
    m_pump->Stop();
    if (wxTheApp) {
        wxTheApp->SetSignalHandler(SIGTERM, SIG_DFL);
        wxTheApp->SetSignalHandler(SIGINT, SIG_DFL);
    }
    g_installed = nullptr;
    g_requested = false;
}

void QuitOnRequest::Request() {
    g_requested = true;
    EndModalDialogs();
    if (!m_pump->IsRunning()) m_pump->Start(kPumpMs);
}

void QuitOnRequest::EndModalDialogs() {
    // Only the innermost: the toolkit's loops nest, and the end of an outer
    // dialog's loop would be taken by the inner one's. A dialog shown over
    // another was created after it, so the innermost is the last modal one.
    for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it) {
        auto* dialog = dynamic_cast<wxDialog*>(*it);
        if (dialog && dialog->IsModal()) {
            dialog->EndModal(wxID_CANCEL);
            return;
        }
    }
}

}  // namespace platform
