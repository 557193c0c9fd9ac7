// The conversions the decoder and the encoder keep open between calls: one iconv descriptor
// for each, opened at first use and put back in its initial state before each use, so a call
// pays no open or close.
#pragma once

#include <mirvane/codec.h>

#include "encoding/converter.h"
#include "values/block_writer.h"

namespace mirvane {

enum class KeptConversion {
  kGb2312ToUtf8,     // long pieces of an escaped GB2312 input's text
  kGb2312ToUtf16Be,  // short pieces of it, gathered with the decoded escapes
  kUtf16BeToUtf8,    // what the decoder gathers
  kUtf16LeToGb2312,  // the encoder's input
};

// The converter for `conversion`, opened now if it is not open yet, else reset.
// InvalidConverter when iconv cannot open it; the next use tries again.
ConverterHandle ReadyConverter(detail::Converters& converters, KeptConversion conversion);

// Closes every open converter; the set can be used again afterwards.
void CloseConverters(detail::Converters& converters);

// Converts the `length` bytes at `input` onto the end of `output`, after making room for the
// `most` bytes they can give, so that iconv never stops for room; where a block cannot hold
// that much, for as many as it can, and output that still does not fit is fatal.
ConvertedRun AppendConverted(BlockWriter& output, ConverterHandle converter, const void* input,
                             std::int64_t length, std::int64_t most);

}  // namespace mirvane
