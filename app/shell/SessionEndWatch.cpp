/*
 * Turns SIGTERM and SIGHUP into a callback on the UI loop by way of a pipe, since a signal handler
 * may do very little itself. The handler reaches the pipe through a process-wide descriptor, which
 * also marks that a watch exists.
 */
#include "app/shell/SessionEndWatch.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

volatile sig_atomic_t g_writeFd = -1;
struct sigaction g_previousTerm {};
struct sigaction g_previousHup {};

void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // The pipe does not block: when it is full the byte is lost, but those already waiting still
    // wake the loop.
    if (g_writeFd >= 0) (void)!::write(g_writeFd, &byte, 1);
    errno = saved;
}

}  // namespace

CSessionEndWatch::CSessionEndWatch(std::function<void()> onSessionEnd) : m_onSessionEnd(std::move(onSessionEnd)) {
    // A second watch leaves here with its pipe at -1, so its destructor leaves the first one's
    // handlers alone.
    if (g_writeFd >= 0 || ::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_writeFd = m_pipe[1];
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &g_previousTerm);
    sigaction(SIGHUP, &action, &g_previousHup);
    m_sourceId = g_unix_fd_add(m_pipe[0], G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&CSessionEndWatch::OnReadable),
                               this);
}

CSessionEndWatch::~CSessionEndWatch() {
    if (m_pipe[1] < 0) return;
    // The handlers go back before the pipe closes, so no late signal writes to a closed
    // descriptor.
    sigaction(SIGTERM, &g_previousTerm, nullptr);
    sigaction(SIGHUP, &g_previousHup, nullptr);
    g_writeFd = -1;
    if (m_sourceId) g_source_remove(m_sourceId);
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

int CSessionEndWatch::OnReadable(int fd, unsigned, void* self) {
    char bytes[16];
    // Draining first merges signals: three waiting bytes give one callback.
    bool signalled = false;
    while (::read(fd, bytes, sizeof bytes) > 0) signalled = true;
    auto* watch = static_cast<CSessionEndWatch*>(self);
    if (signalled && watch->m_onSessionEnd) watch->m_onSessionEnd();
    return G_SOURCE_CONTINUE;
}
