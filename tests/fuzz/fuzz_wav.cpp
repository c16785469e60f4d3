// Feeds arbitrary bytes to the WAV reader: it must either load a wave no
// larger than twice the input or throw a framework exception.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/Wave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<BYTE> bytes(data, data + size);
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CWave wave;
    try {
        wave.Load(&file);
        if (wave.GetBufferSize() > 2 * size) std::abort();
        CMemFile out;
        wave.Save(&out);
        if (out.GetLength() != 44u + wave.GetBufferSize()) std::abort();
    } catch (CException&) {
    }
    file.Detach();
    return 0;
}
