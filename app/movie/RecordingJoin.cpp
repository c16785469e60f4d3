/*
 * Builds one sound by walking the index list once, checking each recording and appending its bytes
 * to the result. An unusable entry goes to skipped and the walk continues, while a broken bound
 * ends it with refused set. The samples are copied, so the result does not depend on the pool's
 * memory afterwards.
 */
#include "app/movie/RecordingJoin.h"

#include "audio/ErrorReport.h"

namespace {

// The block alignment counts too, since FrameCount divides the whole sound by a single alignment.
bool SameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
    return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
           a.wBitsPerSample == b.wBitsPerSample && a.nBlockAlign == b.nBlockAlign;
}

}  // namespace

std::uint64_t JoinedSound::FrameCount() const {
    return format.nBlockAlign == 0 ? 0 : samples.size() / format.nBlockAlign;
}

// For example, 24,000 bytes of 16-bit mono at 16,000 Hz are 12,000 frames, or 750 ms.
std::uint64_t JoinedSound::LengthMs() const {
    return format.nSamplesPerSec == 0 ? 0 : FrameCount() * 1000 / format.nSamplesPerSec;
}

JoinedSound JoinRecordings(const std::vector<std::int32_t>& indexes, std::size_t pooledCount,
                           const std::function<const PooledRecording*(std::int32_t)>& recordingOf,
                           const std::function<bool(const WAVEFORMATEX&)>& canPlay) {
    JoinedSound sound;
    // Tested before the list length, or any listed index would exceed the empty pool and be
    // refused instead of skipped.
    if (pooledCount == 0) {
        // Every listed sentence is missing (no preload, or a failed one): nothing to play.
        sound.skipped = indexes;
        return sound;
    }
    // Repeats count as entries: with 3 pooled, "0,0,0" passes and a fourth entry is refused.
    if (indexes.size() > pooledCount) {
        dLog(CErrorReport::LOG_ERROR, "CFlashHandler - PLAYOWV refused: %zu indexes listed, the pool holds %zu",
             indexes.size(), pooledCount);
        sound.refused = true;
        return sound;
    }
    for (const std::int32_t index : indexes) {
        // recordingOf is called only with an index inside the pool.
        const PooledRecording* recording =
            index >= 0 && static_cast<std::size_t>(index) < pooledCount ? recordingOf(index) : nullptr;
        // A zero alignment would divide by zero in the whole-frame step below.
        if (!recording || recording->format.nBlockAlign == 0) {
            sound.skipped.push_back(index);
            continue;
        }
        if (!canPlay(recording->format)) {
            dLog(CErrorReport::LOG_ERROR, "CFlashHandler - IsOutputFormat Fail in [%d]", index);
            sound.skipped.push_back(index);
            continue;
        }
        if (!sound.played.empty() && !SameFormat(recording->format, sound.format)) {
            dLog(CErrorReport::LOG_ERROR,
                 "CFlashHandler - PLAYOWV skips [%d]: %u Hz, %u channels, %u bits differ from the first "
                 "recording's %u Hz, %u channels, %u bits",
                 index, recording->format.nSamplesPerSec, recording->format.nChannels,
                 recording->format.wBitsPerSample, sound.format.nSamplesPerSec, sound.format.nChannels,
                 sound.format.wBitsPerSample);
            sound.skipped.push_back(index);
            continue;
        }
        if (sound.played.empty()) sound.format = recording->format;
        // Whole frames only: a trailing part frame would shift every later one.
        const std::size_t bytes = recording->sizeBytes - recording->sizeBytes % recording->format.nBlockAlign;
        // The constant is 64 bits wide, so the product is too: 300 s of 16-bit mono at 16,000 Hz
        // allow 9,600,000 bytes, and exactly that many still pass.
        const std::uint64_t maxBytes =
            kMaxJoinedSoundSec * recording->format.nSamplesPerSec * recording->format.nBlockAlign;
        if (sound.samples.size() + std::uint64_t{bytes} > maxBytes) {
            dLog(CErrorReport::LOG_ERROR, "CFlashHandler - PLAYOWV refused: the joined sound passes %llu s at [%d]",
                 static_cast<unsigned long long>(kMaxJoinedSoundSec), index);
            // A fresh object, so that the samples and lists gathered so far are not returned.
            JoinedSound refused;
            refused.refused = true;
            return refused;
        }
        sound.samples.insert(sound.samples.end(), recording->samples, recording->samples + bytes);
        sound.played.push_back(index);
    }
    return sound;
}
