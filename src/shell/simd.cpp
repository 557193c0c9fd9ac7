// The level is worked out once: the processor is asked through the compiler's own probe, which
// also checks that the operating system saves the vector registers the level needs.
#include "shell/simd.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace mirvane {
namespace {

SimdLevel ProcessorLevel() {
#ifdef MIRVANE_X86_LEVELS
  __builtin_cpu_init();  // may run before the constructors that would otherwise do it
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                    __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") &&
                      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
  if (avx512) return SimdLevel::kAvx512;
  if (avx2) return SimdLevel::kAvx2;
  if (__builtin_cpu_supports("sse2")) return SimdLevel::kSse2;
#endif
  return SimdLevel::kScalar;
}

// The cap MIRVANE_SIMD sets, or the highest level when it names none.
SimdLevel CappedLevel() {
  const char* cap = std::getenv("MIRVANE_SIMD");
  for (SimdLevel level : {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2}) {
    if (cap != nullptr && std::strcmp(cap, SimdLevelName(level)) == 0) return level;
  }
  return SimdLevel::kAvx512;
}

}  // namespace

SimdLevel ActiveSimdLevel() noexcept {
  static const SimdLevel level = [] {
    const SimdLevel processor = ProcessorLevel(), cap = CappedLevel();
    return processor < cap ? processor : cap;
  }();
  return level;
}

bool ActiveAvx512Vbmi2() noexcept {
#ifdef MIRVANE_X86_LEVELS
  static const bool vbmi2 = ActiveSimdLevel() == SimdLevel::kAvx512 &&
                            __builtin_cpu_supports("avx512vbmi") &&
                            __builtin_cpu_supports("avx512vbmi2");
  return vbmi2;
#else
  return false;
#endif
}

const char* SimdLevelName(SimdLevel level) noexcept {
  switch (level) {
    case SimdLevel::kSse2:
      return "sse2";
    case SimdLevel::kAvx2:
      return "avx2";
    case SimdLevel::kAvx512:
      return "avx512";
    case SimdLevel::kScalar:
      break;
  }
  return "scalar";
}

}  // namespace mirvane
