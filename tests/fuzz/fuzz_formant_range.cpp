// Loads a formant range database file made of arbitrary bytes: either it loads and answers
// lookups, or it is refused and the database stays as it was.
//
// Each input is cheap: one database (the built-in one at first) serves every input, and one
// file in memory is rewritten for each; what "as it was" means is taken before each load.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>

#include "engine/grading/FormantRange.h"

namespace {

// The input's file: in memory, so that no input waits for a disk.
int InputFile() {
    static const int fd = ::memfd_create("fuzz-formant", MFD_CLOEXEC);
    if (fd < 0) __builtin_trap();
    return fd;
}

// A ratio's bits, so that a NaN compares equal to itself.
std::uint64_t Bits(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// What a failed load must leave unchanged.
auto Fingerprint(const CFormantRange& range) {
    return std::make_tuple(range.GetEntryCount(), range.GetVersionC(), range.GetF1CellHz(), range.GetF2CellHz(),
                           range.IsLoadedFromFile(), Bits(range.GetRangeRatio("i", 390, 3100, 2900)),
                           Bits(range.GetRangeRatio("a", 30, 60, 900)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CFormantRange range;
    static const std::string path = "/proc/self/fd/" + std::to_string(InputFile());
    if (::ftruncate(InputFile(), 0) != 0 || ::pwrite(InputFile(), data, size, 0) != static_cast<ssize_t>(size))
        return 0;

    const auto before = Fingerprint(range);
    if (range.LoadFromFile(path.c_str()) == 1) {
        for (int i = 0; i < range.GetEntryCount(); ++i) {
            const CFormantRange::Entry& e = range.GetEntry(i);
            (void)range.GetRangeRatio(e.name, e.f1Low * range.GetF1CellHz(), e.f2High * range.GetF2CellHz(), 900);
            (void)range.GetRangeRatio(e.name, 390, 3100, 2900);
        }
    } else if (Fingerprint(range) != before) {
        __builtin_trap();
    }
    return 0;
}
