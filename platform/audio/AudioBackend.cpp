/*
 * Picks the audio back end on each call: the fake one when KELO_AUDIO is exactly "fake", otherwise
 * ALSA.
 */
#include <cstdlib>
#include <cstring>

#include "platform/audio/AlsaAudio.h"
#include "platform/audio/FakeAudio.h"
#include "platform/audio/WaveStream.h"

namespace platform {

AudioBackend& Audio() {
    const char* choice = std::getenv("KELO_AUDIO");
    if (choice && std::strcmp(choice, "fake") == 0) return FakeAudio::Instance();
    return AlsaAudio::Instance();
}

}  // namespace platform
