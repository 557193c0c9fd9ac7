// The UTF-16 walk of a run of GB2312 text as the escape decoder takes it: by WebAssembly's
// SIMD128 blocks where the module is built for them, else Gb2312TextToUtf16's own.
#pragma once

#include <cstdint>

#include "encoding/converter.h"
#include "encoding/gb2312_tables.h"

namespace mirvane {

// Gb2312TextToUtf16's conversion, with its arguments and its stops.
ConvertedRun Gb2312RunToUtf16(const Gb2312Tables& tables, const std::uint8_t* text,
                              std::int64_t length, std::uint8_t* out, bool eachPair);

}  // namespace mirvane
