/*
 * Builds short random inputs, drawing every choice from the caller's generator, so adding or
 * reordering a draw changes what later draws yield. One function strings together whole, broken
 * and adjoining backslash escapes with double-byte characters; the other writes 16-bit units as
 * bytes.
 */
#include "random_inputs.h"

#include <cstdint>
#include <vector>

namespace mirvane::testing {

std::string RandomEscapedText(bench::Random& random) {
  // Repeated entries raise their odds: a lone backslash fills 3 of the 48 places.
  static const std::vector<std::string> pieces = {
      "\\",   "\\",   "\\",       "u",        "u",        "U",        "x",        "0",
      "A",    "f",    "G",        "Z",        " ",        "\r\n",     "\n",       "\\u",
      "\\u",  "\\u",  "\\\\",     "\\\\u",    "\\u\\u",   "4E2D",     "4e2d",     "0041",
      "005C", "0075", "0000",     "00e9",     "FFFF",     "E000",     "FEFF",     "D83D",
      "DE00", "d800", "DC00",     "DBFF",     "DFFF",     "DABC",     "D7FF",     "12",
      "4E2",  "ZZZZ", "\xD6\xD0", "\xB0\xA1", "\xA1\xA1", "\xA3\xC1", "\xA3\xB0", "\xA1\xA4",
  };
  std::string text;
  const std::size_t count = random.Below(24);
  for (std::size_t k = 0; k < count; ++k) {
    // Drawn per piece, so even 23 pieces leave about 94 texts in 100 without this byte.
    if (random.Below(400) == 0) {
      text += "\x80";  // not GB2312: the whole text gives nothing
    } else if (random.Below(6) == 0) {
      static const char hex[] = "0123456789ABCDEFabcdef";
      text += "\\u";
      // The bound 22 counts the digits in both cases and leaves out the terminating null.
      for (int d = 0; d < 4; ++d) text += hex[random.Below(22)];
    } else {
      text += pieces[random.Below(pieces.size())];
    }
  }
  return text;
}

std::string RandomUtf16Le(bench::Random& random) {
  static const std::vector<std::uint16_t> units = {'A',    'z',    '\\',   'u',    ' ',    0x4E2D,
                                                   0x554A, 0x3000, 0x30FB, 0x2015, 0xFF01, 0x00E9,
                                                   0x00B7, 0x2014, 0x20AC, 0x00E4, 0xFEFF, 0xFFFE,
                                                   0xE000, 0xD83D, 0xDE00, 0xDBFF, 0xDC00, 0x0000};
  std::string bytes;
  const std::size_t count = random.Below(40);
  for (std::size_t k = 0; k < count; ++k) {
    std::uint16_t unit = units[random.Below(units.size())];
    if (unit == 0 && random.Below(3) != 0) unit = 'B';  // zero units, but not too many
    // Coming after the thinning of zeros, this draw can still yield a zero unit.
    if (random.Below(10) == 0) unit = static_cast<std::uint16_t>(random.Next());
    // Low byte first: 0x4E2D becomes 2D 4E.
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  // An odd length leaves half a unit at the end.
  if (random.Below(8) == 0) bytes += 'q';
  return bytes;
}

}  // namespace mirvane::testing
