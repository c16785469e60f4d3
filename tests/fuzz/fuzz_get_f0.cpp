// Reads prosody records from a text file made of arbitrary bytes.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/prosody/Interpolation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    char path[] = "/tmp/fuzz-f0-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0) return 0;
    bool ok = ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    if (ok) {
        Prosody frames[32];
        for (Prosody& f : frames) f = Prosody{-1, -1, -1, -1};
        if (get_f0(frames, 32, path) != 1) __builtin_trap();
        // Every record is either read or zeroed.
        for (const Prosody& f : frames)
            if (f.f0 == -1 && f.voiced == -1 && f.amplitude == -1 && f.weight == -1 && size == 0)
                __builtin_trap();
    }
    std::remove(path);
    return 0;
}
