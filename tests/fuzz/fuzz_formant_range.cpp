// Loads a formant range database file made of arbitrary bytes: either it loads and answers
// lookups, or it is refused and the built-in database stays as it was.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/grading/FormantRange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    char path[] = "/tmp/fuzz-formant-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0) return 0;
    bool ok = ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    if (ok) {
        static const CFormantRange builtIn;
        CFormantRange range;
        if (range.LoadFromFile(path) == 1) {
            for (int i = 0; i < range.GetEntryCount(); ++i) {
                const CFormantRange::Entry& e = range.GetEntry(i);
                (void)range.GetRangeRatio(e.name, e.f1Low * range.GetF1CellHz(),
                                          e.f2High * range.GetF2CellHz(), 900);
                (void)range.GetRangeRatio(e.name, 390, 3100, 2900);
            }
        } else if (range.GetEntryCount() != builtIn.GetEntryCount() ||
                   range.GetRangeRatio("i", 390, 3100, 2900) != builtIn.GetRangeRatio("i", 390, 3100, 2900)) {
            __builtin_trap();
        }
    }
    std::remove(path);
    return 0;
}
