// The refusals the tool gives instead of a silently shortened result: what is wrong with an
// input, and at which byte offset, counted from the start of that input.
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

// The first zero byte of `bytes`, which start at input offset `at`: the library's functions
// read zero-terminated texts, which cannot carry one.
std::optional<Fault> FindZeroByte(std::string_view bytes, std::uint64_t at);

// A zero byte or unit at `offset`.
Fault ZeroAt(std::uint64_t offset, std::string_view what);

// What is wrong at `offset`, where the input stops being GB2312. `there` holds the byte at the
// offset and the one after it, or that byte alone when it is the input's last; or neither,
// when they are not known.
Fault NotGb2312At(std::uint64_t offset, std::string_view there);

}  // namespace mirvane::tool
