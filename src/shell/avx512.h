// Where the AVX-512 code paths are built, and whether this processor takes them. They are built
// only for x86-64 outside Windows, where GCC cannot align the stack for the vectors it spills,
// and each process asks the processor once.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define MIRVANE_AVX512 1
#include <immintrin.h>

// The target of a function with AVX-512 byte and word operations.
#define MIRVANE_AVX512_BW __attribute__((target("avx512f,avx512bw,bmi,popcnt")))
// And with the compress of bytes and words.
#define MIRVANE_AVX512_VBMI2 __attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi,popcnt")))

namespace mirvane {

inline bool ProcessorHasAvx512Bw() {
  static const bool has = [] {
    __builtin_cpu_init();  // may run before the constructors that would otherwise do it
    return __builtin_cpu_supports("avx512bw") != 0;
  }();
  return has;
}

inline bool ProcessorHasAvx512Vbmi2() {
  static const bool has = ProcessorHasAvx512Bw() && __builtin_cpu_supports("avx512vbmi2") != 0;
  return has;
}

}  // namespace mirvane
#endif
