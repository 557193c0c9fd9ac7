// One input's conversion, fed its bytes block by block, on a stream of the C++ core: memory
// that does not grow with the input, and the output of each block as soon as it is final.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "input_checks.h"

namespace mirvane::tool {

enum class Direction { kDecode, kEncodeUtf8, kEncodeUtf16Le };

class Conversion {
 public:
  virtual ~Conversion() = default;
  // The output that is final once `block`, the input's next bytes (never none), has been read;
  // valid until the next call. Nothing once the input is refused.
  virtual std::string_view Write(std::string_view block) = 0;
  // Ends the input: the rest of its output. The next Write starts a new input.
  virtual std::string_view Finish() = 0;
  // Where and why the input was refused, once it was.
  virtual const std::optional<Fault>& Refusal() const = 0;
};

std::unique_ptr<Conversion> MakeConversion(Direction direction);

}  // namespace mirvane::tool
