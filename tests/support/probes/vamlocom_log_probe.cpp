// A small program for the common controls library's log test. Loading the
// library starts its log; this writes the lines named on the command line:
//     vamlocom_log_probe TEXT...      each TEXT as one line
//     vamlocom_log_probe --long N     one line of N 'x' characters
//     vamlocom_log_probe --load-string   loads a string before initialisation
#include <cstdlib>
#include <cstring>
#include <string>

#include "controls/LibraryLog.h"
#include "controls/VCComm.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--long") == 0 && i + 1 < argc) {
            std::string text(static_cast<size_t>(std::atoi(argv[++i])), 'x');
            vamlocom::ComLog("%s", text.c_str());
        } else if (std::strcmp(argv[i], "--load-string") == 0) {
            char buffer[260];
            CVCComm().VCLoadString(1, buffer, sizeof buffer);
        } else {
            vamlocom::ComLog("%s", argv[i]);
        }
    }
    return 0;
}
