#include "engine/frontend/SamplingRate.h"

#include <new>

#include "platform/Resampler.h"

int ConvertSamplingRate(const short* in, int inCount, int inRate, short*& out, int& outCount, int outRate,
                        int channels, bool interpolateFilter, bool fast, bool largeFilter) {
    if (in == nullptr || inRate <= 0 || outRate <= 0 || inCount < 0) return -1;
    if (inCount == 0) {
        out = nullptr;
        outCount = 0;
        return 0;
    }
    if (channels != 1) return -1;
    const double factor = double(outRate) / double(inRate);
    const double count = inCount * factor + 0.5;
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
