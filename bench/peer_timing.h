// How every peer program of bench/peers times a conversion, here for the C++ ones: enough
// conversions in a row to read 16 MiB of input in each repetition, three repetitions to warm
// up, then the median of seven, in seconds per conversion.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace mirvane::bench {

template <typename Convert>
double MedianSeconds(std::size_t inputBytes, Convert convert) {
  constexpr std::size_t kBytesPerRepetition = 16 << 20;
  constexpr int kWarmUps = 3;
  constexpr int kRepetitions = 7;
  const std::size_t count = std::max<std::size_t>(
      1, (kBytesPerRepetition + inputBytes - 1) / std::max<std::size_t>(1, inputBytes));
  std::vector<double> seconds;
  for (int r = 0; r < kWarmUps + kRepetitions; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t k = 0; k < count; ++k) convert();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (r >= kWarmUps) seconds.push_back(elapsed.count() / static_cast<double>(count));
  }
  std::nth_element(seconds.begin(), seconds.begin() + kRepetitions / 2, seconds.end());
  return seconds[kRepetitions / 2];
}

}  // namespace mirvane::bench
