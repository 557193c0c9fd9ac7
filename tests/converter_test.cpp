#include "encoding/converter.h"

#include <gtest/gtest.h>

#include "support.h"

namespace mirvane::testing {
namespace {

using ConverterTest = Balanced;

struct Case {
  const char* source;
  const char* target;
  const char* input;
  const char* output;  // nullptr: the conversion fails and gives nothing
};

TEST_F(ConverterTest, TheThreeConversionsAllOrNothing) {
  for (const Case& c : {
           Case{"GB2312", "UTF-16BE", "41", "00 41"},
           Case{"GB2312", "UTF-16BE", "B0 A1", "55 4A"},
           Case{"GB2312", "UTF-16BE", "D6 D0 41", "4E 2D 00 41"},
           Case{"GB2312", "UTF-16BE", "A1 A1", "30 00"},
           Case{"GB2312", "UTF-16BE", "00", "00 00"},
           Case{"GB2312", "UTF-16BE", "81 40", nullptr},  // GBK only
           Case{"GB2312", "UTF-16BE", "80", nullptr},
           Case{"GB2312", "UTF-16BE", "FF", nullptr},
           Case{"GB2312", "UTF-16BE", "B0 41", nullptr},     // trail byte out of range
           Case{"GB2312", "UTF-16BE", "D6", nullptr},        // lead byte at the end
           Case{"GB2312", "UTF-16BE", "41 42 D6", nullptr},  // nothing of what came before
           Case{"GB2312", "UTF-16BE", "41 42 80 43", nullptr},
           Case{"GB2312", "UTF-16BE", "AA A1", nullptr},  // a position with no character
           Case{"UTF-16BE", "UTF-8", "00 41", "41"},
           Case{"UTF-16BE", "UTF-8", "4E 2D", "E4 B8 AD"},
           Case{"UTF-16BE", "UTF-8", "FE FF 00 41", "EF BB BF 41"},  // no byte-order mark
           Case{"UTF-16BE", "UTF-8", "D8 3D DE 00", "F0 9F 98 80"},
           Case{"UTF-16BE", "UTF-8", "DC 00", nullptr},
           Case{"UTF-16BE", "UTF-8", "D8 00 00 41", nullptr},
           Case{"UTF-16BE", "UTF-8", "D8 3D", nullptr},
           Case{"UTF-16BE", "UTF-8", "00 41 00", nullptr},
           Case{"UTF-16BE", "UTF-8", "00 41 DC 00", nullptr},
           Case{"UTF-16BE", "GB2312", "00 41", "41"},
           Case{"UTF-16BE", "GB2312", "4E 2D", "D6 D0"},
           Case{"UTF-16BE", "GB2312", "30 FB", "A1 A4"},
           Case{"UTF-16BE", "GB2312", "00 00", "00"},
           Case{"UTF-16BE", "GB2312", "20 AC", nullptr},  // no substitute for the euro sign
           Case{"UTF-16BE", "GB2312", "00 B7", nullptr},
           Case{"UTF-16BE", "GB2312", "FE FF", nullptr},
           Case{"UTF-16BE", "GB2312", "DC 00", nullptr},
           Case{"UTF-16BE", "GB2312", "00 41 20 AC", nullptr},
       }) {
    const Outcome outcome = Convert(c.source, c.target, Hex(c.input));
    const ByteList expected = c.output == nullptr ? ByteList{} : Hex(c.output);
    EXPECT_EQ(outcome.bytes, expected) << c.source << " to " << c.target << ": " << c.input;
    EXPECT_EQ(outcome.succeeded, c.output != nullptr) << c.source << ": " << c.input;
  }
}

TEST_F(ConverterTest, AnEmptyInputSucceedsWithNothing) {
  std::vector<OwnedBytes> keep;
  for (CountedBytes* empty : EmptyBuffers(keep)) {
    for (auto [source, target] : {std::pair{"GB2312", "UTF-16BE"}, std::pair{"UTF-16BE", "UTF-8"},
                                  std::pair{"UTF-16BE", "GB2312"}}) {
      const ConverterHandle converter = OpenConverter(source, target);
      bool succeeded = false;
      EXPECT_EQ(ConvertBytes(converter, empty, &succeeded).Get(), nullptr);
      EXPECT_TRUE(succeeded);
      CloseConverter(converter);
    }
  }
}

TEST_F(ConverterTest, AnUnknownEncodingGivesTheInvalidConverter) {
  const ConverterHandle converter = OpenConverter("NO-SUCH-ENCODING", "UTF-8");
  EXPECT_EQ(converter, InvalidConverter);
  bool succeeded = true;
  EXPECT_EQ(ConvertBytes(converter, Buffer(Hex("41")), &succeeded).Get(), nullptr);
  EXPECT_FALSE(succeeded);
  EXPECT_FALSE(CloseConverter(converter));
}

TEST_F(ConverterTest, NoSuffixIsAddedSoNothingIsTransliterated) {
  // With //TRANSLIT glibc would write "EUR" for the euro sign.
  EXPECT_FALSE(Convert("UTF-16BE", "ASCII", Hex("20 AC")).succeeded);
}

TEST_F(ConverterTest, OutputLargerThanTheInputGrowsTheWorkBufferAndKeepsEverything) {
  // One byte to two needs one enlargement of 128 bytes; 1000 ASCII bytes to 2000 need two
  // enlargements of 628; hanzi from UTF-16BE to UTF-8 grow by half and need one.
  EXPECT_EQ(Convert("GB2312", "UTF-16BE", Hex("41")).bytes, Hex("00 41"));

  const ByteList ascii(1000, 'a');
  ByteList units;
  for (std::uint8_t c : ascii) units.insert(units.end(), {0x00, c});
  EXPECT_EQ(Convert("GB2312", "UTF-16BE", ascii).bytes, units);

  ByteList hanzi;
  ByteList utf8;
  for (int i = 0; i < 700; ++i) {
    hanzi.insert(hanzi.end(), {0x4E, 0x2D});
    utf8.insert(utf8.end(), {0xE4, 0xB8, 0xAD});
  }
  EXPECT_EQ(Convert("UTF-16BE", "UTF-8", hanzi).bytes, utf8);
}

TEST_F(ConverterTest, TheWorkBufferGrowsAtMostElevenTimes) {
  // None of the library's three conversions more than doubles its input, so the bound is
  // tested on one that does: the TSCII byte 82 is four characters, 16 bytes of UCS-4. For L
  // bytes the work buffer reaches L + 11 * (L / 2 + 128) bytes: 2370 for L = 148, which holds
  // the 2368 bytes of output; 2371 for L = 149, short of 2384. GNU libiconv 1.14 has no
  // TSCII, nor any conversion that grows its input as much.
  const ConverterHandle probe = OpenConverter("TSCII", "UCS-4BE");
  CloseConverter(probe);
  if (probe == InvalidConverter) GTEST_SKIP() << "this iconv offers no TSCII";
  const Outcome fits = Convert("TSCII", "UCS-4BE", ByteList(148, 0x82));
  EXPECT_TRUE(fits.succeeded);
  EXPECT_EQ(fits.bytes.size(), 2368u);
  EXPECT_EQ(Convert("TSCII", "UCS-4BE", ByteList(1, 0x82)).bytes,
            ByteList(fits.bytes.begin(), fits.bytes.begin() + 16));

  const Outcome overflows = Convert("TSCII", "UCS-4BE", ByteList(149, 0x82));
  EXPECT_FALSE(overflows.succeeded);
  EXPECT_TRUE(overflows.bytes.empty());
}

}  // namespace
}  // namespace mirvane::testing
