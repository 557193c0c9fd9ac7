// The UTF-16 code units of UTF-8 or UTF-16LE input that comes in blocks: what the encoder
// takes. A character or unit cut by the end of a block is held back until the next one.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "input_checks.h"

namespace mirvane::tool {

// Reads well-formed UTF-8 without zero bytes.
class Utf8Reader {
 public:
  // The units of the block's characters, valid until the next call; none once the input is
  // refused.
  std::u16string_view Read(std::string_view block);
  // Ends the input: refuses a character left incomplete. The next Read starts a new input.
  void Finish();
  const std::optional<Fault>& Refusal() const { return refusal_; }

 private:
  std::size_t CompleteHeld(std::string_view block, char16_t*& out);
  void Refuse(std::uint64_t offset, const char* what) { refusal_ = Fault{offset, what}; }

  std::vector<char16_t> units_;
  unsigned char held_[4] = {};
  std::size_t heldSize_ = 0;
  std::uint64_t offset_ = 0;  // the input offset of the next block's first byte
  std::optional<Fault> refusal_;
};

// Reads UTF-16LE without zero units and of an even byte count.
class Utf16LeReader {
 public:
  std::u16string_view Read(std::string_view block);
  void Finish();
  const std::optional<Fault>& Refusal() const { return refusal_; }

 private:
  std::vector<char16_t> units_;
  std::optional<unsigned char> heldByte_;
  std::uint64_t offset_ = 0;
  std::optional<Fault> refusal_;
};

}  // namespace mirvane::tool
