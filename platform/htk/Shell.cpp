/*
 * Gives the feature-extraction code its shared services: one process-wide stack heap, one random
 * sequence and one way to report errors. InitMath and SeedRandom both set the state that
 * RandomValue draws from, so whichever ran last decides the values that follow.
 */
#include "platform/htk/Shell.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "platform/CString.h"
#include "platform/Fatal.h"
#include "platform/htk/Heap.h"
#include "platform/htk/Random.h"

namespace platform::htk {

void InitMemory() {
    // The check lets start-up run again without creating the heap a second time.
    if (!GlobalStack().IsCreated())
        CreateHeap(GlobalStack(), "Global Stack", HeapKind::Stack, 1, 0.0f, 100000, 100000);
}

// The remainder is 0 to 256 and seed 0 counts as 1, so at most 256 different sequences can start
// here.
void InitMath() { SeedRandom(static_cast<unsigned>(std::time(nullptr) % 257)); }

void HError(int code, const char* format, ...) {
    CString message;
    va_list args;
    va_start(args, format);
    message.FormatV(format, args);
    va_end(args);
    const char* program = program_invocation_short_name;
    if (code <= 0) {
        std::fprintf(stdout, " WARNING [%+d]  %s in %s\n", code, message.GetString(), program);
        return;
    }
    // Flushed first so that warnings still buffered come out ahead of the error.
    std::fflush(stdout);
    std::fprintf(stderr, "  ERROR [%+d]  %s\n FATAL ERROR - Terminating program %s\n", code,
                 message.GetString(), program);
    std::fflush(stderr);
    platform::Fatal("ERROR [%+d] %s", code, message.GetString());
}

bool GetConfig(const char* /*module*/, const char* /*name*/, int& /*value*/) { return false; }

void SeedRandom(unsigned seed) { EngineRandom().Seed(seed); }

// The generator's values are taken to 15 bits so the range is the same on every C library.
float RandomValue() { return static_cast<float>(EngineRandom().Next() & 0x7fff) / 32767.0f; }

}  // namespace platform::htk
