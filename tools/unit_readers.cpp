#include "unit_readers.h"

#include <algorithm>
#include <cstring>

namespace mirvane::tool {
namespace {

constexpr const char* kInvalidUtf8 = "invalid UTF-8";

// What ReadSequence gives besides a length.
constexpr int kShort = 0;  // the bytes begin a sequence that the block does not finish
constexpr int kBad = -1;   // the bytes are not UTF-8

// The length of the multi-byte UTF-8 sequence at `p`, of which `available` bytes are there,
// its units (UnitsOf the length) written at `out`; or kShort or kBad. The ranges of the second byte
// exclude overlong forms, surrogates and values beyond U+10FFFF.
int ReadSequence(const unsigned char* p, std::size_t available, char16_t* out) {
  const unsigned lead = p[0];
  unsigned low = 0x80, high = 0xBF;
  std::size_t length = 0;
  char32_t c = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F;
    low = lead == 0xE0 ? 0xA0 : low;
    high = lead == 0xED ? 0x9F : high;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07;
    low = lead == 0xF0 ? 0x90 : low;
    high = lead == 0xF4 ? 0x8F : high;
  } else {
    return kBad;
  }
  const std::size_t there = std::min(available, length);
  for (std::size_t k = 1; k < there; ++k) {
    const unsigned next = p[k];
    if (next < low || next > high) return kBad;
    low = 0x80, high = 0xBF;
    c = (c << 6) | (next & 0x3F);
  }
  if (there < length) return kShort;
  if (c < 0x10000) {
    out[0] = static_cast<char16_t>(c);
  } else {
    out[0] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  }
  return static_cast<int>(length);
}

// The units a sequence of `length` bytes gives: a surrogate pair for four.
std::size_t UnitsOf(int length) { return length == 4 ? 2 : 1; }

// Whether all eight bytes of `word` are ASCII other than zero: no high bit, and no byte whose
// decrement borrows.
bool PlainAscii(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  return ((word | (word - kOnes)) & kHighBits) == 0;
}

// The three bytes at `p` as one word, the first lowest.
std::uint32_t ThreeBytes(const unsigned char* p) {
  return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16;
}

// Whether `word` (ThreeBytes) is a three-byte sequence whose lead is neither E0 nor ED.
bool ThreeByteWord(std::uint32_t word) {
  const std::uint32_t lead = word & 0xFF;
  return (word & 0xC0C000) == 0x808000 && lead >= 0xE1 && lead <= 0xEF && lead != 0xED;
}

bool Continues(unsigned char byte) { return (byte & 0xC0) == 0x80; }

void ReserveUnits(std::vector<char16_t>& units, std::size_t count) {
  if (units.size() < count) units.resize(count);
}

}  // namespace

std::size_t Utf8Reader::CompleteHeld(std::string_view block, char16_t*& out) {
  unsigned char joined[8];
  std::memcpy(joined, held_, heldSize_);
  const std::size_t taken = std::min(sizeof held_ - heldSize_, block.size());
  std::memcpy(joined + heldSize_, block.data(), taken);
  const int length = ReadSequence(joined, heldSize_ + taken, out);
  if (length == kBad) {
    Refuse(offset_ - heldSize_, kInvalidUtf8);
    return 0;
  }
  if (length == kShort) {  // the whole block, too short to finish the sequence
    std::memcpy(held_ + heldSize_, block.data(), taken);
    heldSize_ += taken;
    return taken;
  }
  const std::size_t used = static_cast<std::size_t>(length) - heldSize_;
  heldSize_ = 0;
  out += UnitsOf(length);
  return used;
}

std::u16string_view Utf8Reader::Read(std::string_view block) {
  if (refusal_) return {};
  // Each byte gives at most one unit, but a held-back four-byte sequence two for its last.
  ReserveUnits(units_, block.size() + 2);
  char16_t* out = units_.data();
  const auto* p = reinterpret_cast<const unsigned char*>(block.data());
  const std::size_t n = block.size();
  std::size_t i = 0;
  if (heldSize_ != 0) {
    char16_t* after =
        out;  // so that `out` itself, never passed on by reference, stays in a register
    i = CompleteHeld(block, after);
    out = after;
  }
  if (refusal_) return {};
  while (i < n && heldSize_ == 0) {
    const unsigned lead = p[i];
    if (lead < 0x80) {
      if (lead == 0) {
        refusal_ = ZeroAt(offset_ + i, "a zero byte");
        return {};
      }
      *out++ = static_cast<char16_t>(lead);
      ++i;
      for (std::uint64_t word; i + 8 <= n && (std::memcpy(&word, p + i, 8), PlainAscii(word));) {
        for (std::size_t k = 0; k < 8; ++k) out[k] = p[i + k];
        out += 8, i += 8;
      }
      continue;
    }
    // The sequences of most text outside ASCII, read as one word: leads that
    // put no bound on the second byte beyond its being a continuation, as the third. Other
    // sequences, and those at the block's end, go through ReadSequence.
    if (const std::uint32_t word = i + 3 <= n ? ThreeBytes(p + i) : 0; ThreeByteWord(word)) {
      *out++ = static_cast<char16_t>((word & 0x0F) << 12 | (word & 0x3F00) >> 2 |
                                     (word & 0x3F0000) >> 16);
      i += 3;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF && i + 2 <= n && Continues(p[i + 1])) {
      *out++ = static_cast<char16_t>((lead & 0x1F) << 6 | (p[i + 1] & 0x3F));
      i += 2;
      continue;
    }
    const int length = ReadSequence(p + i, n - i, out);
    if (length == kBad) {
      Refuse(offset_ + i, kInvalidUtf8);
      return {};
    }
    if (length == kShort) {
      heldSize_ = n - i;
      std::memcpy(held_, p + i, heldSize_);
      break;
    }
    i += static_cast<std::size_t>(length);
    out += UnitsOf(length);
  }
  offset_ += n;
  return {units_.data(), static_cast<std::size_t>(out - units_.data())};
}

void Utf8Reader::Finish() {
  if (!refusal_ && heldSize_ != 0) Refuse(offset_ - heldSize_, kInvalidUtf8);
  heldSize_ = 0;
  offset_ = 0;
}

std::u16string_view Utf16LeReader::Read(std::string_view block) {
  if (refusal_) return {};
  ReserveUnits(units_, block.size() / 2 + 1);
  const auto* p = reinterpret_cast<const unsigned char*>(block.data());
  const std::size_t n = block.size();
  char16_t* out = units_.data();
  // The input offset of the first unit: one byte before the block when one was held back.
  const std::uint64_t unitsAt = offset_ - (heldByte_ ? 1 : 0);
  std::size_t i = 0;
  if (heldByte_ && n != 0) {
    *out++ = static_cast<char16_t>(*heldByte_ | p[0] << 8);
    heldByte_.reset();
    i = 1;
  }
  for (; i + 1 < n; i += 2) *out++ = static_cast<char16_t>(p[i] | p[i + 1] << 8);
  if (i < n) heldByte_ = p[i];
  offset_ += n;
  const std::u16string_view units(units_.data(), static_cast<std::size_t>(out - units_.data()));
  const std::size_t zero = units.find(u'\0');
  if (zero == std::u16string_view::npos) return units;
  refusal_ = ZeroAt(unitsAt + 2 * zero, "a zero code unit");
  return {};
}

void Utf16LeReader::Finish() {
  if (!refusal_ && heldByte_) {
    refusal_ = Fault{offset_ - 1, "an odd last byte, which is no UTF-16 code unit"};
  }
  heldByte_.reset();
  offset_ = 0;
}

}  // namespace mirvane::tool
