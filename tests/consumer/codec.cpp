// A C++ program outside the tree, built against the installed C++ core.
#include <mirvane/codec.h>

#include <cstdio>

// Decodes one valid and one faulty text and encodes two units, exiting with 1 on any mismatch. The
// fault offset counts bytes: 80 follows two letters, hence 2. It is read only once refused tests
// false.
int main() {
  mirvane::Codec codec;
  const mirvane::Decoded decoded = codec.Decode("a\\u4E2D");
  const mirvane::Decoded refused = codec.Decode("ab\x80");
  const mirvane::Text encoded = codec.Encode(u"\u20AC" u"A");
  if (!decoded || decoded.utf8.View() != "a\xE4\xB8\xAD" || refused || *refused.invalidAt != 2 ||
      encoded.View() != "\\u20ACA") {
    std::fprintf(stderr, "unexpected results: %s / %s\n", decoded.utf8.Data(), encoded.Data());
    return 1;
  }
  std::puts("codec consumer: decoding, refusing and encoding gave the expected results");
  return 0;
}
