/*
 * Holds the one fatal handler under a lock and ends the process after calling it; the message goes
 * to standard error before the handler runs, so it is written even if the handler throws.
 */
#include "platform/Fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/CString.h"

namespace {
std::mutex g_lock;
platform::FatalHandler g_handler;
}  // namespace

namespace platform {

FatalHandler SetFatalHandler(FatalHandler handler) {
    std::lock_guard<std::mutex> guard(g_lock);
    FatalHandler previous = std::move(g_handler);
    g_handler = std::move(handler);
    return previous;
}

void Fatal(const char* format, ...) {
    CString message;
    va_list args;
    va_start(args, format);
    message.FormatV(format, args);
    va_end(args);
    FatalHandler handler;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // A copy is taken so that the handler runs unlocked and may call SetFatalHandler.
        handler = g_handler;
    }
    std::fprintf(stderr, "fatal: %s\n", message.GetString());
    std::fflush(stderr);
    if (handler) handler(message.GetString());
    std::abort();
}

}  // namespace platform
