// kelo-make-owv <input.wav> <sentence> <creator> <output.owv>
#include <cstdio>
#include <string>

#include "tools/owv/MakeOwv.h"

// Passes the four arguments on in the order of the usage line. Exit code 2 means a wrong number of
// arguments, 1 a failed conversion with its reason on stderr, 0 a saved file.
int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: kelo-make-owv <input.wav> <sentence> <creator> <output.owv>\n"
                             "  creator: \"EN\" English, \"TW\" or \"CN\" Mandarin, \"JP\" Japanese (at most 9 bytes)\n");
        return 2;
    }
    std::string error;
    if (!owvtool::MakeVoiceFile(argv[1], argv[2], argv[3], argv[4], error)) {
        std::fprintf(stderr, "kelo-make-owv: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
