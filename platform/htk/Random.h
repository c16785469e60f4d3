// The engine's random source: the C library's rand() sequence (the additive generator of degree
// 31 that glibc's srand/rand run), drawn from a state of the engine's own. The formant dither, the
// front end's dither and the random grades all read this one sequence, so the values they took
// from the C library stay the same bits, while a reseeding of the C library elsewhere (the
// interface seeds it from the clock) no longer reaches an analysis.
//
// Not locked: the engine draws from it only behind its analysis lock, one analysis at a time.
// A caller that draws many values in a row takes a copy, draws from the copy and stores it back.
#pragma once

#include <cstdint>

namespace platform::htk {

class AdditiveRandom {
public:
    // The sequence of srand(1), the C library's sequence when nothing seeds it.
    AdditiveRandom() { Seed(1); }
    explicit AdditiveRandom(unsigned seed) { Seed(seed); }

    // As srand(seed): seed 0 counts as 1.
    void Seed(unsigned seed);

    // The next value in 0 .. 2^31 - 1, as rand() gives it.
    int Next() {
        const std::uint32_t v = state_[front_] += state_[rear_];
        front_ = front_ + 1 == kDegree ? 0 : front_ + 1;
        rear_ = rear_ + 1 == kDegree ? 0 : rear_ + 1;
        return static_cast<int>(v >> 1);
    }

    // The next count values (none for count <= 0), as count calls of Next() give them.
    void Next(int* values, int count);

private:
    static constexpr int kDegree = 31;
    static constexpr int kSeparation = 3;
    std::uint32_t state_[kDegree];
    int front_ = kSeparation, rear_ = 0;
};

// The one process-wide engine generator.
AdditiveRandom& EngineRandom();

}  // namespace platform::htk
