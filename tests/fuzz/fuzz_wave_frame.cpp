// Reads frame definitions and frame records (the text of an analysed utterance's frames)
// from arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "engine/frontend/WaveFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    CWaveFrameDef def;
    def.Load(in);
    (void)def.SecondsToNumFrames(1.0);
    std::vector<float> block(4 * 39);
    for (int i = 0; i < 4 && in; ++i) {
        CWaveFrame frame;
        frame.Init(block.data() + i * 39, 39);
        if (frame.Load(in) != 0) break;
        std::ostringstream out;
        frame.Save(out);
    }
    return 0;
}
