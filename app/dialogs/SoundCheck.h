// The measures of the sound-check wizard, apart from its pages: the volume
// sliders (0 to 120, loud at the top, so position 0 is the mixer's 65535 and
// 120 is silence) and the background-noise check over a recording.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Types.h"

namespace soundcheck {

inline constexpr int kSliderMax = 120;
inline constexpr int kSliderTickStep = 20;
inline constexpr int kSliderPageStep = 20;
inline constexpr long kVolumeMax = 65535;

// The slider position that shows a mixer volume (clamped to 0..65535).
int PositionOfVolume(long volume);
// The mixer volume of a slider position (clamped to 0..120).
ULONG VolumeOfPosition(int position);

// One volume slider: reads the volume once, then sets it whenever the
// position it is moved to changes; Restore puts back the volume it read.
class VolumeSlider {
public:
    using Getter = std::function<int()>;        // the volume, or negative on failure
    using Setter = std::function<int(ULONG)>;  // sets the volume

    VolumeSlider(Getter get, Setter set);
    // Takes the position of the current volume (0 when it cannot be read).
    void Init();
    // Moves to a requested position (clamped); sets the volume when the
    // position changed. The position taken.
    int MoveTo(int requested);
    // The scroll steps: a line is 1, a page 20.
    int LineUp() { return MoveTo(m_position - 1); }
    int LineDown() { return MoveTo(m_position + 1); }
    int PageUp() { return MoveTo(m_position - kSliderPageStep); }
    int PageDown() { return MoveTo(m_position + kSliderPageStep); }
    int Position() const { return m_position; }
    // Sets the volume read by Init again, when a move changed it since (a
    // volume that could not be read is left as it is); the position follows.
    void Restore();

private:
    Getter m_get;
    Setter m_set;
    int m_volume = 0;
    int m_position = 0;
    bool m_moved = false;  // a move set the volume since Init
};

// A text that ends by naming a web address ("... or on https://host." or
// without the full stop) with `address` in that address's place; the text
// as it is when it names none or `address` is empty.
std::string WithWebAddress(const std::string& text, const std::string& address);

// The level of a noise recording: the truncated average of its samples, the
// mean magnitude about their mean, and the extremes.
struct NoiseLevel {
    int average = 0;
    DWORD mean = 0;
    int largest = 0;
    int smallest = 0;
    DWORD sampleCount = 0;
};
// Nothing for a recording without samples (no level can be measured then).
std::optional<NoiseLevel> MeasureNoise(const std::int16_t* samples, DWORD sampleCount);

}  // namespace soundcheck
