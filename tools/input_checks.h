// The refusals the tool gives instead of a silently shortened result: what is wrong with an
// input, and at which byte offset, counted from the start of that input; and, where the tool
// goes on past faults, how many it met.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::tool {

// What is wrong with an input, and at which byte offset.
struct Fault {
  std::uint64_t offset;
  std::string what;
};

// The faults of an input that were replaced or left out: how many, and the offset of the first.
struct FaultTally {
  std::uint64_t count = 0;
  std::uint64_t firstAt = 0;  // when there is one

  // Takes in the faults of a part of the input that begins at input offset `at`.
  void Add(const FaultTally& part, std::uint64_t at);
  bool operator==(const FaultTally&) const = default;
};

// A zero byte or unit at `offset`.
Fault ZeroAt(std::uint64_t offset, std::string_view what);

// What is wrong at `offset`, where the input stops being GB2312 or holds a zero byte. `there`
// holds the byte at the offset and the one after it, or that byte alone when it is the
// input's last; or neither, when they are not known.
Fault NotGb2312At(std::uint64_t offset, std::string_view there);

}  // namespace mirvane::tool
