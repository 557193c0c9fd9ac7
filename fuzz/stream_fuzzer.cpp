// Fuzzes DecodeStream and EncodeStream with inputs and ways of cutting them that both come from
// the data: each input goes through a stream in the pieces the data chooses, then again in one
// piece, and both outputs put together must be the whole-input conversion's. A refused input
// must have Decode's offset and give the same however it is cut and whatever follows the
// refusal. The data is one byte (the conversion in its lowest bit, the number of piece sizes
// in the others), two bytes per piece size, then the input.
#include <mirvane/codec.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks.h"
#include "model_checks.h"

namespace {

using namespace mirvane;
using namespace mirvane::fuzz;

// A piece size from two bytes: the top two bits choose up to 16 bytes or units, up to 512, up
// to 16384 (a few decoder windows) or up to 65536 in steps of four.
std::size_t PieceSize(const std::uint8_t* bytes) {
  const auto value = static_cast<unsigned>(bytes[0] | bytes[1] << 8);
  const unsigned low = value & 0x3FFF;
  switch (value >> 14) {
    case 0:
      return 1 + low % 16;
    case 1:
      return 1 + low % 512;
    case 2:
      return 1 + low;
    default:
      return 1 + 4 * std::size_t{low};
  }
}

// The input's pieces, the sizes taken in turn and again from the first until it is all cut;
// no sizes give one piece.
template <class View>
std::vector<View> Pieces(View input, const std::vector<std::size_t>& sizes) {
  if (sizes.empty()) return {input};
  std::vector<View> pieces;
  for (std::size_t at = 0, k = 0; at < input.size(); k = (k + 1) % sizes.size()) {
    pieces.push_back(input.substr(at, sizes[k]));
    at += pieces.back().size();
  }
  return pieces;
}

// Everything a stream gave for the pieces and its Finish, put together.
template <class Stream, class View>
std::string Streamed(Stream& stream, const std::vector<View>& pieces) {
  std::string output;
  for (const View piece : pieces) output += stream.Write(piece);
  output += stream.Finish();
  return output;
}

void CompareDecodeStream(std::string_view input, const std::vector<std::size_t>& sizes) {
  const Decoded whole = KeptCodec().Decode(input);
  DecodeStream stream;
  const std::string cut = Streamed(stream, Pieces(input, sizes));
  if (stream.InvalidAt() != whole.invalidAt) Fail("DecodeStream refuses elsewhere than Decode");
  // The same stream again: Finish started a new input.
  const std::string onePiece = Streamed(stream, Pieces<std::string_view>(input, {}));
  if (stream.InvalidAt() != whole.invalidAt) Fail("DecodeStream in one piece refuses elsewhere");
  ExpectSame("DecodeStream in pieces against one piece", cut, onePiece);
  if (whole) {
    ExpectSame("DecodeStream against Decode", cut, whole.utf8.View());
    return;
  }
  // Nothing after a refused byte counts but the few bytes that what stands before it may wait
  // for, so the input cut short there gives the same.
  const std::string_view upToFault =
      input.substr(0, *whole.invalidAt + DecodeStream::kMaxHeldBytes);
  const std::string shortened = Streamed(stream, Pieces(upToFault, {}));
  ExpectSame("DecodeStream against the input cut short after its refusal", cut, shortened);
}

void CompareEncodeStream(const std::uint8_t* bytes, std::size_t size,
                         const std::vector<std::size_t>& sizes) {
  std::u16string units(size / 2, u'\0');
  for (std::size_t k = 0; k < units.size(); ++k) {
    units[k] = static_cast<char16_t>(bytes[2 * k] | bytes[2 * k + 1] << 8);
  }
  bool hadBackslash = false;
  const bool ends = UnitsBeforeEnd(bytes, size, &hadBackslash) < units.size();
  const Text whole = KeptCodec().Encode(units);
  EncodeStream stream;
  std::string cut;
  for (const std::u16string_view piece : Pieces<std::u16string_view>(units, sizes)) {
    cut += stream.Write(piece);
  }
  if (stream.Ended() != ends) Fail("EncodeStream tells a zero unit's end wrongly");
  cut += stream.Finish();
  ExpectSame("EncodeStream against Encode", cut, whole.View());
  const std::string onePiece = Streamed(stream, Pieces<std::u16string_view>(units, {}));
  ExpectSame("EncodeStream in one piece against Encode", onePiece, whole.View());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  const bool encode = (data[0] & 1) != 0;
  const std::size_t count = std::min<std::size_t>(data[0] >> 1, (size - 1) / 2);
  std::vector<std::size_t> sizes;
  for (std::size_t k = 0; k < count; ++k) sizes.push_back(PieceSize(data + 1 + 2 * k));
  const std::uint8_t* input = data + 1 + 2 * count;
  const std::size_t inputSize = size - 1 - 2 * count;
  if (encode) {
    CompareEncodeStream(input, inputSize, sizes);
  } else {
    CompareDecodeStream({reinterpret_cast<const char*>(input), inputSize}, sizes);
  }
  return 0;
}
