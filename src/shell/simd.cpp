// The level is worked out once: the processor is asked through the compiler's own probe, which
// also checks that the operating system saves the vector registers the level needs.
#include "shell/simd.h"

#include <atomic>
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

// The answers, worked out by the first call that asks and kept: plain atomics rather than
// function statics, whose guard takes a lock, which in a Windows DLL's threads library is a
// heap block never given back, even after the DLL is unloaded. Threads that ask at once work
// out the same answer.
constexpr int kUnknown = -1;
std::atomic<int> level{kUnknown};
#ifdef MIRVANE_X86_LEVELS
std::atomic<int> vbmi2{kUnknown};
#endif

}  // namespace

SimdLevel ActiveSimdLevel() noexcept {
  int known = level.load(std::memory_order_relaxed);
  if (known == kUnknown) {
    // A processor with no vector level leaves nothing to cap: the environment is not read,
    // which a WebAssembly module would have to import for it.
    const SimdLevel processor = ProcessorLevel();
    const SimdLevel cap = processor == SimdLevel::kScalar ? processor : CappedLevel();
    known = static_cast<int>(processor < cap ? processor : cap);
    level.store(known, std::memory_order_relaxed);
  }
  return static_cast<SimdLevel>(known);
}

bool ActiveAvx512Vbmi2() noexcept {
#ifdef MIRVANE_X86_LEVELS
  int known = vbmi2.load(std::memory_order_relaxed);
  if (known == kUnknown) {
    known = ActiveSimdLevel() == SimdLevel::kAvx512 && __builtin_cpu_supports("avx512vbmi") &&
            __builtin_cpu_supports("avx512vbmi2");
    vbmi2.store(known, std::memory_order_relaxed);
  }
  return known != 0;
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
