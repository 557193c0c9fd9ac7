// Where every call from a host enters the library. Each function computes its new result in
// full, then releases the previous one and keeps the new one in its slot, so an argument may
// point into the previous result of the same function.
#include "shell/exports.h"

#include "escape/decoder.h"
#include "escape/encoder.h"
#include "mirvane.h"
#include "shell/constant_pool.h"

namespace mirvane {
namespace {

// Plain pointers, not owners: statics of the library must have no destructor, so that the
// slots are still there when the unload routine runs.
char* EncoderResult = nullptr;
CountedBytes* DecoderResult = nullptr;

OwnedText CopyTextArgument(const char* text) {
  return text == nullptr ? OwnedText(EmptyText()) : CopyText(text);
}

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
  OwnedBytes result = [&] {
    const OwnedText copy = CopyTextArgument(text);
    return DecodeEscapes(copy);
  }();
  ReleaseBlock(DecoderResult);
  DecoderResult = result.Release();
  return reinterpret_cast<const char*>(BytesData(DecoderResult));
}

extern "C" MIRVANE_API const char* MIRVANE_CALL Utf16ToUsc2(const void* data,
                                                            std::int32_t byte_length) {
  // What the caller cannot have meant to be read is not read.
  const std::int32_t readable = (data == nullptr || byte_length < 0) ? 0 : byte_length;
  OwnedText result = EncodeEscapes(data, readable);
  ReleaseBlock(EncoderResult);
  EncoderResult = result.Release();
  return EncoderResult;
}
