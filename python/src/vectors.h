// AVX-512 versions of the package's passes over whole inputs and outputs, taken where the
// processor has it.
#pragma once

// Only on x86-64 outside Windows: there GCC cannot align the stack for the vectors it spills.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#include <immintrin.h>

#define MIRVANE_PYTHON_AVX512 __attribute__((target("avx512f,avx512bw,popcnt")))

namespace mirvane::python {

inline bool HasAvx512() {
  static const bool has = [] {
    __builtin_cpu_init();  // may run before the constructors that would otherwise do it
    return __builtin_cpu_supports("avx512bw") != 0;
  }();
  return has;
}

}  // namespace mirvane::python
#endif
