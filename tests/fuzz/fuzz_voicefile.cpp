// Feeds arbitrary bytes to the voice-file loader: detection, header, payload
// and unscrambling, then the conversion to PCM (RIFF parsing or MP3
// decoding) that the facade runs, and a save of what was loaded.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/VoiceObject.h"
#include "audio/VoiceWave.h"
#include "platform/File.h"
#include "platform/MessageBox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        platform::SetMessageBoxHandler([](const CString&, const CString&, UINT) { return IDOK; });
        return true;
    }();
    (void)quiet;

    std::vector<BYTE> bytes(data, data + size);
    {
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        COAudio audio;
        if (audio.Load(&file) >= 0) {
            COWave wave;
            if (audio.ConvertFormat(&wave) >= 0) {
                CMemFile out;
                wave.Save(&out);
            }
            CMemFile copy;
            audio.Save(&copy);
        }
    }
    {
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        COWave wave;
        wave.Load(&file);
    }
    return 0;
}
