// The UTF-16 code units of UTF-8 or UTF-16LE input that comes in blocks: what the encoder
// takes. A character or unit cut by the end of a block is held back until the next one. At a
// fault a reader refuses the input, or, as its Errors say, reads U+FFFD or nothing in its place
// and goes on, counting it.
#pragma once

#include <mirvane/codec.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "input_checks.h"

namespace mirvane::tool {

// The faults a reader goes past, when its Errors let it, and the refusal of the first when not.
class FaultKeeper {
 public:
  explicit FaultKeeper(Errors errors) : errors_(errors) {}

  // Takes the fault at input offset `at`: refuses the input as `refusal` of the offset says,
  // and gives false; or counts it, writes at `out` the unit that takes its place, if any, and
  // gives true.
  bool Take(std::uint64_t at, Fault (*refusal)(std::uint64_t at), char16_t*& out);
  // The input ends: the next Start begins a new one.
  void End() { ended_ = true; }
  void Start();

  const std::optional<Fault>& Refusal() const { return refusal_; }
  const FaultTally& Faults() const { return faults_; }

 private:
  const Errors errors_;
  std::optional<Fault> refusal_;
  FaultTally faults_;
  bool ended_ = false;
};

// Reads UTF-8, of which zero bytes and ill-formed sequences are faults.
class Utf8Reader {
 public:
  explicit Utf8Reader(Errors errors = Errors::kStrict) : faults_(errors) {}
  // The units of the block's characters, valid until the next call; none once the input is
  // refused.
  std::u16string_view Read(std::string_view block);
  // Ends the input, a character left incomplete a fault; gives the units in its place. The
  // next Read starts a new input.
  std::u16string_view Finish();
  const std::optional<Fault>& Refusal() const { return faults_.Refusal(); }
  // The faults gone past; after Finish, those of the ended input until the next Read.
  FaultTally Faults() const { return faults_.Faults(); }

 private:
  std::size_t CompleteHeld(std::string_view block, char16_t*& out);

  std::vector<char16_t> units_;
  unsigned char held_[4] = {};
  std::size_t heldSize_ = 0;
  std::uint64_t offset_ = 0;  // the input offset of the next block's first byte
  FaultKeeper faults_;
};

// Reads UTF-16LE, of which zero units and an odd last byte are faults.
class Utf16LeReader {
 public:
  explicit Utf16LeReader(Errors errors = Errors::kStrict) : faults_(errors) {}
  std::u16string_view Read(std::string_view block);
  std::u16string_view Finish();
  const std::optional<Fault>& Refusal() const { return faults_.Refusal(); }
  FaultTally Faults() const { return faults_.Faults(); }

 private:
  std::u16string_view PassZeroUnits(std::size_t zero, std::size_t count, std::uint64_t unitsAt);

  std::vector<char16_t> units_;
  std::optional<unsigned char> heldByte_;
  std::uint64_t offset_ = 0;
  FaultKeeper faults_;
};

}  // namespace mirvane::tool
