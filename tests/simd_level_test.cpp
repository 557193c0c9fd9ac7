// The level the library's objects run at, against the processor's own answer read here straight
// from cpuid and the register state the operating system saves: on Linux and under Wine, in the
// objects both the shared library and the DLLs are linked from, the vector paths are taken
// wherever the processor has them, and MIRVANE_SIMD only ever lowers the level.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/simd.h"

#ifdef MIRVANE_X86_LEVELS
#include <cpuid.h>
#endif

namespace mirvane::testing {
namespace {

#ifdef MIRVANE_X86_LEVELS
// The processor's highest level, from its feature bits.
SimdLevel LevelFromCpuid() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (d >> 26 & 1) == 0) return SimdLevel::kScalar;
  const bool popcnt = c >> 23 & 1, osSavesVectors = c >> 27 & 1;
  std::uint64_t saved = 0;
  if (osSavesVectors) {
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    saved = low | std::uint64_t{high} << 32;
  }
  unsigned b7 = 0;
  if (__get_cpuid_count(7, 0, &a, &b7, &c, &d) == 0) return SimdLevel::kSse2;
  const bool avx2 =
      popcnt && (saved & 0x6) == 0x6 && (b7 >> 5 & 1) && (b7 >> 3 & 1) && (b7 >> 8 & 1);
  const bool avx512 =
      avx2 && (saved & 0xE6) == 0xE6 && (b7 >> 16 & 1) && (b7 >> 30 & 1) && (b7 >> 31 & 1);
  return avx512 ? SimdLevel::kAvx512 : avx2 ? SimdLevel::kAvx2 : SimdLevel::kSse2;
}
#else
SimdLevel LevelFromCpuid() { return SimdLevel::kScalar; }
#endif

// The level MIRVANE_SIMD names, or the highest.
SimdLevel Cap() {
  const char* cap = std::getenv("MIRVANE_SIMD");
  for (SimdLevel level : {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2}) {
    if (cap != nullptr && std::strcmp(cap, SimdLevelName(level)) == 0) return level;
  }
  return SimdLevel::kAvx512;
}

TEST(SimdLevelTest, IsTheProcessorsHighestUnderTheCap) {
  const SimdLevel processor = LevelFromCpuid(), cap = Cap();
  const SimdLevel expected = processor < cap ? processor : cap;
  EXPECT_STREQ(SimdLevelName(ActiveSimdLevel()), SimdLevelName(expected));
  // Printed, so that the log of every run says which paths it tested.
  std::printf("vector level: %s (processor: %s)\n", SimdLevelName(ActiveSimdLevel()),
              SimdLevelName(processor));
}

}  // namespace
}  // namespace mirvane::testing
