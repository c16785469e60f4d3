// The fused multiply-add of floats by parts, for processors without one: the very float a fused
// multiply-add gives, where rounding the double sum to a float would round twice.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/frontend/DoubleLanes.h"

namespace {

// Lane by lane, a * b + c by parts against std::fma, to the bit.
void ExpectFusedInEveryLane(const float (&a)[8], const float (&b)[8], const float (&c)[8]) {
    WideFloats va, vb, vc, out;
    for (unsigned i = 0; i < 8; ++i) {
        va[i] = a[i];
        vb[i] = b[i];
        vc[i] = c[i];
    }
    FusedMultiplyAddByParts(va, vb, vc, out);
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(std::bit_cast<uint32_t>(out[i]), std::bit_cast<uint32_t>(std::fma(a[i], b[i], c[i])))
            << a[i] << " * " << b[i] << " + " << c[i] << " (lane " << i << ")";
}

TEST(DoubleLanes, FusedMultiplyAddByPartsRoundsOnce) {
    // 8391504 * 8385713 = 2^46 + 4688: the product is 2^-24 + 4688 * 2^-70, so 1 plus it lies just
    // above the midpoint of 1 and the next float. Its double sum rounds down onto the midpoint,
    // which a second rounding takes to 1; rounded once it is the float above 1.
    const float a = std::ldexp(8391504.0f, -47), b = std::ldexp(8385713.0f, -23);
    ASSERT_EQ(static_cast<float>(static_cast<double>(a) * b + 1.0), 1.0f);
    ASSERT_EQ(std::fma(a, b, 1.0f), std::nextafter(1.0f, 2.0f));
    // That case, mirrored; one just below the midpoint of 1 + 2^-23 and the float above, where
    // the double sum rounds up onto it and a second rounding goes up to the even float; an exact
    // zero of opposite terms; a sum cancelled to its last bits; a result below the smallest normal
    // float; no fraction at all.
    const float below = std::ldexp(8388609.0f, -47), under = std::ldexp(8388607.0f, -23);
    const float tiny = std::ldexp(1.0f, -140);
    ExpectFusedInEveryLane({a, -a, a, below, 3.0f, 1.0f + 0x1p-23f, tiny, 2.0f},
                           {b, b, -b, under, 5.0f, 1.0f - 0x1p-23f, 0.75f, 0.5f},
                           {1.0f, -1.0f, -1.0f, 1.0f + 0x1p-23f, -15.0f, -1.0f, tiny, 3.0f});
    ASSERT_EQ(static_cast<float>(static_cast<double>(below) * under + (1.0 + 0x1p-23)), 1.0f + 0x1p-22f);
    ASSERT_EQ(std::fma(below, under, 1.0f + 0x1p-23f), 1.0f + 0x1p-23f);
}

TEST(DoubleLanes, FusedMultiplyAddByPartsMatchesOverSpreadValues) {
    // Values from a fixed sequence, their exponents spread over a wide range, so that the sums
    // cancel, carry and round in every way.
    uint64_t state = 0x9e3779b97f4a7c15ull;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const auto bits = static_cast<uint32_t>(state >> 32);
        const float fraction = 1.0f + static_cast<float>(bits & 0xffffffu) * 0x1p-24f;
        return std::ldexp((bits >> 31) != 0 ? -fraction : fraction, static_cast<int>((bits >> 24) & 31u) - 16);
    };
    for (unsigned k = 0; k < 20000; ++k) {
        float a[8], b[8], c[8];
        for (unsigned i = 0; i < 8; ++i) {
            a[i] = next();
            b[i] = next();
            // Near -a * b half the time, so that most of the sum cancels.
            c[i] = i % 2 == 0 ? next() : -a[i] * b[i] * (1.0f + next() * 0x1p-20f);
        }
        ExpectFusedInEveryLane(a, b, c);
        if (testing::Test::HasFailure()) return;
    }
}

}  // namespace
