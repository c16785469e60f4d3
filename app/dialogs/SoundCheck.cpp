/*
 * Converts between mixer volumes and slider positions, measures a recording's level and replaces a
 * web address in a text. VolumeSlider needs Init before any move: Init reads the volume that
 * Restore writes back, and a move sets the flag without which Restore does nothing.
 */
#include "app/dialogs/SoundCheck.h"

#include <algorithm>
#include <limits>
#include <string>

#include "engine/frontend/VamloEngine.h"

namespace soundcheck {

int PositionOfVolume(long volume) {
    volume = std::clamp(volume, 0L, kVolumeMax);
    // 65535 gives 0, silence gives 120, and 32768 gives 120 - 60 = 60.
    return kSliderMax - static_cast<int>(static_cast<double>(volume) / kVolumeMax * kSliderMax);
}

ULONG VolumeOfPosition(int position) {
    position = std::clamp(position, 0, kSliderMax);
    // The fraction is cut, so a round trip can drift: position 60 gives 32767, which maps back to
    // 61. MoveTo therefore keeps the position itself.
    return static_cast<ULONG>(static_cast<double>(kSliderMax - position) / kSliderMax * kVolumeMax);
}

VolumeSlider::VolumeSlider(Getter get, Setter set) : m_get(std::move(get)), m_set(std::move(set)) {}

void VolumeSlider::Init() {
    // A failed read stays negative here, which later blocks Restore; the slider then stands at
    // 120, as for silence.
    m_volume = m_get ? m_get() : -1;
    m_position = PositionOfVolume(std::max(m_volume, 0));
    m_moved = false;
}

int VolumeSlider::MoveTo(int requested) {
    const int position = std::clamp(requested, 0, kSliderMax);
    if (position != m_position && m_set) {
        m_set(VolumeOfPosition(position));
        m_moved = true;
    }
    m_position = position;
    return m_position;
}

void VolumeSlider::Restore() {
    if (!m_moved || m_volume < 0 || !m_set) return;
    m_set(static_cast<ULONG>(m_volume));
    m_position = PositionOfVolume(m_volume);
    m_moved = false;
}

std::optional<NoiseLevel> MeasureNoise(const std::int16_t* samples, DWORD sampleCount) {
    if (!samples || sampleCount == 0) return std::nullopt;
    NoiseLevel level;
    // A 32-bit sum could overflow beyond 65,536 samples.
    long long sum = 0;
    int largest = std::numeric_limits<std::int16_t>::min();
    int smallest = std::numeric_limits<std::int16_t>::max();
    for (DWORD i = 0; i < sampleCount; ++i) {
        sum += samples[i];
        largest = std::max<int>(largest, samples[i]);
        smallest = std::min<int>(smallest, samples[i]);
    }
    level.average = static_cast<int>(sum / static_cast<long long>(sampleCount));
    level.mean = static_cast<DWORD>(ComputeSampleMean(samples, sampleCount));
    level.largest = largest;
    level.smallest = smallest;
    level.sampleCount = sampleCount;
    return level;
}

std::string WithWebAddress(const std::string& text, const std::string& address) {
    // The last address of either scheme is the one replaced.
    const std::size_t http = text.rfind("http://"), https = text.rfind("https://");
    const std::size_t start = http == std::string::npos    ? https
                              : https == std::string::npos ? http
                                                           : std::max(http, https);
    if (start == std::string::npos || address.empty()) return text;
    // The address runs to the next blank, tab or line break, or to the end of the text.
    std::size_t end = text.find_first_of(" \t\n", start);
    if (end == std::string::npos) end = text.size();
    if (end > start && text[end - 1] == '.') --end;  // the sentence's full stop
    return text.substr(0, start) + address + text.substr(end);
}

}  // namespace soundcheck
