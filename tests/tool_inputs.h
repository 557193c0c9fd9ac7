// Inputs for the tool's own pieces, in each of its three input forms: texts made of what the
// rules of reading, converting and cutting them look at, faults the tool refuses, and the
// conversion of a whole input to compare cut and threaded conversions with.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "conversions.h"
#include "random.h"

namespace mirvane::testing {

// A text of at least `size` bytes without faults. `runs` percent of its pieces are long runs
// with no ASCII (decode: double-byte characters and escapes, so that nothing can be cut
// there), the rest short pieces of every kind.
std::string ToolText(tool::Direction direction, bench::Random& random, std::size_t size,
                     int runs = 2);

// Puts a fault at byte `at` of `text`: a byte, sequence or unit that the input form refuses.
void PutFault(tool::Direction direction, bench::Random& random, std::string& text, std::size_t at);

// The conversion of a whole input in one piece, as the tool converts a small file.
struct Converted {
  std::string output;  // nothing once refused
  std::optional<tool::Fault> refusal;
  tool::FaultTally faults;
};
Converted ConvertWhole(tool::Mode mode, std::string_view input);

// Whether two refusals, or their absence, are the same.
bool SameRefusal(const std::optional<tool::Fault>& a, const std::optional<tool::Fault>& b);

}  // namespace mirvane::testing
