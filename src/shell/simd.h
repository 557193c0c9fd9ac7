// The vector levels the walkers are built for, and the one this process runs at. Every walker
// with vector paths has a scalar twin that gives the same bytes; which one runs is chosen once
// per process, at the first call that asks: the highest level the processor and its operating
// system have, no higher than the environment variable MIRVANE_SIMD allows ("scalar", "sse2",
// "avx2" or "avx512"), so that tests and benchmarks can run every level on one machine. Any
// other value of MIRVANE_SIMD caps nothing.
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
// x86 and x86-64 builds carry every level, each function compiled for its own target.
#define MIRVANE_X86_LEVELS 1
#include <immintrin.h>

#define MIRVANE_TARGET_SSE2 __attribute__((target("sse2")))
#define MIRVANE_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt")))
// AVX-512 with byte and word operations, as every AVX-512 processor since 2017 has them.
#define MIRVANE_TARGET_AVX512_BW \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx2,bmi,bmi2,lzcnt,popcnt")))
// And with the compress and expand of bytes and words, which some of those processors lack.
#define MIRVANE_TARGET_AVX512_VBMI2                                                   \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx2,bmi," \
                        "bmi2,lzcnt,popcnt")))
#endif

namespace mirvane {

enum class SimdLevel { kScalar, kSse2, kAvx2, kAvx512 };

// The level this process runs at.
SimdLevel ActiveSimdLevel() noexcept;

// Whether the AVX-512 level may use VBMI2: where the processor lacks it, the walkers that need
// it take their AVX2 path instead.
bool ActiveAvx512Vbmi2() noexcept;

// "scalar", "sse2", "avx2" or "avx512".
const char* SimdLevelName(SimdLevel level) noexcept;

}  // namespace mirvane
