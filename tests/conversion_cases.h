// The one table of cases of each conversion, driven through the exported functions and
// through the C++ core alike.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host_support.h"

namespace mirvane::testing {

struct DecoderCase {
  std::string input;
  ByteList utf8;
  std::optional<std::size_t> invalidAt = std::nullopt;  // where the text stops being GB2312
};

struct EncoderCase {
  ByteList utf16le;  // in memory order
  std::string text;
};

const std::vector<DecoderCase>& DecoderCases();
const std::vector<EncoderCase>& EncoderCases();

}  // namespace mirvane::testing
