/*
 * Changes the rate of 16-bit PCM in three layers. The raw-sample form sizes and allocates the
 * result and leaves the interpolation to platform::ResampleBandLimited. The wave form checks the
 * format, runs the raw form on the wave's buffer and then installs the new format and bytes, while
 * the voice-file form forwards to the wave it holds. A nonzero result is handed up through the
 * layers before the wave is touched.
 */
#include "engine/frontend/SamplingRate.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

#include "audio/AudioWave.h"
#include "audio/VoiceWave.h"
#include "platform/Resampler.h"

int ConvertSamplingRate(const short* in, int inCount, int inRate, short*& out, int& outCount, int outRate,
                        int channels, bool interpolateFilter, bool fast, bool largeFilter) {
    if (in == nullptr || inRate <= 0 || outRate <= 0 || inCount < 0) return -1;
    if (inCount == 0) {
        out = nullptr;
        outCount = 0;
        return 0;
    }
    // Tested after the empty case, so an empty input succeeds with any channel count.
    if (channels != 1) return -1;
    const double factor = double(outRate) / double(inRate);
    // Adding 0.5 before the truncation below rounds to nearest: 100 samples from 11025 to 8000
    // give 72.56 + 0.5, so 73.
    const double count = inCount * factor + 0.5;
    // Checked while still a double, since converting an out-of-range value to int is undefined.
    if (count >= 2147483647.0) return -1;
    const int n = int(count);
    short* buffer = new (std::nothrow) short[n > 0 ? n : 1];
    if (buffer == nullptr) return -1;
    const int result = platform::ResampleBandLimited(factor, in, inCount, buffer, n, 1, interpolateFilter,
                                                     fast, largeFilter);
    if (result < 0) {
        delete[] buffer;
        out = nullptr;
        outCount = 0;
        return result;
    }
    out = buffer;
    outCount = n;
    return 0;
}

int ConvertSamplingRate(COWave& wave, unsigned int newRate, bool interpolateFilter, bool fast,
                        bool largeFilter) {
    const WAVEFORMATEX format = wave.GetFormat();
    // The samples are read as 16-bit values: any other width would be misread past the buffer's end.
    if (format.wBitsPerSample != 16 || format.nBlockAlign == 0 || newRate > unsigned(INT_MAX) ||
        format.nSamplesPerSec > unsigned(INT_MAX))
        return -1;
    // The division drops an incomplete frame at the end of the buffer.
    const DWORD frames = wave.GetBufferSize() / format.nBlockAlign;
    if (frames > DWORD(INT_MAX)) return -1;
    short* converted = nullptr;
    int count = 0;
    const int result = ConvertSamplingRate(reinterpret_cast<const short*>(wave.GetBuffer()), int(frames),
                                           int(format.nSamplesPerSec), converted, count, int(newRate),
                                           format.nChannels, interpolateFilter, fast, largeFilter);
    if (result != 0) return result;
    // Owns the array from here on, so each later return frees it.
    std::unique_ptr<short[]> samples(converted);
    // The new block is ready before the wave changes, so running out of memory leaves it as it was.
    const size_t bytes = size_t(count) * sizeof(short);
    BYTE* block = nullptr;
    if (bytes > 0) {
        block = new (std::nothrow) BYTE[bytes];
        if (block == nullptr) return -1;
        std::copy_n(reinterpret_cast<const BYTE*>(samples.get()), bytes, block);
    }
    wave.BuildFormat(format.nChannels, newRate, format.wBitsPerSample);
    // The size fits a DWORD: count is at most 2147483646, which makes 4294967292 bytes.
    wave.SetBufferBytes(block, DWORD(bytes), false);
    return 0;
}

int ConvertSamplingRate(COAudioWave& wave, unsigned int newRate, bool interpolateFilter, bool fast,
                        bool largeFilter) {
    return ConvertSamplingRate(wave.GetWave(), newRate, interpolateFilter, fast, largeFilter);
}
