// The encoder's rules, driven through Utf16ToUsc2 of the built shared library and through the
// C++ core's Codec::Encode.
#include <gtest/gtest.h>
#include <mirvane.h>
#include <mirvane/codec.h>

#include <string>

#include "conversion_cases.h"

namespace mirvane::testing {
namespace {

// The length passed counts bytes, not code units, and the copy into a string ends at the result's
// first zero byte.
std::string Exported(const ByteList& utf16le) {
  return Utf16ToUsc2(utf16le.data(), static_cast<std::int32_t>(utf16le.size()));
}

// Joins the bytes in pairs, low byte first, so 0xAC, 0x20 becomes U+20AC on any host. The bound `k
// + 1 < size()` leaves out an odd last byte and holds for an empty list, where `size() - 1` would
// wrap round.
std::string ThroughCodec(Codec& codec, const ByteList& utf16le) {
  std::u16string units;
  for (std::size_t k = 0; k + 1 < utf16le.size(); k += 2) {
    units += static_cast<char16_t>(utf16le[k] | utf16le[k + 1] << 8);
  }
  const Text text = codec.Encode(units);
  EXPECT_EQ(text.Data()[text.Size()], '\0');
  return std::string(text.View());
}

TEST(EncoderTable, EveryKindOfCodeUnitThroughTheExportedFunction) {
  for (const EncoderCase& c : EncoderCases()) {
    EXPECT_EQ(Exported(c.utf16le), c.text) << ::testing::PrintToString(c.utf16le);
  }
}

TEST(EncoderTable, EveryKindOfCodeUnitThroughTheCodec) {
  Codec codec;
  for (const EncoderCase& c : EncoderCases()) {
    EXPECT_EQ(ThroughCodec(codec, c.utf16le), c.text) << ::testing::PrintToString(c.utf16le);
  }
}

TEST(EncoderTable, AThousandEscapesFillTheOutputExactly) {
  ByteList euros;
  std::string escapes;
  for (int i = 0; i < 1000; ++i) {
    // Each unit's two bytes become six characters, so 2000 bytes give 6000.
    euros.insert(euros.end(), {0xAC, 0x20});
    escapes += "\\u20AC";
  }
  EXPECT_EQ(Exported(euros), escapes);
}

TEST(EncoderTable, WhatCannotBeReadIsNotRead) {
  EXPECT_STREQ(Utf16ToUsc2(nullptr, 0), "");
  EXPECT_STREQ(Utf16ToUsc2(nullptr, 64), "");
  const char16_t text[] = u"AB";
  // A negative length gives the empty text, and so does a single byte, half a code unit.
  EXPECT_STREQ(Utf16ToUsc2(text, -2), "");
  EXPECT_STREQ(Utf16ToUsc2(text, 1), "");
}

}  // namespace
}  // namespace mirvane::testing
