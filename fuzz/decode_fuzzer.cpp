// Fuzzes Usc2ToUtf8 with any text and compares its result and Codec::Decode's with the
// step-by-step model's, then calls the encoder on the same bytes and the decoder on its own
// previous result, checking every result and the blocks left live.
#include <mirvane.h>

#include <cstdint>
#include <string>

#include "checks.h"
#include "model_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirvane::fuzz;
  if (size > (1 << 20)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);  // ends at a zero byte
  const char* decoded = Usc2ToUtf8(text.c_str());
  CompareDecoded(text, CheckDecoded(decoded));

  bool hadBackslash = false;
  const std::size_t units = UnitsBeforeEnd(data, size, &hadBackslash);
  const char* encoded = Utf16ToUsc2(data, static_cast<std::int32_t>(size));
  CheckEncoded(encoded, units, hadBackslash);

  CheckDecoded(Usc2ToUtf8(decoded));  // the argument lies in the result it replaces
  CheckLiveBlocks(encoded);
  return 0;
}
