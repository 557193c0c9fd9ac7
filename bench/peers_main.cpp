// Times one way of converting a file, the same way every peer program of bench/peers times
// its own: whole conversions in a warm loop, the median of several repetitions.
//
//   mirvane_peers WAY decode|encode FILE
//
// WAY is codec (Codec::Decode/Encode), exported (Usc2ToUtf8/Utf16ToUsc2), stream
// (DecodeStream/EncodeStream fed 64 KiB pieces), iconv (this build's iconv, one call on the
// whole buffer) or iconv-pieces (one call for each 64 KiB piece). decode reads escaped GB2312,
// encode UTF-16LE. Prints the median seconds of one conversion and the bytes it gave.
#include <iconv.h>
#include <mirvane.h>
#include <mirvane/codec.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

#include "encoding/iconv_input.h"
#include "peer_timing.h"
#include "shell/platform.h"

namespace mirvane::bench {
namespace {

constexpr std::size_t kPieceBytes = 64 << 10;

std::u16string Units(const std::string& utf16le) {
  std::u16string units(utf16le.size() / 2, u'\0');
  std::memcpy(units.data(), utf16le.data(), units.size() * 2);  // little-endian machines only
  return units;
}

// iconv through `cd` of each piece of `input` in turn into one buffer of `room` bytes, or of
// the whole input into a new block when `piece` is 0: a careful C program's conversion, the
// output sized from a bound. Gives the bytes written.
std::size_t ConvertWithIconv(iconv_t cd, const std::string& input, std::size_t piece,
                             std::size_t room) {
  char* block = static_cast<char*>(std::malloc(room));
  const char* next = input.data();
  const char* end = next + input.size();
  std::size_t written = 0;
  while (next < end) {
    const std::size_t length = piece == 0 ? input.size() : std::min<std::size_t>(piece, end - next);
    IconvInput in(next);
    std::size_t inLeft = length;
    char* out = block;
    std::size_t outLeft = room;
    // A piece may end inside a character (EINVAL): the next one starts at that character.
    if (iconv(cd, in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) &&
        (errno != EINVAL || inLeft == static_cast<std::size_t>(end - next))) {
      std::fprintf(stderr, "mirvane_peers: iconv stopped %zu bytes in\n",
                   static_cast<std::size_t>(next - input.data()) + length - inLeft);
      std::exit(1);
    }
    next = in.Position();
    written += room - outLeft;
  }
  std::free(block);
  return written;
}

std::function<std::size_t()> Way(const std::string& way, bool decode, const std::string& input) {
  static Codec codec;
  static const std::u16string units = Units(input);
  if (way == "codec") {
    if (decode) return [&input] { return codec.Decode(input).utf8.Size(); };
    return [] { return codec.Encode(units).Size(); };
  }
  if (way == "exported") {
    // A decoded result's length stands in the four bytes before it; an encoded one is a C
    // string, whose length a host must find to use it: here a vector at a time on every
    // platform, as the C runtime of Windows (and Wine's) would take it a byte at a time.
    if (decode) {
      return [&input] {
        std::int32_t length;
        std::memcpy(&length, Usc2ToUtf8(input.c_str()) - 4, sizeof length);
        return static_cast<std::size_t>(length) - 4;
      };
    }
    return [&input] {
      return platform::StringLength(
          Utf16ToUsc2(input.data(), static_cast<std::int32_t>(input.size())));
    };
  }
  if (way == "stream") {
    if (decode) {
      return [&input] {
        DecodeStream stream;
        std::size_t size = 0;
        for (std::size_t at = 0; at < input.size(); at += kPieceBytes) {
          size += stream.Write(std::string_view(input).substr(at, kPieceBytes)).size();
        }
        return size + stream.Finish().size();
      };
    }
    return [] {
      EncodeStream stream;
      std::size_t size = 0;
      for (std::size_t at = 0; at < units.size(); at += kPieceBytes / 2) {
        size += stream.Write(std::u16string_view(units).substr(at, kPieceBytes / 2)).size();
      }
      return size + stream.Finish().size();
    };
  }
  if (way == "iconv" || way == "iconv-pieces") {
    static const iconv_t cd =
        decode ? iconv_open("UTF-8", "GB2312") : iconv_open("GB2312", "UTF-16LE");
    // A GB2312 byte gives at most 1.5 bytes of UTF-8; a unit at most two bytes of GB2312.
    const std::size_t piece = way == "iconv" ? 0 : kPieceBytes;
    const std::size_t in = piece == 0 ? input.size() : kPieceBytes;
    const std::size_t room = decode ? in + in / 2 + 4 : in;
    return [&input, piece, room] { return ConvertWithIconv(cd, input, piece, room); };
  }
  return nullptr;
}

}  // namespace
}  // namespace mirvane::bench

int main(int argc, char** argv) {
  using namespace mirvane::bench;
  const std::string direction = argc == 4 ? argv[2] : "";
  std::ifstream file(argc == 4 ? argv[3] : "", std::ios::binary);
  const std::string input(std::istreambuf_iterator<char>(file), {});
  const std::function<std::size_t()> convert = direction == "decode" || direction == "encode"
                                                   ? Way(argv[1], direction == "decode", input)
                                                   : nullptr;
  if (!file || !convert) {
    std::fprintf(stderr,
                 "usage: mirvane_peers codec|exported|stream|iconv|iconv-pieces "
                 "decode|encode FILE\n");
    return 2;
  }
  std::size_t size = 0;
  const double seconds = MedianSeconds(input.size(), [&] { size = convert(); });
  std::printf("%.9f %zu\n", seconds, size);
  return 0;
}
