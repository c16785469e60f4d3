/*
 * Plays the panel's recording stretched in time, and strips bar-delimited escapes from sentence
 * text; the two functions share nothing. Playback builds a temporary stretched wave, converts the
 * panel's sample range to it, then starts Play. The stripping works in place on the caller's
 * buffer.
 */
#include "app/performers/TeacherPerformer.h"

#include <algorithm>
#include <cstring>

#include "app/performers/GuardedCall.h"
#include "audio/ErrorReport.h"
#include "engine/frontend/SpeedChange.h"

int CTeacherPerformer::PlaySlowSpeed(double dNewSpeedRate) {
    static const char* const kName = "int CTeacherPerformer::PlaySlowSpeed(double)";
    return GuardedCall(kName, kTeacherErrorBase, [&] {
        CWave slow;
        // The zero test must come first, since the range below is divided by the rate.
        if (dNewSpeedRate <= 0.0 || !AdjustSpeed(m_objAudioWave.GetWave(), dNewSpeedRate, slow)) {
            CErrorReport::LogInformation(1, "Can not change the speed in [%s].", kName);
            return -1;
        }
        const WORD align = slow.GetFormat().nBlockAlign;
        const long long slowFrames = align ? slow.GetBufferSize() / align : 0;
        m_nPlayStartSample = static_cast<int>(m_nNoSilentWaveStart / dNewSpeedRate);
        // At rate 0.5, samples 8000 to 24000 become 16000 to 48000. The end is capped at the
        // frames the stretched wave really has, as the quotient can exceed them.
        m_nPlayEndSample = static_cast<int>(std::min<long long>(
            static_cast<long long>(m_nNoSilentWaveEnd / dNewSpeedRate), slowFrames));
        m_nPlayLength = m_nPlayEndSample - m_nPlayStartSample;
        m_nPlayStartX = 0;
        m_nPlayEndX = m_nPlayWidth = m_rectWave.right - m_rectWave.left;
        return Play(PLAY_GIVEN_WAVE, &slow);
    });
}

void RemoveEscapedStringFromSentence(char* szStr) {
    if (szStr == nullptr) return;
    constexpr std::size_t kBufferBytes = 260;
    char buffer[kBufferBytes] = {};
    // The text up to 259 bytes, cut before a character that would not fit whole.
    std::size_t length = 0;
    while (szStr[length] != '\0') {
        // With 258 bytes taken, a two-byte character would make 260, so the copy stops at 258.
        const std::size_t step = static_cast<unsigned char>(szStr[length]) >= 0x80 && szStr[length + 1] != '\0' ? 2 : 1;
        if (length + step > kBufferBytes - 1) break;
        length += step;
    }
    std::memcpy(buffer, szStr, length);
    const auto charBytes = [&](std::size_t i) -> std::size_t {
        return static_cast<unsigned char>(buffer[i]) >= 0x80 && i + 1 < length ? 2 : 1;
    };
    std::size_t out = 0;
    bool inEscape = false;
    for (std::size_t i = 0; i < length;) {
        const std::size_t step = charBytes(i);
        // Only a one-byte step can be a bar: the second byte of a double-byte character may have
        // the same value. "a|b|c" becomes "ac".
        if (step == 1 && buffer[i] == '|') {
            inEscape = !inEscape;
        } else if (!inEscape) {
            for (std::size_t k = 0; k < step; ++k) szStr[out++] = buffer[i + k];
        }
        i += step;
    }
    szStr[out] = '\0';
}
