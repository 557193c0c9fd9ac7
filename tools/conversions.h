// One input's conversion, fed its bytes block by block, on a stream of the C++ core: memory
// that does not grow with the input, and the output of each block as soon as it is final.
#pragma once

#include <mirvane/codec.h>

#include <memory>
#include <optional>
#include <string_view>

#include "input_checks.h"

namespace mirvane::tool {

enum class Direction { kDecode, kEncodeUtf8, kEncodeUtf16Le };

// What a conversion converts, and what it does at a fault.
struct Mode {
  Direction direction = Direction::kDecode;
  Errors errors = Errors::kStrict;
};

class Conversion {
 public:
  virtual ~Conversion() = default;
  // The output that is final once `block`, the input's next bytes (never none), has been read;
  // valid until the next call. Nothing once the input is refused.
  virtual std::string_view Write(std::string_view block) = 0;
  // Ends the input: the rest of its output. The next Write starts a new input.
  virtual std::string_view Finish() = 0;
  // Where and why the input was refused, once it was: strict, at its first fault.
  virtual const std::optional<Fault>& Refusal() const = 0;
  // The faults replaced or left out so far; after Finish, those of the input it ended, until
  // the next Write.
  virtual FaultTally Faults() const = 0;
};

// A conversion in `mode`. A fault is a byte that is not GB2312 or a zero byte in decoding; in
// encoding, invalid UTF-8 (each maximal subpart, as the Unicode Standard counts them, one
// fault), a zero byte or unit, or an odd last UTF-16LE byte. A replaced fault gives U+FFFD,
// which encoding then escapes.
std::unique_ptr<Conversion> MakeConversion(Mode mode);

}  // namespace mirvane::tool
