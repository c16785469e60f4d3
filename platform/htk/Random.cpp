#include "platform/htk/Random.h"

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

AdditiveRandom& EngineRandom() {
    static AdditiveRandom generator;
    return generator;
}

}  // namespace platform::htk
