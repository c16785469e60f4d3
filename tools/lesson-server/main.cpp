// kelo-lesson-server ROOT: serves the files under ROOT on a free port of
// 127.0.0.1 (see LessonServer.h: paths ignore case, nothing outside ROOT, the
// token "@LESSON_SERVER@" in pages). Prints the port on a line of its own once
// it listens, then serves until SIGTERM or SIGINT, and ends with 0. Exit code 2
// for a wrong call or a ROOT that is not a folder, 1 when it cannot listen.
#include <csignal>
#include <cstdio>

#include "tools/lesson-server/LessonServer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelo-lesson-server ROOT\n");
        return 2;
    }
    // The ending signals are taken by sigwait below, never by a handler.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    lessonserver::LessonServer server;
    if (!server.ServeFolder(argv[1])) {
        std::fprintf(stderr, "kelo-lesson-server: %s is not a folder that can be served\n", argv[1]);
        return 2;
    }
    server.SetParallel(true);
    if (!server.Start()) {
        std::perror("kelo-lesson-server: cannot listen on 127.0.0.1");
        return 1;
    }
    std::printf("%d\n", server.Port());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&ending, &signal);
    server.Stop();
    return 0;
}
