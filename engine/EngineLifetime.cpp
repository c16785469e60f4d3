#include <mutex>

#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/VessaEngine.h"
#include "engine/frontend/FFT.h"
#include "engine/frontend/SpeedChange.h"
#include "engine/grading/FormantGrader.h"
#include "engine/grading/SimilarPhonemeGrader.h"

namespace {

std::mutex g_lifetimeLock;
bool g_initialized = false;

}  // namespace

void VessaEngineInit() {
    std::lock_guard<std::mutex> guard(g_lifetimeLock);
    if (g_initialized) return;
    // The phoneme-set table is empty at load and after every shutdown (clearing
    // it here would lose sets already handed out); sets are created on first
    // request.
    g_initialized = true;
}

void VessaEngineShutdown() {
    std::lock_guard<std::mutex> guard(g_lifetimeLock);
    // Order matters: the phoneme sets first, then the FFT's sine table and
    // inverse work buffer, the speech-speed work buffers, the formant range database,
    // last the similar-phoneme graders.
    // 1. Phoneme sets.
    FreePhonemeSetTable();
    // 2. FFT: inverse work buffer, then the sine table.
    ReleaseFFTWork();
    ReleaseSineTable();
    // 3. Speech-speed change: its work buffers.
    ReleaseSpeedBuffers();
    // 4. The English graders' formant range database (rebuilt on its next use).
    CFormantGrader::ReleaseFormantRange();
    // 5. The Mandarin and Japanese similar-phoneme graders (created empty on their next use).
    ReleaseSimilarPhonemeGraders();
    g_initialized = false;
}

platform::Mutex& VessaEngineLock() {
    static platform::Mutex engineLock;
    return engineLock;
}

bool VessaEngineIsInitialized() {
    std::lock_guard<std::mutex> guard(g_lifetimeLock);
    return g_initialized;
}
