// Two doubles as one value (the compilers' vector extension: one SSE2 register on x86-64), four
// as one wider value (one AVX register, for code built for AVX2 and run where the processor has
// it), and the moves between them and arrays of complex values (double pairs, real part first).
// Every lane does the very operations its scalar code would, so results keep their bits.
#pragma once

#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

using DoublePair = double __attribute__((vector_size(2 * sizeof(double))));

// Four floats as one value (one SSE register on x86-64).
using FloatFour = float __attribute__((vector_size(4 * sizeof(float))));

// The real parts of the complex values p[0..1] and p[2..3] in re, their imaginary parts in im.
inline void LoadTwo(const double* p, DoublePair& re, DoublePair& im) {
    DoublePair first, second;
    std::memcpy(&first, p, sizeof first);
    std::memcpy(&second, p + 2, sizeof second);
    re = __builtin_shufflevector(first, second, 0, 2);
    im = __builtin_shufflevector(first, second, 1, 3);
}

// Writes lane 0 of re and im as the complex value p[0..1], lane 1 as p[2..3].
inline void StoreTwo(double* p, DoublePair re, DoublePair im) {
    const DoublePair first = __builtin_shufflevector(re, im, 0, 2);
    const DoublePair second = __builtin_shufflevector(re, im, 1, 3);
    std::memcpy(p, &first, sizeof first);
    std::memcpy(p + 2, &second, sizeof second);
}

// The two lanes exchanged.
inline DoublePair Swapped(DoublePair v) { return __builtin_shufflevector(v, v, 1, 0); }

// Four doubles as one value, and eight floats (the same width); only functions marked
// KELO_WIDE_LANES, and functions inlined into plain code, use them.
using WideLanes = double __attribute__((vector_size(4 * sizeof(double))));
using WideFloats = float __attribute__((vector_size(8 * sizeof(float))));

// Marks a function built for AVX2 (never with fused multiply-add, which would round otherwise),
// to be called only where HasWideLanes() is true. Where the processor family has no AVX2 the
// mark is empty and HasWideLanes() false: such functions still build, as plain vector code, and
// are never chosen.
#if defined(__x86_64__)
#define KELO_WIDE_LANES __attribute__((target("avx2")))
#else
#define KELO_WIDE_LANES
#endif

// True when the processor runs AVX2 code (asked once).
inline bool HasWideLanes() {
#if defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

// Marks a function built for AVX2, F16C and fused multiply-add, to be called only where
// HasFusedHalves() is true; empty where the processor family has none of them. The engine is
// built without contracting a multiplication and an addition into one (-ffp-contract=off), so in
// such a function only what is written as a fused multiply-add is one.
#if defined(__x86_64__)
#define KELO_WIDE_FUSED __attribute__((target("avx2,f16c,fma")))
#else
#define KELO_WIDE_FUSED
#endif

// True when the processor runs AVX2 code, converts half floats by F16C and has fused
// multiply-add (asked once).
inline bool HasFusedHalves() {
#if defined(__x86_64__)
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        return HasWideLanes() && __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_F16C) != 0 && (c & bit_FMA) != 0;
    }();
    return has;
#else
    return false;
#endif
}

// A comparison of two WideLanes: each lane all ones where it holds, zero where not.
using WideMask = decltype(WideLanes{} > WideLanes{});

// True when a comparison holds in all four lanes, read as one mask of the lanes' signs. For
// KELO_WIDE_LANES functions only (the compiler builds it into them).
#if defined(__x86_64__)
KELO_WIDE_LANES inline bool AllWideLanes(const WideMask& lanes) {
    return _mm256_movemask_pd(__builtin_bit_cast(__m256d, lanes)) == 0xF;
}
#else
inline bool AllWideLanes(const WideMask& lanes) { return lanes[0] && lanes[1] && lanes[2] && lanes[3]; }
#endif
