/*
 * Keeps iconv descriptors in a caller-owned array indexed by conversion, and runs a descriptor
 * straight into a block's free tail.
 */
#include "escape/converters.h"

#include <cstddef>

#include "shell/constant_pool.h"

namespace mirvane {
namespace {

struct Names {
  const char* source;
  const char* target;
};

Names NamesOf(KeptConversion conversion) {
  switch (conversion) {
    case KeptConversion::kGb2312ToUtf8:
      return {Gb2312Name(), Utf8Name()};
    case KeptConversion::kGb2312ToUtf16Be:
      return {Gb2312Name(), Utf16BeName()};
    case KeptConversion::kUtf16BeToUtf8:
      return {Utf16BeName(), Utf8Name()};
    case KeptConversion::kUtf16LeToGb2312:
      return {Utf16LeName(), Gb2312Name()};
  }
  // Reached only by a value that is no enumerator, since each case above returns.
  return {Gb2312Name(), Gb2312Name()};
}

constexpr std::uintptr_t kNotOpen = 0;

}  // namespace

ConverterHandle ReadyConverter(detail::Converters& converters, KeptConversion conversion) {
  // A reference, so that a descriptor opened below stays in the set for the next call.
  std::uintptr_t& slot = converters.handles[static_cast<std::size_t>(conversion)];
  if (slot == kNotOpen) {
    const Names names = NamesOf(conversion);
    const ConverterHandle opened = OpenConverter(names.source, names.target);
    // A failed open leaves the slot at kNotOpen, so InvalidConverter is never stored, and so never
    // reset or closed from here.
    if (opened != InvalidConverter) slot = static_cast<std::uintptr_t>(opened);
    return opened;
  }
  const auto handle = static_cast<ConverterHandle>(slot);
  ResetConverter(handle);
  return handle;
}

void CloseConverters(detail::Converters& converters) {
  for (std::uintptr_t& slot : converters.handles) {
    if (slot != kNotOpen) CloseConverter(static_cast<ConverterHandle>(slot));
    // Without this a second call would close the same descriptor again, and ReadyConverter would
    // hand out a closed one.
    slot = kNotOpen;
  }
}

ConvertedRun AppendConverted(BlockWriter& output, ConverterHandle converter, const void* input,
                             std::int64_t length, std::int64_t most) {
  output.MakeRoomUpTo(most);
  // End and Room are read only after MakeRoomUpTo, which may change both.
  const ConvertedRun run = ConvertRun(converter, input, length, output.End(), output.Room());
  output.Advance(run.written);
  // The room falls short of the bound only where the block can grow no more.
  if (run.stop == ConvertedRun::Stop::kNoRoom) output.ReportFull();
  return run;
}

}  // namespace mirvane
