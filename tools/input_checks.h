// What the tool checks before it hands an input to the library, so that a user learns where
// an input goes wrong instead of getting a silently shortened result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::tool {

// What is wrong with an input, and at which byte offset.
struct Fault {
  std::size_t offset;
  std::string what;
};

// The first zero byte: the library reads its inputs as zero-terminated texts.
std::optional<Fault> FindZeroByte(std::string_view bytes);

// What is wrong at `offset`, where the library found that `bytes` stop being GB2312.
Fault NotGb2312At(std::string_view bytes, std::size_t offset);

// The UTF-16LE form of UTF-8 text, or where the text is not well-formed UTF-8.
struct Utf16Result {
  std::u16string units;
  std::optional<Fault> fault;
};
Utf16Result Utf8ToUtf16(std::string_view utf8);

// The first zero code unit of UTF-16LE bytes, or an odd last byte that is no code unit.
std::optional<Fault> FindUtf16LeFault(std::string_view bytes);

}  // namespace mirvane::tool
