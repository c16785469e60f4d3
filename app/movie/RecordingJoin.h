// Joining the pooled reference recordings that the movie asks to hear
// (PLAYOWV "2,0,1") into one PCM sound, played back to back with one reply.
//
// Each listed index must name a pooled recording (0 to pooledCount - 1) whose
// format the output device can play; the first recording taken fixes the
// sound's format, and a later recording of another format (channels, rate,
// bits) is skipped and logged rather than played at the wrong rate. The
// length of the sound counts sample frames (bytes / block alignment) in 64 bits.
//
// Bounds: a list longer than the pool (the movie lists each sentence at most
// once or so) and a sound longer than kMaxJoinedSoundSec are refused whole:
// `refused` is set and nothing is joined, so a short message cannot make the
// program join hours of sound. An empty pool has nothing to join: every listed
// sentence is missing and skipped, as any missing one is. Pure: any thread may call it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Types.h"
#include "platform/WaveFormat.h"

struct PooledRecording {
    WAVEFORMATEX format{};
    const BYTE* samples = nullptr;  // PCM bytes
    std::size_t sizeBytes = 0;
};

// The longest sound one PLAYOWV may join: 5 minutes.
inline constexpr std::uint64_t kMaxJoinedSoundSec = 300;

struct JoinedSound {
    bool refused = false;  // beyond the bounds: nothing joined
    WAVEFORMATEX format{};
    std::vector<BYTE> samples;
    std::vector<std::int32_t> played;   // indexes taken, in order
    std::vector<std::int32_t> skipped;  // indexes left out, in order

    std::uint64_t FrameCount() const;
    // How long playing takes: frames x 1,000 / frames per second (0 without a rate).
    std::uint64_t LengthMs() const;
};

// recordingOf(i) gives the pool's recording of sentence i (null: none);
// canPlay(format) tells whether the output device plays the format.
JoinedSound JoinRecordings(const std::vector<std::int32_t>& indexes, std::size_t pooledCount,
                           const std::function<const PooledRecording*(std::int32_t)>& recordingOf,
                           const std::function<bool(const WAVEFORMATEX&)>& canPlay);
