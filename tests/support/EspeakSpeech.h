// Speech for tests and benchmarks: paths of the shipped data and espeak-ng renderings of
// sentences (header only, so the benchmarks use it without the test libraries).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/Wave.h"
#include "tests/support/TestPaths.h"

namespace espeakspeech {

inline std::string DataPath(const char* file) { return testsupport::SourcePath("data/") + file; }

// espeak-ng's rendering of the text (22,050 Hz, 16-bit mono) with the voice at speed words per
// minute; empty when espeak-ng fails. The texts are the callers' own: no quote to escape.
inline std::vector<short> Speak(const std::string& voice, const std::string& text, int speed) {
    std::string path = (std::filesystem::temp_directory_path() / "kelo-bench-XXXXXX").string();
    const int fd = ::mkstemp(path.data());
    if (fd >= 0) ::close(fd);
    const std::string command = "espeak-ng -v " + voice + " -s " + std::to_string(speed) + " -w '" + path + "' \"" +
                                text + "\" 2>/dev/null";
    std::vector<short> samples;
    if (std::system(command.c_str()) == 0) {
        CWave wave;
        wave.Load(path.c_str());
        const short* begin = reinterpret_cast<const short*>(wave.GetBuffer());
        if (begin != nullptr) samples.assign(begin, begin + wave.GetNumSamples() / 2);
    }
    std::remove(path.c_str());
    return samples;
}

}  // namespace espeakspeech
