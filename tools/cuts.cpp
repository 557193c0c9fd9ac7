#include "cuts.h"

#include <mirvane/codec.h>

namespace mirvane::tool {
namespace {

// Escaped GB2312: the byte before the cut is ASCII, so no double-byte character spans it, and
// not zero; and no backslash stands among the bytes the decoder may read ahead of one (an
// escape, a pair of surrogate escapes, the units after them), so no escape spans it either.
std::size_t LastDecodeCut(std::string_view bytes, std::size_t from) {
  constexpr std::size_t kReadAhead = DecodeStream::kMaxHeldBytes;
  std::size_t cut = bytes.size();
  std::size_t clean = 0;  // the bytes just before `cut` known to hold no backslash
  while (cut >= from && cut > 0) {
    if (clean < kReadAhead && clean < cut) {
      if (bytes[cut - 1 - clean] == '\\') {
        cut -= clean + 1;
        clean = 0;
      } else {
        ++clean;
      }
      continue;
    }
    const auto before = static_cast<unsigned char>(bytes[cut - 1]);
    if (before != 0 && before < 0x80) return cut;
    --cut;
    --clean;
  }
  return 0;
}

// UTF-8: the byte after the cut starts a sequence, or is no part of one.
std::size_t LastUtf8Cut(std::string_view bytes, std::size_t from) {
  for (std::size_t cut = bytes.size() - 1; cut >= from && cut > 0; --cut) {
    if ((static_cast<unsigned char>(bytes[cut]) & 0xC0) != 0x80) return cut;
  }
  return 0;
}

// UTF-16LE: an even offset after a unit that is not a surrogate, which ends any pair.
std::size_t LastUtf16LeCut(std::string_view bytes, std::size_t from) {
  for (std::size_t cut = bytes.size() & ~std::size_t{1}; cut >= from && cut > 0; cut -= 2) {
    if ((static_cast<unsigned char>(bytes[cut - 1]) & 0xF8) != 0xD8) return cut;
  }
  return 0;
}

}  // namespace

std::size_t LastSafeCut(Direction direction, std::string_view bytes, std::size_t from) {
  switch (direction) {
    case Direction::kDecode:
      return LastDecodeCut(bytes, from);
    case Direction::kEncodeUtf8:
      return bytes.empty() ? 0 : LastUtf8Cut(bytes, from);
    case Direction::kEncodeUtf16Le:
      return LastUtf16LeCut(bytes, from);
  }
  return 0;
}

// A cut that LastSafeCut finds at this offset or beyond has all the bytes it looks at before
// it among the bytes: a decode cut the read-ahead's bytes and the byte before them.
std::size_t LastCutWithin(Direction direction, std::string_view bytes) {
  constexpr std::size_t kLooked = DecodeStream::kMaxHeldBytes + 1;
  return bytes.size() < kLooked ? 0 : LastSafeCut(direction, bytes, kLooked);
}

}  // namespace mirvane::tool
