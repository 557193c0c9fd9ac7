// Where every call from a host enters the library. Each function computes its new result in
// full, then releases the previous one and keeps the new one in its slot, so an argument may
// point into the previous result of the same function, and is read where it stands.
#include "shell/exports.h"

#include <string_view>

#include "escape/decoder.h"
#include "escape/encoder.h"
#include "mirvane.h"
#include "shell/heap.h"
#include "shell/platform.h"

namespace mirvane {
namespace {

// Plain values, not owners: statics of the library must have no destructor, so that they are
// still there when the unload routine runs.
char* EncoderResult = nullptr;
CountedBytes* DecoderResult = nullptr;

}  // namespace

void ReleaseResults() {
  ReleaseBlock(EncoderResult);
  ReleaseBlock(DecoderResult);
  EncoderResult = nullptr;
  DecoderResult = nullptr;
}

}  // namespace mirvane

using namespace mirvane;

extern "C" MIRVANE_API const char* MIRVANE_CALL Usc2ToUtf8(const char* text) {
  const std::string_view escaped =
      text == nullptr ? std::string_view() : std::string_view(text, platform::StringLength(text));
  OwnedBytes result = DecodeEscapes(escaped).utf8;
  ReleaseBlock(DecoderResult);
  DecoderResult = result.Release();
  return reinterpret_cast<const char*>(BytesData(DecoderResult));
}

extern "C" MIRVANE_API const char* MIRVANE_CALL Utf16ToUsc2(const void* data,
                                                            std::int32_t byte_length) {
  // What the caller cannot have meant to be read is not read.
  const std::int64_t units = (data == nullptr || byte_length < 0) ? 0 : byte_length / 2;
  OwnedText result = EncodeEscapes(data, units);
  ReleaseBlock(EncoderResult);
  EncoderResult = result.Release();
  return EncoderResult;
}
