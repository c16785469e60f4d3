// CSessionEndWatch: the end of the user's session as the window sees it. At
// logout the system sends SIGTERM or SIGHUP; the handler only writes a byte to
// a pipe, and the UI loop, which watches the pipe's other end, calls the
// callback (the main window's shutdown) on the UI thread.
//
// One watch at a time (the handlers are process-wide); it restores the earlier
// handlers when it goes. Make and destroy it on the UI thread.
#pragma once

#include <functional>

class CSessionEndWatch {
public:
    explicit CSessionEndWatch(std::function<void()> onSessionEnd);
    ~CSessionEndWatch();
    CSessionEndWatch(const CSessionEndWatch&) = delete;
    CSessionEndWatch& operator=(const CSessionEndWatch&) = delete;

    bool IsWatching() const { return m_sourceId != 0; }

private:
    static int OnReadable(int fd, unsigned condition, void* self);

    std::function<void()> m_onSessionEnd;
    int m_pipe[2] = {-1, -1};
    unsigned m_sourceId = 0;
};
