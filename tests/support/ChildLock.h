// Test helper: a child process that runs take() (a lock acquisition giving 1
// when taken), reports its result and then waits to be killed, so a test can
// hold a lock in another process and later end that process abruptly.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace testsupport {

// The child's process id once take() gave 1 in it; -1 otherwise.
inline pid_t HoldInChild(const std::function<int()>& take) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        const char result = static_cast<char>('0' + take());
        if (::write(ready[1], &result, 1) != 1) ::_exit(2);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char result = 0;
    const bool reported = ::read(ready[0], &result, 1) == 1;
    ::close(ready[0]);
    if (child > 0 && !(reported && result == '1')) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

// Kills the child at once (as a crash would) and reaps it.
inline void KillChild(pid_t child) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

}  // namespace testsupport
