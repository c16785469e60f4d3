#include "platform/htk/Random.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace platform::htk {

void AdditiveRandom::Seed(unsigned seed) {
    if (seed == 0) seed = 1;
    // The first word is the seed as a 32-bit integer; each next one 16807 times the one before,
    // modulo 2^31 - 1, by Schrage's steps on signed values (a seed past 2^31 - 1 is negative here
    // and is carried through the same steps, as the C library does).
    auto word = static_cast<std::int32_t>(seed);
    state_[0] = static_cast<std::uint32_t>(word);
    for (int i = 1; i < kDegree; ++i) {
        const long hi = word / 127773;
        const long lo = word % 127773;
        word = static_cast<std::int32_t>(16807 * lo - 2836 * hi);
        if (word < 0) word += 2147483647;
        state_[i] = static_cast<std::uint32_t>(word);
    }
    front_ = kSeparation;
    rear_ = 0;
    // The first ten rounds of the state are thrown away.
    for (int i = 0; i < 10 * kDegree; ++i) Next();
}

// The values laid out in a line rather than the ring: value i is value i - 31 plus value i - 3, so
// the three values of a step are independent sums of values already drawn. A step adds four lanes and
// keeps three: the fourth lane's sum reads a value not drawn yet, and the next step overwrites it.
void AdditiveRandom::Next(int* values, int count) {
    if (count <= 0) return;
    constexpr int kBlock = 255;  // a multiple of three
    constexpr int kLag = kDegree - kSeparation;
    std::uint32_t line[kDegree + kBlock + 1];
    std::uint32_t drawn[kBlock + 1];
    line[kDegree] = 0;  // what the first step's fourth lane reads
    // The ring from its oldest value on: the front holds the value 31 draws back.
    for (int t = 0; t < kDegree; ++t) line[t] = state_[(front_ + t) % kDegree];
    for (int done = 0; done < count;) {
        const int m = std::min(count - done, kBlock);
        for (int i = 0; i < m; i += 3) {
            const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i));
            const __m128i recent = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i + kLag));
            const __m128i sum = _mm_add_epi32(old, recent);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + kDegree + i), sum);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(drawn + i), _mm_srli_epi32(sum, 1));
        }
        std::memcpy(values + done, drawn, static_cast<size_t>(m) * sizeof(int));
        std::memmove(line, line + m, kDegree * sizeof *line);
        done += m;
    }
    // Back into the ring, the oldest at the front.
    for (int t = 0; t < kDegree; ++t) state_[(kSeparation + t) % kDegree] = line[t];
    front_ = kSeparation;
    rear_ = 0;
}

AdditiveRandom& EngineRandom() {
    static AdditiveRandom generator;
    return generator;
}

}  // namespace platform::htk
