// kelo-lesson-server ROOT: serves the files under ROOT on a free port of
// 127.0.0.1 (see LessonServer.h: paths ignore case, nothing outside ROOT, the
// token "@LESSON_SERVER@" in pages). Prints the port on a line of its own once
// it listens, then one line per request as it comes ("GET /Default_enUS.htm?..."),
// and serves until SIGTERM or SIGINT, then ends with 0. It keeps no request:
// its memory and threads stay within the server's limits whatever clients send. Exit code 2 for a wrong
// call or a ROOT that is not a folder, 1 when it cannot listen.
#include <csignal>
#include <cstdio>

#include <mutex>
#include <string>

#include "tools/lesson-server/LessonServer.h"

namespace {

// What a client sent, with control bytes shown as '?', fit for a terminal.
std::string Printable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return text;
}

}  // namespace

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
    lessonserver::Limits limits;
    limits.recordBytes = 0;
    server.SetLimits(limits);
    std::mutex printing;
    server.SetOnRequest([&printing](const lessonserver::RecordedRequest& request) {
        std::lock_guard<std::mutex> lock(printing);
        std::printf("%s %s\n", Printable(request.method).c_str(), Printable(request.target).c_str());
        std::fflush(stdout);
    });
    if (!server.Start()) {
        std::perror("kelo-lesson-server: cannot listen on 127.0.0.1");
        return 1;
    }
    std::printf("%d\n", server.Port());
    std::fflush(stdout);
    int signal = 0;
    while (sigwait(&ending, &signal) != 0) {
    }
    server.Stop();
    return 0;
}
