// A seeded generator for test and benchmark inputs: splitmix64, whose output no C++ library
// can change, so the same seed gives the same inputs on every machine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirvane::bench {

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
  bool Percent(int p) { return Below(100) < static_cast<std::size_t>(p); }

 private:
  std::uint64_t state_;
};

}  // namespace mirvane::bench
