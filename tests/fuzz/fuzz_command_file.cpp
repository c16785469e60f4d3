// Reads a phrase-and-accent command file made of arbitrary bytes; what it
// accepts is written again and must read back the same.
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/prosody/Interpolation.h"

// Stores the input as c.PAC.0 in a folder of its own, parses it and traps on a count outside the
// arrays' capacity. A file that gives at least one command is written back as c.PAC.1 and parsed
// again into the same arrays, so only the counts are left to compare. Both files go before the
// folder, because rmdir removes only an empty one.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    char folder[] = "/tmp/fuzz-pac-XXXXXX";
    if (!::mkdtemp(folder)) return 0;
    const std::string name = std::string(folder) + "/c";
    const std::string path = name + ".PAC.0";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        PHRASE phrases[kMaxPhrases];
        ACCENT accents[kMaxAccents];
        int nPhrases = 0, nAccents = 0;
        float lnFb = 0;
        const int read = ReadCommandFile(phrases, nPhrases, accents, nAccents, lnFb, name.c_str(), 0);
        if (read < 0 || read > kMaxPhrases + kMaxAccents) __builtin_trap();
        // lnFb is a logarithm, so a base frequency of 0.0000004 would be written as 0.000000 and
        // have no finite logarithm when read back. A NaN fails this comparison too.
        if (read > 0 && std::exp(lnFb) >= 0.001f) {  // "%f" keeps the base frequency to 6 decimals
            if (nPhrases + nAccents != read || nPhrases > kMaxPhrases || nAccents > kMaxAccents)
                __builtin_trap();
            if (WriteCommandFile(phrases, nPhrases, accents, nAccents, lnFb, name.c_str(), 0, 1) != read)
                __builtin_trap();
            int again = 0, againPhrases = 0, againAccents = 0;
            again = ReadCommandFile(phrases, againPhrases, accents, againAccents, lnFb, name.c_str(), 1);
            if (again != read || againPhrases != nPhrases) __builtin_trap();
            std::remove((name + ".PAC.1").c_str());
        }
        std::remove(path.c_str());
    }
    ::rmdir(folder);
    return 0;
}
