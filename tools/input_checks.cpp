/*
 * Words the refusals of an input, as exactly as the bytes given allow, and merges the fault counts
 * of its parts into one tally.
 */
#include "input_checks.h"

#include <cstdio>

namespace mirvane::tool {
namespace {

std::string HexByte(char byte) {
  char text[8];
  // Without the cast, a char that is signed would widen to a negative int and print as FFFFFFA1.
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned char>(byte));
  return text;
}

bool InGb2312Row(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value >= 0xA1 && value <= 0xFE;
}

}  // namespace

void FaultTally::Add(const FaultTally& part, std::uint64_t at) {
  if (part.count == 0) return;
  // A first fault at 5 in a part that begins at 1000 is at 1005; the smaller offset stays,
  // whatever the order of the calls.
  if (count == 0 || at + part.firstAt < firstAt) firstAt = at + part.firstAt;
  count += part.count;
}

Fault ZeroAt(std::uint64_t offset, std::string_view what) {
  return Fault{offset, std::string(what) + ", which the text cannot carry"};
}

Fault NotGb2312At(std::uint64_t offset, std::string_view there) {
  if (there.empty()) return Fault{offset, "a byte that is not GB2312"};
  const char lead = there[0];
  if (lead == '\0') return ZeroAt(offset, "a zero byte");
  if (!InGb2312Row(lead)) return Fault{offset, "byte " + HexByte(lead) + " is not GB2312"};
  if (there.size() == 1) return Fault{offset, "a lead byte " + HexByte(lead) + " at the end"};
  if (there[1] == '\0')
    return Fault{offset, "a lead byte " + HexByte(lead) + " before a zero byte"};
  return Fault{offset, HexByte(lead) + " " + HexByte(there[1]) + " is not a GB2312 character"};
}

}  // namespace mirvane::tool
