// Fuzzes Utf16ToUsc2 with any bytes and compares its result and Codec::Encode's with the
// step-by-step model's, then decodes what it wrote (for well-formed input without zero units or
// backslashes that must give the input back), and encodes its own previous result, checking
// every result and the blocks left live.
#include <mirvane.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "checks.h"
#include "model_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirvane::fuzz;
  if (size > (1 << 20)) return 0;
  bool hadBackslash = false;
  const std::size_t units = UnitsBeforeEnd(data, size, &hadBackslash);
  const char* encoded = Utf16ToUsc2(data, static_cast<std::int32_t>(size));
  CheckEncoded(encoded, units, hadBackslash);
  CompareEncoded(data, size, encoded);

  CheckDecoded(Usc2ToUtf8(encoded));
  CheckRoundTrip(data, size);

  // The argument lies in the result it replaces; its bytes read as UTF-16LE.
  encoded = Utf16ToUsc2(data, static_cast<std::int32_t>(size));
  const auto length = static_cast<std::int32_t>(std::strlen(encoded));
  const std::string copy(encoded, static_cast<std::size_t>(length));
  bool copyHadBackslash = false;
  const std::size_t copyUnits = UnitsBeforeEnd(reinterpret_cast<const std::uint8_t*>(copy.data()),
                                               copy.size(), &copyHadBackslash);
  const char* again = Utf16ToUsc2(encoded, length);
  CheckEncoded(again, copyUnits, copyHadBackslash);
  CheckLiveBlocks(again);
  return 0;
}
