#include "engine/frontend/VolumeScale.h"

#include <cstdlib>

#include "platform/Saturate.h"

int CVolScale::DoScale(const short* in, unsigned long n, short* out) {
    return DoScale(in, n, out, GetRatio(in, n));
}

int CVolScale::DoScale(const short* in, unsigned long n, short* out, double ratio) {
    if (n == 0 || in == nullptr || out == nullptr) return -1;
    for (unsigned long i = 0; i < n; ++i) out[i] = SaturateToShort(in[i] * ratio);
    return static_cast<int>(n);
}

double CVolScale::GetRatio(const short* in, unsigned long n) const {
    if (n == 0 || in == nullptr || m_windowSize <= 0) return 1.0;
    // Window-size runs of samples; the sample after a run closes it and is not counted.
    unsigned long sum = 0;
    int count = 0;
    unsigned largest = 0;
    for (unsigned long i = 0; i < n; ++i) {
        if (count < m_windowSize) {
            sum += static_cast<unsigned long>(std::abs(int(in[i])));
            ++count;
        } else {
            const unsigned mean = static_cast<unsigned>(sum / static_cast<unsigned long>(count));
            if (mean > largest) largest = mean;
            sum = 0;
            count = 0;
        }
    }
    // No complete window, or only silent ones: leave the level alone.
    return largest == 0 ? 1.0 : m_standardMean / largest;
}
